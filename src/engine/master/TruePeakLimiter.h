#pragma once

#include <cstdint>
#include <vector>

namespace rmx
{

//==============================================================================
/** Windowed-sinc polyphase interpolator that reports, for every input sample, the
    largest magnitude of the signal between two neighbouring samples (the true peak),
    over one or two channels.

    The reading is T samples late: out[j] covers the span between input samples
    j - T and j - T + 1 of the call, counting the history in front of it.
*/
struct TruePeakInterpolator
{
    static constexpr int maxPhases = 16;
    static constexpr int maxTapsPerSide = 32;
    static constexpr int maxTaps = 2 * maxTapsPerSide;
    static constexpr int maxChunk = 256;
    static constexpr int historySize = maxTaps - 1 + maxChunk;

    int phases = 4;
    int tapsPerSide = 12;
    int stride = 4;                                 // columns computed at once: 4, 8 or 16
    alignas (32) float coefs[maxTaps * maxPhases] {}; // tap k, column c at k * stride + c
    float history[2][historySize] {};
    float largestGain = 1.0f;                       // of a sample or a filter column

    /** Takes the Kaiser-windowed sinc filters for the fractions 1/P .. (P-1)/P and
        clears the histories. phases is limited to 2..16, tapsPerSide to 1..32 (a
        negative value counts as 32). Each design is computed once per process and
        shared read-only (thread-safe). Control side.
    */
    void design (int phases, int tapsPerSide, double beta);

    /** Clears both channels' histories. Audio thread. */
    void clearHistory() noexcept;

    /** One true-peak value per input sample into out (n limited to 0..256); right may
        be null for a single channel. Audio thread.
    */
    void process (const float* left, const float* right, int n, float* out) noexcept;

    /** Takes the n input samples into the histories as process() does, but returns only
        the true peak of the last one (0 for n = 0): for a caller that needs no other
        reading of the chunk. Audio thread.
    */
    float processLast (const float* left, const float* right, int n) noexcept;

    /** Takes the n input samples into the histories as process() does, without any
        reading. Audio thread.
    */
    void skip (const float* left, const float* right, int n) noexcept;

    /** Takes the n input samples of both channels (neither null) into the histories
        as process() does and returns the largest of their readings and `floor`.
        Readings that cannot pass the largest known so far are not computed: span by
        span, the bound readingBound() gives over the inputs a span reads. Audio thread.
    */
    float largestReadingAbove (const float* left, const float* right, int n, float floor) noexcept;

    /** A value that no reading of the next process() call over these n inputs can
        exceed: the largest magnitude of the inputs and the histories times the
        largest gain of a filter, with a margin for rounding. Audio thread.
    */
    float readingBound (const float* left, const float* right, int n) const noexcept;

    /** True when both channels' kept histories and these n inputs are all +0: every
        reading of them is then zeroReading, and taking them in would leave the kept
        histories as they are, so a caller may pass them over. Always false while
        restSkips is off. knownZero: the caller knows the inputs are all +0 (they
        are then not read). Audio thread.
    */
    bool restsOnZero (const float* left, const float* right, int n, bool knownZero = false) const noexcept;

    float zeroReading = 0.0f;                       // the reading of an all +0 span
    int zeroRun = 0;                                // +0 inputs last taken in on both channels
    bool restSkips = true;                          // off: never pass silence over (tests compare)

private:
    /** Shifts the n samples into the histories and writes the readings first..n-1. */
    void run (const float* left, const float* right, int first, int n, float* out) noexcept;
    /** Counts n more inputs into zeroRun (a null channel is not +0). */
    void countZeroRun (const float* left, const float* right, int n) noexcept;
    /** Readings first..last-1 of one channel whose inputs are in its history. */
    void interpolate (int ch, int first, int last, float* out, bool keepLarger) const noexcept;
};

//==============================================================================
/** The look-ahead limiter of the master bus's true-peak path. It owns the look-ahead
    rings (left, right, ceiling, mode code) and turns interpolated peaks into one gain
    per sample, so that the delayed signal stays below the ceiling also between
    samples. Its look-ahead is the latency the plug-in reports at Studio.

    The gain reaches its target exactly when the peak's sample leaves the delay: the
    interpolator needs T = 32 samples, the two moving averages A + B - 1 = L - 31.
*/
struct TruePeakLimiter
{
    /** max (36, round (0.0015 * rate)) samples; a rate of 0 or less counts as 48000.
        Any thread: the processor reports it as latency, the engine delays the other
        buses by it.
    */
    static int lookAheadFor (double sampleRate) noexcept;

