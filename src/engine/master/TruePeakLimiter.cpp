#include "engine/master/TruePeakLimiter.h"
#include "dsp/KaiserWindow.h"
#include "dsp/DspMath.h"
#include "dsp/ProcessWideCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace rmx
{

namespace
{
using dsp::pi;

int nextPowerOfTwo (int n) noexcept
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One output of `Stride` filter columns: acc[c] = sum over taps k of coefs[k][c] * x[k],
// returned as the largest magnitude. The columns are computed four at a time.
//
// columnsPeaks does the same for `Outputs` consecutive outputs (x, x + 1, ...) at once:
// each output's sums take the same products in the same order, so every reading is
// bit for bit the one columnsPeak gives, but the outputs' additions no longer wait on
// one another (one output alone is a chain of `taps` dependent additions).
#if defined(__GNUC__)
typedef float Float4 __attribute__ ((vector_size (16)));

template <int Stride>
inline float largestOf (const Float4 (&acc)[Stride / 4]) noexcept
{
    Float4 m = {};
    for (int v = 0; v < Stride / 4; ++v)
    {
        const Float4 a = acc[v] < 0.0f ? -acc[v] : acc[v];
        m = a > m ? a : m;
    }
    return std::max (std::max (m[0], m[1]), std::max (m[2], m[3]));
}

template <int Stride>
inline float columnsPeak (const float* coefs, const float* x, int taps) noexcept
{
    constexpr int vectors = Stride / 4;
    Float4 acc[vectors] = {};
    for (int k = 0; k < taps; ++k)
    {
        const Float4 s = { x[k], x[k], x[k], x[k] };
        const auto* c = reinterpret_cast<const Float4*> (coefs + k * Stride);
        for (int v = 0; v < vectors; ++v)
            acc[v] += c[v] * s;
    }
    return largestOf<Stride> (acc);
}

// For one vector of columns (stride 4): eight consecutive outputs as two vectors of
// lanes, one sum per column in use, taps in the same order: each lane's sum is, bit
// for bit, that column's sum in columnsPeak, without the columns past `Columns`,
// whose coefficients are 0. Their lanes there end as +0 or not-a-number, which the
// largest-magnitude step turns into +0, the same as no column at all; the columns in
// use go through that step as there. So the peaks are columnsPeak's, for a quarter
// fewer products and no broadcast of an input per tap and output.
template <int Columns>
inline void columnsPeaksAcross (const float* coefs, const float* x, int taps, float* peaks) noexcept
{
    Float4 acc[2][Columns] = {};
    for (int k = 0; k < taps; ++k)
    {
        Float4 inputs[2];
        std::memcpy (&inputs[0], x + k, sizeof (Float4));
        std::memcpy (&inputs[1], x + k + 4, sizeof (Float4));
        for (int c = 0; c < Columns; ++c)
        {
            const float coef = coefs[k * 4 + c];
            const Float4 s = { coef, coef, coef, coef };
            acc[0][c] += s * inputs[0];
            acc[1][c] += s * inputs[1];
        }
    }
    for (int g = 0; g < 2; ++g)
    {
        Float4 m = {};
        for (int c = 0; c < Columns; ++c)
        {
            const Float4 a = acc[g][c] < 0.0f ? -acc[g][c] : acc[g][c];
            m = a > m ? a : m;
        }
        for (int o = 0; o < 4; ++o)
            peaks[g * 4 + o] = m[o];
    }
}

template <int Stride, int Outputs>
inline void columnsPeaks (const float* coefs, const float* x, int taps, float* peaks) noexcept
{
    constexpr int vectors = Stride / 4;
    Float4 acc[Outputs][vectors] = {};
    for (int k = 0; k < taps; ++k)
    {
        const auto* c = reinterpret_cast<const Float4*> (coefs + k * Stride);
        for (int o = 0; o < Outputs; ++o)
        {
            const float xo = x[o + k];
            const Float4 s = { xo, xo, xo, xo };
            for (int v = 0; v < vectors; ++v)
                acc[o][v] += c[v] * s;
        }
    }
    for (int o = 0; o < Outputs; ++o)
        peaks[o] = largestOf<Stride> (acc[o]);
}
#else
template <int Stride>
inline float columnsPeak (const float* coefs, const float* x, int taps) noexcept
{
    float acc[Stride] = {};
    for (int k = 0; k < taps; ++k)
        for (int j = 0; j < Stride; ++j)
            acc[j] += coefs[k * Stride + j] * x[k];
    float m = 0.0f;
    for (int j = 0; j < Stride; ++j)
        m = std::max (m, std::abs (acc[j]));
    return m;
}

template <int Stride, int Outputs>
inline void columnsPeaks (const float* coefs, const float* x, int taps, float* peaks) noexcept
{
    for (int o = 0; o < Outputs; ++o)
        peaks[o] = columnsPeak<Stride> (coefs, x + o, taps);
}
#endif

template <int Stride>
void interpolateChannel (const float* coefs, const float* hist, int taps, int columnsInUse, int first, int n, float* out,
                         bool keepLarger) noexcept
{
    // Outputs at once: enough independent sums to keep the adder busy (8 for one
    // vector of columns, 2 for four) without running out of registers.
    constexpr int together = Stride >= 16 ? 2 : (Stride == 8 ? 4 : 8);
    const int half = taps / 2;

    auto finish = [&] (int j, float columns)
    {
        const float* x = hist + j;
        float m = std::max (std::abs (x[half - 1]), std::abs (x[half]));
        m = std::max (m, columns);
        out[j] = keepLarger ? std::max (out[j], m) : m;
    };

    int j = first;
    for (; j + together <= n; j += together)
    {
        float peaks[together];
       #if defined(__GNUC__)
        if constexpr (Stride == 4)
        {
            static_assert (together == 8);
            switch (columnsInUse)
            {
                case 1:  columnsPeaksAcross<1> (coefs, hist + j, taps, peaks); break;
                case 2:  columnsPeaksAcross<2> (coefs, hist + j, taps, peaks); break;
                default: columnsPeaksAcross<3> (coefs, hist + j, taps, peaks); break;
            }
        }
        else
       #endif
        {
            (void) columnsInUse;
            columnsPeaks<Stride, together> (coefs, hist + j, taps, peaks);
        }
        for (int o = 0; o < together; ++o)
            finish (j + o, peaks[o]);
    }
    for (; j < n; ++j)
        finish (j, columnsPeak<Stride> (coefs, hist + j, taps));
}
} // namespace

//==============================================================================
namespace
{
/** The filters of one (phases, taps per side, beta). */
struct InterpolatorDesign
{
    int phases = 0, tapsPerSide = 0, stride = 0;
    double beta = 0.0;
    float coefs[TruePeakInterpolator::maxTaps * TruePeakInterpolator::maxPhases] {};
    float largestGain = 1.0f;
};

void computeDesign (InterpolatorDesign& d)
{
    const int phases = d.phases, tapsPerSide = d.tapsPerSide, stride = d.stride;
    const double beta = d.beta;
    float* coefs = d.coefs;

    const int taps = 2 * tapsPerSide;
    const double i0Beta = besselI0 (beta);
    double values[TruePeakInterpolator::maxTaps];
    double gain = 1.0;

    for (int j = 1; j < phases; ++j)
    {
        const double f = (double) j / (double) phases;
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            const double t = (double) (tapsPerSide - 1 - k) + f;
            const double u = t / (double) tapsPerSide;
            const double w = kaiserWindow (u, beta, i0Beta);
            const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
            values[k] = w * sinc;
            sum += values[k];
        }
        double absoluteSum = 0.0;
        for (int k = 0; k < taps; ++k)
        {
            coefs[k * stride + (j - 1)] = (float) (values[k] / sum);
            absoluteSum += std::abs ((double) coefs[k * stride + (j - 1)]);
        }
        gain = std::max (gain, absoluteSum);
    }

    // A float sum of 64 products strays from the exact one by far less than 1e-5 of
    // the sum of their magnitudes: 1e-3 on top leaves room to spare.
    d.largestGain = (float) (gain * 1.001);
}

const InterpolatorDesign& sharedDesign (int phases, int tapsPerSide, int stride, double beta)
{
    static auto* cache = new dsp::ProcessWideCache<std::tuple<int, int, double>, InterpolatorDesign>();

    return cache->get ({ phases, tapsPerSide, beta }, [=]
    {
        InterpolatorDesign d;
        d.phases = phases;
        d.tapsPerSide = tapsPerSide;
        d.stride = stride;
        d.beta = beta;
        computeDesign (d);
        return d;
    });
}
} // namespace

