#pragma once

#include "engine/synth/SynthBlocks.h"
#include "model/LayerPatch.h"

namespace rmx::layergen
{

/** The filter of one "Layers" slot: a state-variable filter (LP12, LP24,
    HP12 or BP12) whose cutoff follows the pad's pitch and an optional
    envelope jump that falls back to 1 % over the filter decay. Coefficients
    are held for blocks of 8 samples counted from the slot's start. It keeps
    running after the slot has ended so that a resonance rings out. */
class SlotFilter
{
public:
    /** Audio thread (voice start). `rate` is the voice rate R, `factor` the
        oversampling factor F; with `twoStreams` the even and the odd
        oversampled values run through two independent state sets at F * R / 2. */
    void start (const LayerSlotData& slot, float colourSemitones, double lengthScale,
                double rate, int factor, bool twoStreams) noexcept;

    /** The thread that owns the voice. */
    bool isOn() const noexcept { return type != 0; }

    /** Audio thread. Filters `count` samples of F values each in place.
        `firstSample` is the slot-relative index (p - D) of the slice's first
        sample; samples before the slot's start are left alone. With `stereo`
        off only the left buffer is filtered. */
    void process (float* left, float* right, bool stereo, int count, long long firstSample,
                  const float* pitchRatios) noexcept;

private:
    void updateCoefficients (double cutoffHz) noexcept;
    float run (float x, synth::Svf* stages) noexcept; // the two stages of one state set

    int type = 0;
    int factor = 1;
    int streams = 1;
    int nextStream = 0;
    double filterRate = 48000.0;
    double cutoffBase = 20000.0;
    double jump = 0.0;          // semitones
    double decaySamples = 1.0;  // tau, samples at R
    float k = 1.0f, k2 = 1.0f;
    float lastRatio = 1.0f;
    synth::Svf state[2][2][2] {}; // [channel][stream][stage]
};

/** The drive of one slot: a clamped cubic soft clip with a level make-up. */
struct SlotDrive
{
    bool on = false;
    float d = 0.0f, limit = 1.0f, gain = 1.0f;

    /** Audio thread (voice start). `drivePercent` is the pad's DRIVE knob
        (-100..100) added to the slot's own drive (0..1). */
    void start (float slotDrive, float drivePercent) noexcept;

    /** Audio thread. */
    void process (float* buffer, int n) const noexcept;
};

} // namespace rmx::layergen
