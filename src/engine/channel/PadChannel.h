#pragma once

#include "dsp/EnvelopeLanes.h"
#include "dsp/Oversampling.h"
#include "dsp/StereoHistory.h"
#include "engine/QualityLevel.h"
#include "engine/channel/DriveTableDesign.h"
#include "model/PadValues.h"

#include <array>
#include <memory>

namespace rmx
{

/** The channel strip of one pad: transient shaper, drive, tone tilt and three-band
    EQ work in place on the pad's buffers of one chunk; the output stage then applies
    level, pan and the mute/solo gate, adds the pad into its destination and feeds the
    two sends.

    Controls are read from the pad's live values once per chunk and ramp over 10 ms;
    activate() takes them at once, so a new hit starts at the right values.

    The drive is oversampled (Eco x2, Standard x4, Studio x8). Its resampling filters
    delay the driven signal by a few samples, as any oversampled saturator does:
    getDriveDelay(), the same for every character and quality level, so slot
    crossfades mix signals that line up. A channel without drive adds no delay at
    all; while the drive fades in or out, the undelayed dry signal and the driven
    one are mixed, which combs briefly (10 ms).

    Threads: prepare() on the control side while no audio runs; everything else on
    the audio thread (or an offline engine's thread), without locks or allocation.
*/
class PadChannel
{
public:
    static constexpr int maxChunk = 256;
    static constexpr int historyLength = dsp::StereoHistory::length;
    static constexpr int maxFactor = 8;
    static constexpr int maxDriveDelay = 16;       // length of the slots' alignment delay lines (the delay is 7 at most)
    static constexpr int numTapeEntries = drivetables::numTapeEntries;      // drive = k / 32
    static constexpr int numLevelEntries = drivetables::numLevelEntries;    // drive = i / 64

    enum DriveType : int { soft = drivetables::soft, hard = drivetables::hard, tape = drivetables::tape, crush = drivetables::crush };

    //==============================================================================
    /** A linear ramp toward a target over a fixed number of samples. */
    struct Smoother
    {
        float current = 0.0f;
        float target = 0.0f;
        float step = 0.0f;
        int count = 0;

        /** A new target ramps over `length` samples (at least 1); the same target does nothing. */
        void setTarget (float newTarget, int length) noexcept;
        /** Jumps to the value with no ramp. */
        void setImmediate (float value) noexcept;
        /** Advances one sample and returns the new current value. */
        float next() noexcept;
        /** Advances n samples, writing each value into `values` unless it is null. */
        void advance (int n, float* values) noexcept;
        bool isRamping() const noexcept { return count > 0; }
    };

    /** State of one channel of first-order antiderivative anti-aliasing. */
    struct AdaaState
    {
        float previousInput = 0.0f;
        double previousIntegral = 0.0;
        bool valid = false;
    };

    /** One of the two drive instances; the channel crossfades between them when the
        character or the oversampling factor changes while the pad sounds. Every
        factor uses the engine's low-latency half-band filters (140 dB). */
    struct DriveSlot
    {
        int type = soft;
        int factor = 4;
        Interpolator140UpTo8 upLeft, upRight;
        Decimator140UpTo8 downLeft, downRight;
        float tapeLowpassCoefficient = 0.0f;
        float tapeLowpassState[2] {};
        AdaaState adaa[2];
        float compPrevShaped[2] {}, compPrevOut[2] {};
        float tapeFitPrevIn[2] {}, tapeFitPrevOut[2] {};
        float dcPrevIn[2] {}, dcPrevOut[2] {};
        float crushHeldLeft = 0.0f, crushHeldRight = 0.0f, crushCounter = 1.0e9f;
        /** Delay in front of the slot that brings its total delay to the drive delay. */
        int alignDelay = 0;
        int alignPos = 0;
        float alignLeft[maxDriveDelay] {}, alignRight[maxDriveDelay] {};
    };

    /** First-order filters that make the Tape character at x2 and x8 sound like the
        one-pole low-pass it uses at x4; entry k for drive k / 32. Shared, immutable. */
    struct TapeEcoTable
    {
        double sampleRate = 0.0;
        int factor = 0;
        std::array<AdaaCompensation, numTapeEntries> entries {};
    };

