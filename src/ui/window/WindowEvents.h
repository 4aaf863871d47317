#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Gets window-system events that have already arrived but wait unread delivered.

    On X11, JUCE reads its display's events only when the connection's socket has data.
    A window destroyed from a message (a pop-up menu or box closing) waits for the
    server's reply, and the events that came with it (the repaint of what the menu
    covered, the window getting the focus back, a button's release) sit in the display's
    queue until some new event arrives: on a still mouse, the menu's picture stays and
    the focus changes only with the first key. When events wait, this posts a call of
    JUCE's own reader of the connection, which handles them all.

    Message thread (the editor's tick); costs one local check when nothing waits. Does
    nothing on other window systems. */
void deliverQueuedWindowEvents (juce::Component& inWindow);
}
