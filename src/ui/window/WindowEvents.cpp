// The X11 declarations (JUCE includes them on Linux and BSD only) come last in JUCE's
// header and only in this file: their macros (None, KeyPress, Status, ...) would clash
// with the rest of the editor.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/window/WindowEvents.h"

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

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

    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        connection = x->xConnectionNumber (display);
    }

    // JUCE's own reader of the connection, as the event loop runs it when the socket has
    // data: it handles every event Xlib holds. A message sent to the window to make the
    // socket readable is not enough: any request that waits for a reply (the pointer's
    // position, the focus) reads that message into the same queue before the event loop
    // looks, and the queue then only grows. Posted, so that the events are handled as
    // the event loop would, not inside the caller.
    juce::MessageManager::callAsync ([connection]
                                     { juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection); });
   #else
    juce::ignoreUnused (inWindow);
   #endif
}
}
