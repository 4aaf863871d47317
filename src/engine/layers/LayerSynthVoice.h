#pragma once

#include "engine/layers/LayerCurveCursor.h"
#include "engine/layers/LayerGenerators.h"
#include "engine/layers/LayerPlay.h"
#include "engine/layers/LayerSlotFilter.h"
#include "engine/layers/LayerWaveTables.h"
#include "dsp/Oversampling.h"
#include "engine/QualityLevel.h"
#include "model/LayerPatch.h"

#include <cstdint>

namespace rmx
{

/** Plays one hit of a "Layers" patch: up to four slots, each a generator
    shaped by its level and pitch curves, filtered, driven, panned and mixed
    into a stereo pair at an oversampled rate (x1, x2 or x4), then decimated.

    A plain object, copied whole (the engine prepares one and copies it into
    every voice). It never allocates and takes no lock, so start() and render()
    are safe on the audio thread. One thread uses a voice at a time. The patch
    is held by raw pointer: the owner keeps it alive while the voice plays. */
class LayerSynthVoice
{
public:
    using CurveCursor = layergen::CurveCursor;
    using Knots = layergen::Knots;

    /** The running state of one slot. */
    struct Layer
    {
        bool active = false;
        bool stereo = false;
        int type = 0;
        const LayerSlotData* slot = nullptr;
        long long delay = 0;       // D, samples at R
        long long length = 0;      // N, samples at R
        double freq = 1000.0;      // base frequency, Hz
        double pitchAmount = 0.0;  // effective pitch amount, semitones
        float gainLeft = 0.0f, gainRight = 0.0f;
        CurveCursor ampCursor, pitchCursor;
        float ampValue = 0.0f;     // what the amp cursor gave last
        double pitchRatio = 1.0;   // the ratio from the pitch cursor's last value
        layergen::Generator generator;
        layergen::SlotFilter filter;
        layergen::SlotDrive drive;
    };

    /** An idle voice at 48 kHz; prepare() must run before start(). */
    LayerSynthVoice() = default;

    /** Control side, with no audio running on this voice. Sets the rate (48 kHz
        for a rate that is not a positive number), the quality, the designs and
        the noise colouring, all shared by every voice at the rate (built on
        first use, like the wave tables); leaves the voice idle. Throws
        std::length_error if a design has more stages or sections than the
        voice's states hold (no rate gives such a design at 120 dB). */
    void prepare (double sampleRate, QualityLevel quality);

    /** Any thread. The oversampling factor (1, 2 or 4) a hit of this patch
        uses at this quality with these play settings. */
    static int oversamplingFor (const LayerPatch& patch, QualityLevel quality, const LayerPlay& play) noexcept;

    /** Audio thread (or the owner's thread). Starts a hit; a null patch, or
        one with no playable slot, leaves the voice idle. */
    void start (const LayerPatch* patch, float velocity, std::uint32_t seed, const LayerPlay& play) noexcept;

    /** Audio thread (or the owner's thread). Writes (not adds) n samples; each
        pitchRatios entry (nullptr means 1) multiplies that sample's frequencies.
        Returns true while the voice still sounds. */
    bool render (float* left, float* right, const float* pitchRatios, int n) noexcept;

    /** The thread that owns the voice. */
    bool isActive() const noexcept { return active; }
    double getSampleRate() const noexcept { return rate; }
    QualityLevel getQuality() const noexcept { return quality; }
    int getDefaultFactor() const noexcept { return defaultFactor; }
    int getFactor() const noexcept { return factor; }
    long long getPosition() const noexcept { return position; }
    long long getEnd() const noexcept { return endSample; }
    long long getTailStart() const noexcept { return tailStart; }

    /** Control side. Changes the quality (and so the default factor) of a
        prepared voice without preparing it again; the next start uses it. */
    void setQuality (QualityLevel q) noexcept;

private:
    void startLayer (int index, const LayerSlotData& slot, float velocity, std::uint32_t seed,
                     const LayerPlay& play, bool anySolo) noexcept;
    void renderLayer (Layer& layer, int count, const float* ratios, float* mixLeft, float* mixRight) noexcept;
    void setFactor (int f) noexcept;
    layergen::GeneratorContext context() const noexcept;

    double rate = 48000.0;
    QualityLevel quality = QualityLevel::Standard;
    int defaultFactor = 2;
    int factor = 2;
    double oversampledRate = 96000.0;

    // Shared by every voice at the rate, for the life of the process.
    const OversamplingDesign* designs[3] {}; // x1, x2, x4
    const layergen::NoiseColouring* colouring = nullptr;
    const layergen::WaveTables* tables = nullptr;
    Decimator120UpTo4 decimator[2];
    Layer layers[LayerPatchData::numSlots];

    const LayerPatch* patch = nullptr;
    bool active = false;
    long long position = 0;   // p
    long long endSample = 0;  // E
    long long tailStart = 0;  // T
    int fadeLength = 1;
    float peak = 0.0f;
};

} // namespace rmx
