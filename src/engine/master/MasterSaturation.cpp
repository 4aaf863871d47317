// The master bus's saturation "Warmth": a biased tanh shaper, normalised to unity gain
// for small signals, oversampled 2x (Eco), 4x (Standard) or 8x (Studio).

#include "engine/master/MasterFx.h"
#include "dsp/DspMath.h"
#include "dsp/ProcessWideCache.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rmx
{

namespace
{
using dsp::pi;
using dsp::ln2;

// The shaper's parameters for one drive value (0..1).
struct Shape
{
    double g = 1.0, b = 0.0, tb = 0.0, j = 1.0;

    static Shape at (double gain, double bias) noexcept
    {
        Shape s;
        s.g = gain;
        s.b = bias;
        s.tb = std::tanh (bias);
        s.j = 1.0 / ((1.0 - s.tb * s.tb) * gain);
        return s;
    }

    // f(x) = (tanh (g x + b) - tanh b) / (g (1 - tanh^2 b)): slope 1 at 0.
    double f (double x) const noexcept { return (std::tanh (g * x + b) - tb) * j; }

    // Antiderivative of f: (log cosh (g x + b) / g - tanh b * x) * J.
    double antiderivative (double x) const noexcept
    {
        const double u = g * x + b;
        const double au = std::abs (u);
        double logCosh = au - ln2;
        if (au <= 18.0)
            logCosh += std::log1p (std::exp (-2.0 * au));
        return (logCosh / g - tb * x) * j;
    }
};

inline double driveGain (double d) noexcept { return std::pow (10.0, 18.0 * d / 20.0); }

std::unique_ptr<juce::dsp::Oversampling<float>> makeFourTimesOversampler()
{
    using OS = juce::dsp::Oversampling<float>;
    auto os = std::make_unique<OS> (2);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    os->addOversamplingStage (OS::filterHalfBandPolyphaseIIR, 0.10f, -80.0f, 0.12f, -65.0f);
    os->initProcessing ((size_t) MasterFx::maxChunk);
    os->reset();
    return os;
}

/** The x2 and x8 designs of one rate. */
struct SaturationDesigns
{
    OversamplingDesign x2, x8;
};

const SaturationDesigns& saturationDesigns (double rate)
{
    static auto* cache = new dsp::ProcessWideCache<double, SaturationDesigns>();

    // Same chain as OversamplingDesign::make, at 140 dB for every stage.
    return cache->get (rate, [rate]
    {
        return SaturationDesigns { OversamplingDesign::make (rate, 2, 140.0), OversamplingDesign::make (rate, 8, 140.0) };
    });
}
} // namespace

std::unique_ptr<juce::dsp::Oversampling<float>> MasterFx::makeOversampler()
{
    return makeFourTimesOversampler();
}

//==============================================================================
void MasterFx::prepareSaturation()
{
    const auto& designs = saturationDesigns (sampleRate);
    designX2 = designs.x2;
    designX8 = designs.x8;
    const auto comp = AdaaCompensation::design (sampleRate, 2, 0);
    compB0 = comp.b0;
    compB1 = comp.b1;
    compA1 = comp.a1;

    wantedFactor = 4;
    for (auto& slot : slots)
    {
        slot.oversampler = makeOversampler();
        slot.factor = 0;
        setSlotFactor (slot, wantedFactor);
        clearSlot (slot);
    }
    currentSlot = 0;
    satHistory.clear();

    satRamp = params.satDrive > 0.0f ? 1.0f : 0.0f;
    satStep = 0.0f;
    satDrive = std::clamp (params.satDrive, 0.0f, 1.0f);
    satActive = false;
    slotFadeRemaining = 0;
    slotFadeLength = std::max (1, (int) std::lround (0.01 * sampleRate));
    dcCoef = (float) std::exp (-2.0 * pi * 5.0 / sampleRate);
}

void MasterFx::setSlotFactor (SatSlot& slot, int factor) noexcept
{
    if (slot.factor == factor)
        return;
    slot.factor = factor;
    slot.coreResting = false;   // looked at afresh for the new factor's states
    if (factor == 2 || factor == 8)
    {
        const auto& design = factor == 2 ? designX2 : designX8;
        for (int ch = 0; ch < 2; ++ch)
        {
            slot.up[ch].setDesign (design);
            slot.down[ch].setDesign (design);
        }
    }
}

void MasterFx::clearSlot (SatSlot& slot) noexcept
{
    if (slot.oversampler != nullptr)
        slot.oversampler->reset();
    for (int ch = 0; ch < 2; ++ch)
    {
        slot.up[ch].reset();
        slot.down[ch].reset();
        slot.adaaPrevIn[ch] = 0.0f;
        slot.adaaPrevF[ch] = 0.0;
        slot.adaaValid[ch] = false;
        slot.compPrevIn[ch] = slot.compPrevOut[ch] = 0.0f;
        slot.dcPrevIn[ch] = slot.dcPrevOut[ch] = 0.0f;
    }
    // Every state is +0 now, the factor-4 oversampler's too.
    slot.zeroRun = juceSettleSamples;
    slot.coreResting = true;
}

bool MasterFx::slotCoreRests (SatSlot& slot) noexcept
{
    if (slot.factor == 4)
    {
        // JUCE keeps its states to itself: after enough +0 they have all been
        // snapped to +0, and the reset only makes that certain.
        if (slot.zeroRun < juceSettleSamples)
            return false;
        if (! slot.coreResting && slot.oversampler != nullptr)
            slot.oversampler->reset();
        slot.coreResting = true;
        return true;
    }

    if (slot.coreResting)
        return true;

    bool rests = true;
    for (int ch = 0; ch < 2; ++ch)
    {
        rests = rests && dsp::allPositiveZero (slot.up[ch].states, Interpolator::numStates)
                      && dsp::allPositiveZero (slot.down[ch].states, Decimator::numStates)
                      && dsp::allPositiveZero (&slot.adaaPrevIn[ch], 1);
        if (slot.factor == 2)
            rests = rests && dsp::allPositiveZero (&slot.compPrevIn[ch], 1) && dsp::allPositiveZero (&slot.compPrevOut[ch], 1);
    }
    slot.coreResting = rests;
    return rests;
}

void MasterFx::setQuality (QualityLevel level, bool force) noexcept
{
    wantedFactor = oversamplingFactorFor (level);
    if (! force && satActive)
        return;         // the render crossfades to the new factor itself
    if (slotFadeRemaining > 0)
        return;
    setSlotFactor (slots[currentSlot], wantedFactor);
}

void MasterFx::primeSatSlot (SatSlot& slot) noexcept
{
    clearSlot (slot);

    static_assert (dsp::StereoHistory::length == maxChunk, "a priming run is one chunk");
    satHistory.copyOldestFirst (satPrime[0], satPrime[1]);

    satCore (slot, satPrime[0], satPrime[1], maxChunk, satDrive, satDrive, satHistory.zeroRun >= dsp::StereoHistory::length);
    slot.adaaValid[0] = slot.adaaValid[1] = false;
}

bool MasterFx::satCore (SatSlot& slot, float* left, float* right, int n, float driveStart, float driveEnd,
                        bool zeroInput) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return zeroInput;

    const double d0 = driveStart, d1 = driveEnd;
    const double g0 = driveGain (d0), g1 = driveGain (d1);
    const bool moving = d0 != d1;
    const Shape fixed = Shape::at (g0, 0.12 * d0);
    const int factor = slot.factor;
    const int total = n * factor;

    auto shapeAt = [&] (int i) noexcept
    {
        const double t = (double) i / (double) total;
        return Shape::at (g0 + (g1 - g0) * t, 0.12 * (d0 + (d1 - d0) * t));
    };

    // +0 through filters that hold only +0 comes out +0 at every rate, and the shaper
    // turns +0 into +0: the core would leave the chunk and its states as they are,
    // but for the anti-aliasing's last antiderivative, which follows the drive.
    const bool coreRests = zeroInput && restSkips && slotCoreRests (slot);
    if (coreRests)
    {
        if (factor != 4)
            for (int ch = 0; ch < 2; ++ch)
            {
                slot.adaaPrevF[ch] = (moving ? shapeAt (total - 1) : fixed).antiderivative (0.0);
                slot.adaaValid[ch] = true;
            }
    }
    else if (factor == 4)
    {
        stageWorked = true;
        slot.coreResting = false;
        slot.zeroRun = zeroInput ? std::min (juceSettleSamples, slot.zeroRun + n) : 0;

        float* channels[2] = { left, right };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) n);
        auto high = slot.oversampler->processSamplesUp (block);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            float* x = high.getChannelPointer (ch);
            for (int i = 0; i < total; ++i)
                x[i] = (float) (moving ? shapeAt (i) : fixed).f ((double) x[i]);
        }
        slot.oversampler->processSamplesDown (block);
    }
    else
    {
        stageWorked = true;
        slot.coreResting = false;
        float* channels[2] = { left, right };
        for (int ch = 0; ch < 2; ++ch)
        {
            float* high = satHigh;
            slot.up[ch].process (channels[ch], high, n);

            if (factor == 2)
            {
                float xp = slot.compPrevIn[ch], yp = slot.compPrevOut[ch];
                for (int i = 0; i < total; ++i)
                {
                    const float x = high[i];
                    const float y = compB0 * x + compB1 * xp + compA1 * yp;
                    xp = x;
                    yp = dsp::flushTiny (y);
                    high[i] = y;
                }
                slot.compPrevIn[ch] = dsp::flushTiny (xp);
                slot.compPrevOut[ch] = yp;
            }

            // First-order antiderivative anti-aliasing.
            double xPrev = slot.adaaPrevIn[ch];
            double fPrev = slot.adaaPrevF[ch];
            if (! slot.adaaValid[ch])
            {
                fPrev = fixed.antiderivative (xPrev);
                slot.adaaValid[ch] = true;
            }
            for (int i = 0; i < total; ++i)
            {
                const Shape s = moving ? shapeAt (i) : fixed;
                if (moving)
                    fPrev = s.antiderivative (xPrev);
                const double x = (double) high[i];
                const double fx = s.antiderivative (x);
                const double dx = x - xPrev;
                high[i] = (float) (std::abs (dx) >= 0.00001 ? (fx - fPrev) / dx : s.f (0.5 * (x + xPrev)));
                xPrev = x;
                fPrev = fx;
            }
            slot.adaaPrevIn[ch] = (float) xPrev;
            slot.adaaPrevF[ch] = fPrev;

            slot.down[ch].process (high, channels[ch], n);
        }
    }

    // DC blocker at 5 Hz: removes the offset the bias creates. With +0 in and its
    // memories at +0 it gives +0 and keeps them.
    if (coreRests && dsp::allPositiveZero (slot.dcPrevIn, 2) && dsp::allPositiveZero (slot.dcPrevOut, 2))
        return true;

    stageWorked = true;
    float* channels[2] = { left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        float xp = slot.dcPrevIn[ch], yp = slot.dcPrevOut[ch];
        float* x = channels[ch];
        for (int i = 0; i < n; ++i)
        {
            const float in = x[i];
            const float y = dsp::flushTiny (in - xp + dcCoef * yp);
            xp = in;
            yp = y;
            x[i] = y;
        }
        slot.dcPrevIn[ch] = xp;
        slot.dcPrevOut[ch] = yp;
    }
    return false;
}

