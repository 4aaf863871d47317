// The X11 declarations (JUCE includes them on Linux and BSD only) come last in JUCE's
// header and only in this file: their macros (None, KeyPress, Status, ...) would clash
// with the rest of the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/window/WindowEvents.h"

namespace rmx::ui
{
void deliverQueuedWindowEvents (juce::Component& inWindow)
{
    JUCE_ASSERT_MESSAGE_THREAD
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = inWindow.getPeer();
    auto* windows = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windows == nullptr || windows->getDisplay() == nullptr)
        return;

    auto* display = windows->getDisplay();
    auto* x = juce::X11Symbols::getInstance();
    // Only what Xlib has already read matters: events still in the socket wake JUCE's
    // event loop themselves. Asking for those would read the socket on every tick. The
    // count is Xlib's own, taken under its own lock.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    // A client message of no type: JUCE's window ignores it, but reading it reads the rest.
    XEvent nudge {};
    nudge.xclient.type = ClientMessage;
    nudge.xclient.display = display;
    nudge.xclient.window = (::Window) peer->getNativeHandle();
    nudge.xclient.message_type = 0;
    nudge.xclient.format = 32;
    x->xSendEvent (display, nudge.xclient.window, False, NoEventMask, &nudge);
    x->xFlush (display);
   #else
    juce::ignoreUnused (inWindow);
   #endif
}
}
