#include "processor/MessageThreadHold.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace rmx
{

namespace
{

/** Parks the message thread until released, unless the poster gave up on it first. */
class HoldMessage final : public juce::MessageManager::MessageBase
{
public:
    enum State { posted, holding, abandoned };

    /** Message thread. */
    void messageCallback() override
    {
        int expected = posted;
        if (! state.compare_exchange_strong (expected, holding))
            return;

        arrived.signal();
        released.wait (-1.0);
    }

    /** Waits for the message thread to come to this message; false when it did not
        within timeoutMs (it never waits in it then). The poster's thread. */
    bool waitForArrival (int timeoutMs)
    {
        if (arrived.wait ((double) timeoutMs))
            return true;

        // It may come to it just now: whichever side moves the state first decides.
        int expected = posted;
        return ! state.compare_exchange_strong (expected, abandoned);
    }

    /** Lets the message thread go on. The poster's thread. */
    void release() { released.signal(); }

private:
    std::atomic<int> state { posted };
    juce::WaitableEvent arrived, released;
};

/** Releases the message thread whether or not the step throws. */
struct ReleaseOnExit
{
    HoldMessage& message;
    ~ReleaseOnExit() { message.release(); }
};

} // namespace

bool MessageThreadHold::run (const std::function<void()>& step, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        step();
        return true;
    }

    const juce::ReferenceCountedObjectPtr<HoldMessage> message (new HoldMessage());
    const ReleaseOnExit releaseOnExit { *message };
    const bool held = message->post() && message->waitForArrival (timeoutMs);
    step();
    return held;
}

bool MessageThreadHold::enter (juce::CriticalSection& lock, int timeoutMs)
{
    if (timeoutMs < 0)
    {
        lock.enter();
        return true;
    }

    // The callback it waits for is rare and short-lived at teardown: polling costs
    // little, and a critical section has no timed wait.
    const auto end = juce::Time::getMillisecondCounterHiRes() + (double) timeoutMs;
    while (! lock.tryEnter())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

} // namespace rmx
