#include "engine/master/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace rmx
{

namespace
{
inline double loudnessOf (double meanSquare) noexcept
{
    return -0.691 + 10.0 * std::log10 (std::max (1e-30, meanSquare));
}
} // namespace

//==============================================================================
bool LoudnessMeter::kWeightBoth (const float* left, const float* right, int n, double& sum,
                                 dsp::EnvelopeRun* alongside, const float* levels) noexcept
{
   #if defined(__GNUC__) && defined(__SSE2__)
    // The left channel in lane 0, the right in lane 1: each lane does the scalar
    // filters' operations in the same order, and the squares are summed as they
    // were, every left one first, so the result is the same to the bit. The two
    // channels' recursions then run side by side instead of one after the other.
    typedef double Double2 __attribute__ ((vector_size (16)));
    constexpr int most = 256;
    if (n > most)
        return false;

    auto both = [] (double v) { return Double2 { v, v }; };
    const Double2 s0 = both (k.shelf[0]), s1 = both (k.shelf[1]), s2 = both (k.shelf[2]),
                  s3 = both (k.shelf[3]), s4 = both (k.shelf[4]);
    const Double2 h0 = both (k.highPass[0]), h1 = both (k.highPass[1]), h2 = both (k.highPass[2]),
                  h3 = both (k.highPass[3]), h4 = both (k.highPass[4]);

    Double2 x1 { memory[0][0][0], memory[1][0][0] }, x2 { memory[0][0][1], memory[1][0][1] };
    Double2 y1 { memory[0][0][2], memory[1][0][2] }, y2 { memory[0][0][3], memory[1][0][3] };
    Double2 u1 { memory[0][1][0], memory[1][1][0] }, u2 { memory[0][1][1], memory[1][1][1] };
    Double2 v1 { memory[0][1][2], memory[1][1][2] }, v2 { memory[0][1][3], memory[1][1][3] };

    double rightSquares[most];
    double total = sum;
    auto filter = [&] (auto withAlongside, dsp::EnvelopeRun* run)
    {
        for (int i = 0; i < n; ++i)
        {
            const Double2 x { (double) left[i], (double) right[i] };
            const Double2 y = s0 * x + s1 * x1 + s2 * x2 - s3 * y1 - s4 * y2;
            x2 = x1; x1 = x; y2 = y1; y1 = y;
            const Double2 v = h0 * y + h1 * u1 + h2 * u2 - h3 * v1 - h4 * v2;
            u2 = u1; u1 = y; v2 = v1; v1 = v;
            const Double2 squares = v * v;
            total += squares[0];
            rightSquares[i] = squares[1];
            if constexpr (decltype (withAlongside)::value)
                run->step (levels[i]);
        }
    };
    if (alongside != nullptr)
    {
        dsp::EnvelopeRun run = *alongside;   // kept in registers through the loop
        filter (std::true_type(), &run);
        *alongside = run;
    }
    else
    {
        filter (std::false_type(), nullptr);
    }
    for (int i = 0; i < n; ++i)
        total += rightSquares[i];
    sum = total;

    for (int ch = 0; ch < 2; ++ch)
    {
        memory[ch][0][0] = x1[ch]; memory[ch][0][1] = x2[ch]; memory[ch][0][2] = y1[ch]; memory[ch][0][3] = y2[ch];
        memory[ch][1][0] = u1[ch]; memory[ch][1][1] = u2[ch]; memory[ch][1][2] = v1[ch]; memory[ch][1][3] = v2[ch];
    }
    return true;
   #else
    (void) left; (void) right; (void) n; (void) sum; (void) alongside; (void) levels;
    return false;
   #endif
}

//==============================================================================
void LoudnessMeter::prepare (double sampleRate) noexcept
{
    if (! (sampleRate > 0.0))
        sampleRate = 48000.0;
    k = KWeighting::forRate (sampleRate);
    segmentLength = std::max (1, (int) std::lround (0.1 * sampleRate));
    peakInterpolator.design (4, 12, 6.0);
    reset();
}

void LoudnessMeter::reset() noexcept
{
    std::memset (memory, 0, sizeof (memory));
    segmentCount = 0;
    segmentSum = 0.0;
    std::fill (std::begin (segmentMeans), std::end (segmentMeans), 0.0);
    ringWrite = 0;
    segmentsDone = 0;
    std::fill (std::begin (binEnergy), std::end (binEnergy), 0.0);
    std::fill (std::begin (binCount), std::end (binCount), 0u);
    gatedTotal = 0.0;
    gatedBlocks = 0;
    lowestBin = numBins;
    highestBin = -1;
    shortTerm = noReading;
    integrated = noReading;
    blockLoudness = noReading;
    peakInterpolator.clearHistory();
    truePeak = 0.0f;

    publishedTruePeak.store (0.0f, std::memory_order_relaxed);
    publishedShortTerm.store (noReading, std::memory_order_relaxed);
    publishedIntegrated.store (noReading, std::memory_order_relaxed);
    publishedSegments.store (0, std::memory_order_relaxed);
    lastPublishedSegments = 0;
}

void LoudnessMeter::process (const float* left, const float* right, int n, bool silentInput,
                             dsp::EnvelopeRun* alongside, const float* levels) noexcept
{
    if (n <= 0)
        return;

    if (levels == nullptr)
        alongside = nullptr;

    // One pass on the bits, branch-free so that it vectorises: it runs on every
    // chunk. A float is not finite when its exponent bits are all set; it is 0 (of
    // either sign) when all its bits but the sign are clear.
    std::uint32_t notFinite = 0, sounding = 0;
    for (int i = 0; i < n && ! silentInput; ++i)
    {
        std::uint32_t l, r;
        std::memcpy (&l, left + i, sizeof l);
        std::memcpy (&r, right + i, sizeof r);
        notFinite |= ((l & 0x7f800000u) == 0x7f800000u ? 1u : 0u) | ((r & 0x7f800000u) == 0x7f800000u ? 1u : 0u);
        sounding |= (l | r) & 0x7fffffffu;
    }
    const bool finite = notFinite == 0;

    if (! finite)
    {
        // Restart the filters but keep the segment timing; nothing is measured.
        if (alongside != nullptr)
            alongside->run (levels, n);
        std::memset (memory, 0, sizeof (memory));
        peakInterpolator.clearHistory();
        for (int i = 0; i < n; ++i)
            if (++segmentCount >= segmentLength)
                endSegment();
        publish();
        return;
    }

    // Silence into filters at rest leaves them at rest and adds nothing to the
    // segment: only the timing moves.
    bool silent = sounding == 0;
    for (const auto& channel : memory)
        for (const auto& stage : channel)
            for (const double v : stage)
                silent = silent && v == 0.0;

    const float* inputs[2] = { left, right };
    int done = 0;
    while (done < n)
    {
        // Run both channels through the K-weighting up to the next segment end.
        const int piece = std::min (n - done, segmentLength - segmentCount);
        double sum = 0.0;
        const bool bothAtOnce = ! silent && kWeightBoth (left + done, right + done, piece, sum,
                                                         alongside, alongside != nullptr ? levels + done : nullptr);
        if (alongside != nullptr && ! bothAtOnce)
            alongside->run (levels + done, piece);
        for (int ch = 0; ch < 2 && ! silent && ! bothAtOnce; ++ch)
        {
            double* s1 = memory[ch][0];
            double* s2 = memory[ch][1];
            double x1 = s1[0], x2 = s1[1], y1 = s1[2], y2 = s1[3];
            double u1 = s2[0], u2 = s2[1], v1 = s2[2], v2 = s2[3];
            const float* in = inputs[ch] + done;
            for (int i = 0; i < piece; ++i)
            {
                const double x = (double) in[i];
                const double y = k.shelf[0] * x + k.shelf[1] * x1 + k.shelf[2] * x2 - k.shelf[3] * y1 - k.shelf[4] * y2;
                x2 = x1; x1 = x; y2 = y1; y1 = y;
                const double v = k.highPass[0] * y + k.highPass[1] * u1 + k.highPass[2] * u2 - k.highPass[3] * v1 - k.highPass[4] * v2;
                u2 = u1; u1 = y; v2 = v1; v1 = v;
                sum += v * v;
            }
            s1[0] = x1; s1[1] = x2; s1[2] = y1; s1[3] = y2;
            s2[0] = u1; s2[1] = u2; s2[2] = v1; s2[3] = v2;
        }
        segmentSum += sum;
        segmentCount += piece;
        done += piece;
        if (segmentCount >= segmentLength)
            endSegment();
    }

    for (auto& channel : memory)
        for (auto& stage : channel)
            for (int j = 2; j < 4; ++j)
                if (std::abs (stage[j]) < 1e-30)
                    stage[j] = 0.0;

    for (int start = 0; start < n; start += TruePeakInterpolator::maxChunk)
    {
        const int piece = std::min (n - start, TruePeakInterpolator::maxChunk);
        // Silence over a silent history leaves the history as it is and cannot raise
        // the peak. Readings that cannot pass the peak held so far (a quieter passage
        // after a loud one) are not computed: only the history moves.
        if (peakInterpolator.restsOnZero (left + start, right + start, piece, silentInput))
            continue;
        truePeak = peakInterpolator.largestReadingAbove (left + start, right + start, piece, truePeak);
    }

    publish();
}

void LoudnessMeter::publish() noexcept
{
    publishedTruePeak.store (truePeak, std::memory_order_relaxed);
    if (segmentsDone != lastPublishedSegments)
    {
        lastPublishedSegments = segmentsDone;
        publishedShortTerm.store (shortTerm, std::memory_order_relaxed);
        publishedIntegrated.store (integrated, std::memory_order_relaxed);
        publishedSegments.store (segmentsDone, std::memory_order_release);
    }
}

void LoudnessMeter::endSegment() noexcept
{
    segmentMeans[ringWrite] = segmentSum / (double) segmentLength;
    ringWrite = (ringWrite + 1) % ringSize;
    segmentSum = 0.0;
    segmentCount = 0;
    ++segmentsDone;

    auto meanOfLast = [this] (int count)
    {
        double sum = 0.0;
        for (int i = 1; i <= count; ++i)
            sum += segmentMeans[(ringWrite - i + ringSize) % ringSize];
        return sum / (double) count;
    };

    shortTerm = loudnessOf (meanOfLast ((int) std::min<int64_t> (segmentsDone, ringSize)));

    if (segmentsDone < 4)
        return;

    const double e = meanOfLast (4);
    const double l = loudnessOf (e);
    blockLoudness = l;
    if (l < -70.0)
        return;

    const int bin = std::clamp ((int) std::floor ((l + 70.0) / binWidth), 0, numBins - 1);
    binEnergy[bin] += e;
    binCount[bin] += 1;
    lowestBin = std::min (lowestBin, bin);
    highestBin = std::max (highestBin, bin);
    gatedTotal += e;
    gatedBlocks += 1;

    const double relativeGate = loudnessOf (gatedTotal / (double) gatedBlocks) - 10.0;

    double energy = 0.0;
    uint64_t count = 0;
    // Only the bins ever filled, from two bins below the gate on: the others would be
    // passed over one by one (the test against the gate rises with the bin).
    const double gateBin = std::floor ((relativeGate + 70.0) / binWidth - 0.5) - 2.0;
    const int first = gateBin > (double) lowestBin ? (int) std::min (gateBin, (double) numBins) : lowestBin;
    for (int i = first; i <= highestBin; ++i)
    {
        if (binCount[i] == 0 || -70.0 + ((double) i + 0.5) * binWidth < relativeGate)
            continue;
        energy += binEnergy[i];
        count += binCount[i];
    }
    integrated = count > 0 ? loudnessOf (energy / (double) count) : noReading;
}

} // namespace rmx
