#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace rmx
{
/** Calls a function on the message thread at a fixed period, as a juce::Timer does, but
    on Linux with one wake of the process per period: a timerfd watched by the message
    thread's event loop (JUCE's own, or the VST3 host's run loop, which JUCE hands its
    descriptors to). A juce::Timer wakes JUCE's timer thread several times per fire and
    then posts to the message thread. Periods that came due while the message thread was
    busy run once, not one after the other. Elsewhere, and where no timerfd can be made,
    a juce::Timer.

    The function runs as the owner's own code (MessageThreadHold::ownCode): a stop waits
    for it to end, however long that takes, except while it is inside a call that it
    marks as one that may wait for another thread (MessageThreadHold::mayWait), such as
    a call into the host.

    Threads: made, started, stopped and destroyed on any thread; the function runs on the
    message thread only, never inside itself (a modal loop run by the function does not
    tick it again). Once `stop` has begun, the function is not called again. When `stop`
    or the destructor returns, the function is not running (unless they were called from
    inside it), except after a stop whose bound ran out: see `stop`. The descriptor is
    taken out of the event loop on the message thread: at once when destroyed there,
    else soon after. */
class MessageTick
{
public:
    explicit MessageTick (std::function<void()> onTick);
    ~MessageTick();

    /** Starts ticking every `periodMs`, the first tick one period from now; restarts
        when running. Any thread. */
    void start (int periodMs);

    /** Stops ticking, and what runIfRunning runs, and waits for a tick running on another
        thread to end: without end while the message thread runs own code, and, when
        timeoutMs is not negative, for at most timeoutMs spent in one go in a marked call
        that may wait for another thread, or anywhere else (MessageThreadHold::enter).
        Returns false when the tick still runs after that: it may be waiting for the
        very thread that stops it, so waiting on could only deadlock. The tick then goes
        on by itself once that call returns; what it uses after the call must stay valid
        until then, or the owner accepts that it may not (the tick's own state here
        stays valid). The destructor waits again after such a stop only while the
        message thread runs own code. Any thread. */
    bool stop (int timeoutMs = -1);

    /** Runs f now, as a tick runs (under the same lock, as own code), unless the tick was
        stopped or never started; true when it ran. For a message of the owner that must
        not outlive it either. Message thread. */
    bool runIfRunning (const std::function<void()>& f);

    /** Whether the tick runs. Any thread. */
    bool isRunning() const;

private:
    struct Shared;
    struct FallbackTimer;
    std::shared_ptr<Shared> shared;
    std::unique_ptr<FallbackTimer> fallback;

    JUCE_DECLARE_NON_COPYABLE (MessageTick)
};
}
