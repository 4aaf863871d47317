#pragma once

#include "dsp/EnvelopeLanes.h"
#include "dsp/KWeighting.h"
#include "engine/master/TruePeakLimiter.h"

#include <atomic>
#include <cstdint>

namespace rmx
{

//==============================================================================
/** Loudness of the main output after ITU-R BS.1770: K-weighting, 100 ms segments,
    400 ms gating blocks every 100 ms with the absolute gate at -70 LUFS and the
    relative gate at -10 LU, a short-term loudness over the last 3 s (or all of it
    during the first 3 s), and the true peak since the last reset (4 phases, 12 taps
    per side). The integrated value is gated over a histogram of 0.02 LU bins, so its
    cost per segment does not grow with the length of the measurement.

    The audio thread runs process() and reset(); the editor reads the published
    values through the getters, each written with a single store.
*/
class LoudnessMeter
{
public:
    static constexpr double noReading = -1000.0;

    /** Computes the K-weighting and the segment length for the rate (0 or less counts
        as 48000), designs the true-peak interpolator and resets. Control side.
    */
    void prepare (double sampleRate) noexcept;

    /** Starts over: clears filters, segments, histogram and true peak, and publishes
        true peak 0, loudness "no reading" and segment count 0. Audio thread.
    */
    void reset() noexcept;

    /** Meters one chunk of the main output (n up to any length; both channels).
        A chunk that holds a non-finite sample restarts the filters, keeps the segment
        timing and is not measured. silentInput: the caller knows every sample is +0,
        which spares the passes that would find it out. alongside (when not null) is
        stepped over the n `levels` on the way, its chain beside the filters' own: both
        then take little more time than the filters alone. Audio thread.
    */
    void process (const float* left, const float* right, int n, bool silentInput = false,
                  dsp::EnvelopeRun* alongside = nullptr, const float* levels = nullptr) noexcept;

    /** Published readings. Any thread. */
    float getTruePeak() const noexcept             { return publishedTruePeak.load (std::memory_order_relaxed); }
    double getShortTermLufs() const noexcept       { return publishedShortTerm.load (std::memory_order_relaxed); }
    double getIntegratedLufs() const noexcept      { return publishedIntegrated.load (std::memory_order_relaxed); }
    int64_t getSegmentCount() const noexcept       { return publishedSegments.load (std::memory_order_relaxed); }

    /** Loudness of the last 400 ms gating block (BS.1770's momentary loudness), or
        "no reading" before the fourth segment. Not published: audio thread only.
    */
    double getBlockLufs() const noexcept           { return blockLoudness; }

    int getSegmentLength() const noexcept          { return segmentLength; }

    /** On (the default), silence over a silent true-peak history is passed over; off,
        every chunk is interpolated in full, for comparison. Audio thread.
    */
    void setRestSkips (bool on) noexcept           { peakInterpolator.restSkips = on; }

private:
    static constexpr int ringSize = 30;
    static constexpr int numBins = 5000;
    static constexpr double binWidth = 0.02;

    void endSegment() noexcept;

    /** Both channels of n inputs through the K-weighting at once, their squares added
        to sum exactly as one channel after the other adds them, alongside stepped over
        the n levels when not null; false (nothing done) where that is not available or
        n is over 256. */
    bool kWeightBoth (const float* left, const float* right, int n, double& sum,
                      dsp::EnvelopeRun* alongside, const float* levels) noexcept;
    void publish() noexcept;

    KWeighting k;
    double memory[2][2][4] {};          // channel, stage, x1 x2 y1 y2
    int segmentLength = 4800;
    int segmentCount = 0;
    double segmentSum = 0.0;
    double segmentMeans[ringSize] {};
    int ringWrite = 0;
    int64_t segmentsDone = 0;
    double binEnergy[numBins] {};
    uint32_t binCount[numBins] {};
    int lowestBin = numBins, highestBin = -1;   // the range of bins ever filled
    double gatedTotal = 0.0;
    int64_t gatedBlocks = 0;
    double shortTerm = noReading;
    double integrated = noReading;
    double blockLoudness = noReading;

    TruePeakInterpolator peakInterpolator;
    float truePeak = 0.0f;
    int64_t lastPublishedSegments = -1;

    std::atomic<float> publishedTruePeak { 0.0f };
    std::atomic<double> publishedShortTerm { noReading };
    std::atomic<double> publishedIntegrated { noReading };
    std::atomic<int64_t> publishedSegments { 0 };
};

} // namespace rmx
