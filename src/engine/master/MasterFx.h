#pragma once

#include "dsp/Oversampling.h"
#include "dsp/StereoHistory.h"
#include "engine/QualityLevel.h"
#include "engine/master/TruePeakLimiter.h"

#include <atomic>
#include <limits>
#include <memory>

namespace juce::dsp
{
template <typename SampleType> class Oversampling;
}

namespace rmx
{

//==============================================================================
/** The master bus: glue compressor, saturation "Warmth", limiter stage (a zero-latency
    sample-peak path at Eco and Standard, a look-ahead true-peak path at Studio, with a
    10 ms crossfade between them) and master volume, run in place over the main mix at
    the end of every chunk.

    The engine owns one, copies the host values into `params` (setParams) at the start of
    every block, prepares it with the engine, switches the limiter path with
    setTruePeakMode when the set level moves to or from Studio, and runs `process` once
    per chunk. While the
    true-peak path is in use the main mix leaves `process` delayed by getLookAhead()
    samples; the engine delays the other buses to match, following getPathState() and
    getPathWeights() of the chunk just processed.
*/
class MasterFx
{
public:
    /** The master bus's host values, in their parameters' own units. */
    struct Params
    {
        float masterVolumeDb = 0.0f;        // -60 .. 6; -60 or less is silent
        bool compOn = false;
        float compThresholdDb = -12.0f;     // -40 .. 0
        float compRatio = 4.0f;             // 1 .. 20
        float compAttackMs = 10.0f;         // 0.1 .. 100
        float compReleaseMs = 120.0f;       // 10 .. 1000
        bool compAutoMakeup = true;
        float compMakeupDb = 0.0f;          // 0 .. 18
        float compMix = 1.0f;               // 0 .. 1
        float compSidechainHz = 20.0f;      // 20 .. 300
        float satDrive = 0.0f;              // 0 .. 1
        bool limiterOn = false;
        int limiterMode = 0;                // 0 Limiter, 1 Clipper
        float limiterCeilingDb = -0.3f;     // -12 .. 0
    };

    /** One saturation instance at one oversampling factor; two of them crossfade when
        the factor changes while the saturation sounds.
    */
    struct SatSlot
    {
        std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;   // factor 4
        int factor = 4;
        Interpolator up[2];
        Decimator down[2];
        float adaaPrevIn[2] {};
        double adaaPrevF[2] {};
        bool adaaValid[2] {};
        float compPrevIn[2] {};
        float compPrevOut[2] {};
        float dcPrevIn[2] {};
        float dcPrevOut[2] {};
        int zeroRun = 0;            // +0 samples fed in a row (factor 4, whose states are out of sight)
        bool coreResting = false;   // every filter state of the factor's core is +0
        float restDrive = -1.0f;    // resting at this fixed drive, its antiderivative at +0 held (-1: none)
    };

    static constexpr int maxChunk = 256;

    MasterFx();
    ~MasterFx();

    MasterFx (const MasterFx&) = delete;
    MasterFx& operator= (const MasterFx&) = delete;

    /** Copies the master bus's host values of a block (the engine's HostValues: fields
        masterVolume, compOn, compThreshold, compRatio, compAttack, compRelease, compAuto,
        compMakeup, compMix, compScHp, satDrive, limiterOn, limiterMode, limiterCeiling).
        Audio thread, at the start of every block.
    */
    template <typename HostRecord>
    void setParams (const HostRecord& host) noexcept
    {
        params.masterVolumeDb = host.masterVolume;
        params.compOn = host.compOn;
        params.compThresholdDb = host.compThreshold;
        params.compRatio = host.compRatio;
        params.compAttackMs = host.compAttack;
        params.compReleaseMs = host.compRelease;
        params.compAutoMakeup = host.compAuto;
        params.compMakeupDb = host.compMakeup;
        params.compMix = host.compMix;
        params.compSidechainHz = host.compScHp;
        params.satDrive = host.satDrive;
        params.limiterOn = host.limiterOn;
        params.limiterMode = host.limiterMode;
        params.limiterCeilingDb = host.limiterCeiling;
    }

    /** Makes the bus ready for a rate (0 or less counts as 48000) from the values now in
        `params`: designs, oversamplers and rings are made here. levelInUse selects the
        saturation's oversampling; studioSet (the set level, not a level forced for an
        offline render, is Studio) selects the limiter path. Control side, no audio
        running: allocates.
    */
    void prepare (double sampleRate, QualityLevel levelInUse, bool studioSet);

    /** Selects the saturation's oversampling: 2 at Eco, 4 at Standard, 8 at Studio.
        While the saturation sounds the change is made by a 10 ms slot crossfade inside
        process(); force (used by prepare) applies it to an idle saturation at once.
        Audio thread (or control side while no audio runs).
    */
    void setQuality (QualityLevel level, bool force) noexcept;

