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

/** True when the pad makes a sound: a synth source, a used sample layer or a synth
    model. False for a pad outside 0..127. Message thread. */
bool padSounds (const UiContext& ctx, int pad);
}
