#pragma once

#include "samples/SampleData.h"
#include "model/Category.h"
#include "model/KitModel.h"
#include "model/KitState.h"

namespace rmx
{

/** The levelling values of one sample layer. */
struct NormValues
{
    float normGain = 0.0f;  // dB
    float start = -1.0f;    // fraction of the sample; negative leaves the present start
    float fadeOut = -1.0f;  // ms; negative leaves the present fade-out
    bool limited = false;   // the -1 dBFS peak ceiling or the 24 dB limit set the gain
    bool silent = false;    // the sample counts as silent; gain 0
    float loudness = 0.0f;  // dB, after the stereo correction
};

/** Levels a kit: brings sample layers towards their pad category's loudness, trims
    silence before a late onset, adds a short fade where a sample ends loud, and
    finds the synth level that brings a drum synth model to a category's loudness.

    The sample functions take no lock and run on the caller's thread (the message
    thread for the live kit, a worker for a KitState of its own). synthLevelFor may
    be called from any thread.
*/
namespace Normaliser
{
    /** The levelling values for a sample in a pad of the category (no category, or one
        outside 0..22, counts as "Unknown"). Arithmetic on the sample's analysis only. */
    NormValues valuesFor (const SampleData& sample, Category category);

    /** Writes the values into one sample layer: the gain always, the start when not
        negative, the fade-out only when not negative and longer than the present one.
        Nothing for a pad outside 0..127 or a layer outside 0..7. */
    void apply (KitState& state, int pad, int layer, const NormValues& values);

    /** Levels every layer of the pad that holds a loaded sample; returns how many do
        (silent ones included). */
    int normalisePad (KitState& state, const KitModel& model, int pad);

    /** Sets gain, start and fade-out of all eight layers back to their defaults. */
    void resetPad (KitState& state, int pad);

    /** The synth level in dB that brings the model's default note to the category's
        loudness, within the synthLevel range; 0 for "Off", "Layers" and models below 1.
        Each model is rendered once per process, under a lock of its own, so
        concurrent first requests wait for each other. Any thread. */
    float synthLevelFor (int model, int category);

    /** How many synth models have been rendered for synthLevelFor in this process. */
    int synthMeasurementCount();
}

} // namespace rmx