    /** Sizes every ring and designs the interpolator for the rate (16 phases up to
        50 kHz, 8 up to 100 kHz, 4 above; 32 taps per side, beta 5), then resets with
        the given fills. Control side: allocates.
    */
    void prepare (double sampleRate, float ceilingFill, float codeFill);

    /** Clears the audio rings, fills the ceiling and mode rings, restarts the write
        position, the interpolator, the sliding minimum and the moving averages, sets
        the gain to 1 and asks for priming. Audio thread or control side.
    */
    void reset (float ceilingFill, float codeFill) noexcept;

    /** Feeds one interpolated peak and returns the gain for the sample that leaves the
        delay now. Audio thread.
    */
    float step (float peak, bool engaged, float ceiling) noexcept;

    /** True while the gain state is settled at 1: one entry of 1 in the sliding
        minimum, both moving averages full of 1 and the gain 1. Disengaged steps then
        return 1 whatever the peaks. Audio thread.
    */
    bool isAtRest() const noexcept;

    /** The same as n disengaged calls of step() with the interpolator's readings of
        left and right, while isAtRest(): every gain would be 1, so only the
        interpolator's history, the last peak and the counters move. knownZero: the
        caller knows the inputs are all +0. Audio thread.
    */
    void skipAtRest (const float* left, const float* right, int n, bool knownZero = false) noexcept;

    /** Rebuilds the gain state from the A + B + W + 80 samples that precede position
        `chunkStart` in the rings, so that the limiter starts as if it had been running.
        Clears the needs-priming flag. Audio thread.
    */
    void prime (int64_t chunkStart, bool engaged, float ceiling) noexcept;

    int getLookAhead() const noexcept { return lookahead; }

    int ringIndex (int64_t position) const noexcept { return (int) (position & (int64_t) ringMask); }

    double sampleRate = 48000.0;
    int lookahead = 72;                 // L
    int averageA = 21, averageB = 21;   // the two moving-average lengths
    int window = 41;                    // W, the sliding-minimum length
    double releaseCoef = 0.0;           // 80 ms

    std::vector<float> ringLeft, ringRight, ringCeiling, ringCode;
    int ringMask = 0;
    int64_t writePosition = 0;
    bool needsPriming = true;

    /** True when every ring entry holds +0 audio with steadyCeiling and steadyCode:
        writing another such chunk would change nothing. Audio thread.
    */
    bool ringIsSteady() const noexcept  { return interpolator.restSkips && steadyRun > ringMask; }

    /** Counts a chunk of n entries written (or passed over) with these values; zero
        tells whether its audio was all +0. Audio thread.
    */
    void noteRingWrite (bool zero, float ceiling, float code, int n) noexcept;

    int steadyRun = 0;                  // trailing ring entries of +0 audio with these fills
    float steadyCeiling = 0.0f, steadyCode = 0.0f;

    TruePeakInterpolator interpolator;
    float previousPeak = 0.0f;

    std::vector<float> queueValues;
    std::vector<int64_t> queueSamples;
    int queueMask = 0, queueHead = 0, queueTail = 0;
    int64_t sampleCounter = 0;

    struct MovingAverage
    {
        std::vector<float> ring;
        int position = 0;
        int below = 0;          // entries below 1
        double sum = 0.0;

        void resize (int length);
        void clear() noexcept;
        float push (float value) noexcept;
    };

    MovingAverage firstAverage, secondAverage;

    /** Kept in double: in float the 80 ms release stalls about 1e-4 below 1 (its steps
        drop under half an ulp), so the gain would never return to exactly 1. */
    double gain = 1.0;

private:
    void clearGainState() noexcept;
};

} // namespace rmx
