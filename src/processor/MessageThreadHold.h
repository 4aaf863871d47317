#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace rmx
{

/** Runs a step of an instance's teardown while the toolkit's message thread runs none
    of the instance's callbacks.

    A host may destroy an instance on any thread, while the plug-in's message thread
    (the wrapper's own thread, or the host's thread that drives the plug-in's event
    loop) is inside one of the instance's timer or message callbacks. Stopping a timer
    or cancelling a message only keeps new callbacks from starting; it does not wait
    for one that is already running. Holding the message thread between two messages
    does.
*/
struct MessageThreadHold
{
    /** Runs step on the calling thread while the message thread is held between two
        messages:
        - at once when called on the message thread, or when there is no message
          manager (nothing then runs callbacks);
        - from any other thread, once the message thread has come to a message posted
          here; it then waits in that message until step has returned.
        When the message thread does not come to it within timeoutMs, or the message
        cannot be posted, step runs all the same: a message thread that does not turn
        is blocked outside the instance's callbacks, perhaps waiting for the very host
        thread that called this, so waiting longer could only deadlock. The message,
        when it comes later, then returns at once.
        Returns whether the message thread was held (or was the calling thread).
        Any thread. */
    static bool run (const std::function<void()>& step, int timeoutMs);

    /** Takes lock, which a callback holds while it runs, once it is free, waiting at most
        timeoutMs (without end when negative). Returns false, without the lock, when it
        was still held then: the callback may be waiting for the very thread that
        called this. Any thread. */
    static bool enter (juce::CriticalSection& lock, int timeoutMs);
};

} // namespace rmx
