#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace rmx::platform
{

/** Waits until `thread` has ended, or until `timeoutMs` milliseconds have passed
    (a negative time-out waits without limit); true when it has ended. Any thread but
    `thread` itself.

    JUCE's own wait looks every 2 ms, so a thread asked to stop a moment before still
    costs its owner 2 ms or more; this one looks again after 50 microseconds and then
    ever less often, up to every 2 ms. */
bool waitForThreadExit (const juce::Thread& thread, int timeoutMs);

/** Takes over a thread object whose thread was told to exit but has not ended: it may be
    blocked in a call that nothing can interrupt, such as a file-system call on a mount
    that hangs. The object is deleted once its thread has ended, by a later call of this
    function or of `threadsKeptRunning`, never while the thread runs; one that never ends
    stays with the process. Whatever the thread uses besides its own object must be kept
    alive by the thread itself. Any thread. */
void keepUntilEnded (std::unique_ptr<juce::Thread> thread);

/** How many of the threads taken over by `keepUntilEnded` still run; deletes the objects
    of those that ended. Any thread. */
int threadsKeptRunning();

} // namespace rmx::platform