    /** Moves the limiter to or from its true-peak path when the set level moved to or
        from Studio, with a 10 ms raised-cosine crossfade; a crossfade under way turns
        back from where it was. Audio thread.
    */
    void setTruePeakMode (bool studioSet) noexcept;

    /** Runs the chain in place over n samples (0..256) of the main mix. silentInput:
        the caller knows every sample is +0, which spares the passes that would find
        it out. Audio thread. */
    void process (float* left, float* right, int n, bool silentInput = false) noexcept;

    /** The look-ahead of the true-peak path, in samples (72 at 48 kHz). Audio thread or
        control side after prepare().
    */
    int getLookAhead() const noexcept                       { return limiter.lookahead; }

    /** Of the chunk last processed: 0 sample-peak path only, 1 true-peak path only,
        2 crossfading; with 2, weight i (1 = true-peak path) belongs to sample i.
        Audio thread.
    */
    int getPathState() const noexcept                       { return pathState; }
    const float* getPathWeights() const noexcept            { return pathWeights; }
    float getPathWeight (int i) const noexcept              { return pathWeights[i]; }

    bool isTruePeakMode() const noexcept                    { return truePeakMode; }

    /** On (the default), each stage passes over silence once its state has settled to
        one that silence leaves as it is (the compressor's envelopes still fall as they
        would, without the gain they no longer apply); off, every chunk is run in full,
        for comparison. Either way the output and the meters are the same. The caller
        runs with denormals flushed to zero, as the engine does. Audio thread.
    */
    void setRestSkips (bool on) noexcept                    { limiter.interpolator.restSkips = on; restSkips = on; }

    /** True when no stage worked through the last chunk sample by sample: each one
        that is on passed over it at rest. For benchmarks and tests. Audio thread. */
    bool restedLastChunk() const noexcept                   { return ! stageWorked; }

    /** Gain-reduction meters in dB (0 or more). Any thread. */
    float getCompressorReductionDb() const noexcept         { return compMeter.load (std::memory_order_relaxed); }
    float getLimiterReductionDb() const noexcept            { return limiterMeter.load (std::memory_order_relaxed); }

    Params params;

    //==============================================================================
    // The saturation's pieces; public so that their priming can be tested on its own.

    /** Restarts a slot from the last 256 samples that entered the saturation. */
    void primeSatSlot (SatSlot& slot) noexcept;

    /** Saturates n (0..256) samples in place at the slot's factor, with the drive
        moving in a straight line from driveStart to driveEnd. zeroInput: the caller
        knows the samples are all +0. Returns true when the output is known to be all
        +0 (the slot was at rest on them).
    */
    bool satCore (SatSlot& slot, float* left, float* right, int n, float driveStart, float driveEnd,
                  bool zeroInput = false) noexcept;

    /** Refills a clipper oversampler with the 256 samples that end `offset` samples
        before the look-ahead rings' write position.
    */
    void primeClipper (juce::dsp::Oversampling<float>& os, int offset, float ceiling) noexcept;

private:
    /** A 4x oversampler for two channels (two polyphase IIR half-band stages), ready for
        chunks of 256 samples. Control side: allocates.
    */
    static std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler();

    // Compressor
    void processCompressor (float* left, float* right, int n, bool zeroInput) noexcept;
    void resetCompressor() noexcept;
    /** The compressor's state over n +0 inputs: what the full loop does but the gain,
        which only scales +0. */
    void restCompressor (int n, float aA, float aR, float makeupTarget, float& largest) noexcept;
    /** One sample's step of the glue's threshold, ratio and mix smoothers (coefficient b). */
    void stepGlueSmoothers (float threshold, float ratio, float mix, float b) noexcept;
    /** One +0 input through the side-chain high-pass of both channels, on the given
        states; returns the largest magnitude it gives the detector. */
    float sidechainStep (float (&states)[2][2]) const noexcept;

    // Saturation
    void prepareSaturation();
    /** Returns true when the output is known to be all +0. */
    bool processSaturation (float* left, float* right, int n, bool zeroInput) noexcept;
    /** The slot's oversampled core (up-sampling, shaper, down-sampling) turns +0 into
        +0 and stays as it is; the check may reset a factor-4 oversampler that has
        settled (see juceSettleSamples). */
    bool slotCoreRests (SatSlot& slot) noexcept;
    void setSlotFactor (SatSlot& slot, int factor) noexcept;
    void clearSlot (SatSlot& slot) noexcept;

