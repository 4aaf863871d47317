/*
 * Fills a pad with one of sixteen built-in synth sounds, for notes 36 to 51. The table holds knob
 * values in their natural units; applyInitKitPad scales them to the 0 to 1 range that the pad
 * parameters take. Sound settings go to KitState, while the name, colour and category go to
 * KitModel, so both must belong to the same kit.
 */
#include "app/InitKit.h"

#include "model/SynthModels.h"
#include "model/Category.h"

#include <cmath>

namespace rmx
{

namespace InitKit
{
    // Pitch, decay, sweep and the rest in the order of each model's knobs.
    const PadRow pads[numRows] = {
        { 36, "Kick", 0, 1, { 52.0f, 480.0f, 27.0f, 0.45f, 32.0f, 0.45f, 18.0f, 0.08f }, -8.8f, 0, 1 },
        { 37, "Rim", 5, 7, { 1650.0f, 55.0f, 0.5f, 2.7f, 12.0f, 4.0f, 6.0f, 0.25f }, -2.4f, 0, 1 },
        { 38, "Snare", 1, 2, { 185.0f, 170.0f, 0.55f, 0.6f, 230.0f, 5200.0f, 0.4f, 0.35f }, -8.4f, 0, 1 },
        { 39, "Clap", 4, 3, { 1250.0f, 300.0f, 4.0f, 9.0f, 0.45f, 0.6f, 0.6f, 0.25f }, -3.7f, 0, 1 },
        { 40, "Snare 2", 1, 2, { 245.0f, 95.0f, 0.62f, 0.8f, 140.0f, 7600.0f, 0.25f, 0.6f }, -7.7f, 0, 1 },
        { 41, "Kick 2", 0, 1, { 41.0f, 1300.0f, 22.0f, 0.25f, 55.0f, 0.55f, 40.0f, 0.0f }, -10.1f, 0, 1 },
        { 42, "Hat Closed", 2, 4, { 0.0f, 70.0f, 7200.0f, 0.55f, 0.5f, 0.0f, 0.4f, 0.5f }, -6.2f, 1, 1 },
        { 43, "Tom Low", 6, 5, { 88.0f, 650.0f, 7.0f, 0.4f, 60.0f, 0.12f, 90.0f, 0.25f }, -9.0f, 0, 1 },
        { 44, "Shaker", 17, 8, { 6800.0f, 110.0f, 0.25f, 0.0f, 0.5f, 12.0f, 100.0f, 0.45f }, -15.2f, 0, 1 },
        { 45, "Tom Mid", 7, 5, { 128.0f, 520.0f, 7.0f, 0.4f, 55.0f, 0.12f, 80.0f, 0.25f }, -9.0f, 0, 1 },
        { 46, "Hat Open", 3, 4, { 0.0f, 650.0f, 7000.0f, 0.55f, 0.55f, 0.0f, 0.4f, 0.5f }, -14.6f, 1, 1 },
        { 47, "Tom High", 8, 5, { 182.0f, 420.0f, 7.0f, 0.4f, 50.0f, 0.12f, 70.0f, 0.25f }, -8.6f, 0, 1 },
        { 48, "Conga", 16, 7, { 330.0f, 230.0f, 0.18f, 1.48f, 25.0f, 3.0f, 15.0f, 0.0f }, -6.4f, 0, 1 },
        { 49, "Crash", 9, 6, { 0.0f, 3.5f, 0.6f, 0.5f, 0.55f, 0.4f, 2.0f, 0.1f }, -9.3f, 0, 4 },
        { 50, "Clave", 20, 7, { 2450.0f, 50.0f, 0.12f, 2.0f, 10.0f, 0.0f, 5.0f, 0.0f }, -4.8f, 0, 1 },
        { 51, "Ride", 10, 6, { 2.0f, 4.5f, 0.7f, 0.7f, 0.3f, 0.25f, 0.5f, 0.55f }, -12.8f, 0, 4 },
    };
}

namespace
{
    float normalisedKnob (const SynthKnobInfo& knob, float value) noexcept
    {
        const float v = juce::jlimit (knob.minValue, knob.maxValue, value);
        float n = 0.0f;

        // For a range of 20 to 2000, the value 200 gives 0.5 on a logarithmic knob and about 0.09
        // on a linear one. The logarithm needs a minimum above zero; otherwise the linear rule
        // applies, and equal ends then give 0.
        if (knob.log && knob.minValue > 0.0f)
            n = std::log (v / knob.minValue) / std::log (knob.maxValue / knob.minValue);
        else if (knob.maxValue > knob.minValue)
            n = (v - knob.minValue) / (knob.maxValue - knob.minValue);

        return n;
    }
}

void applyInitKitPad (KitState& state, KitModel& model, int row)
{
    // A row out of range takes the nearest one: -1 gives Kick, 99 gives Ride.
    const auto& r = InitKit::pads[juce::jlimit (0, InitKit::numRows - 1, row)];
    const int p = r.note;

    // Comes first, since a reset after the settings below would undo them.
    state.resetPad (p);

    // setPadValue sanitises through the pad table: a non-finite value takes the
    // default, the value is clamped and whole kinds are rounded.
    state.setPadValue (p, PadParam::source, 1.0f);
    state.setSynthModel (p, r.model);

    // Knob ranges depend on the model, so they are looked up with the row's own. The sum relies on
    // the knob parameters being numbered in sequence from synP1.
    for (int k = 0; k < numSynthKnobs; ++k)
        state.setPadValue (p, PadParam::synP1 + k, normalisedKnob (synthKnobInfo (r.model, k), r.knobs[k]));

    state.setPadValue (p, PadParam::synthLevel, r.level);
    state.setPadValue (p, PadParam::chokeGroup, (float) r.chokeGroup);
    // Without a choke group the mode is 0, whatever the category says. Both hats share group 1 and
    // take their category's mode.
    state.setPadValue (p, PadParam::chokeMode, r.chokeGroup > 0 ? (float) categoryInfo (r.category).chokeMode : 0.0f);
    state.setPadValue (p, PadParam::polyphony, (float) r.polyphony);

    // Built from new, so the pad's former folder and candidate are not carried over.
    PadMeta meta;
    meta.name = r.name;
    meta.colour = categoryColour (juce::jlimit (0, numCategories - 1, r.category));
    meta.category = (Category) r.category;
    meta.folder = {};
    meta.candidate = -1;
    model.setPad (p, meta);
}

} // namespace rmx
