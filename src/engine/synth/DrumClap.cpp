// "Clap": a few quick bursts of band-passed noise at slightly uneven times,
// then a short room tail, through a high-passing saturator.

#include "engine/synth/DrumRenderLoop.h"

#include <algorithm>

namespace rmx
{

namespace
{
    enum ClapKnob { toneKnob, decayKnob, burstsKnob, spreadKnob, widthKnob, tailKnob, snapKnob, humanizeKnob };
}

struct SynthVoiceModel::Clap
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // svf[0] burst filter, svf[1] tail filter; lp[0] takes the low end out.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        // The filters follow only the pitch ratio, which mostly stays put.
        if (! s.takeFilterRatio (r))
            return;
        const auto& k = s.v.clap;
        s.svf[0].setup<M> (k.filterFrequency * r, 1.0f / std::max (k.burstQ, 0.05f), s.rate);
        s.svf[1].setup<M> (0.8f * k.filterFrequency * r, 1.0f / std::max (k.tailQ, 0.05f), s.rate);
        s.lp[0].setup<M> (250.0f * r, s.rate);
    }

    // A burst's rise ends only once it has started, since it always rises
    // over at least one sample.
    static bool risen (const Burst& b) noexcept { return b.attackLeft == 0; }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        if (! risen (s.tail))
            return false;
        float sum = 0.0f;
        for (int j = 0; j < s.burstCount; ++j)
        {
            if (! risen (s.bursts[j]))
                return false;
            sum += s.bursts[j].level;
        }
        const auto& k = s.v.clap;
        return (sum * k.burstGain + s.tail.level * k.tailGain) * 5.0f < synth::endThreshold;
    }

    // Idle before its start, then a linear rise to exactly its peak, then an
    // exponential decay; yields the level before the update.
    static float advance (Burst& b, int sampleCount, float decay) noexcept
    {
        if (sampleCount < b.start)
            return 0.0f;
        const float value = b.level;
        if (b.attackLeft > 0)
            b.level = --b.attackLeft > 0 ? b.level + b.rise : b.peak;
        else
            b.level *= decay;
        return value;
    }

    // The saturation's tanh is taken for the whole block at once, after the
    // pass that makes its input.
    template <typename M>
    static void run (SynthVoiceModel& s, float* out, const float*, int count) noexcept
    {
        const auto& k = s.v.clap;

        float drive[16];
        for (int i = 0; i < count; ++i)
        {
            const int position = s.sampleCount + i;
            float burstSum = 0.0f;
            for (int j = 0; j < s.burstCount; ++j)
                burstSum += advance (s.bursts[j], position, s.burstDecay);
            const float tailLevel = advance (s.tail, position, s.tailDecay);

            const float n = s.noise.white();
            const float x = burstSum * s.svf[0].bandpassNormalised (n) * k.burstGain
                            + tailLevel * s.svf[1].bandpassNormalised (n) * k.tailGain;
            drive[i] = 2.0f * (x - s.lp[0].process (x));
        }
        synth::tanhs<M> (drive, drive, count);

        for (int i = 0; i < count; ++i)
            out[i] = drive[i] * 0.75f;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startClap() noexcept
{
    const float vel = velocity;
    const float spread = knob (spreadKnob);
    const float humanize = knob (humanizeKnob);
    const float width = knob (widthKnob);

    // 2 to 6 bursts; a knob below 2.5 gives 2.
    const int count = synth::nearestInt (knob (burstsKnob));
    burstCount = std::min (count < 3 ? 2 : count, maxBursts);

    const float snap = std::max (0.0f, 0.15f * vel + (0.3f * vel + 0.7f) * knob (snapKnob));
    const int attackSamples = std::max (2, synth::nearestInt ((0.12 + 1.4 * (1.0 - std::min (1.0f, snap))) * rate / 1000.0));
    burstDecay = synth::decayFactor (std::clamp (3.0f * spread, 12.0f, 60.0f), rate);

    // Burst 0 starts at once; the others follow at intervals around the spread.
    // The order of the draws is part of the sound: first burst's peak, then per
    // further burst its interval and (unless it is the last) its peak.
    double elapsedMs = 0.0;
    for (int j = 0; j < burstCount; ++j)
    {
        auto& b = bursts[j];
        if (j > 0)
        {
            const float u = noise.uniform();
            elapsedMs += std::max (2.0f, spread * (1.0f + 0.6f * humanize * (2.0f * u - 1.0f)));
        }
        b.start = synth::nearestInt (elapsedMs * rate / 1000.0);
        b.peak = j < burstCount - 1 ? 1.0f - 0.35f * humanize * noise.uniform() : 1.0f;
        b.attackLeft = attackSamples;
        b.rise = b.peak / (float) attackSamples;
        b.level = 0.0f;
    }

    // The room tail starts with the last burst and rises over about 3 ms.
    const int rounded = synth::nearestInt (0.003 * rate);
    const int tailRise = rounded == 0 ? 1 : rounded + 1;
    tail.start = bursts[burstCount - 1].start;
    tail.peak = knob (tailKnob) * 1.1f;
    tail.attackLeft = tailRise;
    tail.rise = tail.peak / (float) tailRise;
    tail.level = 0.0f;
    tailDecay = synth::decayFactor (knob (decayKnob), rate);

    auto& k = v.clap;
    k.filterFrequency = (0.2f * vel + 0.9f) * knob (toneKnob);
    k.burstQ = (1.0f - width) * 3.5f + 0.7f;
    k.tailQ = (1.0f - width) * 2.0f + 0.6f;
    k.burstGain = std::sqrt (k.burstQ) * 1.1f;
    k.tailGain = std::sqrt (k.tailQ) * 1.1f;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderClap (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderLoop<Clap, synth::LibraryMaths> (out, ratio, n)
                        : renderLoop<Clap, synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
