/*
 * Plays one hit of a layered patch by summing its slots at an oversampled rate and decimating the
 * sum to the output rate. Preparing the voice fetches the shared designs and tables; starting a
 * hit then picks the oversampling factor and sets up each audible slot with it. Rendering works in
 * short slices: each active slot is generated, filtered, driven and added to a common mix, which
 * is decimated and checked for the end of the hit. The running position is the clock that slot
 * timing and end detection share, and it moves on only after a slice has been dealt with.
 */
#include "engine/layers/LayerSynthVoice.h"

#include "engine/synth/SynthBlocks.h"
#include "dsp/DspMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rmx
{

namespace
{
    using dsp::pi;
    constexpr int peakWindow = 16;

    int defaultFactorFor (QualityLevel q) noexcept
    {
        switch (q)
        {
            case QualityLevel::Eco:    return 1;
            case QualityLevel::Studio: return 4;
            default:                   return 2;
        }
    }

    // Maps factors 1, 2 and 4 to places 0, 1 and 2, the order in which prepare fills the designs.
    int designIndex (int f) noexcept
    {
        return f >= 4 ? 2 : (f == 2 ? 1 : 0);
    }

    // Mixes a seed into a well-spread random state (a 32-bit integer hash).
    std::uint32_t mixSeed (std::uint32_t x) noexcept
    {
        // The generators need non-zero states. The shifts with xor and the odd multipliers below
        // are all reversible in 32 bits, so a non-zero input can't end up as zero; only zero
        // itself needs this case.
        if (x == 0)
            return 1;
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        x *= 0x846CA68Bu;
        x ^= x >> 16;
        return x;
    }

    float finiteOr (float x, float fallback) noexcept
    {
        return std::isfinite (x) ? x : fallback;
    }

    // A pitch ratio the oscillators can follow: NaN plays the base pitch,
    // negative ratios stop the oscillators and absurd ones are capped.
    float safeRatio (float r) noexcept
    {
        // NaN fails both this comparison and the one below and so ends at 1, while positive
        // infinity is capped.
        if (r >= 0.0f)
            return r <= 1.0e6f ? r : 1.0e6f;
        return r < 0.0f ? 0.0f : 1.0f;
    }

    // A soloed slot that is muted or Off doesn't count, so it can't silence the other slots.
    bool anySoloIn (const LayerPatchData& d) noexcept
    {
        for (const auto& s : d.slots)
            if (s.solo && ! s.mute && s.type != (int) LayerType::Off)
                return true;
        return false;
    }
}

//==============================================================================
void LayerSynthVoice::prepare (double sampleRate, QualityLevel q)
{
    rate = (sampleRate > 0.0 && std::isfinite (sampleRate)) ? sampleRate : 48000.0;
    // A design is fetched for each factor a hit may use, so start can change the factor by picking
    // a pointer.
    designs[0] = &OversamplingDesign::shared (rate, 1, 120.0);
    designs[1] = &OversamplingDesign::shared (rate, 2, 120.0);
    designs[2] = &OversamplingDesign::shared (rate, 4, 120.0);

    // The up- and down-samplers have room for the 120 dB designs only.
    for (const auto* d : designs)
        if (! Interpolator120UpTo4::fits (*d) || ! Decimator120UpTo4::fits (*d))
            throw std::length_error ("LayerSynthVoice: an oversampling design exceeds the voice's states");
    colouring = &layergen::NoiseColouring::shared (rate);
    tables = &layergen::WaveTables::instance();

    setQuality (q);
    // Must follow setQuality, which sets defaultFactor, and the new rate, from which the
    // oversampled rate is derived. The decimators then take the design of the same factor.
    setFactor (defaultFactor);
    decimator[0].setDesign (*designs[designIndex (factor)]);
    decimator[1].setDesign (*designs[designIndex (factor)]);

    for (auto& l : layers)
        l.active = false;
    patch = nullptr;
    active = false;
    position = 0;
    peak = 0.0f;
}

void LayerSynthVoice::setQuality (QualityLevel q) noexcept
{
    // The factor stays as it is, so a sounding hit goes on unchanged; the next start chooses with
    // the new quality.
    quality = q;
    defaultFactor = defaultFactorFor (q);
}

void LayerSynthVoice::setFactor (int f) noexcept
{
    factor = f;
    oversampledRate = (double) f * rate;
}

layergen::GeneratorContext LayerSynthVoice::context() const noexcept
{
    layergen::GeneratorContext c;
    c.factor = factor;
    c.rate = rate;
    c.oversampledRate = oversampledRate;
    c.tables = tables;
    c.colouring = colouring;
    c.design = designs[designIndex (factor)];
    return c;
}

int LayerSynthVoice::oversamplingFor (const LayerPatch& p, QualityLevel q, const LayerPlay& play) noexcept
{
    if (q == QualityLevel::Studio)
        return 4;
    if (q != QualityLevel::Eco)
        return 2;

    // At Eco only the generators that alias badly at the base rate (FM, and
    // the ring-modulated Metal) get x2, and only when they can be heard.
    const auto& d = p.data;
    const bool anySolo = anySoloIn (d);
    for (int i = 0; i < LayerPatchData::numSlots; ++i)
    {
        const auto& s = d.slots[i];
        const float level = play.levelDb[i];
        const bool audible = s.type != (int) LayerType::Off && ! s.mute
                             && std::isfinite (level) && level > -100.0f
                             && (! anySolo || s.solo);
        if (! audible)
            continue;
        // A Metal slot with colour 0 stays at the base rate, but one audible FM slot is enough to
        // raise the whole voice to 2, since the slots share one mix.
        if (s.type == (int) LayerType::FM || (s.type == (int) LayerType::Metal && s.colour > 0.0f))
            return 2;
    }
    return 1;
}

//==============================================================================
void LayerSynthVoice::start (const LayerPatch* newPatch, float velocity, std::uint32_t seed, const LayerPlay& play) noexcept
{
    decimator[0].reset();
    decimator[1].reset();
    for (auto& l : layers)
        l.active = false;
    peak = 0.0f;
    position = 0;
    active = false;
    patch = newPatch;

    // Everything above is already cleared, so a null patch stops the previous hit and leaves the
    // voice silent.
    if (newPatch == nullptr || tables == nullptr)
        return;

    float v = std::isfinite (velocity) ? velocity : 0.0f;
    v = std::clamp (v, 0.0f, 1.0f);

    const auto& data = newPatch->data;
    const bool anySolo = anySoloIn (data);

    const int f = oversamplingFor (*newPatch, quality, play);
    // The factor has to be settled before any slot starts, because the generators and filters are
    // set up for it and the decimators must expect the same number of values per sample.
    if (f != factor)
    {
        setFactor (f);
        decimator[0].setDesign (*designs[designIndex (f)]);
        decimator[1].setDesign (*designs[designIndex (f)]);
    }

    endSample = 0;
    bool anyActive = false;
    for (int i = 0; i < LayerPatchData::numSlots; ++i)
    {
        startLayer (i, data.slots[i], v, seed, play, anySolo);
        if (layers[i].active)
        {
            anyActive = true;
            endSample = std::max (endSample, layers[i].delay + layers[i].length);
        }
    }

    // At 48 kHz the forced fade starts 24000 samples after the longest slot ends and lasts 240
    // samples. It bounds hits whose filters would ring on above the end threshold.
    tailStart = endSample + std::llround (0.5 * rate);
    fadeLength = (int) std::max (1LL, std::llround (0.005 * rate));
    active = anyActive;
}

void LayerSynthVoice::startLayer (int index, const LayerSlotData& s, float v, std::uint32_t seed,
                                  const LayerPlay& play, bool anySolo) noexcept
{
    Layer& layer = layers[index];
    // Set to true only on the last line, so each early return below leaves the slot silent.
    layer.active = false;
    layer.slot = &s;
    layer.type = s.type;

    const float levelDb = play.levelDb[index];
    if (s.type <= (int) LayerType::Off || s.type > (int) LayerType::Click || s.mute || (anySolo && ! s.solo))
        return;
    if (! std::isfinite (levelDb) || levelDb <= -100.0f)
        return;

    // Timing: the slot sounds for D <= p < D + N; its curves span Lc samples.
    layer.delay = std::llround ((double) s.delay * 0.001 * rate);
    const double lengthScale = std::clamp ((double) finiteOr (play.lengthPercent, 100.0f) / 100.0, 0.25, 4.0);
    const double curveLength = std::max (1.0, rate * (double) s.length * lengthScale * 0.001);
    // The small subtraction keeps a rounding error from adding a sample: 4800.0000000001 gives
    // 4800, not 4801. As curveLength is at least 1, so is the length.
    layer.length = (long long) std::ceil (curveLength - 1e-9);

    // Gain and pan.
    float g = std::pow (10.0f, (std::min (levelDb, 12.0f) + s.level) / 20.0f) * ((v - 1.0f) * s.velLevel + 1.0f);
    if (s.invert)
        g = -g;
    if (s.pan == 0.0f)
    {
        layer.gainLeft = layer.gainRight = g;
    }
    else
    {
        // Constant-power pan: theta runs from 0 at full left to pi / 2 at full right. The factor
        // sqrt(2) makes the centre equal to g, matching the branch above, and a hard-panned side
        // about 1.414 * g.
        const double theta = ((double) s.pan + 1.0) * pi / 4.0;
        layer.gainLeft = (float) ((double) g * std::sqrt (2.0) * std::cos (theta));
        layer.gainRight = (float) ((double) g * std::sqrt (2.0) * std::sin (theta));
    }

    // Pitch.
    layer.freq = (double) s.freq;
    const double velScale = std::clamp (((double) v - 1.0) * (double) s.velPitch + 1.0, 0.0, 2.0);
    const double pitchScale = std::clamp ((double) finiteOr (play.pitchPercent, 100.0f) / 100.0, 0.0, 2.0);
    layer.pitchAmount = (double) s.pitchAmt * velScale * pitchScale;

    // Curves, with their values at sample 0 taken now.
    layer.ampCursor.reset (s.amp, curveLength);
    layer.pitchCursor.reset (s.pitch, curveLength);
    // Each cursor is read once here and then once per sounding sample, so these values are the
    // start of sample 0 and the next read gives its end.
    layer.ampValue = (float) layer.ampCursor.next();
    layer.pitchRatio = layer.pitchAmount != 0.0 ? std::exp2 (layer.pitchCursor.next() * layer.pitchAmount / 12.0) : 1.0;

    // Random states per channel, distinct per slot.
    const std::uint32_t slotOffset = (std::uint32_t) index * 0x3C6EF372u;
    // In wrapping 32-bit arithmetic 0x3C6EF372 is twice 0x9E3779B9, so slot 0 uses multiples 1 and
    // 2 of that constant, slot 1 uses 3 and 4, and so on. No two channels share an offset.
    const std::uint32_t seeds[2] { mixSeed (seed ^ (slotOffset + 0x9E3779B9u)),
                                   mixSeed (seed ^ (slotOffset + 0x3C6EF372u)) };

    const auto ctx = context();
    layer.generator.start (s, (double) s.phase / 360.0, seeds, ctx);
    layer.stereo = layer.generator.isStereo();

    const bool twoStreams = quality != QualityLevel::Eco && factor == 4;
    layer.filter.start (s, finiteOr (play.colourSemitones, 0.0f), lengthScale, rate, factor, twoStreams);
    layer.drive.start (s.drive, finiteOr (play.drivePercent, 0.0f));

    layer.active = true;
}

//==============================================================================
void LayerSynthVoice::renderLayer (Layer& layer, int count, const float* ratios, float* mixLeft, float* mixRight) noexcept
{
    const long long p = position;
    const long long slotEnd = layer.delay + layer.length;
    if (p + count <= layer.delay)
        return; // not started yet: nothing to make, the filter still rests
    // Past its end a slot adds sound only through its filter's ringing. The drive has no memory,
    // so without a filter there is nothing left to compute.
    if (p >= slotEnd && ! layer.filter.isOn())
        return;

    const int f = factor;
    Knots knots;
    for (int i = 0; i < count; ++i)
    {
        const long long q = p + i;
        const bool on = q >= layer.delay && q < slotEnd;
        knots.active[i] = on;
        // The cursors stand still outside the slot, and the other knots of this sample stay unset,
        // so a reader must check active first.
        if (! on)
            continue;

        const float a1 = (float) layer.ampCursor.next();
        // The end value of one sample becomes the start of the next. As it is kept in the layer,
        // the envelope also joins up across slices.
        knots.amp0[i] = layer.ampValue;
        knots.amp1[i] = a1;
        layer.ampValue = a1;

        double r1 = 1.0;
        if (layer.pitchAmount != 0.0)
            r1 = std::exp2 (layer.pitchCursor.next() * layer.pitchAmount / 12.0);
        // The pad's ratio applies to both ends of the sample, so it moves in steps from sample to
        // sample, while the slot's own pitch curve is interpolated. A freq of 100 Hz, pad ratio 2
        // and pitchRatio 1.5 give freq0 = 300 Hz.
        const double base = layer.freq * (double) ratios[i];
        knots.freq0[i] = layer.pitchRatio * base;
        knots.freq1[i] = r1 * base;
        layer.pitchRatio = r1;
    }

    // Needs the active flags set above and must come before render, which reads the index knots.
    // Call it once per slice, since it also advances the index decay.
    if (layer.type == (int) LayerType::FM)
        layer.generator.fillIndexKnots (knots, count);

    float bufL[layergen::maxSlice * layergen::maxFactor];
    float bufR[layergen::maxSlice * layergen::maxFactor];
    const auto ctx = context();
    layer.generator.render (knots, count, ctx, bufL, bufR);

    const int n = count * f;
    // The filter runs before the drive, so its resonance is clipped too. The first index may be
    // negative: a slot delayed by 10 samples gets -10 in the hit's first slice.
    layer.filter.process (bufL, bufR, layer.stereo, count, p - layer.delay, ratios);
    if (layer.drive.on)
    {
        layer.drive.process (bufL, n);
        if (layer.stereo)
            layer.drive.process (bufR, n);
    }

    const float gl = layer.gainLeft, gr = layer.gainRight;
    // A mono slot is filtered and driven in the left buffer alone, so the right side must read
    // that buffer too.
    const float* srcR = layer.stereo ? bufR : bufL;
    for (int i = 0; i < n; ++i)
    {
        mixLeft[i] += bufL[i] * gl;
        mixRight[i] += srcR[i] * gr;
    }
}

bool LayerSynthVoice::render (float* left, float* right, const float* pitchRatios, int n) noexcept
{
    if (! active)
    {
        if (n > 0)
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
        }
        return false;
    }

    // Filters and decimators ringing out over silence would otherwise fall
    // into denormals; the engine turns them off for its block, offline
    // renderers may not, and both must sound the same.
    const juce::ScopedNoDenormals noDenormals;

    int done = 0;
    while (done < n)
    {
        // The stack buffers hold one slice at the largest factor, so longer requests are cut up:
        // 100 samples become 32, 32, 32 and 4.
        const int count = std::min (layergen::maxSlice, n - done);
        const int f = factor;

        float ratios[layergen::maxSlice];
        for (int i = 0; i < count; ++i)
            ratios[i] = pitchRatios != nullptr ? safeRatio (pitchRatios[done + i]) : 1.0f;

        float mixL[layergen::maxSlice * layergen::maxFactor];
        float mixR[layergen::maxSlice * layergen::maxFactor];
        std::fill (mixL, mixL + count * f, 0.0f);
        std::fill (mixR, mixR + count * f, 0.0f);

        for (auto& layer : layers)
            if (layer.active)
                renderLayer (layer, count, ratios, mixL, mixR);

        float* outL = left + done;
        float* outR = right + done;
        decimator[0].process (mixL, outL, count);
        decimator[1].process (mixR, outR, count);

        // End of the hit: silence for a whole window after the longest slot,
        // or the forced fade half a second after it.
        for (int i = 0; i < count; ++i)
        {
            const long long q = position + i;
            const long long r = q - endSample;
            bool ends = false;

            // Windows are aligned to endSample, and the peak read here belongs to the 16 samples
            // before q. With endSample = 1000 the first test that can end the hit is at 1016,
            // covering 1000 to 1015; earlier boundaries just restart the peak.
            if (r % peakWindow == 0)
            {
                if (r >= peakWindow && peak < synth::endThreshold)
                    ends = true;
                else
                    peak = 0.0f;
            }

            if (! ends && q >= tailStart)
            {
                const long long j = q - tailStart + 1;
                if (j >= fadeLength)
                {
                    ends = true;
                }
                else
                {
                    // A raised cosine from near 1 down to 0: with a fadeLength of 240, j = 120
                    // gives 0.5 and j = 240 has already ended the hit above.
                    const float g = (float) (0.5 * std::cos (pi * (double) j / (double) fadeLength) + 0.5);
                    if (g <= 0.0f)
                    {
                        ends = true;
                    }
                    else
                    {
                        outL[i] *= g;
                        outR[i] *= g;
                    }
                }
            }

            if (ends)
            {
                // Sample i itself is silenced too, while the samples before it stand. The false
                // result tells the caller that the hit is over.
                std::fill (left + done + i, left + n, 0.0f);
                std::fill (right + done + i, right + n, 0.0f);
                active = false;
                position = q;
                return false;
            }

            // Taken after the fade gain and over both channels, so the end test judges what is
            // really heard.
            peak = std::max (peak, std::max (std::abs (outL[i]), std::abs (outR[i])));
        }

        position += count;
        done += count;
    }
    return true;
}

} // namespace rmx
