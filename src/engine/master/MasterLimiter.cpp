// The master bus's limiter stage: a smooth limiter or a soft clipper, run as a
// zero-latency sample-peak path at Eco and Standard and as a look-ahead true-peak path
// at Studio, with a raised-cosine crossfade between the two paths.

#include "engine/master/MasterFx.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rmx
{

namespace
{
using dsp::pi;

inline float linearCeiling (float ceilingDb) noexcept
{
    const float db = ceilingDb < -12.0f ? -12.0f : (ceilingDb > 0.0f ? 0.0f : ceilingDb);
    return dsp::dbToGain (db);
}

// 0 limiter off, 1 Limiter, 3 Clipper: 1 or more clamps to the ceiling, 2 or more clips.
inline float modeCode (const MasterFx::Params& p) noexcept
{
    return ! p.limiterOn ? 0.0f : (p.limiterMode == 0 ? 1.0f : 3.0f);
}

// Soft clip against a linear ceiling c: untouched up to 0.9 c, then a tanh knee that
// never reaches c.
inline float softClip (float x, float c) noexcept
{
    constexpr float h = 1.0f - 0.9f;
    const float u = x / c;
    const float a = std::abs (u);
    if (a <= 0.9f)
        return u * c;
    const float y = (0.9f + h * std::tanh ((a - 0.9f) / h)) * c;
    return u < 0.0f ? -y : y;
}

inline float peakDb (float x) noexcept
{
    return x > 0.0f ? std::max (-200.0f, 20.0f * std::log10 (x)) : -200.0f;
}

inline float reductionDb (float smallestGain) noexcept
{
    if (! (smallestGain > 0.0f))
        return 60.0f;
    if (smallestGain == 1.0f)
        return -0.0f;   // what the formula gives, log10 (1) being +0, without the logarithm every block
    return -std::max (-60.0f, 20.0f * std::log10 (smallestGain));
}

} // namespace

//==============================================================================
void MasterFx::prepareLimiter()
{
    const float c = linearCeiling (params.limiterCeilingDb);
    limiter.prepare (sampleRate, c, modeCode (params));

    releaseCoef = 1.0 - std::exp (-1.0 / std::max (1.0, 0.08 * sampleRate));
    pathLength = std::max (1, (int) std::lround (0.01 * sampleRate));
    pathRemaining = 0;
    pathState = truePeakMode ? 1 : 0;
    std::fill (std::begin (pathWeights), std::end (pathWeights), truePeakMode ? 1.0f : 0.0f);

    spPrimed = ! truePeakMode;
    tpPrimed = truePeakMode;
    spGain = 1.0;
    spClipper = makeOversampler();
    tpClipper = makeOversampler();
    const bool clipping = params.limiterOn && params.limiterMode != 0;
    spClipRamp = tpClipRamp = clipping ? 1.0f : 0.0f;
    spClipStep = 0.0f;
    limiterMeterValue = 0.0f;
}

void MasterFx::setTruePeakMode (bool studioSet) noexcept
{
    if (truePeakMode == studioSet)
        return;
    truePeakMode = studioSet;
    pathRemaining = pathRemaining > 0 ? std::max (1, pathLength - pathRemaining) : pathLength;
}

int MasterFx::clipWithOversampler (juce::dsp::Oversampling<float>& os, float* left, float* right, int n,
                                   const float* ceilings, float fixedCeiling) noexcept
{
    float* channels[2] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
    auto high = os.processSamplesUp (block);
    const int total = (int) high.getNumSamples();
    const int ratio = std::max (1, total / std::max (1, n));

    for (size_t ch = 0; ch < 2; ++ch)
    {
        float* x = high.getChannelPointer (ch);
        for (int i = 0; i < total; ++i)
        {
            float c = fixedCeiling;
            if (ceilings != nullptr)
            {
                c = ceilings[std::min (i / ratio, n - 1)];
                if (c <= 0.0f)
                    c = 1.0f;
            }
            x[i] = softClip (x[i], c);
        }
    }
    os.processSamplesDown (block);
    return ratio;
}

void MasterFx::primeClipper (juce::dsp::Oversampling<float>& os, int offset, float ceiling) noexcept
{
    os.reset();
    const int64_t first = limiter.writePosition - offset - maxChunk;
    for (int i = 0; i < maxChunk; ++i)
    {
        const int idx = limiter.ringIndex (first + i);
        scratch[0][i] = limiter.ringLeft[(size_t) idx];
        scratch[1][i] = limiter.ringRight[(size_t) idx];
    }
    const bool zero = dsp::allPositiveZero (scratch[0], maxChunk) && dsp::allPositiveZero (scratch[1], maxChunk);
    clipWithOversampler (os, scratch[0], scratch[1], maxChunk, nullptr, ceiling);

    // Reset and fed only +0, it holds only +0.
    (&os == spClipper.get() ? spClipZeroRun : tpClipZeroRun) = zero ? juceSettleSamples : 0;
}

bool MasterFx::clipperRests (juce::dsp::Oversampling<float>& os, int& zeroRun, bool zeroInput, bool mixSettled, int n) noexcept
{
    // Soft clipping +0 gives +0; through half-band filters that hold only +0 it stays
    // +0 (see juceSettleSamples). The reset only makes that certain.
    if (zeroInput && mixSettled && restSkips && zeroRun >= juceSettleSamples)
    {
        if (zeroRun == juceSettleSamples)
        {
            os.reset();
            zeroRun = juceSettleSamples + 1;
        }
        return true;
    }
    zeroRun = zeroInput ? std::min (juceSettleSamples, zeroRun + n) : 0;
    return false;
}

//==============================================================================
bool MasterFx::processLimiter (float* left, float* right, int n, bool silentInput) noexcept
{
    if (n <= 0)
        return silentInput;

    // Worked out again only when the ceiling moves (-0 and +0 give the same gain).
    if (! (params.limiterCeilingDb == ceilingDbSeen))
    {
        ceilingDbSeen = params.limiterCeilingDb;
        ceilingGainSeen = linearCeiling (params.limiterCeilingDb);
    }
    const float c = ceilingGainSeen;
    const float code = modeCode (params);
    const bool engaged = params.limiterOn && params.limiterMode == 0;

    // Silence over rings already full of silence with the same ceiling and mode
    // would write nothing new.
    const int64_t chunkStart = limiter.writePosition;
    const bool zero = silentInput || (dsp::allPositiveZero (left, n) && dsp::allPositiveZero (right, n));
    const bool unchanged = zero && c == limiter.steadyCeiling && code == limiter.steadyCode;
    if (! (unchanged && limiter.ringIsSteady()))
    {
        for (int i = 0; i < n; ++i)
        {
            const auto idx = (size_t) limiter.ringIndex (chunkStart + i);
            limiter.ringLeft[idx] = left[i];
            limiter.ringRight[idx] = right[i];
            limiter.ringCeiling[idx] = c;
            limiter.ringCode[idx] = code;
        }
    }
    limiter.noteRingWrite (zero, c, code, n);
    limiter.writePosition += n;

    const bool truePeakSet = truePeakMode;
    const bool crossfading = pathRemaining > 0;
    const bool runTruePeak = truePeakSet || crossfading;
    const bool runSamplePeak = ! truePeakSet || crossfading;

    if (! crossfading)
    {
        pathState = truePeakSet ? 1 : 0;
        std::fill (pathWeights, pathWeights + n, truePeakSet ? 1.0f : 0.0f);
    }
    else
    {
        pathState = 2;
        for (int i = 0; i < n; ++i)
        {
            double angle = pi;
            if (pathRemaining > 0)
            {
                angle = (1.0 - (double) pathRemaining / (double) pathLength) * pi;
                --pathRemaining;
            }
            const float w = (float) (0.5 - 0.5 * std::cos (angle));
            pathWeights[i] = truePeakSet ? w : 1.0f - w;
        }
    }

    bool zeroOutput = false;
    if (! runTruePeak)
    {
        tpPrimed = false;
        limiter.needsPriming = true;
    }
    else
    {
        zeroOutput = runTruePeakPath (left, right, n, c, engaged, chunkStart, truePeakSet, zero);
    }

    if (runSamplePeak)
        zeroOutput = runSamplePeakPath (left, right, n, c, truePeakSet, zero) && ! runTruePeak;

    if (runTruePeak && runSamplePeak)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] += (delayedLeft[i] - left[i]) * pathWeights[i];
            right[i] += (delayedRight[i] - right[i]) * pathWeights[i];
        }
    }
    else if (runTruePeak)
    {
        spPrimed = false;
        std::memcpy (left, delayedLeft, sizeof (float) * (size_t) n);
        std::memcpy (right, delayedRight, sizeof (float) * (size_t) n);
    }

    limiterMeter.store (limiterMeterValue, std::memory_order_relaxed);
    return zeroOutput;
}

