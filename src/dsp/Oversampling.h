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

/** Which stage of a design one slot of an up- or down-sampler runs. The
    coefficients are the design's own, not a copy: the design outlives the slot.
*/
struct HalfbandSlot
{
    const HalfbandCoefficients* coefficients = &noHalfbandStage;
};

/** The states of a chain of at most Stages half-band stages, for up- or
    down-sampling by 2, 4 or 8. Slot k runs the stage at 2^(k+1) times the base
    rate: slot 0, next to the base rate, has the narrowest transition and so the
    most sections (up to NearCoefs); every other slot holds up to FarCoefs. Each
    section i of a slot keeps its last input and last output.

    A plain object (copied whole with its states) that allocates nothing; keep one
    per audio channel. Only the states are its own: it reads the coefficients from
    the design it was given, which must outlive it (OversamplingDesign::shared
    gives designs that live as long as the process).
*/
template <int Stages, int NearCoefs, int FarCoefs>
struct HalfbandChain
{
    static_assert (Stages >= 1 && Stages <= OversamplingDesign::maxStages, "1 to 3 stages");
    static_assert (NearCoefs >= 1 && NearCoefs <= HalfbandCoefficients::maxCoefs
                   && FarCoefs >= 1 && FarCoefs <= HalfbandCoefficients::maxCoefs, "1 to 16 sections");

    static constexpr int maxStages = Stages;

    /** The sections slot k holds room for. */
    static constexpr int capacity (int k) noexcept { return k == 0 ? NearCoefs : FarCoefs; }

    /** Where slot k's last inputs start in `states`; its last outputs follow them. */
    static constexpr int offset (int k) noexcept { return k == 0 ? 0 : 2 * (NearCoefs + (k - 1) * FarCoefs); }

    static constexpr int numStates = 2 * (NearCoefs + (Stages - 1) * FarCoefs);

    int32_t factor = 1;
    HalfbandSlot slots[Stages];
    float states[numStates] = {};

    /** Any thread. True when every stage of the design, and as many stages as its
        factor needs, fit the slots. */
    static bool fits (const OversamplingDesign& design) noexcept;

    /** Takes the factor and the stages and clears every state. A design that does
        not fit (see fits()) is refused: the chain then copies its input, and this
        returns false. */
    bool setDesign (const OversamplingDesign& design) noexcept;
    bool setDesign (const OversamplingDesign&& design) = delete; // would outlive it

    /** Clears the states but keeps the design. */
    void reset() noexcept;
};

/** Up-sampler by 2, 4 or 8 (see HalfbandChain). */
template <int Stages, int NearCoefs, int FarCoefs>
struct BasicInterpolator : HalfbandChain<Stages, NearCoefs, FarCoefs>
{
    /** Reads n samples and writes n * factor samples in time order. For a factor
        other than 2, 4 or 8 it copies n samples. `in` and `out` must not overlap.
    */
    void process (const float* in, float* out, int n) noexcept;
};

/** Down-sampler by 2, 4 or 8 (see HalfbandChain). */
template <int Stages, int NearCoefs, int FarCoefs>
struct BasicDecimator : HalfbandChain<Stages, NearCoefs, FarCoefs>
{
    /** Reads n * factor samples and writes n samples. For a factor other than
        2, 4 or 8 it copies n samples. `out` may equal `in`.
    */
    void process (const float* in, float* out, int n) noexcept;
};

/** Room for any design. */
using Interpolator = BasicInterpolator<OversamplingDesign::maxStages, HalfbandCoefficients::maxCoefs, HalfbandCoefficients::maxCoefs>;
using Decimator = BasicDecimator<OversamplingDesign::maxStages, HalfbandCoefficients::maxCoefs, HalfbandCoefficients::maxCoefs>;

/** Room for the designs OversamplingDesign::make gives at 120 dB, at any rate.
    The pass band ends at 0.4535 of the base rate at most, so the stage at twice
    the base rate never has a transition under 0.0465 of its rate (10 sections
    at most), and every stage above it none under 0.273 (4 sections at most).
    Callers check fits() once when they take their designs. */
using Interpolator120UpTo4 = BasicInterpolator<2, 10, 4>;
using Decimator120UpTo4 = BasicDecimator<2, 10, 4>;
using Interpolator120UpTo8 = BasicInterpolator<3, 10, 4>;

/** Room for the designs OversamplingDesign::make gives at 140 dB, at any rate: by the
    same bounds on the transitions, 11 sections at most next to the base rate and 5 in
    every stage above it. */
using Interpolator140UpTo8 = BasicInterpolator<3, 11, 5>;
using Decimator140UpTo8 = BasicDecimator<3, 11, 5>;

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
        matchFactor. The built keys at the built rates come with the program; other
        results are kept in a process-wide cache of 32 entries. Safe to call from
        several threads at once. Control side only: it fits on a miss.
    */
    static AdaaCompensation design (double sampleRate, int factor, int matchFactor);

    /** What design() gives, fitted afresh (no table, no cache). Pure; expensive. */
    static AdaaCompensation designFit (double sampleRate, int factor, int matchFactor);

    /** The (factor, matchFactor) keys of design() that the program holds built for
        every rate of dsp::generated::builtRates: those the engine asks for. */
    static constexpr int numBuiltKeys = 3;
    static constexpr int builtKeys[numBuiltKeys][2] = { { 2, 0 }, { 2, 4 }, { 8, 4 } };

    /** A design as it is stored in the built tables: its four floats in order. */
    static constexpr int numFloats = 4;
    void toFloats (float* out) const noexcept { out[0] = b0; out[1] = b1; out[2] = a1; out[3] = maxErrorDb; }
    static AdaaCompensation fromFloats (const float* in) noexcept { return { in[0], in[1], in[2], in[3] }; }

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