void TruePeakInterpolator::design (int newPhases, int newTapsPerSide, double beta)
{
    if (newTapsPerSide < 0 || newTapsPerSide > maxTapsPerSide)
        newTapsPerSide = maxTapsPerSide;
    phases = std::clamp (newPhases, 2, maxPhases);
    tapsPerSide = std::max (1, newTapsPerSide);
    stride = phases <= 4 ? 4 : (phases <= 8 ? 8 : 16);

    const auto& shared = sharedDesign (phases, tapsPerSide, stride, beta);
    std::copy (std::begin (shared.coefs), std::end (shared.coefs), std::begin (coefs));
    largestGain = shared.largestGain;

    clearHistory();
    const float zeros[1] {};
    zeroReading = processLast (zeros, zeros, 1);
    clearHistory();
}

void TruePeakInterpolator::clearHistory() noexcept
{
    std::memset (history, 0, sizeof (history));
    zeroRun = maxTaps;
}

bool TruePeakInterpolator::restsOnZero (const float* left, const float* right, int n, bool knownZero) const noexcept
{
    n = std::clamp (n, 0, maxChunk);
    return restSkips && left != nullptr && right != nullptr && zeroRun >= 2 * tapsPerSide - 1
        && (knownZero || (dsp::allPositiveZero (left, n) && dsp::allPositiveZero (right, n)));
}