    // Limiter stage
    void prepareLimiter();
    /** Each returns true when its output is known to be all +0. */
    bool processLimiter (float* left, float* right, int n, bool silentInput) noexcept;
    bool runTruePeakPath (const float* left, const float* right, int n, float ceiling,
                          bool engaged, int64_t chunkStart, bool truePeakSet, bool zeroInput) noexcept;
    bool runSamplePeakPath (float* left, float* right, int n, float ceiling, bool truePeakSet, bool zeroInput) noexcept;
    int clipWithOversampler (juce::dsp::Oversampling<float>& os, float* left, float* right, int n,
                             const float* ceilings, float fixedCeiling) noexcept;
    /** Counts n inputs of a clipper oversampler; true (the clipper is passed over) when
        they are +0, its mix stays at 1 (mixSettled) and it has settled, so that running
        it over them would give +0 and change nothing. */
    bool clipperRests (juce::dsp::Oversampling<float>& os, int& zeroRun, bool zeroInput, bool mixSettled, int n) noexcept;

    // Master volume
    void processVolume (float* left, float* right, int n, bool zeroInput) noexcept;

    double sampleRate = 48000.0;
    bool restSkips = true;
    bool stageWorked = false;               // in the chunk under way (see restedLastChunk)

    /** +0 samples in a row after which a JUCE half-band oversampler holds nothing but
        +0: its allpass states decay by their coefficients (at most about 0.9) at every
        step and are snapped to 0 once within 1e-8, which from any level the engine lets
        through (2^40) takes a few hundred steps; this leaves ten times that. */
    static constexpr int juceSettleSamples = 4096;

    // Compressor state
    float scG = 0.0f, scK = 1.4142271f, scA1 = 0.0f, scA2 = 0.0f, scA3 = 0.0f;
    float scState[2][2] {};
    float scCutoff = -1.0f;
    float compEnvelope = 0.0f, compReduction = 0.0f, compMakeup = 0.0f;
    float smoothThreshold = -12.0f, smoothRatio = 4.0f, smoothMix = 1.0f;
    float compRamp = 0.0f, compStep = 0.0f;
    // Per-chunk coefficients, worked out again only when their setting moves
    float attackMsSeen = std::numeric_limits<float>::quiet_NaN(), attackCoef = 0.0f;
    float releaseMsSeen = std::numeric_limits<float>::quiet_NaN(), releaseCoefComp = 0.0f;
    float smoothCoef = 0.0f, makeupCoef = 0.0f;

    // Saturation state
    SatSlot slots[2];
    int currentSlot = 0;
    int wantedFactor = 4;
    int slotFadeRemaining = 0, slotFadeLength = 1;
    OversamplingDesign designX2, designX8;
    float compB0 = 1.0f, compB1 = 0.0f, compA1 = 0.0f;
    float satRamp = 0.0f, satStep = 0.0f;
    float satDrive = 0.0f;
    bool satActive = false;
    dsp::StereoHistory satHistory;
    float dcCoef = 0.0f;
    float satOld[2][maxChunk] {};           // old slot during a slot crossfade
    float satPrime[2][maxChunk] {};         // priming work area
    float satHigh[maxChunk * 8] {};         // one channel at up to 8x

    // Limiter stage: sample-peak path
    double spGain = 1.0;                    // double: a float release stalls short of 1
    double releaseCoef = 0.0;
    std::unique_ptr<juce::dsp::Oversampling<float>> spClipper;
    float spClipRamp = 0.0f, spClipStep = 0.0f;
    bool spPrimed = false;
    int spClipZeroRun = 0;

    // Limiter stage: true-peak path
    TruePeakLimiter limiter;
    std::unique_ptr<juce::dsp::Oversampling<float>> tpClipper;
    float tpClipRamp = 0.0f;
    bool tpPrimed = false;
    int tpClipZeroRun = 0;
    float delayedLeft[maxChunk] {}, delayedRight[maxChunk] {};
    float delayedCeiling[maxChunk] {}, delayedCode[maxChunk] {};
    float truePeaks[maxChunk] {};

    float scratch[2][maxChunk] {};          // dry copies

    // Path selection
    bool truePeakMode = false;
    int pathRemaining = 0, pathLength = 1;
    int pathState = 0;
    float pathWeights[maxChunk] {};

    float limiterMeterValue = 0.0f;

    // The limiter's ceiling as a gain for the last ceiling in decibels taken (audio
    // thread): a power per block is most of what a resting limiter costs otherwise.
    float ceilingDbSeen = std::numeric_limits<float>::quiet_NaN(), ceilingGainSeen = 1.0f;

    // Master volume; its target gain kept for the last setting, like the ceiling's
    float volumeGain = 1.0f, volumeStep = 0.0f, volumeTarget = 1.0f;
    float volumeDbSeen = std::numeric_limits<float>::quiet_NaN(), volumeTargetSeen = 1.0f;

    std::atomic<float> compMeter { 0.0f };
    std::atomic<float> limiterMeter { 0.0f };
};

} // namespace rmx
