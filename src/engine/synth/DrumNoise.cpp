// "Noise": white noise, optionally made grainy with sparse random impulses,
// through a resonant filter that morphs from low-pass over band-pass to
// high-pass and can sweep at the start.

#include "engine/synth/DrumRenderLoop.h"

#include <algorithm>

namespace rmx
{

namespace
{
    enum NoiseKnob { colorKnob, decayKnob, resonanceKnob, sweepKnob, typeKnob, attackKnob, sweepTimeKnob, grainKnob };
}

struct SynthVoiceModel::Noise : SynthVoiceModel::SampleBySample<SynthVoiceModel::Noise>
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0] amplitude decay (waits for the attack ramp); svf[0] the filter.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        const auto& k = s.v.noise;
        s.svf[0].setup<M> (k.color * M::exp2 ((k.velocityOffset + s.sweep) / 12.0f) * r,
                        1.0f / std::max (k.q, 0.05f), s.rate);
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        return s.attack.done() && s.env[0].level * s.v.noise.endScale < synth::endThreshold;
    }

    template <typename M>
    static float sample (SynthVoiceModel& s, float) noexcept
    {
        const auto& k = s.v.noise;
        s.sweep *= s.sweepFactor;

        float x = s.noise.white() * k.whiteGain;
        if (k.grain > 0.0f && k.density > s.noise.uniform())
        {
            const float sign = s.noise.uniform() < 0.5f ? -1.0f : 1.0f;
            const float size = 0.5f + 0.5f * s.noise.uniform();
            x += sign * size * k.impulseSize * k.impulseGain;
        }

        auto& f = s.svf[0];
        f.process (x);
        const float bandpass = f.k * f.band;
        const float t = k.type;
        const float y = t < 1.0f ? (1.0f - t) * f.low + t * bandpass
                                 : (2.0f - t) * bandpass + (t - 1.0f) * (x - bandpass - f.low);

        const float amplitude = s.attack.done() ? s.env[0].next() : s.attack.next();
        return y * 1.09f * amplitude;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startNoise() noexcept
{
    attack.start (synth::nearestInt (std::fmax (knob (attackKnob), 0.3) * rate / 1000.0));
    env[0].startDecay (knob (decayKnob), rate);
    sweep = knob (sweepKnob);
    sweepFactor = synth::smoothingFactor (knob (sweepTimeKnob) / 3.0, rate);

    auto& k = v.noise;
    k.color = knob (colorKnob);
    k.q = 0.5f * std::pow (24.0f, knobs[resonanceKnob]);
    k.velocityOffset = (velocity - 0.6f) * 10.0f;
    k.type = 2.0f * knob (typeKnob);
    k.grain = knob (grainKnob);
    k.density = std::min (1.0f, (float) ((18000.0 * (1.0 - k.grain) * (1.0 - k.grain) + 60.0) / rate));
    k.impulseSize = std::min (6.0f, 0.577f / std::sqrt (0.583f * k.density));
    k.whiteGain = std::sqrt (1.0f - k.grain);
    k.impulseGain = std::sqrt (k.grain);
    k.endScale = (k.impulseSize * k.grain + 1.0f) * std::max (k.q, 1.0f) * 1.5f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderNoise (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Noise, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Noise, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
