// "Hat": six detuned band-limited squares and noise through a resonant
// band-pass, two high-passes and a low-pass, with a short accent at the start.

#include "engine/synth/DrumRenderLoop.h"

#include <algorithm>

namespace rmx
{

namespace
{
    enum HatKnob { tuneKnob, decayKnob, toneKnob, metalKnob, noiseKnob, attackKnob, bandKnob, colorKnob };
    constexpr float hatFrequencies[6] = { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f };
}

struct SynthVoiceModel::Hat : SynthVoiceModel::SampleBySample<SynthVoiceModel::Hat>
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0] amplitude decay (waits for the attack ramp), env[1] accent;
    // svf[0] band-pass, svf[1] and svf[2] the two high-passes (same
    // coefficients, separate states), svf[3] low-pass.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        // The filters follow only the pitch ratio, which mostly stays put.
        if (! s.takeFilterRatio (r))
            return;
        const auto& k = s.v.hat;
        s.svf[0].setup<M> (k.bandFrequency * r, 1.0f / std::max (k.bandQ, 0.05f), s.rate);
        s.svf[1].setup<M> (k.tone * r, 1.4285715f, s.rate);
        s.svf[2].k = s.svf[1].k;
        s.svf[2].a1 = s.svf[1].a1;
        s.svf[2].a2 = s.svf[1].a2;
        s.svf[2].a3 = s.svf[1].a3;
        s.svf[3].setup<M> (k.lowpassFrequency * r, 1.6666666f, s.rate);
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        return s.attack.done()
               && (s.env[1].level + 1.0f) * s.env[0].level * s.v.hat.endScale < synth::endThreshold;
    }

    template <typename M>
    static float sample (SynthVoiceModel& s, float r) noexcept
    {
        const auto& k = s.v.hat;

        const float scale = r * s.invRate;
        // Its resonant band-pass lifts the rounding of a sum taken in double to just
        // under -120 dB of the render: the squares are added as floats, as always.
        const float metal = synth::squareSum<synth::LibraryMaths> (s.squarePhase, s.oscFrequency, scale, 6) * (1.0f / 6.0f);

        const float x = s.svf[0].bandpassNormalised (metal) * k.metalGain + s.noise.white() * k.noiseGain;
        const float y = s.svf[2].highpass (s.svf[1].highpass (x));

        const float amplitude = s.attack.done() ? s.env[0].next() : s.attack.next();
        return (1.0f + s.env[1].next()) * s.svf[3].lowpass (y) * 2.45f * amplitude;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startHat() noexcept
{
    const float vel = velocity;
    const float color = knob (colorKnob);
    const float t = std::exp2 (knob (tuneKnob) / 12.0f);
    const float h = std::exp2 (0.8f * (color - 0.5f));

    for (int i = 0; i < 6; ++i)
    {
        oscFrequency[i] = t * h * hatFrequencies[i];
        squarePhase[i] = (double) noise.uniform();
    }

    attack.start (synth::nearestInt (std::fmax (knob (attackKnob), 0.3) * rate / 1000.0));
    env[0].startDecay (knob (decayKnob), rate);
    env[1].set (0.6f * vel, synth::smoothingFactor (1.5, rate));

    const float metalAmount = knob (metalKnob);
    auto& k = v.hat;
    k.bandFrequency = (0.2f * vel + 0.9f) * 8200.0f * std::exp2 (0.7f * (color - 0.5f));
    k.bandQ = knob (bandKnob) * 5.4f + 0.6f;
    k.tone = knob (toneKnob);
    k.lowpassFrequency = 13500.0f * h;
    k.metalGain = 2.2f * metalAmount;
    k.noiseGain = (1.0f - 0.5f * metalAmount) * knob (noiseKnob) * 1.1f;
    k.endScale = (2.2f * metalAmount * std::max (k.bandQ, 1.0f) + k.noiseGain) * 5.0f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderHat (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Hat, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Hat, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
