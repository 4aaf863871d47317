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
    static void run (SynthVoiceModel& s, float* out, const float* ratio, int count) noexcept
    {
        const auto k = s.v.tom;
        const float sweepFactor = s.sweepFactor, invRate = s.invRate;
        float sweep = s.sweep;
        double phase[3] = { s.sinePhase[0], s.sinePhase[1], s.sinePhase[2] };
        synth::Envelope env[5] = { s.env[0], s.env[1], s.env[2], s.env[3], s.env[4] };
        synth::OnePoleLowpass top = s.lp[0], bottom = s.lp[1];
        synth::Svf clickFilter = s.svf[0];
        synth::Ramp declick = s.declick;
        XorShift noise = s.noise;

        // The saturation is taken for the whole block at once, between the pass
        // that makes its input and the one that uses its output.
        float drive[16];
        for (int i = 0; i < count; ++i)
        {
            float partials[3];
            synth::sweptHeadPartials<M> (k.pitch, sweep, sweepFactor, ratio[i], invRate, 1.59f, 2.14f, phase, partials);
            const float p0 = partials[0], p1 = partials[1], p2 = partials[2];
            drive[i] = 1.3f * (env[0].next() * p0
                                 + 0.5f * k.tone * env[1].next() * p1
                                 + 0.32f * k.tone * env[2].next() * p2);
        }
        synth::tanhs<M> (drive, drive, count);

        for (int i = 0; i < count; ++i)
        {
            const float head = drive[i] / tanh1p3;

            const float n = noise.white();
            const float low = top.process (n);
            const float noisePart = (low - bottom.process (low)) * env[3].next() * k.noiseLevel;
            const float click = clickFilter.highpass (n) * env[4].next() * k.clickLevel;

            out[i] = (head * 0.85f + declick.next() * (noisePart + click)) * 0.575f;
        }

        s.sweep = sweep;
        for (int j = 0; j < 3; ++j)
            s.sinePhase[j] = phase[j];
        for (int j = 0; j < 5; ++j)
            s.env[j] = env[j];
        s.lp[0] = top;
        s.lp[1] = bottom;
        s.svf[0] = clickFilter;
        s.declick = declick;
        s.noise = noise;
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
