#pragma once

#include <array>
#include <cstdint>

namespace rmx
{

//==============================================================================
/** Coefficients of one polyphase IIR half-band stage: two parallel chains of
    first-order allpass sections in z^-2. Even-numbered coefficients (a0, a2, ...)
    form the first path, odd-numbered ones the second. All fields are 0 when empty.
*/
struct HalfbandCoefficients
{
    static constexpr int maxCoefs = 16;

    int32_t numCoefs = 0;           // 1..16 for a designed stage
    float coefs[maxCoefs] = {};     // entries past numCoefs stay 0
    double attenuationDb = 0.0;     // stop-band attenuation actually reached
    double transition = 0.0;        // transition width used, relative to the stage's input (higher) rate

    /** Elliptic half-band design for the given stop-band attenuation and transition
        width (a fraction of the stage's higher rate, clamped to 0.0001 .. 0.4999).
        The order is capped at 33 (16 coefficients); attenuationDb then reports
        what that order reaches.
    */
    static HalfbandCoefficients design (double attenuationDb, double transition);
};

//==============================================================================
/** A chain of half-band stages for oversampling by 2, 4 or 8.
    stages[0] runs at the highest rate (factor x base rate), each following stage at
    half the rate of the one before, the last used one at twice the base rate.
*/
struct OversamplingDesign
{
    static constexpr int maxStages = 3;

    int32_t factor = 1;             // 1, 2, 4 or 8
    int32_t numStages = 0;          // 0..3
    HalfbandCoefficients stages[maxStages] {};

    /** Design for the base rate sampleRate. The pass band reaches
        p = min (0.4535 * sampleRate, 20000) Hz; every stage has its transition band
        centred on a quarter of the rate it runs at. Factors are rounded down to
        1, 2, 4 or 8 (8 at most).
    */
    static OversamplingDesign make (double sampleRate, int factor, double attenuationDb);

    /** The design make() gives, from a process-wide cache: built on the first
        request for these arguments and kept, read-only, for the life of the process,
        so every instance at a rate shares one. Thread-safe; control side only (it
        locks, and designs on a miss). */
    static const OversamplingDesign& shared (double sampleRate, int factor, double attenuationDb);
};

/** Phase in radians of one stage's response at omega (radians per sample at the
    stage's input rate, the higher one). The engine differentiates it numerically to
    get the group delay it reports as synth latency.
*/
double stagePhase (const HalfbandCoefficients& stage, double omega);

//==============================================================================
/** The coefficients of a slot that holds no stage. */
inline constexpr HalfbandCoefficients noHalfbandStage {};

/** One half-band stage slot with its allpass states. Section i uses coefs[i] of
    the design's stage, lastIn[i] and lastOut[i]. The coefficients are the design's
    own, not a copy: the design outlives the slot.
*/
struct HalfbandStageState
{
    const HalfbandCoefficients* coefficients = &noHalfbandStage;
    float lastIn[HalfbandCoefficients::maxCoefs] = {};
    float lastOut[HalfbandCoefficients::maxCoefs] = {};

    void clear() noexcept;
};

/** Up-sampler by 2, 4 or 8. Allocates nothing; keep one per audio channel.
    Slot 0 holds the stage at twice the base rate, which runs first.
    Only the states are its own: it reads the coefficients from the design it was
    given, which must outlive it (OversamplingDesign::shared gives designs that
    live as long as the process).
*/
struct Interpolator
{
    int32_t factor = 1;
    HalfbandStageState slots[OversamplingDesign::maxStages];

    /** Takes the factor and the stages (in reverse order) and clears every state. */
    void setDesign (const OversamplingDesign& design) noexcept;
    void setDesign (const OversamplingDesign&& design) = delete; // would outlive it

    /** Clears the states but keeps the design. */
    void reset() noexcept;

    /** Reads n samples and writes n * factor samples in time order. For a factor
        other than 2, 4 or 8 it copies n samples. `in` and `out` must not overlap.
    */
    void process (const float* in, float* out, int n) noexcept;
};

/** Down-sampler by 2, 4 or 8. Allocates nothing; keep one per audio channel.
    Slot 0 holds the stage at the highest rate, which runs first. Like the
    Interpolator, it reads the coefficients from a design that outlives it.
*/
struct Decimator
{
    int32_t factor = 1;
    HalfbandStageState slots[OversamplingDesign::maxStages];

    /** Takes the factor and the stages (in order) and clears every state. */
    void setDesign (const OversamplingDesign& design) noexcept;
    void setDesign (const OversamplingDesign&& design) = delete; // would outlive it

    /** Clears the states but keeps the design. */
    void reset() noexcept;

    /** Reads n * factor samples and writes n samples. For a factor other than
        2, 4 or 8 it copies n samples. `out` may equal `in`.
    */
    void process (const float* in, float* out, int n) noexcept;
};

//==============================================================================
/** First-order filter y[n] = b0 x[n] + b1 x[n-1] + a1 y[n-1] that makes up for the
    high-frequency loss of first-order antiderivative anti-aliasing. maxErrorDb is
    the largest deviation of its magnitude from the target over the fit points.
    The default (1, 0, 0, 0) passes the signal unchanged.
*/
struct AdaaCompensation
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float a1 = 0.0f;
    float maxErrorDb = 0.0f;

    static constexpr int numFitPoints = 41;
    using FitPoints = std::array<double, numFitPoints>;

    /** The compensation for oversampling factor `factor` at the base rate sampleRate:
        with matchFactor < 1 the loss is flattened, otherwise made equal to that at
        matchFactor. Results are kept in a process-wide cache of 32 entries; safe to
        call from several threads at once. Control side only: it fits on a miss.
    */
    static AdaaCompensation design (double sampleRate, int factor, int matchFactor);

    /** Minimax fit of a first-order shelf with unity gain at 0 Hz to the target gains
        (dB) at the given frequencies (Hz), for a filter running at `rate`, with the
        pole limited to |p| <= maxPole. Pure; expensive.
    */
    static AdaaCompensation fit (const FitPoints& frequenciesHz, const FitPoints& targetsDb,
                                 double rate, double maxPole);

    /** How many designs the process-wide cache holds (at most 32). */
    static int numCachedDesigns();
};

} // namespace rmx
