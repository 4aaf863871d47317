#pragma once

#include "engine/layers/LayerSynthVoice.h"
#include "engine/voice/VoiceLayerSynth.h"
#include "dsp/Oversampling.h"
#include "engine/QualityLevel.h"
#include "engine/synth/SynthVoiceModel.h"
#include "model/PadValues.h"

#include <cstdint>
#include <limits>

namespace rmx
{

class SampleData;
class LayerPatch;

/** One sounding part of one hit of a pad: either one sample layer, read from its
    SampleData at any speed through the windowed-sinc tables, or the pad's synth
    (a drum model or the "Layers" synth, run at the synth rate and upsampled).

    Every voice applies the pad's per-hit controls itself (tuning and pitch
    envelope, amplitude envelope, velocity and random gains, layer or synth level,
    the pad filter with its envelope; for samples the start and end points,
    reverse, fades and pan) and the engine's kill fade, and adds its output into
    the pad's stereo buffer.

    A plain object of fixed size: it never allocates after construction, takes no
    lock and holds no counted reference. The sample and the patch are raw
    pointers that the engine keeps alive while the voice plays. The engine copies
    a voice whole (a stolen voice continues in a tail voice).
*/
class Voice
{
public:
    /** What note-on hands to a voice for one part of a hit. */
    struct StartInfo
    {
        int pad = 0;                       // 0..127
        int layer = -1;                    // sample layer 0..7, or -1 for the synth voice
        std::uint32_t serial = 0;          // start serial shared by all voices of the hit
        const SampleData* sample = nullptr; // the layer's sample; null for the synth voice
        float velocity = 127.0f;           // MIDI velocity 1..127
        float velocityGain = 1.0f;         // gain from velocity
        float randomPitch = 0.0f;          // semitones
        float randomVolumeDb = 0.0f;       // decibels, 0 or below
        std::uint32_t seed = 1;            // noise seed of the synth; 1 for sample layers
        int generation = 0;                // the layer slot's generation at the hit
        std::int64_t startTime = 0;        // the engine's sample clock at the hit
        const LayerPatch* patch = nullptr; // "Layers" patch of a model 9 synth voice
        int startDelay = 0;                // samples of silence before the voice starts
        bool bothSources = false;          // the pad's source is Both
    };

    /** The engine's work area that render needs, in floats: pitch ratios 0..255,
        synth output left 256..511 and right 512..767, low-rate ratios 768..895,
        low-rate synth output left 896..1023 and right 1024..1151. */
    static constexpr int scratchSize = 1152;

    /** The largest block render takes at once (the engine's chunk). */
    static constexpr int maxBlock = 256;

    /** Samples between two control updates. */
    static constexpr int controlInterval = 16;

    /** Envelope stages. */
    enum Stage : int { attack = 0, hold = 1, decay = 2 };

    /** An idle voice at 48000 Hz, Standard quality. */
    Voice() noexcept;

    /** Control side, with no audio running: sets the output rate, the synth
        divisor and rate and the upsampler designs; copies the prepared "Layers"
        voice when it runs at this voice's synth rate, else prepares its own at
        Standard quality. Leaves the voice inactive. Throws std::length_error
        if a design exceeds the upsamplers' states (none does at 120 dB). */
    void prepare (double sampleRate, const LayerSynthVoice* prepared);

    /** Control side, before prepare(): the "Layers" synth runs in `slot`, memory of
        the owner that outlives the voice (see VoiceLayerSynth). */
    void useLayerSynthSlot (LayerSynthVoice* slot) noexcept { layerSynth.useSlot (slot); }

    /** Control side before playing, or the audio thread between blocks: the
        quality level of the sample interpolation (kernel length 8, 16, 32, taken
        at the next start) and of the "Layers" synth voice. */
    void setQuality (QualityLevel level) noexcept;

    /** Audio thread. Starts the voice; normalize is the kit's levelling switch
        (applies each layer's "normGain"). */
    void start (const StartInfo& info, const PadValues& values, bool normalize) noexcept;

    /** Audio thread. Recomputes the control values of the next 16 samples. */
    void updateControl (const PadValues& values, bool normalize) noexcept;