void TruePeakInterpolator::process (const float* left, const float* right, int n, float* out) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return;

    run (left, right, 0, n, out);
}

float TruePeakInterpolator::processLast (const float* left, const float* right, int n) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return 0.0f;

    float out[maxChunk];
    run (left, right, n - 1, n, out);
    return out[n - 1];
}

void TruePeakInterpolator::skip (const float* left, const float* right, int n) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return;

    run (left, right, n, n, nullptr);
}

float TruePeakInterpolator::readingBound (const float* left, const float* right, int n) const noexcept
{
    n = std::clamp (n, 0, maxChunk);
    const int keep = 2 * tapsPerSide - 1;
    const float* inputs[2] = { left, right };
    float largest = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
    {
        if (inputs[ch] == nullptr)
            continue;

        // A NaN is passed over, and a reading it causes is NaN, which raises no
        // maximum either.
        largest = dsp::peakMagnitude (history[ch], keep, largest);
        largest = dsp::peakMagnitude (inputs[ch], n, largest);
    }

    return largest * largestGain;
}

float TruePeakInterpolator::largestReadingAbove (const float* left, const float* right, int n, float floor) noexcept
{
    n = std::clamp (n, 0, maxChunk);
    if (n == 0)
        return floor;

    const int keep = 2 * tapsPerSide - 1;
    countZeroRun (left, right, n);

    std::memcpy (history[0] + keep, left, sizeof (float) * (size_t) n);
    std::memcpy (history[1] + keep, right, sizeof (float) * (size_t) n);

    // Once a loud passage has set the peak, the quieter samples around it are passed
    // over in short spans, not only in whole chunks. A span's readings j0..j1-1 read
    // history[j0 .. j1 + keep).
    constexpr int span = 32;
    float largest = floor;
    float out[maxChunk];

    for (int j0 = 0; j0 < n; j0 += span)
    {
        const int j1 = std::min (n, j0 + span);
        float inputPeak = dsp::peakMagnitude (history[0] + j0, j1 - j0 + keep);
        inputPeak = dsp::peakMagnitude (history[1] + j0, j1 - j0 + keep, inputPeak);
        if (inputPeak * largestGain <= largest)
            continue;

        for (int ch = 0; ch < 2; ++ch)
            interpolate (ch, j0, j1, out, ch > 0);

        // Readings are magnitudes (or NaN, passed over as the caller's maximum would).
        largest = dsp::peakMagnitude (out + j0, j1 - j0, largest);
    }

    for (auto* hist : history)
        std::memmove (hist, hist + n, sizeof (float) * (size_t) keep);

    return largest;
}

void TruePeakInterpolator::countZeroRun (const float* left, const float* right, int n) noexcept
{
    const bool zeroInputs = left != nullptr && right != nullptr
                         && dsp::allPositiveZero (left, n) && dsp::allPositiveZero (right, n);
    zeroRun = zeroInputs ? std::min (maxTaps, zeroRun + n) : 0;
}