    /** Level compensation of Soft, Hard and Tape (rows), entry i for drive i / 64. */
    using LevelTable = std::array<std::array<float, numLevelEntries>, 3>;

    /** Where the output stage adds the pad: its destination pair and the two send
        buses (all arrays of at least the chunk length, already offset). */
    struct OutputTargets
    {
        float* left = nullptr;
        float* right = nullptr;
        float* sendALeft = nullptr;
        float* sendARight = nullptr;
        float* sendBLeft = nullptr;
        float* sendBRight = nullptr;
    };

    struct OutputResult
    {
        float peak = 0.0f;      // largest |L| or |R| added this chunk
        int failedAt = -1;      // first sample that was NaN or beyond 2^33, else -1
    };

    static constexpr int overBlock = 64;    // base samples per oversampled block

    /** Work buffers of one chunk. Every one is written before it is read within a
        single call and carries nothing to the next chunk, so all channels that one
        thread renders in turn can share one. Left uninitialised: nothing reads a
        sample that the same call has not written. */
    struct Scratch
    {
        float driveValues[maxChunk];
        float dryLeft[maxChunk], dryRight[maxChunk];
        float fadeLeft[maxChunk], fadeRight[maxChunk];
        float overLeft[overBlock * maxFactor], overRight[overBlock * maxFactor];
    };

    //==============================================================================
    /** Control side. A channel given `sharedScratch` works in it (the caller keeps
        it alive, and renders the channels that share it on one thread, one at a
        time); without one, the channel allocates its own. Prepared for 48 kHz. */
    explicit PadChannel (Scratch* sharedScratch = nullptr);

    /** Control side: the same, prepared for the rate and level at once (see prepare()). */
    PadChannel (Scratch* sharedScratch, double sampleRate, QualityLevel level);

    /** Any thread (it neither allocates nor locks): a channel in the same state as
        `other`, working in the same scratch. Only for a channel given a shared scratch,
        which outlives the copy. */
    PadChannel (const PadChannel& other) = default;
    PadChannel& operator= (const PadChannel&) = delete;

    /** Control side, no audio running: sets everything that depends on the rate
        (0, negative or NaN means 48000), then reset() and setQuality (level, true). */
    void prepare (double sampleRate, QualityLevel level);

    /** Audio thread: silences the channel and clears every state. */
    void reset() noexcept;

    /** Audio thread: starts the channel for a new hit (or after a non-finite cut)
        with every control taken at once from the pad's values. */
    void activate (const PadValues& values, bool equalPower, float gate) noexcept;

    /** Audio thread: the drive's oversampling for the level (Eco 2, Standard 4,
        Studio 8). Without `force`, a running drive crossfades to it at its next chunk. */
    void setQuality (QualityLevel level, bool force) noexcept;

    /** Audio thread: moves the EQ toward the pad's values and recomputes the
        coefficients of the active bands. */
    void updateEqCoefficients (const PadValues& values, bool immediate) noexcept;

    //==============================================================================
    // The stages of one chunk (n = 1..256 samples), in place on the pad's buffers.
    // Audio thread.

    /** Shaper, drive, tone and EQ, in that order. */
    void processStages (float* left, float* right, int n, const PadValues& values) noexcept;

    void processTransientShaper (float* left, float* right, int n, const PadValues& values) noexcept;

    /** Sets the shaper's Punch and Sustain targets for this chunk from the values (as
        processTransientShaper does) and tells whether the shaper then rests: no gain
        applied, the envelopes only follow. */
    bool shaperRestsFor (const PadValues& values) noexcept;