bool MasterFx::processSaturation (float* left, float* right, int n, bool zeroInput) noexcept
{
    const double rate = sampleRate;
    satStep = (params.satDrive > 0.0f ? 1.0f : -1.0f) / (float) std::max (1.0, std::trunc (0.02 * rate));

    if (satRamp <= 0.0f && satStep <= 0.0f)
    {
        if (satActive)
        {
            for (auto& slot : slots)
                clearSlot (slot);
            slotFadeRemaining = 0;
            setSlotFactor (slots[currentSlot], wantedFactor);
            satDrive = 0.0f;
            satActive = false;
        }
        satHistory.append (left, right, n, zeroInput);
        return zeroInput;
    }

    const float target = std::clamp (params.satDrive, 0.0f, 1.0f);

    if (! satActive)
    {
        setSlotFactor (slots[currentSlot], wantedFactor);
        primeSatSlot (slots[currentSlot]);
        satActive = true;
    }
    else if (wantedFactor != slots[currentSlot].factor)
    {
        auto& other = slots[1 - currentSlot];
        if (slotFadeRemaining > 0)
        {
            if (other.factor == wantedFactor)
            {
                currentSlot = 1 - currentSlot;
                slotFadeRemaining = std::max (1, slotFadeLength - slotFadeRemaining);
            }
        }
        else
        {
            const auto& old = slots[currentSlot];
            currentSlot = 1 - currentSlot;
            setSlotFactor (other, wantedFactor);
            primeSatSlot (other);
            for (int ch = 0; ch < 2; ++ch)
                other.dcPrevOut[ch] = other.dcPrevIn[ch] - (old.dcPrevIn[ch] - old.dcPrevOut[ch]);
            slotFadeLength = std::max (1, (int) std::lround (0.01 * rate));
            slotFadeRemaining = slotFadeLength;
        }
    }

    // The drive travels its whole range in no less than 20 ms, as a straight line.
    const float start = satDrive;
    const float maxMove = (float) ((double) n / (0.02 * rate));
    const float end = start + std::clamp (target - start, -maxMove, maxMove);
    satDrive = end;

    auto& current = slots[currentSlot];

    // Fully on over +0: the dry side is +0 and the ramp stays at 1, so the mix is the
    // saturated chunk itself (which is never -0, the blocker's +0 being a flushed one).
    if (zeroInput && restSkips && slotFadeRemaining == 0 && satRamp >= 1.0f && satStep > 0.0f)
    {
        static const float zeros[maxChunk] {};
        const bool zeroOutput = satCore (current, left, right, n, start, end, true);
        satHistory.append (zeros, zeros, n, true);
        return zeroOutput;
    }

    stageWorked = true;
    std::memcpy (scratch[0], left, sizeof (float) * (size_t) n);
    std::memcpy (scratch[1], right, sizeof (float) * (size_t) n);

    if (slotFadeRemaining > 0)
    {
        auto& old = slots[1 - currentSlot];
        std::memcpy (satOld[0], left, sizeof (float) * (size_t) n);
        std::memcpy (satOld[1], right, sizeof (float) * (size_t) n);
        satCore (old, satOld[0], satOld[1], n, start, end, zeroInput);
        satCore (current, left, right, n, start, end, zeroInput);
        for (int i = 0; i < n; ++i)
        {
            float w = 1.0f;
            if (slotFadeRemaining > 0)
            {
                w = 1.0f - (float) slotFadeRemaining / (float) slotFadeLength;
                --slotFadeRemaining;
            }
            left[i] = satOld[0][i] + (left[i] - satOld[0][i]) * w;
            right[i] = satOld[1][i] + (right[i] - satOld[1][i]) * w;
        }
    }
    else
    {
        satCore (current, left, right, n, start, end, zeroInput);
    }

    for (int i = 0; i < n; ++i)
    {
        satRamp = std::clamp (satRamp + satStep, 0.0f, 1.0f);
        left[i] = scratch[0][i] + (left[i] - scratch[0][i]) * satRamp;
        right[i] = scratch[1][i] + (right[i] - scratch[1][i]) * satRamp;
    }

    satHistory.append (scratch[0], scratch[1], n, zeroInput);
    return false;
}

} // namespace rmx
