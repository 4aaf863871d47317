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

    The waits here tell two kinds of busy message thread apart by what it has marked
    (`Mark`): the instances' own code (a tick or an async update) ends by itself, so
    they wait for it without end; anything else, such as a call into the host or code
    that marks nothing, may be waiting for the very thread that waits here, so they
    give up once it has spent their bound there in one go: in one call that may wait
    (own code that the host runs inside it is not counted), or outside the instances'
    code altogether.
*/
struct MessageThreadHold
{
    /** What the message thread runs, as far as the instances' own code knows. */
    enum Activity : int
    {
        elsewhere = 0, // nothing marked: the host's code, the toolkit's, or idle
        ownCode = 1,   // an instance's tick or async update
        mayWait = 2    // inside one of those, a call that may wait for another thread
    };

    /** Marks, for its lifetime, what the message thread runs; the outer mark is in force
        again when it ends. A mark made on any other thread does nothing. */
    class Mark
    {
    public:
        explicit Mark (Activity activity) noexcept;
        ~Mark();

    private:
        int previous = -1; // -1: not made on the message thread
        bool waits = false;

        JUCE_DECLARE_NON_COPYABLE (Mark)
    };

    /** The innermost mark in force on the message thread. Any thread. */
    static Activity activity() noexcept;

    /** Runs step on the calling thread while the message thread is held between two
        messages:
        - at once when called on the message thread, or when there is no message
          manager (nothing then runs callbacks);
        - from any other thread, once the message thread has come to a message posted
          here; it then waits in that message until step has returned.
        The message thread is waited for without end while it runs own code, and for at
        most timeoutMs spent in one go anywhere else (see above). Then, or when the
        message cannot be posted, step runs all the same: a message thread blocked there
        may be waiting for the very host thread that called this. The message, when it
        comes later, then returns at once.
        Returns whether the message thread was held (or was the calling thread).
        Any thread. */
    static bool run (const std::function<void()>& step, int timeoutMs);

    /** Takes lock, which a callback holds while it runs, once it is free: without end
        when timeoutMs is negative, else without end while the message thread runs own
        code and for at most timeoutMs spent in one go anywhere else (see above).
        Returns false, without the lock, when it was still held then: the callback may
        be waiting for the very thread that called this. Any thread. */
    static bool enter (juce::CriticalSection& lock, int timeoutMs);
};

} // namespace rmx
