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

// Both channels' half-band chains stepped side by side: one vector holds the two
// allpass paths of the left and the right channel, so four independent recurrences
// share each subtraction, multiplication and addition. Every lane performs exactly
// the float operations of the one-channel chains, in the same order ((s - y1) a + x1,
// then 0.5 (path 0 + path 1) when going down), so the samples are the same, bit for
// bit; only their latency chains now overlap.
#if defined(__GNUC__) && defined(__SSE2__)
typedef float Lanes __attribute__ ((vector_size (16)));   // left path 0, left path 1, right path 0, right path 1

template <typename Chain>
struct StereoSlot
{
    static constexpr int maxPairs = (HalfbandCoefficients::maxCoefs + 1) / 2;
    Lanes coef[maxPairs], lastIn[maxPairs], lastOut[maxPairs];
    int pairs = 0;          // section pairs (sections 2k and 2k + 1)
    bool oddLast = false;   // the last pair holds only a path-0 section
    float* states[2] {};    // each channel's last inputs; its last outputs follow

    int capacity = 0;

    void load (Chain& left, Chain& right, int k, int cap) noexcept
    {
        const auto& stage = *left.slots[k].coefficients;
        const int numCoefs = stage.numCoefs;
        pairs = (numCoefs + 1) / 2;
        oddLast = (numCoefs & 1) != 0;
        capacity = cap;
        states[0] = left.states + Chain::offset (k);
        states[1] = right.states + Chain::offset (k);
        for (int p = 0; p < pairs; ++p)
        {
            const int a = 2 * p, b = 2 * p + 1;
            const bool second = b < numCoefs;
            coef[p] = Lanes { stage.coefs[a], second ? stage.coefs[b] : 0.0f, stage.coefs[a], second ? stage.coefs[b] : 0.0f };
            lastIn[p] = Lanes { states[0][a], second ? states[0][b] : 0.0f, states[1][a], second ? states[1][b] : 0.0f };
            lastOut[p] = Lanes { states[0][cap + a], second ? states[0][cap + b] : 0.0f,
                                 states[1][cap + a], second ? states[1][cap + b] : 0.0f };
        }
    }

    void store() const noexcept
    {
        for (int p = 0; p < pairs; ++p)
        {
            const int a = 2 * p, b = 2 * p + 1;
            const bool second = ! (oddLast && p == pairs - 1);
            for (int ch = 0; ch < 2; ++ch)
            {
                states[ch][a] = lastIn[p][2 * ch];
                states[ch][capacity + a] = lastOut[p][2 * ch];
                if (second)
                {
                    states[ch][b] = lastIn[p][2 * ch + 1];
                    states[ch][capacity + b] = lastOut[p][2 * ch + 1];
                }
            }
        }
    }

    /** Both paths of both channels over their inputs in x; the outputs in x. */
    Lanes run (Lanes x) noexcept
    {
        const int full = oddLast ? pairs - 1 : pairs;
        for (int p = 0; p < full; ++p)
        {
            const Lanes y = (x - lastOut[p]) * coef[p] + lastIn[p];
            lastIn[p] = x;
            lastOut[p] = y;
            x = y;
        }
        if (oddLast)
        {
            // Only path 0 has a section here: path 1's lanes pass through untouched.
            const int p = pairs - 1;
            const Lanes y = (x - lastOut[p]) * coef[p] + lastIn[p];
            const Lanes path0 = { -1.0f, 0.0f, -1.0f, 0.0f };
            const auto take = path0 != 0.0f;
            lastIn[p] = take ? x : lastIn[p];
            lastOut[p] = take ? y : lastOut[p];
            x = take ? y : x;
        }
        return x;
    }
};

/** Both channels' cascade as slots of lanes (one for factor 2, three for factor 8),
    loaded from the two filters' states and stored back into them by store(). */
struct StereoCascade
{
    using Chain = HalfbandChain<OversamplingDesign::maxStages, HalfbandCoefficients::maxCoefs, HalfbandCoefficients::maxCoefs>;

    StereoCascade (Chain& left, Chain& right) noexcept : factor (left.factor)
    {
        for (int k = 0; k < usedSlots(); ++k)
            slots[k].load (left, right, k, Chain::capacity (k));
    }

    void store() const noexcept
    {
        for (int k = 0; k < usedSlots(); ++k)
            slots[k].store();
    }

    int usedSlots() const noexcept { return factor == 8 ? 3 : 1; }

    const int factor;
    StereoSlot<Chain> slots[3];
};

inline Lanes splat (float left, float right) noexcept { return Lanes { left, left, right, right }; }

/** n samples per channel up by the chains' factor (2 or 8) into highL and highR. */
void upStereo (Interpolator& left, Interpolator& right, const float* inL, const float* inR,
               float* highL, float* highR, int n) noexcept
{
    StereoCascade cascade (left, right);
    auto& [s0, s1, s2] = cascade.slots;
    const int factor = cascade.factor;

    auto put = [] (Lanes y, float* outL, float* outR)
    {
        outL[0] = y[0];
        outL[1] = y[1];
        outR[0] = y[2];
        outR[1] = y[3];
    };

    for (int i = 0; i < n; ++i)
    {
        const Lanes u = s0.run (splat (inL[i], inR[i]));
        if (factor == 2)
        {
            put (u, highL + 2 * i, highR + 2 * i);
            continue;
        }
        float* oL = highL + 8 * i;
        float* oR = highR + 8 * i;
        for (int h = 0; h < 2; ++h)
        {
            const Lanes v = s1.run (splat (u[h], u[2 + h]));
            put (s2.run (splat (v[0], v[2])), oL + 4 * h, oR + 4 * h);
            put (s2.run (splat (v[1], v[3])), oL + 4 * h + 2, oR + 4 * h + 2);
        }
    }

    cascade.store();
}