    /** Follows the envelopes of channels whose shaper rests in this chunk (each has
        just answered shaperRestsFor with true), several channels at once in vector
        lanes: per channel the same operations in the same order as alone, so the
        envelopes come out bit for bit the same. Each of them then leaves its
        envelopes alone in this chunk's processTransientShaper. `lefts` and `rights`
        are the channels' buffers as processStages will take them, n = 1..256. */
    static void followRestingShapers (PadChannel* const* channels, const float* const* lefts,
                                      const float* const* rights, int count, int n) noexcept;
   #if defined(__SSE2__)
    /** For a channel that has just answered shaperRestsFor with true, alone: its
        shaper's levels of this chunk (left and right as processStages will take them,
        n = 1..256) into `levels`, and its envelopes to be followed over them elsewhere,
        alongside other work; this chunk's processTransientShaper then leaves them
        alone. finishRestingFollow takes them back, followed, before the next chunk.
        Audio thread. */
    dsp::EnvelopeRun deferRestingFollow (const float* left, const float* right, int n, float* levels) noexcept;
    void finishRestingFollow (const dsp::EnvelopeRun& run) noexcept;
   #endif

    void processDrive (float* left, float* right, int n, const PadValues& values) noexcept;
    void processTone (float* left, float* right, int n, const PadValues& values) noexcept;
    void processEq (float* left, float* right, int n, const PadValues& values) noexcept;

    /** Level, pan and gate; adds the pad into the targets. Stops at the first result
        that is NaN or beyond 2^33 in magnitude and reports it; the caller then clears
        the rest of the pad and activates the channel again. */
    OutputResult processOutput (const float* left, const float* right, int n,
                                const PadValues& values, bool equalPower, float gate,
                                const OutputTargets& targets) noexcept;

    //==============================================================================
    // Readings for the engine (audio thread).

    /** Consecutive samples that reached the output stage below 1e-8 on both sides. */
    int getSilentCount() const noexcept { return silentCount; }

    /** True while Punch or Sustain ramps or either is not 0. */
    bool isShaperAtWork() const noexcept;
    float getFastEnvelope() const noexcept { return fastEnvelope; }
    float getSlowEnvelope() const noexcept { return slowEnvelope; }

