#include "engine/master/MasterFx.h"
#include "dsp/DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The chain, its preparation, the glue compressor and the master volume. The
// saturation and the limiter stage live in MasterSaturation.cpp and MasterLimiter.cpp.

namespace rmx
{

namespace
{
using dsp::pi;

using dsp::dbToGain;

// Gain change in dB (0 or negative) for an overshoot o in dB, with a 6 dB soft knee.
inline float gainComputer (float overshoot, float ratio) noexcept
{
    const float slope = 1.0f / std::max (ratio, 1.0f) - 1.0f;
    const float twice = 2.0f * overshoot;
    if (twice < -6.0f)
        return 0.0f;
    if (std::abs (twice) <= 6.0f)
        return slope * (overshoot + 3.0f) * (overshoot + 3.0f) / 12.0f;
    return slope * overshoot;
}

inline float volumeTargetFor (float volumeDb) noexcept
{
    return volumeDb <= -60.0f ? 0.0f : dbToGain (volumeDb);
}
} // namespace

MasterFx::MasterFx() = default;
MasterFx::~MasterFx() = default;

void MasterFx::prepare (double rate, QualityLevel levelInUse, bool studioSet)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;

    resetCompressor();
    prepareSaturation();
    setQuality (levelInUse, true);

    truePeakMode = studioSet;
    prepareLimiter();

    volumeGain = volumeTarget = volumeTargetFor (params.masterVolumeDb);
    volumeStep = 0.0f;

    compMeter.store (0.0f, std::memory_order_relaxed);
    limiterMeter.store (0.0f, std::memory_order_relaxed);
}

void MasterFx::process (float* left, float* right, int n, bool silentInput) noexcept
{
    n = std::clamp (n, 0, maxChunk);

    // Whether the chunk is all +0 is asked only when a stage that works could pass
    // over it. The compressor turns +0 into +0 whatever its gain.
    const bool compressorWorks = compRamp > 0.0f || params.compOn;
    const bool saturationWorks = satRamp > 0.0f || params.satDrive > 0.0f;
    const bool zero = silentInput
                   || (restSkips && (compressorWorks || saturationWorks)
                       && dsp::allPositiveZero (left, n) && dsp::allPositiveZero (right, n));

    stageWorked = false;
    processCompressor (left, right, n, zero);
    const bool saturatedZero = processSaturation (left, right, n, zero);
    const bool limitedZero = processLimiter (left, right, n, saturatedZero);
    processVolume (left, right, n, limitedZero);
}

//==============================================================================
void MasterFx::resetCompressor() noexcept
{
    for (auto& channel : scState)
        channel[0] = channel[1] = 0.0f;
    scCutoff = -1.0f;
    compEnvelope = compReduction = compMakeup = 0.0f;
    smoothThreshold = params.compThresholdDb;
    smoothRatio = params.compRatio;
    smoothMix = std::clamp (params.compMix, 0.0f, 1.0f);
    compRamp = params.compOn ? 1.0f : 0.0f;
    compStep = 0.0f;
    smoothCoef = (float) (1.0 - std::exp (-1.0 / std::max (1.0, 0.01 * sampleRate)));
    makeupCoef = (float) (1.0 - std::exp (-1.0 / std::max (1.0, 0.05 * sampleRate)));
    attackMsSeen = releaseMsSeen = std::numeric_limits<float>::quiet_NaN();
}

