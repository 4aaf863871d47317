#pragma once

#include <juce_core/juce_core.h>

namespace rmx::platform
{

/** Waits until `thread` has ended, or until `timeoutMs` milliseconds have passed
    (a negative time-out waits without limit); true when it has ended. Any thread but
    `thread` itself.

    JUCE's own wait looks every 2 ms, so a thread asked to stop a moment before still
    costs its owner 2 ms or more; this one looks again after 50 microseconds and then
    ever less often, up to every 2 ms. */
bool waitForThreadExit (const juce::Thread& thread, int timeoutMs);

} // namespace rmx::platform
