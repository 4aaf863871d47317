// "Cymbal": twelve slowly wandering band-limited squares split into a low and a
// high metal band, high-passed noise and a bell of five sine partials.

#include "engine/synth/DrumRenderLoop.h"

#include <algorithm>

namespace rmx
{

namespace
{
    enum CymbalKnob { tuneKnob, decayKnob, toneKnob, metalKnob, noiseKnob, shimmerKnob, attackKnob, bellKnob };

    // The second six are the first six raised by seven semitones.
    constexpr float cymbalFrequencies[12] = { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f,
                                              307.601f, 456.0825f, 553.7717f, 783.1614f, 809.082f, 1198.64f };
    constexpr float bellRatios[5] = { 1.0f, 2.04f, 2.97f, 4.08f, 5.2f };
    constexpr float bellLevels[5] = { 1.0f, 0.6f, 0.45f, 0.3f, 0.2f };
    // Samples whose bell is computed at once, on the stack of the render call.
    constexpr int bellChunk = 64;
}

struct SynthVoiceModel::Cymbal
{
    // Called from the render loop only: audio thread (or the preview's thread).
    // env[0] low metal, env[1] high metal, env[2] noise, env[3] bell, env[4]
    // accent; svf[0] low metal band, svf[1] high metal band, svf[2] noise
    // high-pass, svf[3] the final low-pass.
    template <typename M>
    static void control (SynthVoiceModel& s, float r) noexcept
    {
        auto& k = s.v.cymbal;

        // The slow modulators move once per control block.
        const double rateStep = 16.0 / s.rate * (double) k.modRate;
        float angles[maxSquares], sines[maxSquares];
        for (int i = 0; i < maxSquares; ++i)
        {
            s.modPhase[i] += rateStep * (0.23 + 0.17 * i);
            synth::wrapPhase (s.modPhase[i]);
            angles[i] = synth::twoPiF * (float) s.modPhase[i];
        }
        static_assert (maxSquares % 4 == 0);
        for (int i = 0; i < maxSquares; i += 4)
            synth::sines<M> (angles + i, sines + i, 4);
        for (int i = 0; i < maxSquares; ++i)
            s.modFrequency[i] = s.oscFrequency[i] * (1.0f + k.modDepth * sines[i]);
        const float w = 1.0f + 8.0f * k.modDepth * sines[0];

        s.svf[0].setup<M> (3400.0f * r * w, 0.71428573f, s.rate);
        s.svf[1].setup<M> (8500.0f * k.brightness * r / w, 1.1111112f, s.rate);
        // The other two follow only the pitch ratio, which mostly stays put.
        if (s.takeFilterRatio (r))
        {
            s.svf[2].setup<M> (6000.0f * k.brightness * r, 1.4285715f, s.rate);
            s.svf[3].setup<M> (12500.0f * k.brightness * r, 1.6666666f, s.rate);
        }
    }

    static bool ended (const SynthVoiceModel& s) noexcept
    {
        const auto* e = s.env;
        return s.attack.done()
               && (e[4].level + 1.0f) * (e[0].level + e[1].level + e[2].level + e[3].level) * s.v.cymbal.endScale
                      < synth::endThreshold;
    }

    /** The bell's next n values (n at most bellChunk) for the pitch ratios given,
        each partial moved as sinePartial moves it; the sines are taken along the
        samples, one partial at a time, and summed in the partials' order. */
    template <typename M>
    static void bells (SynthVoiceModel& s, const float* ratio, float* out, int n) noexcept
    {
        const auto& k = s.v.cymbal;
        float angles[maxSines][bellChunk], partials[bellChunk];

        // While every step stays below a whole turn, a phase below 1 moves to below
        // 2, where wrapPhase takes off exactly 1: the phases then wrap without a
        // branch, in locals. Otherwise (a ratio far beyond any pitch) wrapPhase
        // itself, one step at a time.
        float steps[bellChunk];
        bool belowATurn = true;
        for (int j = 0; j < n; ++j)
        {
            steps[j] = k.bellFrequency * (ratio[j] * s.invRate);
            belowATurn = belowATurn && (double) (bellRatios[maxSines - 1] * steps[j]) < 1.0;
        }
        for (int i = 0; i < maxSines; ++i)
            belowATurn = belowATurn && s.sinePhase[i] >= 0.0 && s.sinePhase[i] < 1.0;

        if (belowATurn)
        {
            double phase[maxSines];
            for (int i = 0; i < maxSines; ++i)
                phase[i] = s.sinePhase[i];
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < maxSines; ++i)
                {
                    angles[i][j] = synth::twoPiF * (float) phase[i];
                    phase[i] = synth::wrapBelowTwo (phase[i] + (double) (bellRatios[i] * steps[j]));
                }
            for (int i = 0; i < maxSines; ++i)
                s.sinePhase[i] = phase[i];
        }
        else
        {
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < maxSines; ++i)
                {
                    angles[i][j] = synth::twoPiF * (float) s.sinePhase[i];
                    s.sinePhase[i] += (double) (bellRatios[i] * steps[j]);
                    synth::wrapPhase (s.sinePhase[i]);
                }
        }

