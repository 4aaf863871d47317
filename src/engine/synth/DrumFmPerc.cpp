// "FM Perc": a two-operator FM voice (a sine modulator with feedback into a sine
// carrier) whose index is limited so that the sidebands stay below the rate's
// Nyquist region.

#include "engine/synth/DrumRenderLoop.h"

#include <algorithm>

namespace rmx
{

namespace
{
    enum FmKnob { pitchKnob, decayKnob, amountKnob, ratioKnob, fmDecayKnob, sweepKnob, sweepTimeKnob, feedbackKnob };
}

struct SynthVoiceModel::FmPerc : SynthVoiceModel::SampleBySample<SynthVoiceModel::FmPerc>
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0] carrier, env[1] modulation index; sinePhase[0] carrier,
    // sinePhase[1] modulator.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        auto& k = s.v.fm;
        const float fc = k.pitch * M::exp2 (s.sweep / 12.0f) * r;
        const float fm = k.ratio * fc;
        const float e = (float) (0.45 * s.rate);

        k.indexLimit = std::max (0.0f, (e - fc) / std::max (fm, 1.0f) - 1.0f);
        k.feedbackInUse = k.feedback;
        if (fm >= 0.25f * e)
            k.feedbackInUse *= std::max (0.0f, 1.0f - (fm - 0.25f * e) / (0.5f * e));
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        return s.env[0].level * 1.05f < synth::endThreshold;
    }

    template <typename M>
    static float sample (SynthVoiceModel& s, float r) noexcept
    {
        auto& k = s.v.fm;

        const float y = M::sin (synth::twoPiF * (float) s.sinePhase[1] + (k.y1 + k.y2) * k.feedbackInUse * 0.5f);
        const float index = std::min (k.indexLimit, s.env[1].next() * k.index);
        const float out = M::sin (synth::twoPiF * (float) s.sinePhase[0] + y * index) * 0.5f * s.env[0].next();
        k.y2 = k.y1;
        k.y1 = y;

        const float inc = k.pitch * M::exp2 (s.sweep / 12.0f) * r * s.invRate;
        s.sweep *= s.sweepFactor;
        s.sinePhase[0] += (double) inc;
        s.sinePhase[1] += (double) (k.ratio * inc);
        synth::wrapPhase (s.sinePhase[0]);
        synth::wrapPhase (s.sinePhase[1]);
        return out;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startFmPerc() noexcept
{
    const float vel = velocity;
    const float a = 0.2f * vel + 0.8f;

    sweep = a * knob (sweepKnob);
    sweepFactor = synth::smoothingFactor (knob (sweepTimeKnob) / 3.0, rate);
    env[0].startDecay (knob (decayKnob), rate);
    env[1].startDecay (knob (fmDecayKnob), rate);

    auto& k = v.fm;
    k.pitch = knob (pitchKnob);
    k.ratio = knob (ratioKnob);
    k.index = (0.45f * vel + 0.55f) * 9.0f * std::pow (knob (amountKnob), 1.5f);
    k.feedback = 1.3f * knob (feedbackKnob);
    k.feedbackInUse = k.feedback;
    k.indexLimit = 0.0f;
    k.y1 = k.y2 = 0.0f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderFmPerc (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<FmPerc, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<FmPerc, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