/** n * factor samples per channel (factor 2 or 8) down into n samples of each. */
void downStereo (Decimator& left, Decimator& right, const float* highL, const float* highR,
                 float* outL, float* outR, int n) noexcept
{
    StereoCascade cascade (left, right);
    auto& [s0, s1, s2] = cascade.slots;
    const int factor = cascade.factor;

    // Path 0 takes the later input of a pair, path 1 the earlier one.
    auto pairOf = [] (float earlierL, float laterL, float earlierR, float laterR) { return Lanes { laterL, earlierL, laterR, earlierR }; };
    auto halves = [] (Lanes y) { return Lanes { 0.5f * (y[0] + y[1]), 0.0f, 0.5f * (y[2] + y[3]), 0.0f }; };

    for (int i = 0; i < n; ++i)
    {
        Lanes top;
        if (factor == 2)
        {
            top = s0.run (pairOf (highL[2 * i], highL[2 * i + 1], highR[2 * i], highR[2 * i + 1]));
        }
        else
        {
            const float* xL = highL + 8 * i;
            const float* xR = highR + 8 * i;
            Lanes e[2];
            for (int h = 0; h < 2; ++h)
            {
                // Slot 2 runs at the highest rate, first; slot 0 last.
                const Lanes d0 = halves (s2.run (pairOf (xL[4 * h], xL[4 * h + 1], xR[4 * h], xR[4 * h + 1])));
                const Lanes d1 = halves (s2.run (pairOf (xL[4 * h + 2], xL[4 * h + 3], xR[4 * h + 2], xR[4 * h + 3])));
                e[h] = halves (s1.run (pairOf (d0[0], d1[0], d0[2], d1[2])));
            }
            top = s0.run (pairOf (e[0][0], e[1][0], e[0][2], e[1][2]));
        }
        const Lanes out = halves (top);
        outL[i] = out[0];
        outR[i] = out[2];
    }

    cascade.store();
}
#endif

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
    slot.restDrive = -1.0f;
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
    const bool moving = d0 != d1;
    const int factor = slot.factor;
    const int total = n * factor;

    // +0 through filters that hold only +0 comes out +0 at every rate, and the shaper
    // turns +0 into +0: the core would leave the chunk and its states as they are,
    // but for the anti-aliasing's last antiderivative, which follows the drive (and
    // is already there when the drive stood still at this value).
    const bool coreRests = zeroInput && restSkips && slotCoreRests (slot);
    const bool shapesNeeded = ! coreRests
                           || (factor != 4 && ! (! moving && slot.restDrive == driveStart && slot.adaaValid[0] && slot.adaaValid[1]));

    double g0 = 1.0, g1 = 1.0;
    Shape fixed;
    if (shapesNeeded)
    {
        g0 = driveGain (d0);
        g1 = driveGain (d1);
        fixed = Shape::at (g0, 0.12 * d0);
    }

    auto shapeAt = [&] (int i) noexcept
    {
        const double t = (double) i / (double) total;
        return Shape::at (g0 + (g1 - g0) * t, 0.12 * (d0 + (d1 - d0) * t));
    };

    slot.restDrive = coreRests && ! moving && factor != 4 ? driveStart : -1.0f;
    if (coreRests)
    {
        if (shapesNeeded && factor != 4)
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

        // Pieces of at most 128 samples, so that both channels' oversampled values fit
        // the work area side by side; each chain and memory simply carries on.
        const int piece = maxChunk / 2;
        for (int first = 0; first < n; first += piece)
        {
            const int m = std::min (piece, n - first);
            const int count = m * factor;
            float* highs[2] = { satHigh, satHigh + piece * 8 };
           #if defined(__GNUC__) && defined(__SSE2__)
            upStereo (slot.up[0], slot.up[1], left + first, right + first, highs[0], highs[1], m);
           #else
            for (int ch = 0; ch < 2; ++ch)
                slot.up[ch].process (channels[ch] + first, highs[ch], m);
           #endif

            for (int ch = 0; ch < 2; ++ch)
            {
                float* high = highs[ch];

                if (factor == 2)
                {
                    float xp = slot.compPrevIn[ch], yp = slot.compPrevOut[ch];
                    for (int i = 0; i < count; ++i)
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
                const int offset = first * factor;
                for (int i = 0; i < count; ++i)
                {
                    const Shape s = moving ? shapeAt (offset + i) : fixed;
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
            }

           #if defined(__GNUC__) && defined(__SSE2__)
            downStereo (slot.down[0], slot.down[1], highs[0], highs[1], left + first, right + first, m);
           #else
            for (int ch = 0; ch < 2; ++ch)
                slot.down[ch].process (highs[ch], channels[ch] + first, m);
           #endif
        }
        (void) channels;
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