bool MasterFx::runTruePeakPath (const float* left, const float* right, int n, float c,
                                bool engaged, int64_t chunkStart, bool truePeakSet, bool zeroInput) noexcept
{
    const int L = limiter.lookahead;
    const bool clipping = params.limiterOn && params.limiterMode != 0;

    if (! tpPrimed)
    {
        primeClipper (*tpClipper, L + n, c);
        tpClipRamp = clipping ? 1.0f : 0.0f;
        tpPrimed = true;
    }
    if (limiter.needsPriming)
        limiter.prime (chunkStart, engaged, c);

    // A limiter that is not engaged and has let go of all gain passes the delayed
    // signal at a gain of exactly 1 whatever the peaks: the interpolator then only
    // keeps its history and last reading for the chunk the limiter engages again.
    // Engaged, it does the same over +0 that its history already holds: every
    // reading, the last one before it included, is then one that no ceiling is below.
    const bool atRest = limiter.isAtRest()
                     && (! engaged
                         || (limiter.previousPeak <= c && limiter.interpolator.zeroReading <= c
                             && limiter.interpolator.restsOnZero (left, right, n, zeroInput)));

    if (atRest)
        limiter.skipAtRest (left, right, n, zeroInput);
    else
    {
        stageWorked = true;
        limiter.interpolator.process (left, right, n, truePeaks);
    }

    float smallestGain = 1.0f;
    bool clipWanted = false;
    const bool steadyRest = atRest && limiter.ringIsSteady();
    if (steadyRest)
    {
        // Every entry is +0 at a gain of 1 with the same ceiling and mode. Only the
        // clipper reads the ceilings and modes; limited to any ceiling, +0 stays +0.
        std::fill (delayedLeft, delayedLeft + n, 0.0f);
        std::fill (delayedRight, delayedRight + n, 0.0f);
        clipWanted = limiter.steadyCode >= 2.0f;
        if (clipWanted || tpClipRamp > 0.0f)
        {
            std::fill (delayedCeiling, delayedCeiling + n, limiter.steadyCeiling);
            std::fill (delayedCode, delayedCode + n, limiter.steadyCode);
        }
    }

    for (int i = 0; i < n && ! steadyRest; ++i)
    {
        const float gain = atRest ? 1.0f : limiter.step (truePeaks[i], engaged, c);
        const auto idx = (size_t) limiter.ringIndex (chunkStart - L + i);
        delayedLeft[i] = limiter.ringLeft[idx] * gain;
        delayedRight[i] = limiter.ringRight[idx] * gain;
        delayedCeiling[i] = limiter.ringCeiling[idx];
        delayedCode[i] = limiter.ringCode[idx];
        smallestGain = std::min (smallestGain, gain);
        clipWanted = clipWanted || delayedCode[i] >= 2.0f;
    }

    const bool clipperRuns = tpClipRamp > 0.0f || clipWanted;

    // Clipping +0 at full mix, with the mix staying there, leaves +0, the ramp and
    // the meter as they are.
    bool clipperSkips = false;
    if (clipperRuns)
    {
        const bool zeroDelayed = steadyRest || (dsp::allPositiveZero (delayedLeft, n) && dsp::allPositiveZero (delayedRight, n));
        clipperSkips = clipperRests (*tpClipper, tpClipZeroRun, zeroDelayed,
                                     steadyRest && tpClipRamp >= 1.0f && limiter.steadyCode >= 2.0f, n);
    }

    if (clipperRuns && ! clipperSkips)
    {
        stageWorked = true;
        std::memcpy (scratch[0], delayedLeft, sizeof (float) * (size_t) n);
        std::memcpy (scratch[1], delayedRight, sizeof (float) * (size_t) n);
        const float inPeak = dsp::peakMagnitude (scratch[0], scratch[1], n);

        clipWithOversampler (*tpClipper, delayedLeft, delayedRight, n, delayedCeiling, 1.0f);

        const float step = 1.0f / (float) std::max (1.0, std::trunc (0.01 * sampleRate));
        float outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            tpClipRamp = std::clamp (tpClipRamp + (delayedCode[i] >= 2.0f ? step : -step), 0.0f, 1.0f);
            delayedLeft[i] = scratch[0][i] + (delayedLeft[i] - scratch[0][i]) * tpClipRamp;
            delayedRight[i] = scratch[1][i] + (delayedRight[i] - scratch[1][i]) * tpClipRamp;
            outPeak = std::max (outPeak, std::max (std::abs (delayedLeft[i]), std::abs (delayedRight[i])));
        }

        const float firstCeiling = delayedCeiling[0] > 0.0f ? delayedCeiling[0] : 1.0f;
        if (inPeak > firstCeiling && outPeak > 0.0f && truePeakSet)
            limiterMeterValue = std::max (0.0f, peakDb (inPeak) - peakDb (std::min (firstCeiling, outPeak)));
    }

    // Whatever the filters did, a limited sample never leaves above its ceiling.
    for (int i = 0; i < n && ((clipperRuns && ! clipperSkips) || ! steadyRest); ++i)
    {
        if (delayedCode[i] >= 1.0f)
        {
            const float ceil = delayedCeiling[i];
            delayedLeft[i] = std::clamp (delayedLeft[i], -ceil, ceil);
            delayedRight[i] = std::clamp (delayedRight[i], -ceil, ceil);
        }
    }

    if (! clipperRuns && truePeakSet)
        limiterMeterValue = reductionDb (smallestGain);

    if (! steadyRest)
        stageWorked = true;
    return steadyRest && ! (clipperRuns && ! clipperSkips);
}

