// "Kick": a sine with a falling pitch, shaped towards a fuller body, with a
// band-passed noise click and an optional noise layer.

#include "engine/synth/DrumRenderLoop.h"

namespace rmx
{

namespace
{
    enum KickKnob { pitchKnob, decayKnob, sweepKnob, clickKnob, sweepTimeKnob, bodyKnob, holdKnob, noiseKnob };
    const float tanh4 = std::tanh (4.0f);
}

struct SynthVoiceModel::Kick
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0] body amplitude, env[1] click, env[2] noise; svf[0] click filter;
    // lp[0], lp[1] band-limit the noise layer.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        // The filters follow only the pitch ratio, which mostly stays put.
        if (! s.takeFilterRatio (r))
            return;
        s.svf[0].setup<M> (s.v.kick.clickFrequency * r, 1.1111112f, s.rate);
        s.lp[0].setup<M> (6500.0f * r, s.rate);
        s.lp[1].setup<M> (150.0f * r, s.rate);
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        const auto& k = s.v.kick;
        const float body = s.hold > 0 ? 1.0f : s.env[0].level;
        return s.env[2].level * k.noiseLevel * 2.0f + body * 1.15f + s.env[1].level * k.clickLevel * 3.0f
               < synth::endThreshold;
    }

    template <typename M>
    static void run (SynthVoiceModel& s, float* out, const float* ratio, int count) noexcept
    {
        const auto k = s.v.kick;
        const float sweepFactor = s.sweepFactor, invRate = s.invRate;
        float sweep = s.sweep;
        int hold = s.hold;
        double phase = s.sinePhase[0];
        synth::Envelope env[3] = { s.env[0], s.env[1], s.env[2] };
        synth::Svf clickFilter = s.svf[0];
        synth::OnePoleLowpass top = s.lp[0], bottom = s.lp[1];
        synth::Ramp declick = s.declick;
        XorShift noise = s.noise;

        // The shaping's tanh is taken for the whole block at once, between the pass
        // that makes the sines and the one that uses them.
        float first[16], second[16], shaped[16];
        for (int i = 0; i < count; ++i)
        {
            const float f = k.pitch * M::exp2 (sweep / 12.0f) * ratio[i];
            sweep *= sweepFactor;
            const float angle = synth::twoPiF * (float) phase;
            const float angles[2] = { angle, 2.0f * angle };
            float values[2];
            synth::sines<M> (angles, values, 2);
            first[i] = values[0];
            second[i] = values[1];
            shaped[i] = 4.0f * values[0];
            phase += (double) (f * invRate);
            synth::wrapPhase (phase);
        }
        synth::tanhs<M> (shaped, shaped, count);

        for (int i = 0; i < count; ++i)
        {
            const float sn = first[i];
            const float body = sn + k.bodyAmount * (shaped[i] / tanh4 - sn) + 0.12f * k.bodyAmount * second[i];

            float amplitude = 1.0f;
            if (hold > 0)
                --hold;
            else
                amplitude = env[0].next();

            const float n = noise.white();
            const float click = clickFilter.bandpassNormalised (n) * env[1].next() * k.clickLevel;
            const float low = top.process (n);
            const float noiseLayer = (low - bottom.process (low)) * env[2].next() * k.noiseLevel;

            out[i] = body * amplitude * 0.88f + declick.next() * (noiseLayer + click);
        }

        s.sweep = sweep;
        s.hold = hold;
        s.sinePhase[0] = phase;
        for (int j = 0; j < 3; ++j)
            s.env[j] = env[j];
        s.svf[0] = clickFilter;
        s.lp[0] = top;
        s.lp[1] = bottom;
        s.declick = declick;
        s.noise = noise;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startKick() noexcept
{
    const float vel = velocity;
    const float sweepTime = knob (sweepTimeKnob);
    sweep = (0.25f * vel + 0.75f) * knob (sweepKnob);
    sweepFactor = synth::smoothingFactor (sweepTime / 3.0, rate);
    hold = samplesOf (knob (holdKnob));

    const float decay = knob (decayKnob);
    env[0].startDecay (decay, rate);
    env[1].startDecay (6.0 + 4.0 * (1.0 - vel), rate);
    env[2].startDecay (0.12 * decay + 35.0, rate);

    auto& k = v.kick;
    k.pitch = knob (pitchKnob);
    k.bodyAmount = knob (bodyKnob);
    k.clickLevel = (0.65f * vel + 0.35f) * knob (clickKnob) * 0.9f;
    k.noiseLevel = knob (noiseKnob) * 0.45f;
    k.clickFrequency = 3000.0f * vel + 2500.0f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderKick (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Kick, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Kick, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
