#include "processor/MessageThreadHold.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>

namespace rmx
{

namespace
{

// The marks on the message thread, written by that thread only: the innermost one, how
// many calls that may wait are open, and a count of the outermost such calls begun.
std::atomic<int> innermost { MessageThreadHold::elsewhere };
std::atomic<int> waitDepth { 0 };
std::atomic<std::uint64_t> waitSerial { 0 };

bool onMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

/** Adds up, between two looks, the time the message thread spends out of own code, and
    says when that passed the bound. The sum starts again whenever the thread shows
    progress: a new call that may wait has begun since the last look, or the thread is
    in own code outside any such call. Own code nested inside a call that may wait (a
    loop the host runs there) neither counts nor starts the sum again. */
class Patience
{
public:
    explicit Patience (int timeoutMs) noexcept
        : timeoutMs ((double) juce::jmax (0, timeoutMs))
    {
    }

    bool runOut() noexcept
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto elapsed = lastLook < 0.0 ? 0.0 : now - lastLook;
        lastLook = now;

        const bool own = innermost.load() == MessageThreadHold::ownCode;
        const auto serial = waitSerial.load();

        if (serial != seenSerial || (own && waitDepth.load() == 0))
        {
            seenSerial = serial;
            spent = 0.0;
            return false;
        }

        if (! own)
            spent += elapsed;
        return spent >= timeoutMs;
    }

private:
    const double timeoutMs;
    double lastLook = -1.0, spent = 0.0;
    std::uint64_t seenSerial = waitSerial.load();
};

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

    /** Waits for the message thread to come to this message; false when its patience
        ran out first (it never waits in it then). The poster's thread. */
    bool waitForArrival (Patience patience)
    {
        while (! arrived.wait (1.0))
            if (patience.runOut())
                break;

        // It came, or it may come to it just now: whichever side moves the state first
        // decides.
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

MessageThreadHold::Mark::Mark (Activity activity) noexcept
{
    if (! onMessageThread())
        return;

    previous = innermost.exchange (activity);
    waits = activity == mayWait;
    if (waits && waitDepth.fetch_add (1) == 0)
        ++waitSerial;
}

MessageThreadHold::Mark::~Mark()
{
    if (previous < 0)
        return;

    innermost.store (previous);
    if (waits)
        --waitDepth;
}

MessageThreadHold::Activity MessageThreadHold::activity() noexcept
{
    return (Activity) innermost.load();
}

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
    const bool held = message->post() && message->waitForArrival (Patience (timeoutMs));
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

    // The callback it waits for is rare at teardown: polling costs little, and a
    // critical section has no timed wait.
    Patience patience (timeoutMs);
    while (! lock.tryEnter())
    {
        if (patience.runOut())
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

} // namespace rmx
