#pragma once

#include "ui/controls/UiContext.h"

namespace rmx::ui
{
/** The pad's name as the editor shows it: its own name, else the display name of its
    category, else that of the category of its slot in the default layout. Message thread. */
juce::String padDisplayName (const UiContext& ctx, int pad);

/** The pad's colour: its own when set, else the colour of its category's group (grey
    for the "other" group). Message thread. */
juce::Colour padColour (const UiContext& ctx, int pad);

/** True when the pad plays something: its source includes the synth, it has a loaded
    layer, or a synth model is chosen. A pad outside 0..127 plays nothing. Message thread. */
bool padHasSound (const KitState& state, const KitModel& model, int pad);

/** padHasSound for the kit of `ctx`. Message thread. */
bool padSounds (const UiContext& ctx, int pad);
}