    /** The delay in samples of the driven signal at this rate (the drive's resampling
        delay, rounded, shared by all characters and quality levels). The undriven
        signal is not delayed. */
    int getDriveDelay() const noexcept { return designs != nullptr ? designs->driveDelay : 0; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getSmoothingLength() const noexcept { return smoothingLength; }
    int getOversamplingFactor() const noexcept { return qualityFactor; }
    bool isDriveRunning() const noexcept { return driveRunning; }
    bool isSlotCrossfading() const noexcept { return crossfadeRunning; }
    const DriveSlot& getCurrentSlot() const noexcept { return slots[currentSlot]; }

    //==============================================================================
    // Shaping functions and tables of the drive.

    /** The shaping curve f(u) of a character (Tape subtracts tanh (bias)). */
    static double shapeCurve (double u, int type, double bias) noexcept;

    /** The antiderivative F(x) with dF/dx = f (gain x + bias), in double precision. */
    static double shapeIntegral (double x, int type, double gain, double bias) noexcept;

    /** One anti-aliased shaped sample. */
    float shapeAdaa (AdaaState& state, float x, int type, float gain, float bias, bool refresh) const noexcept;

    /** Control side: the shared Tape table for the rate and factor, built on first
        request under a process-wide lock and kept until the process ends. */
    static const TapeEcoTable* tapeEcoTableFor (double sampleRate, int factor);

    /** The level table, built once on first use (thread-safe). */
    static const LevelTable& compensationTable();

    /** The whole number of samples at the base rate that best matches the delay of
        the drive's up- and down-sampling at the factor (2, 4 or 8): the one closest,
        at its farthest, to the filters' phase delay at every frequency up to 12 kHz
        (0.3 x rate at low rates). Their delay grows toward high frequencies, so this
        can be a sample more than their delay at low frequencies. Pure; control side. */
    static int resamplingDelay (double sampleRate, int factor);

    /** What every channel at one rate shares, built once per rate: the drive's
        oversampler designs, their compensation filters and tape tables, the drive delay
        (the largest resampling delay, by which a driven signal is late) and each factor's
        alignment delay up to it, so crossfades between slots mix signals that line up.
        The undriven signal is never delayed. */
    struct RateDesigns
    {
        double sampleRate = 0.0;
        OversamplingDesign design2, design4, design8;
        AdaaCompensation compensation2, compensation8;
        const TapeEcoTable* tapeTable2 = nullptr;
        const TapeEcoTable* tapeTable8 = nullptr;
        int driveDelay = 0;
        int alignDelay2 = 0, alignDelay4 = 0, alignDelay8 = 0;
    };

    /** The designs for a rate, from a process-wide cache (thread-safe; the reference
        stays valid for the life of the process). Control side: builds on a miss. */
    static const RateDesigns& designsFor (double sampleRate);

private:
    struct EnvelopePair;

    /** The output stage's work on up to maxChunk samples, the gains' targets set. */
    OutputResult addOutput (const float* left, const float* right, int n, bool feedA, bool feedB,
                            const OutputTargets& targets) noexcept;

    void clearSlot (DriveSlot& slot) noexcept;
    void configureSlot (DriveSlot& slot, int type, int factor) noexcept;
    void primeDriveSlot (DriveSlot& slot) noexcept;
    void renderDriveSlot (DriveSlot& slot, float* left, float* right, int n,
                          const float* drive, bool constant) noexcept;
    void renderCrush (DriveSlot& slot, float* left, float* right, int n, const float* drive) noexcept;
    void renderShaped (DriveSlot& slot, float* left, float* right, int n,
                       const float* drive, bool constant) noexcept;
    void prepareDrive();
    void activateDrive (const PadValues& values) noexcept;
    void resetDrive() noexcept;

    struct EqBand
    {
        float log2Freq = 0.0f, gainDb = 0.0f, q = 0.7071f;
        bool active = false;
        /** b0, b1, b2, a1, a2 (normalised by a0) as used on the current sample, and
            their per-sample steps toward the last computed set. */
        float coef[5] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        float coefStep[5] {};
        float s1[2] {}, s2[2] {};
    };

    // Rate
    double sampleRate = 48000.0;
    float rateFactor = 1.0f;
    int smoothingLength = 480;

    // Transient shaper
    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
    float fastAttack = 0.0f, fastRelease = 0.0f, slowAttack = 0.0f, slowRelease = 0.0f;
    bool shaperActive = false;
    bool envelopesFollowed = false;     // followRestingShapers has done this chunk's following
    Smoother punch, sustain;

    // Drive
    Smoother driveSmoother, driveOnOff;
    DriveSlot slots[2];
    int currentSlot = 0;
    float crossfadeValue = 1.0f, crossfadeTarget = 1.0f, crossfadeStep = 0.0f;
    int crossfadeCount = 0;
    bool crossfadeRunning = false;
    bool driveRunning = false;
    dsp::StereoHistory history;
    int qualityFactor = 4;
    int characterCrossfadeLength = 960;
    int factorCrossfadeLength = 480;
    const RateDesigns* designs = nullptr;
    float dcCoefficient = 0.0f;
    const LevelTable* levelTable = nullptr;

    // Tone
    float toneCoefficient = 0.0f;
    float toneState[2] {};
    Smoother toneLow, toneHigh;
    bool toneActive = false;

    // EQ
    EqBand eqBands[3];
    int eqCountdown = 0;
    static constexpr int eqUpdateInterval = 16;
    float eqSmoothing = 0.0f;

    // Output
    Smoother gainLeft, gainRight, sendA, sendB;
    int silentCount = 0;

    // Work buffers of one chunk (no allocation on the audio thread)
    /** The scratch of a channel made without a shared one. A copy owns none: it works
        in the shared scratch of what it was copied from. */
    struct ScratchOwner
    {
        ScratchOwner() = default;
        explicit ScratchOwner (Scratch* own) : owned (own) {}
        ScratchOwner (const ScratchOwner&) noexcept {}
        ScratchOwner& operator= (const ScratchOwner&) = delete;

        std::unique_ptr<Scratch> owned;
    };

    ScratchOwner ownScratch;
    Scratch* scratch = nullptr;
};

} // namespace rmx
