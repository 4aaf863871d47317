#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Where an editor window can grow: the user area of its display (the screen less task
    bars and panels) and what its window adds around the editor (frame, title bar, a
    host's or the Standalone's own bars). */
struct ScreenRoom
{
    juce::Rectangle<int> userArea; // empty when no display is known
    int extraWidth = 0, extraHeight = 0;
};

/** The room of the display that shows `editor`, or of the main display while it is not
    on screen (before its window opens). Message thread. */
ScreenRoom screenRoomFor (const juce::Component& editor);

/** The largest scale at which a canvas of baseWidth x baseHeight, with the room's extra
    size around it, fits the user area; a very large number when the room knows no
    display, so nothing is limited without knowledge. */
float largestFittingScale (const ScreenRoom& room, int baseWidth, int baseHeight);
}