void MasterFx::processCompressor (float* left, float* right, int n, bool zeroInput) noexcept
{
    const double rate = sampleRate;
    compStep = (params.compOn ? 1.0f : -1.0f) / (float) std::max (1.0, std::trunc (0.01 * rate));

    if (compRamp <= 0.0f && compStep <= 0.0f)
    {
        compEnvelope = compReduction = 0.0f;
        compMeter.store (0.0f, std::memory_order_relaxed);
        return;
    }

    const float fc = std::clamp (params.compSidechainHz, 20.0f, 300.0f);
    if (fc != scCutoff)
    {
        scCutoff = fc;
        const double f = std::max (5.0, std::min ((double) fc, 0.49 * rate));
        scG = (float) std::tan (pi * f / rate);
        scA1 = 1.0f / (1.0f + scG * (scG + scK));
        scA2 = scG * scA1;
        scA3 = scG * scA2;
    }
    const bool filterDetector = fc > 20.5f;

    // The same setting gives the same coefficient: worked out again only when it moves.
    if (! (params.compAttackMs == attackMsSeen))
    {
        attackMsSeen = params.compAttackMs;
        const float attack = std::clamp (params.compAttackMs, 0.1f, 100.0f) * 0.001f * (float) rate;
        attackCoef = std::exp (-1.0f / std::max (1.0f, attack));
    }
    if (! (params.compReleaseMs == releaseMsSeen))
    {
        releaseMsSeen = params.compReleaseMs;
        const float release = std::clamp (params.compReleaseMs, 10.0f, 1000.0f) * 0.001f * (float) rate;
        releaseCoefComp = std::exp (-1.0f / std::max (1.0f, release));
    }
    const float aA = attackCoef;
    const float aR = releaseCoefComp;
    const float b = smoothCoef;
    const float m = makeupCoef;

    const float threshold = params.compThresholdDb;
    const float ratio = params.compRatio;
    const float mix = std::clamp (params.compMix, 0.0f, 1.0f);
    const float autoMakeup = params.compAutoMakeup ? -0.5f * gainComputer (0.0f - threshold, ratio) : 0.0f;
    const float makeupTarget = autoMakeup + std::clamp (params.compMakeupDb, 0.0f, 18.0f);

    float largest = 0.0f;

    // +0 in gives +0 out (x + x (gain - 1) ...) whatever the gain. The detector then
    // reads -120 dB as long as it hears nothing above 0.000001: always without the
    // side-chain filter; with it, once the filter's states have settled into a cycle
    // of at most two steps (flushed to +0, or the smallest numbers going round),
    // which is then stepped by the parity of n alone.
    bool detectorRests = ! filterDetector;
    if (zeroInput && restSkips && filterDetector)
    {
        float states[2][2], once[2][2];
        std::memcpy (states, scState, sizeof (states));
        const float first = sidechainStep (states);
        std::memcpy (once, states, sizeof (once));
        const float second = sidechainStep (states);
        detectorRests = std::memcmp (states, scState, sizeof (states)) == 0 && ! (first > 0.000001f) && ! (second > 0.000001f);
        if (detectorRests && (n & 1) != 0)
            std::memcpy (scState, once, sizeof (once));
    }

    if (zeroInput && restSkips && detectorRests && std::isfinite (makeupTarget) && std::isfinite (compMakeup))
    {
        restCompressor (n, aA, aR, makeupTarget, largest);
        compMeter.store (largest, std::memory_order_relaxed);
        return;
    }

    stageWorked = true;
    for (int i = 0; i < n; ++i)
    {
        float dL = left[i], dR = right[i];
        if (filterDetector)
        {
            float* d[2] = { &dL, &dR };
            for (int ch = 0; ch < 2; ++ch)
            {
                float& s1 = scState[ch][0];
                float& s2 = scState[ch][1];
                const float x = *d[ch];
                const float p = x - s2;
                const float band = scA1 * s1 + scA2 * p;
                const float low = s2 + scA2 * s1 + scA3 * p;
                s1 = 2.0f * band - s1;
                s2 = 2.0f * low - s2;
                *d[ch] = x - scK * band - low;
            }
        }

        stepGlueSmoothers (threshold, ratio, mix, b);

        const float peak = std::max (std::abs (dL), std::abs (dR));
        const float level = peak > 0.000001f ? 20.0f * std::log10 (peak) : -120.0f;
        const float r = -gainComputer (level - smoothThreshold, smoothRatio);

        compEnvelope = std::max (r, aR * compEnvelope + (1.0f - aR) * r);
        compReduction = aA * compReduction + (1.0f - aA) * compEnvelope;
        compMakeup += (makeupTarget - compMakeup) * m;
        largest = std::max (largest, compReduction);

        const float gain = dbToGain (compMakeup - compReduction);
        compRamp = std::clamp (compRamp + compStep, 0.0f, 1.0f);
        const float amount = (gain - 1.0f) * smoothMix * compRamp;
        left[i] += left[i] * amount;
        right[i] += right[i] * amount;
    }

    compMeter.store (largest, std::memory_order_relaxed);
}

