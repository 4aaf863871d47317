#pragma once

#include "engine/layers/LayerWaveTables.h"
#include "dsp/Oversampling.h"
#include "model/LayerPatch.h"

#include <cstdint>

namespace rmx::layergen
{

/** The most samples a voice renders in one slice, and the largest
    oversampling factor of the voice. */
constexpr int maxSlice = 32;
constexpr int maxFactor = 4;

/** What the voice hands a generator for one slice: per sample the frequency
    and amp at its start and end (interpolated over the oversampled
    sub-samples), the FM index at its start and end, and whether the slot
    sounds at that sample. */
struct Knots
{
    double freq0[maxSlice];
    double freq1[maxSlice];
    float amp0[maxSlice];
    float amp1[maxSlice];
    float index0[maxSlice];
    float index1[maxSlice];
    bool active[maxSlice];
};

/** One first-order section of the noise colouring: unity gain at DC, G at
    half the sample rate. */
struct ColourSection
{
    float b0 = 1.0f, b1 = 0.0f, p = 0.0f;

    /** Control side (voice preparation). */
    static ColourSection make (double rate, double cornerHz) noexcept;
};

/** The running state of one section; audio thread (or the voice owner's). */
struct ColourState
{
    float x1 = 0.0f, y1 = 0.0f;

    float process (const ColourSection& s, float x) noexcept
    {
        const float y = s.b0 * x + s.b1 * x1 + s.p * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

/** The pink and brown colouring of a voice, made for its rate by prepare. */
struct NoiseColouring
{
    static constexpr int numPink = 5;
    static constexpr float pinkWeights[numPink] { 0.28867513f, 0.12909944f, 0.057735022f, 0.02581989f, 0.011547006f };

    ColourSection pink[numPink];
    ColourSection brown;
    float pinkGain = 1.0f, brownGain = 1.0f, whiteGain = 1.0f;

    /** Control side (voice preparation). */
    static NoiseColouring make (double rate) noexcept;

    /** The colouring for a rate (a positive number), shared by every voice at
        that rate for the life of the process. Control side; thread-safe. */
    static const NoiseColouring& shared (double rate);
};

/** What a generator needs from its voice while it runs. */
struct GeneratorContext
{
    int factor = 1;              // F
    double rate = 48000.0;       // R
    double oversampledRate = 48000.0; // F * R
    const WaveTables* tables = nullptr;
    const NoiseColouring* colouring = nullptr;
    const OversamplingDesign* design = nullptr; // the design for F, for noise up-sampling;
                                                // it must fit Interpolator120UpTo4 (prepare checks)
};

/** The running state of one slot's generator (Sine, Wave, FM, Noise, Metal or
    Click). A plain object: start() resets everything, render() never
    allocates. Used by one thread at a time, the one that owns the voice. */
class Generator
{
public:
    /** Audio thread (or the voice owner's thread). `seeds` are the two
        channels' non-zero random states; `startPhase` is in cycles. */
    void start (const LayerSlotData& slot, double startPhase, const std::uint32_t seeds[2],
                const GeneratorContext& ctx) noexcept;

    /** Audio thread. Per-sample FM index knots for the active samples of a
        slice; the index falls by its decay each sample. Other types leave the
        knots alone. */
    void fillIndexKnots (Knots& knots, int count) noexcept;

    /** Audio thread. Writes F values per sample of the slice into left and
        right (inactive samples give zeros). */
    void render (const Knots& knots, int count, const GeneratorContext& ctx,
                 float* left, float* right) noexcept;

    /** Any thread. The six Metal frequency ratios for a `shape` (0 plays the
        first tuning set, 0.5 the second, 1 the third, blending in between). */
    static void metalRatios (float shape, double ratios[6]) noexcept;

    /** Any thread that owns the generator. */
    bool isStereo() const noexcept { return stereo; }
    int getType() const noexcept { return type; }

private:
    void renderSine (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;
    void renderWave (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;
    void renderFm (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;
    void renderNoise (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;
    void renderMetal (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;
    void renderClick (const Knots&, int count, const GeneratorContext&, float* l, float* r) noexcept;

    float noiseValue (int channel, const NoiseColouring& c) noexcept;
    float waveValue (const WaveTables& t, WaveTables::Level level, double phase) const noexcept;
    float bipolar (int channel) noexcept;

    int type = 0;
    bool stereo = false;
    float shape = 0.0f, colour = 0.0f, spread = 0.0f;
    double freq = 1000.0;
    std::uint32_t rng[2] { 1, 1 };

    /** Oscillator phases in cycles (Wave uses 0 and 1, FM 0 carrier and
        1 modulator, Metal all six). */
    double phase[6] {};

    // What only one type reads shares one place: start() assigns the part of its
    // type whole (and so makes it the live one) before setting it up.
    struct SineState
    {
        float overtone[7] {};  // weights of overtones 2..6 at their index
        float norm = 1.0f;
    };

    struct WaveState
    {
        float blend = 0.0f;        // 2 * shape
        float pulseWidth = 0.5f;
        float pulseNorm = 1.0f;
        double detuneOctaves = 0.0, detuneRatio = 1.0;
    };

    struct FmState
    {
        double ratio = 1.0;
        float index = 0.0f, decay = 1.0f;
    };

    struct NoiseState
    {
        ColourState pinkState[2][NoiseColouring::numPink] {};
        ColourState brownState[2] {};
        bool hold = false;
        double holdRate = 0.0, holdPhase = 1.0;
        float held[2] {};
        float whiteGain = 1.0f;
        float spreadNorm = 1.0f;
        Interpolator120UpTo4 upsampler[2];
    };

    struct MetalState
    {
        double ratio[6] {};
        double octaves[6] {};
        double bandShift = 1.0;    // 20000 / band limit
        double levelFreq = -1.0;   // the frequency `level` was chosen for
        WaveTables::Level level[6] {};
    };

    struct ClickState
    {
        double clock = 0.0, width = 1.0;
        float noiseGain = 1.0f;
        int form = 0;
        float blend = 0.0f;
    };

    union OwnState
    {
        OwnState() noexcept : sine() {}

        SineState sine;
        WaveState wave;
        FmState fm;
        NoiseState noise;
        MetalState metal;
        ClickState click;
    };

    OwnState own;
};

} // namespace rmx::layergen