bool MasterFx::runSamplePeakPath (float* left, float* right, int n, float c, bool truePeakSet, bool zeroInput) noexcept
{
    const bool on = params.limiterOn;
    const bool limiting = on && params.limiterMode == 0;
    const bool clipping = on && params.limiterMode != 0;

    if (! spPrimed)
    {
        spGain = 1.0;
        primeClipper (*spClipper, n, c);
        spClipStep = 0.0f;
        spClipRamp = clipping ? 1.0f : 0.0f;
        spPrimed = true;
    }

    if (limiting && zeroInput && restSkips && spGain <= 1.0 && spGain + (1.0 - spGain) * releaseCoef == spGain)
    {
        // Peaks of +0 ask for a gain of 1, and the release has come as near to it as
        // it ever will: the gain stays, and +0 times it stays +0.
        limiterMeterValue = reductionDb ((float) std::min (1.0, spGain));
    }
    else if ((on && (limiting || spGain < 1.0)) || (! on && spGain < 1.0))
    {
        stageWorked = true;
        double smallestGain = 1.0;
        if (limiting)
        {
            for (int i = 0; i < n; ++i)
            {
                const float p = std::max (std::abs (left[i]), std::abs (right[i]));
                const double target = p > c ? (double) (c / p) : 1.0;
                if (spGain > target)
                    spGain = target;
                else
                    spGain += (target - spGain) * releaseCoef;
                const auto g = (float) spGain;
                left[i] *= g;
                right[i] *= g;
                smallestGain = std::min (smallestGain, spGain);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                if (spGain > 1.0)
                    spGain = 1.0;
                else
                {
                    spGain += (1.0 - spGain) * releaseCoef;
                    if (spGain > 0.99999)
                        spGain = 1.0;
                }
                const auto g = (float) spGain;
                left[i] *= g;
                right[i] *= g;
                smallestGain = std::min (smallestGain, spGain);
            }
        }
        limiterMeterValue = reductionDb ((float) smallestGain);
    }

    spClipStep = (clipping ? 1.0f : -1.0f) / (float) std::max (1.0, std::trunc (0.01 * sampleRate));

    if (spClipRamp <= 0.0f && spClipStep <= 0.0f)
    {
        if (! on && ! truePeakSet)
            limiterMeterValue = 0.0f;
    }
    else if (! clipperRests (*spClipper, spClipZeroRun, zeroInput, spClipRamp >= 1.0f && spClipStep > 0.0f, n))
    {
        zeroInput = false;      // the clipper's filters may still ring
        stageWorked = true;
        std::memcpy (scratch[0], left, sizeof (float) * (size_t) n);
        std::memcpy (scratch[1], right, sizeof (float) * (size_t) n);
        const float inPeak = dsp::peakMagnitude (scratch[0], scratch[1], n);

        clipWithOversampler (*spClipper, left, right, n, nullptr, c);

        float outPeak = 0.0f;
        for (int i = 0; i < n; ++i)
        {
            spClipRamp = std::clamp (spClipRamp + spClipStep, 0.0f, 1.0f);
            left[i] = scratch[0][i] + (left[i] - scratch[0][i]) * spClipRamp;
            right[i] = scratch[1][i] + (right[i] - scratch[1][i]) * spClipRamp;
            outPeak = std::max (outPeak, std::max (std::abs (left[i]), std::abs (right[i])));
        }
        if (c < inPeak && outPeak > 0.0f)
            limiterMeterValue = std::max (0.0f, peakDb (inPeak) - peakDb (std::min (c, outPeak)));
    }

    // +0 is within any ceiling.
    if (on && ! (zeroInput && restSkips))
    {
        stageWorked = true;
        for (int i = 0; i < n; ++i)
        {
            left[i] = std::clamp (left[i], -c, c);
            right[i] = std::clamp (right[i], -c, c);
        }
    }
    return zeroInput && restSkips;
}

} // namespace rmx