float MasterFx::sidechainStep (float (&states)[2][2]) const noexcept
{
    // The detector's high-pass over one +0 input per channel, as the full loop runs it.
    float peak = 0.0f;
    for (auto& st : states)
    {
        float& s1 = st[0];
        float& s2 = st[1];
        const float x = 0.0f;
        const float p = x - s2;
        const float band = scA1 * s1 + scA2 * p;
        const float low = s2 + scA2 * s1 + scA3 * p;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        peak = std::max (peak, std::abs (x - scK * band - low));
    }
    return peak;
}

void MasterFx::stepGlueSmoothers (float threshold, float ratio, float mix, float b) noexcept
{
    smoothThreshold += (threshold - smoothThreshold) * b;
    if (std::abs (threshold - smoothThreshold) < 0.0001f)
        smoothThreshold = threshold;
    smoothRatio += (ratio - smoothRatio) * b;
    if (std::abs (ratio - smoothRatio) < 0.00001f)
        smoothRatio = ratio;
    smoothMix += (mix - smoothMix) * b;
    if (std::abs (mix - smoothMix) < 0.000001f)
        smoothMix = mix;
}

void MasterFx::restCompressor (int n, float aA, float aR, float makeupTarget, float& largest) noexcept
{
    const float threshold = params.compThresholdDb;
    const float ratio = params.compRatio;
    const float mix = std::clamp (params.compMix, 0.0f, 1.0f);
    const float b = smoothCoef;
    const float m = makeupCoef;

    // The state the full loop steps, as bits: once one step leaves it as it is, every
    // further one does too.
    struct State
    {
        float threshold, ratio, mix, envelope, reduction, makeup, ramp;
    };
    auto state = [this] { return State { smoothThreshold, smoothRatio, smoothMix, compEnvelope, compReduction, compMakeup, compRamp }; };

    for (int i = 0; i < n; ++i)
    {
        const State before = state();

        stepGlueSmoothers (threshold, ratio, mix, b);

        // A detector of +0 reads -120 dB.
        const float r = -gainComputer (-120.0f - smoothThreshold, smoothRatio);

        compEnvelope = std::max (r, aR * compEnvelope + (1.0f - aR) * r);
        compReduction = aA * compReduction + (1.0f - aA) * compEnvelope;
        compMakeup += (makeupTarget - compMakeup) * m;
        largest = std::max (largest, compReduction);
        compRamp = std::clamp (compRamp + compStep, 0.0f, 1.0f);

        const State after = state();
        if (i == 0 && std::memcmp (&before, &after, sizeof (State)) == 0)
            return;
        stageWorked = true;
    }
}

//==============================================================================
void MasterFx::processVolume (float* left, float* right, int n, bool zeroInput) noexcept
{
    // The same setting gives the same gain: worked out again only when it moves (a
    // setting that is not a number never equals the last, and is worked out each time).
    if (! (params.masterVolumeDb == volumeDbSeen))
    {
        volumeDbSeen = params.masterVolumeDb;
        volumeTargetSeen = volumeTargetFor (params.masterVolumeDb);
    }
    const float target = volumeTargetSeen;

    if (volumeGain != target)
    {
        if (target != volumeTarget)
        {
            volumeTarget = target;
            volumeStep = (target - volumeGain) / (float) std::max (1.0, 0.02 * sampleRate);
        }
        for (int i = 0; i < n; ++i)
        {
            if (volumeGain != volumeTarget)
            {
                volumeGain += volumeStep;
                if ((volumeStep > 0.0f && volumeGain >= volumeTarget)
                    || (volumeStep < 0.0f && volumeGain <= volumeTarget)
                    || volumeStep == 0.0f)
                    volumeGain = volumeTarget;
            }
            left[i] *= volumeGain;
            right[i] *= volumeGain;
        }
    }
    else if (volumeGain != 1.0f && ! (zeroInput && restSkips && volumeGain >= 0.0f))   // +0 times a gain of 0 or more is +0
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= volumeGain;
            right[i] *= volumeGain;
        }
    }
}

} // namespace rmx
