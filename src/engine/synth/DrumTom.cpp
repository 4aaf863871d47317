// "Tom": three sine partials with a pitch drop, softly saturated, with a
// band-limited noise part and a high-passed stick click.

#include "engine/synth/DrumRenderLoop.h"

namespace rmx
{

namespace
{
    enum TomKnob { pitchKnob, decayKnob, sweepKnob, toneKnob, sweepTimeKnob, noiseKnob, noiseDecayKnob, clickKnob };
    const float tanh1p3 = std::tanh (1.3f);
}

struct SynthVoiceModel::Tom
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0..2] partials, env[3] noise, env[4] click; lp[0], lp[1] band-limit
    // the noise; svf[0] click high-pass.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        // The filters follow only the pitch ratio, which mostly stays put.
        if (! s.takeFilterRatio (r))
            return;
        s.lp[0].setup<M> (3500.0f * r, s.rate);
        s.lp[1].setup<M> (150.0f * r, s.rate);
        s.svf[0].setup<M> (3000.0f * r, 1.4285715f, s.rate);
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        const auto& k = s.v.tom;
        const auto* e = s.env;
        return k.clickLevel * e[4].level * 3.0f
               + (0.32f * k.tone * e[2].level + 0.5f * k.tone * e[1].level + e[0].level) * 1.2f
               + k.noiseLevel * e[3].level * 2.0f
               < synth::endThreshold;
    }

    template <typename M>
    static float sample (SynthVoiceModel& s, float r) noexcept
    {
        const auto& k = s.v.tom;

        const float f = k.pitch * M::exp2 (s.sweep / 12.0f) * r;
        s.sweep *= s.sweepFactor;
        const float inc = f * s.invRate;
        const double increments[3] = { (double) inc, (double) (1.59f * inc), (double) (2.14f * inc) };
        float partials[3];
        synth::sinePartials<M, 3> (s.sinePhase, increments, partials);
        const float p0 = partials[0], p1 = partials[1], p2 = partials[2];
        const float head = M::tanh (1.3f * (s.env[0].next() * p0
                                              + 0.5f * k.tone * s.env[1].next() * p1
                                              + 0.32f * k.tone * s.env[2].next() * p2)) / tanh1p3;

        const float n = s.noise.white();
        const float low = s.lp[0].process (n);
        const float noisePart = (low - s.lp[1].process (low)) * s.env[3].next() * k.noiseLevel;
        const float click = s.svf[0].highpass (n) * s.env[4].next() * k.clickLevel;

        return (head * 0.85f + s.declick.next() * (noisePart + click)) * 0.575f;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startTom() noexcept
{
    const float vel = velocity;
    const float a = 0.2f * vel + 0.8f;
    const float b = 0.7f * vel + 0.3f;
    const float decay = knob (decayKnob);

    sweep = a * knob (sweepKnob);
    sweepFactor = synth::smoothingFactor (knob (sweepTimeKnob) / 3.0, rate);
    env[0].startDecay (decay, rate);
    env[1].startDecay (0.55 * decay, rate);
    env[2].startDecay (0.4 * decay, rate);
    env[3].startDecay (knob (noiseDecayKnob), rate);
    env[4].startDecay (5.0, rate);

    auto& k = v.tom;
    k.pitch = knob (pitchKnob);
    k.tone = knob (toneKnob);
    k.noiseLevel = 0.9f * knob (noiseKnob);
    k.clickLevel = b * knob (clickKnob) * 0.7f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderTom (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Tom, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Tom, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