    /** Audio thread. Adds n samples (n <= 256) of the voice into left and right;
        nothing when inactive; clears the active flag when the voice has ended.
        scratch holds at least scratchSize floats. */
    void render (float* left, float* right, int n, const PadValues& values, bool normalize,
                 float* scratch) noexcept;

    //==============================================================================
    // Engine controls (audio thread).

    /** Kill fade over `seconds` (at least one sample). A voice not yet fading
        starts with this speed and the given curve; a voice already fading only
        takes a faster step and keeps its curve. */
    void startKillFade (double seconds, bool smoothCurve) noexcept;

    /** The curve a kill fade uses unless the caller decides otherwise: smooth for
        the "Layers" synth and for hits of a pad whose source is Both. */
    bool prefersSmoothFade() const noexcept { return playsLayerSynth || bothSources; }

    /** Note-off of a Gate pad: a voice still in attack or hold goes into its
        decay from the present level. Voices without the gate flag, or already
        decaying, are left alone. */
    void release() noexcept;

    /** Stops the voice at once (stealing, releasing resources, non-finite cut). */
    void stop() noexcept { active = false; }

    //==============================================================================
    // What the engine reads (any thread that owns the voice).

    bool isActive() const noexcept { return active; }
    int getPad() const noexcept { return pad; }
    int getLayer() const noexcept { return layer; }
    std::uint32_t getSerial() const noexcept { return serial; }
    int getGeneration() const noexcept { return generation; }
    std::int64_t getStartTime() const noexcept { return startTime; }
    const SampleData* getSample() const noexcept { return sample; }
    bool hasBothSources() const noexcept { return bothSources; }
    int getStartDelay() const noexcept { return startDelay; }

    int getEnvelopeStage() const noexcept { return stage; }
    float getEnvelopeLevel() const noexcept { return envLevel; }
    bool isGated() const noexcept { return gate; }

    bool isKillFading() const noexcept { return fadeRunning; }
    bool hasSmoothFade() const noexcept { return fadeSmooth; }
    float getFadeGain() const noexcept { return fadeGain; }

    /** Playback position in source frames (sample voices). */
    double getPosition() const noexcept { return position; }

    /** True when the voice asks the pad channel for the equal-power pan law: a
        mono sample layer with its own pan exactly 0, or a drum model voice. */
    bool wantsEqualPower() const noexcept { return equalPower; }

    bool isLayerSynth() const noexcept { return playsLayerSynth; }
    const LayerPatch* getPatch() const noexcept { return patch; }

    double getSampleRate() const noexcept { return rate; }
    QualityLevel getQuality() const noexcept { return quality; }
    int getKernelLength() const noexcept { return kernelLength; }
    int getSynthDivisor() const noexcept { return synthDivisor; }
    double getSynthRate() const noexcept { return synthRate; }
    int getSmoothingBlocks() const noexcept { return smoothingBlocks; }
    double getCurrentSpeed() const noexcept { return speed; }
    double getTargetSpeed() const noexcept { return targetSpeed; }
    int getSincVariant() const noexcept { return sincVariant; }
    float getPanLeft() const noexcept { return panLeft; }
    float getPanRight() const noexcept { return panRight; }
    int getStartFrame() const noexcept { return startFrame; }
    int getEndFrame() const noexcept { return endFrame; }
    int getDirection() const noexcept { return direction; }

private:
    /** A control value that glides to a new target along an S-curve over the
        smoothing length, one step per control update. */
    struct Smoothed
    {
        float current = 0.0f;
        float start = 0.0f;
        float target = 0.0f;
        int remaining = -1; // -1: not initialised
        int total = 0;

        void reset() noexcept { remaining = -1; }
        void glide (float x, int length) noexcept;
    };

    /** The last input and result of a costly control function: most control values
        stay the same from one update to the next. */
    struct Memo
    {
        double input = std::numeric_limits<double>::quiet_NaN();
        double output = 0.0;

        template <typename Fn>
        double operator() (double x, Fn&& fn) noexcept
        {
            if (! (x == input)) // a NaN input never matches
            {
                input = x;
                output = fn (x);
            }
            return output;
        }
    };