void TruePeakInterpolator::interpolate (int ch, int first, int last, float* out, bool keepLarger) const noexcept
{
    const int taps = 2 * tapsPerSide;
    switch (stride)
    {
        case 4:  interpolateChannel<4>  (coefs, history[ch], taps, phases - 1, first, last, out, keepLarger); break;
        case 8:  interpolateChannel<8>  (coefs, history[ch], taps, phases - 1, first, last, out, keepLarger); break;
        default: interpolateChannel<16> (coefs, history[ch], taps, phases - 1, first, last, out, keepLarger); break;
    }
}

void TruePeakInterpolator::run (const float* left, const float* right, int first, int n, float* out) noexcept
{
    const int keep = 2 * tapsPerSide - 1;
    const float* inputs[2] = { left, right };
    countZeroRun (left, right, n);

    for (int ch = 0; ch < 2; ++ch)
    {
        if (inputs[ch] == nullptr)
            continue;

        float* hist = history[ch];
        std::memcpy (hist + keep, inputs[ch], sizeof (float) * (size_t) n);

        interpolate (ch, first, n, out, ch > 0 && left != nullptr);

        std::memmove (hist, hist + n, sizeof (float) * (size_t) keep);
    }
}

//==============================================================================
void TruePeakLimiter::MovingAverage::resize (int length)
{
    ring.assign ((size_t) std::max (1, length), 1.0f);
    clear();
}

void TruePeakLimiter::MovingAverage::clear() noexcept
{
    std::fill (ring.begin(), ring.end(), 1.0f);
    position = 0;
    below = 0;
    sum = (double) ring.size();
}

float TruePeakLimiter::MovingAverage::push (float value) noexcept
{
    const int length = (int) ring.size();
    const float old = ring[(size_t) position];
    ring[(size_t) position] = value;
    position = position + 1 == length ? 0 : position + 1;

    below += (value < 1.0f ? 1 : 0) - (old < 1.0f ? 1 : 0);
    sum += (double) value - (double) old;

    // Once every entry is back at 1 the running sum is exact again: no drift.
    if (below == 0)
    {
        sum = (double) length;
        return 1.0f;
    }
    return std::min (1.0f, (float) (sum / (double) length));
}

//==============================================================================
int TruePeakLimiter::lookAheadFor (double rate) noexcept
{
    if (! (rate > 0.0))
        rate = 48000.0;
    return std::max (36, (int) std::lround (0.0015 * rate));
}

void TruePeakLimiter::prepare (double rate, float ceilingFill, float codeFill)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    lookahead = lookAheadFor (sampleRate);
    averageA = (lookahead - 30) / 2;
    averageB = (lookahead - 30) - averageA;
    window = lookahead - 31;
    releaseCoef = 1.0 - std::exp (-1.0 / std::max (1.0, 0.08 * sampleRate));

    const int ringSize = nextPowerOfTwo (lookahead + window + averageA + averageB + 892);
    ringMask = ringSize - 1;
    ringLeft.assign ((size_t) ringSize, 0.0f);
    ringRight.assign ((size_t) ringSize, 0.0f);
    ringCeiling.assign ((size_t) ringSize, 0.0f);
    ringCode.assign ((size_t) ringSize, 0.0f);

    const int queueSize = nextPowerOfTwo (window + 2);
    queueMask = queueSize - 1;
    queueValues.assign ((size_t) queueSize, 1.0f);
    queueSamples.assign ((size_t) queueSize, 0);

    firstAverage.resize (averageA);
    secondAverage.resize (averageB);

    const int phases = sampleRate <= 50000.0 ? 16 : (sampleRate <= 100000.0 ? 8 : 4);
    interpolator.design (phases, 32, 5.0);

    reset (ceilingFill, codeFill);
}

void TruePeakLimiter::clearGainState() noexcept
{
    interpolator.clearHistory();
    previousPeak = 0.0f;
    queueHead = queueTail = 0;
    sampleCounter = 0;
    firstAverage.clear();
    secondAverage.clear();
    gain = 1.0;
}

