#pragma once

#include "model/KitModel.h"
#include "model/KitState.h"

namespace rmx
{

/** The initial kit ("Init Kit"): sixteen drum-synth pads on the notes 36 to 51, built
    from code so the instrument plays before anything is loaded. */
namespace InitKit
{
    constexpr int numRows = 16;

    /** One pad of the initial kit; knob values in each knob's own unit. */
    struct PadRow
    {
        int note;
        const char* name;
        int category;
        int model;
        float knobs[8];
        float level;       // synth level, dB
        int chokeGroup;
        int polyphony;
    };

    /** The sixteen rows, in note order. */
    extern const PadRow pads[numRows];
}

/** Sets up the pad of one row of the initial kit (row clamped to 0..15) in state and
    model. Message thread, or any thread for a state and model of its own. */
void applyInitKitPad (KitState& state, KitModel& model, int row);

} // namespace rmx