    /** Control helpers. */
    double semitonesAt (const PadValues& values, float pitchEnvelope) const noexcept;
    double controlDecayPerUpdate (double ms) const noexcept;
    void updateFilterCoefficients (const PadValues& values) noexcept;

    /** One sample of the amplitude envelope; sets ended when the voice ends after it. */
    float nextEnvelope (bool& ended) noexcept;

    /** Runs the pad filter in place over count samples of left, and of right when
        stereo (else right is left unchanged). Audio thread. */
    void filterRun (float* left, float* right, int count, bool stereo) noexcept;

    /** Per-sample bookkeeping after a sample was added; false when the voice ended. */
    bool advanceKillFade (int steps) noexcept;

    /** Render paths, for samples [offset, offset + count) of the output. */
    void renderSample (float* left, float* right, int count, const PadValues& values,
                       bool normalize) noexcept;
    template <int N, bool Stereo>
    void renderSampleWith (float* left, float* right, int count, const PadValues& values,
                           bool normalize) noexcept;
    void renderSynth (float* left, float* right, int count, const PadValues& values,
                      bool normalize, float* scratch) noexcept;
    bool renderSynthSource (float* ratios, float* outLeft, float* outRight, int count,
                            float* scratch) noexcept;
    void computeSynthRatios (float* ratios, int count, const PadValues& values) const noexcept;

    /** Identity. */
    bool active = false;
    int pad = 0;
    int layer = -1;
    std::uint32_t serial = 0;
    const SampleData* sample = nullptr;
    int generation = 0;
    std::int64_t startTime = 0;
    int startDelay = 0;
    bool bothSources = false;

    /** Rates and quality. */
    double rate = 48000.0;
    QualityLevel quality = QualityLevel::Standard;
    int kernelLength = 16;
    int synthDivisor = 1;
    double synthRate = 48000.0;
    int smoothingBlocks = 30;
    int controlCountdown = 0;

    /** Sample playback. */
    double position = 0.0;
    int direction = 1;
    int startFrame = 0;
    int endFrame = 0;
    double fadeInLength = 0.0;
    double fadeOutLength = 0.0;
    double baseSpeed = 1.0;
    double speed = 1.0;
    double speedStep = 0.0;
    double targetSpeed = 1.0;
    int sincVariant = 0;
    bool stereo = false;
    float panLeft = 1.0f;
    float panRight = 1.0f;
    bool equalPower = true;

    /** Gains. */
    float velocityGain = 1.0f;
    float randomGain = 1.0f;
    float levelGain = 1.0f;
    float levelStep = 0.0f;
    float velocityNorm = 1.0f;
    float pitchOffset = 0.0f;

    /** Amplitude envelope. */
    int stage = hold;
    float envLevel = 1.0f;
    float attackStep = 0.0f;
    int holdRemaining = 0;
    bool holdForever = false;
    bool gate = false;
    float decayFactor = 0.999f;

    /** Kill fade. */
    bool fadeRunning = false;
    bool fadeSmooth = false;
    float fadePosition = 1.0f;
    float fadeStep = 0.0f;
    float fadeGain = 1.0f;

    /** Pitch and filter envelopes. */
    float pitchEnvLevel = 1.0f;
    float filterEnvLevel = 1.0f;

    /** Filter. */
    int filterType = 0;
    float fg = 0.0f, fk = 2.0f, fa1 = 1.0f, fa2 = 0.0f, fa3 = 0.0f;
    float ic1[2][2] = {};  // [channel][stage]
    float ic2[2][2] = {};
    Smoothed cutoffLog2, resonance, level;

    /** Control memos (cleared by prepare, as they depend on the rate). */
    Memo speedMemo, pitchDecayMemo, filterDecayMemo, ampDecayMemo, levelMemo, cutoffMemo, resonanceMemo;

    /** Synth part. */
    SynthVoiceModel drumModel;
    Interpolator120UpTo8 upsampler[2];
    float upsampled[2][8] = {};
    int groupPosition = 0;
    int flushCounter = -1;
    bool synthEnded = false;
    bool playsLayerSynth = false;
    const LayerPatch* patch = nullptr;
    VoiceLayerSynth layerSynth;
};

} // namespace rmx