void TruePeakLimiter::reset (float ceilingFill, float codeFill) noexcept
{
    std::fill (ringLeft.begin(), ringLeft.end(), 0.0f);
    std::fill (ringRight.begin(), ringRight.end(), 0.0f);
    std::fill (ringCeiling.begin(), ringCeiling.end(), ceilingFill);
    std::fill (ringCode.begin(), ringCode.end(), codeFill);
    steadyRun = (int) ringLeft.size();
    steadyCeiling = ceilingFill;
    steadyCode = codeFill;
    writePosition = 0;
    clearGainState();
    needsPriming = true;
}

void TruePeakLimiter::noteRingWrite (bool zero, float ceiling, float code, int n) noexcept
{
    const bool same = zero && ceiling == steadyCeiling && code == steadyCode;
    steadyRun = ! zero ? 0 : (same ? std::min (ringMask + 1, steadyRun + n) : n);
    steadyCeiling = ceiling;
    steadyCode = code;
}

float TruePeakLimiter::step (float peak, bool engaged, float ceiling) noexcept
{
    const float p = std::max (peak, previousPeak);
    previousPeak = peak;

    const float target = (engaged && ceiling < p) ? ceiling / p * 0.999999f : 1.0f;

    // Sliding minimum over the last W targets (monotonic queue).
    while (queueTail != queueHead && ! (queueValues[(size_t) ((queueTail - 1) & queueMask)] < target))
        --queueTail;
    queueValues[(size_t) (queueTail & queueMask)] = target;
    queueSamples[(size_t) (queueTail & queueMask)] = sampleCounter;
    ++queueTail;
    while (queueSamples[(size_t) (queueHead & queueMask)] <= sampleCounter - window)
        ++queueHead;
    const float m = queueValues[(size_t) (queueHead & queueMask)];
    ++sampleCounter;

    // Keep the indices small; only their difference and the masked values matter.
    if (queueHead > queueMask)
    {
        queueHead -= queueMask + 1;
        queueTail -= queueMask + 1;
    }

    const float result = secondAverage.push (firstAverage.push (m));

    if (gain > (double) result)
    {
        gain = (double) result;
    }
    else if (gain < (double) result)
    {
        gain += ((double) result - gain) * releaseCoef;
        if (result == 1.0f && gain > 0.999999)
            gain = 1.0;
    }
    return (float) gain;
}

bool TruePeakLimiter::isAtRest() const noexcept
{
    return gain == 1.0
        && queueTail - queueHead == 1
        && queueValues[(size_t) (queueHead & queueMask)] == 1.0f
        && firstAverage.below == 0
        && secondAverage.below == 0;
}

void TruePeakLimiter::skipAtRest (const float* left, const float* right, int n, bool knownZero) noexcept
{
    n = std::clamp (n, 0, TruePeakInterpolator::maxChunk);
    if (n == 0)
        return;

    // At rest every disengaged step pops the single entry of 1 and pushes another at
    // the same queue place, pushes 1 into both averages and leaves the gain at 1.
    previousPeak = interpolator.restsOnZero (left, right, n, knownZero) ? interpolator.zeroReading
                                                              : interpolator.processLast (left, right, n);
    queueSamples[(size_t) (queueHead & queueMask)] = sampleCounter + n - 1;
    sampleCounter += n;

    for (auto* average : { &firstAverage, &secondAverage })
    {
        const int length = (int) average->ring.size();
        average->position = (int) ((average->position + n) % length);
        average->sum = (double) length;
    }
}

void TruePeakLimiter::prime (int64_t chunkStart, bool engaged, float ceiling) noexcept
{
    clearGainState();

    const int count = averageA + averageB + window + 80;
    float left[TruePeakInterpolator::maxChunk], right[TruePeakInterpolator::maxChunk];
    float peaks[TruePeakInterpolator::maxChunk];

    for (int done = 0; done < count;)
    {
        const int piece = std::min (count - done, TruePeakInterpolator::maxChunk);
        const int64_t first = chunkStart - count + done;
        for (int i = 0; i < piece; ++i)
        {
            left[i] = ringLeft[(size_t) ringIndex (first + i)];
            right[i] = ringRight[(size_t) ringIndex (first + i)];
        }
        interpolator.process (left, right, piece, peaks);
        for (int i = 0; i < piece; ++i)
            step (peaks[i], engaged, ceiling);
        done += piece;
    }

    needsPriming = false;
}

} // namespace rmx
