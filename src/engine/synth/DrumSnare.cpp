// "Snare": three sine partials of a drum head with a short pitch drop, softly
// saturated, plus band-limited snare noise and a high-passed snap, all through
// a high-pass that sets how tight it sounds.

#include "engine/synth/DrumRenderLoop.h"

namespace rmx
{

namespace
{
    enum SnareKnob { tuneKnob, decayKnob, noiseKnob, snapKnob, noiseDecayKnob, noiseColorKnob, ringKnob, tightKnob };
    const float tanh1p4 = std::tanh (1.4f);
    const float tanh1p6 = std::tanh (1.6f);
}

struct SynthVoiceModel::Snare
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0..2] head partials, env[3] snare noise (held at 1 for `hold` samples
    // first), env[4] snap; svf[0] noise colour, svf[1] snap high-pass, svf[2]
    // tight high-pass; lp[0] takes the low end out of the noise.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        // The filters follow only the pitch ratio, which mostly stays put.
        if (! s.takeFilterRatio (r))
            return;
        const auto& k = s.v.snare;
        s.svf[0].setup<M> (k.noiseFrequency * r, 1.6666666f, s.rate);
        s.svf[1].setup<M> (2500.0f * r, 1.4285715f, s.rate);
        s.svf[2].setup<M> (k.tightFrequency * r, 1.6666666f, s.rate);
        s.lp[0].setup<M> (350.0f * r, s.rate);
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        const auto& k = s.v.snare;
        const auto* e = s.env;
        return (k.snapLevel * e[4].level * 3.0f
                + ((e[1].level * 0.7f + e[2].level * 0.4f) * k.ring + e[0].level) * k.headGain * 1.2f
                + k.noiseGain * e[3].level * 3.0f) * 1.6f
               < synth::endThreshold;
    }

    template <typename M>
    static void run (SynthVoiceModel& s, float* out, const float* ratio, int count) noexcept
    {
        const auto k = s.v.snare;
        const float sweepFactor = s.sweepFactor, invRate = s.invRate;
        float sweep = s.sweep;
        int hold = s.hold;
        double phase[3] = { s.sinePhase[0], s.sinePhase[1], s.sinePhase[2] };
        synth::Envelope env[5] = { s.env[0], s.env[1], s.env[2], s.env[3], s.env[4] };
        synth::Svf colour = s.svf[0], snapFilter = s.svf[1], tight = s.svf[2];
        synth::OnePoleLowpass lowCut = s.lp[0];
        synth::Ramp declick = s.declick;
        XorShift noise = s.noise;

        // The saturations are taken for the whole block at once, each between
        // the passes that make its input and use its output.
        float drive[16];
        for (int i = 0; i < count; ++i)
        {
            float partials[3];
            synth::sweptHeadPartials<M> (k.tune, sweep, sweepFactor, ratio[i], invRate, 1.59f, 2.13f, phase, partials);
            const float p0 = partials[0], p1 = partials[1], p2 = partials[2];
            const float a0 = env[0].next();
            const float a1 = env[1].next();
            const float a2 = env[2].next();
            drive[i] = 1.4f * (a0 * p0 + k.ring * (0.7f * a1 * p1 + 0.4f * a2 * p2));
        }
        synth::tanhs<M> (drive, drive, count);

        for (int i = 0; i < count; ++i)
        {
            const float head = drive[i] / tanh1p4;

            float noiseEnv = 1.0f;
            if (hold > 0)
                --hold;
            else
                noiseEnv = env[3].next();

            const float n = noise.white();
            const float low = colour.lowpass (n);
            const float snareNoise = (low - lowCut.process (low)) * noiseEnv * k.noiseGain;
            const float snap = snapFilter.highpass (n) * env[4].next() * k.snapLevel;

            const float x = head * k.headGain + declick.next() * (snareNoise + snap);
            drive[i] = 1.6f * tight.highpass (x);
        }
        synth::tanhs<M> (drive, drive, count);

        for (int i = 0; i < count; ++i)
            out[i] = drive[i] * 0.57f / tanh1p6;

        s.sweep = sweep;
        s.hold = hold;
        for (int j = 0; j < 3; ++j)
            s.sinePhase[j] = phase[j];
        for (int j = 0; j < 5; ++j)
            s.env[j] = env[j];
        s.svf[0] = colour;
        s.svf[1] = snapFilter;
        s.svf[2] = tight;
        s.lp[0] = lowCut;
        s.declick = declick;
        s.noise = noise;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startSnare() noexcept
{
    const float vel = velocity;
    const float b = 0.7f * vel + 0.3f;
    const float decay = knob (decayKnob);
    const float noiseAmount = knob (noiseKnob);
    const float snapAmount = knob (snapKnob);
    const float noiseDecay = knob (noiseDecayKnob);

    env[0].startDecay (decay, rate);
    env[1].startDecay (0.7 * decay, rate);
    env[2].startDecay (0.5 * decay, rate);

    // The head drops by a few semitones with a 5 ms time constant.
    sweep = (0.4f * vel + 0.6f) * 7.0f * snapAmount + 2.0f;
    sweepFactor = (float) std::exp (-1.0 / std::fmax (1.0, 0.005 * rate));

    env[3].startDecay (noiseDecay, rate);
    hold = samplesOf (std::fmax (6.0, 0.12 * noiseDecay));
    env[4].startDecay ((1.0 - snapAmount) * 8.0 + 6.0, rate);

    auto& k = v.snare;
    k.tune = knob (tuneKnob);
    k.ring = knob (ringKnob);
    k.headGain = std::sqrt (1.0f - noiseAmount);
    k.noiseGain = std::sqrt (noiseAmount) * 1.6f;
    k.snapLevel = snapAmount * b * 0.8f;
    k.noiseFrequency = (0.5f * vel + 0.75f) * knob (noiseColorKnob);
    k.tightFrequency = 20.0f * std::pow (25.0f, knob (tightKnob));
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderSnare (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Snare, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Snare, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