        for (int j = 0; j < n; ++j)
            out[j] = 0.0f;
        for (int i = 0; i < maxSines; ++i)
        {
            synth::sineArray<M> (angles[i], partials, n);
            for (int j = 0; j < n; ++j)
                out[j] += bellLevels[i] * partials[j];
        }
    }

    template <typename M>
    static void run (SynthVoiceModel& s, float* out, const float* ratio, int count) noexcept
    {
        auto& k = s.v.cymbal;
        const float lowMetalGain = k.lowMetalGain, highMetalGain = k.highMetalGain;
        const float noiseGain = k.noiseGain, bellLevel = k.bellLevel, invRate = s.invRate;
        const float* bell = k.bellAhead;
        synth::Svf lowBand = s.svf[0], highBand = s.svf[1], hiss = s.svf[2], lowpass = s.svf[3];
        synth::Envelope lowEnv = s.env[0], highEnv = s.env[1], noiseEnv = s.env[2], bellEnv = s.env[3],
                        accentEnv = s.env[4];
        synth::Ramp attack = s.attack;
        XorShift noise = s.noise;

        float scales[16], sums[16];
        for (int i = 0; i < count; ++i)
            scales[i] = ratio[i] * invRate;
        synth::squareSums<M> (s.squarePhase, s.modFrequency, scales, sums, count, maxSquares);

        for (int i = 0; i < count; ++i)
        {
            const float metal = sums[i] * (1.0f / 12.0f);

            const float x = lowBand.bandpassNormalised (metal) * lowEnv.next() * lowMetalGain
                            + highBand.bandpassNormalised (metal) * highEnv.next() * highMetalGain
                            + hiss.highpass (noise.white()) * noiseEnv.next() * noiseGain;

            const float accent = 1.0f + accentEnv.next();
            const float body = lowpass.lowpass (x) + bellEnv.next() * bellLevel * bell[i];
            out[i] = accent * body * 0.785f * attack.next();
        }

        k.bellAhead = bell + count;
        s.svf[0] = lowBand;
        s.svf[1] = highBand;
        s.svf[2] = hiss;
        s.svf[3] = lowpass;
        s.env[0] = lowEnv;
        s.env[1] = highEnv;
        s.env[2] = noiseEnv;
        s.env[3] = bellEnv;
        s.env[4] = accentEnv;
        s.attack = attack;
        s.noise = noise;
    }
};

// Audio thread (or the preview's thread).
void SynthVoiceModel::startCymbal() noexcept
{
    const float vel = velocity;
    const float t = std::exp2 (knob (tuneKnob) / 12.0f);

    for (int i = 0; i < maxSquares; ++i)
    {
        oscFrequency[i] = t * cymbalFrequencies[i];
        squarePhase[i] = (double) noise.uniform();
        modPhase[i] = (double) noise.uniform();
    }

    const double d = knob (decayKnob) * 1000.0;
    env[0].startDecay (0.45 * d, rate);
    env[1].startDecay (d, rate);
    env[2].startDecay (0.8 * d, rate);
    env[3].startDecay (0.4 * d, rate);
    env[4].set (0.9f * vel, synth::smoothingFactor (25.0, rate));
    attack.start (synth::nearestInt (std::fmax (knob (attackKnob), 0.3) * rate / 1000.0));

    const float metalAmount = knob (metalKnob);
    const float shimmer = knob (shimmerKnob);
    const float o = std::clamp ((vel - 0.5f) * 0.15f + knob (toneKnob), 0.0f, 1.0f);

    auto& k = v.cymbal;
    k.brightness = std::exp2 ((o - 0.5f) * 1.2f);
    k.lowMetalGain = metalAmount * (1.0f - 0.6f * o) * 1.3f;
    k.highMetalGain = metalAmount * (0.6f + 0.6f * o) * 1.3f;
    k.noiseGain = (1.0f - 0.5f * metalAmount) * knob (noiseKnob) * 0.9f;
    k.bellLevel = 0.3f * knob (bellKnob);
    k.bellFrequency = 650.0f * t;
    k.modDepth = 0.006f * shimmer;
    k.modRate = shimmer + 0.5f;
    k.endScale = (k.bellLevel * 2.6f + k.lowMetalGain * 1.5f + k.highMetalGain + k.noiseGain) * 2.0f;
}

// Audio thread (or the preview's thread). The bell depends on nothing but its
// phases and the pitch ratios, so it is computed ahead, a chunk at a time, where
// its sines run along the samples; a note that ends within a chunk has moved its
// bell further than it sounded, which nothing reads again.
template <typename M>
bool SynthVoiceModel::renderCymbalWith (float* out, const float* ratio, int n) noexcept
{
    float bell[bellChunk];
    for (int done = 0; done < n; done += bellChunk)
    {
        const int count = std::min (bellChunk, n - done);
        Cymbal::bells<M> (*this, ratio + done, bell, count);
        v.cymbal.bellAhead = bell;
        if (! renderLoop<Cymbal, M> (out + done, ratio + done, count))
        {
            for (int j = done + count; j < n; ++j)
                out[j] = 0.0f;
            return false;
        }
    }
    return true;
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::renderCymbal (float* out, const float* ratio, int n) noexcept
{
    return libraryMaths ? renderCymbalWith<synth::LibraryMaths> (out, ratio, n)
                        : renderCymbalWith<synth::FastMaths> (out, ratio, n);
}

} // namespace rmx
