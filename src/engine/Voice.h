#pragma once

#include "engine/LayerPlay.h"
#include "engine/LayerSynthVoice.h"
#include "engine/QualityLevel.h"
#include "engine/SampleData.h"
#include "engine/SynthVoiceModel.h"
#include "model/LayerPatch.h"
#include "model/PadValues.h"

#include <cstdint>

namespace rmx
{

/** One sounding part of one hit of a pad: a sample layer read with the sinc tables,
    or the pad's synth (a drum model or the "Layers" synth).

    Interim implementation: the sample path, the envelopes, the kill fade and the
    synths at their own rate; the full voice (filter, pitch envelope, upsampled
    synths) replaces it. The engine reads and writes the public state below.

    Audio thread, except prepare (no audio running).
*/
class Voice
{
public:
    struct StartInfo
    {
        int pad = 0;
        int layer = -1;
        std::uint32_t serial = 0;
        const SampleData* sample = nullptr;
        float velocity = 127.0f;
        float velocityGain = 1.0f;
        float randomPitch = 0.0f;
        float randomVolumeDb = 0.0f;
        std::uint32_t seed = 1;
        int generation = 0;
        std::int64_t startTime = 0;
        const LayerPatch* patch = nullptr;
        int startDelay = 0;
        bool bothSources = false;
    };

    Voice() noexcept;

    void prepare (double rate, const LayerSynthVoice* prepared);
    void setQuality (QualityLevel level) noexcept;

    void start (const StartInfo& info, const PadValues& values, bool normalize) noexcept;
    void render (float* left, float* right, int n, const PadValues& values, bool normalize, float* scratch) noexcept;

    /** Starts (or speeds up) the kill fade over `samples` samples. smooth chooses the
        S-curve for a fade that starts now; a running fade keeps its curve and takes
        the new step only when that is faster. */
    void killFade (int samples, bool smooth) noexcept;

    /** A Gate voice in attack or hold goes straight into its decay. */
    void releaseGate() noexcept;

    //==============================================================================
    // Identity
    bool active = false;
    int pad = 0;
    int layer = -1;
    std::uint32_t serial = 0;
    const SampleData* sample = nullptr;
    int generation = 0;
    std::int64_t startTime = 0;
    int startDelay = 0;
    bool bothSources = false;
    bool playsLayers = false;
    const LayerPatch* patch = nullptr;

    // Rates and quality
    double rate = 48000.0;
    QualityLevel quality = QualityLevel::Standard;
    int kernelLength = 16;

    // Sample playback
    double position = 0.0;
    int direction = 1;
    int startFrame = 0, endFrame = 1;
    double fadeInLength = 0.0, fadeOutLength = 0.0;
    double baseSpeed = 1.0, speed = 1.0;
    int sincVariant = 0;
    bool stereo = false;
    float panLeft = 1.0f, panRight = 1.0f;
    bool equalPower = true;

    // Gains
    float velocityGain = 1.0f, randomVolumeGain = 1.0f, levelGain = 1.0f;

    // Amplitude envelope: stage 0 attack, 1 hold, 2 decay
    int envStage = 0;
    float envLevel = 0.0f;
    float attackStep = 0.0f;
    int holdRemaining = 0;
    bool holdForever = false;
    bool gate = false;
    float decayFactor = 0.999f;

    // Kill fade
    bool fading = false;
    bool fadeSmooth = false;
    float fadePosition = 1.0f;
    float fadeStep = 0.0f;
    float fadeGain = 1.0f;

    // Synth part
    SynthVoiceModel model;
    LayerSynthVoice layerVoice;

private:
    float envelopeStep() noexcept;
    bool advanceFade() noexcept;
    void updateSpeed (const PadValues& values) noexcept;
    void renderSample (float* left, float* right, int n) noexcept;
    void renderSynth (float* left, float* right, int n, const PadValues& values, float* scratch) noexcept;

    float pitchOffset = 0.0f;
};

} // namespace rmx
