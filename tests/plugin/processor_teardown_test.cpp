// An instance destroyed on a host thread while the message thread runs its callbacks,
// and a message thread that waits for that host thread meanwhile, outside the
// instance's callbacks or inside its tick.

#include "ProcessorFixture.h"
#include "processor/MessageThreadHold.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace rmx::test
{
namespace
{

using Clock = std::chrono::steady_clock;

/** Pumps the test's message thread until done() or timeoutMs have passed. */
template <typename Done>
bool pumpUntil (Done done, int timeoutMs = 10000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** The diagnostic log's lines that report a wait of the destructor that ran out. */
juce::StringArray shutdownLines (const TempEnvironment& env)
{
    juce::StringArray lines;
    lines.addLines (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString());
    juce::StringArray found;
    for (const auto& line : lines)
        if (line.contains ("  Shutdown: "))
            found.add (line);
    return found;
}

/** Stands inside the parameter tree's timer callback: the first write into the tree
    after it is armed lets the host thread start and waits there, up to maxWaitMs, for
    the instance to be gone. */
struct FlushStall final : juce::ValueTree::Listener
{
    std::atomic<bool> armed { false }, inFlush { false }, destroyed { false }, destroyedDuringFlush { false };
    juce::WaitableEvent entered, gone;
    int maxWaitMs = 0;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (! armed.exchange (false))
            return;
        inFlush = true;
        entered.signal();
        gone.wait (maxWaitMs);
        destroyedDuringFlush = destroyed.load();
    }
};

} // namespace

TEST_F (ProcessorTest, AHostThreadDestroysTheInstanceOnlyOnceThePendingTimerCallbackIsOver)
{
    FlushStall stall;
    stall.maxWaitMs = 1500;

    auto p = makeProcessor();
    p->messageThreadWaitMs = 20000;   // the stall outlasts any ordinary wait
    p->parameters->state.addListener (&stall);

    // A changed parameter gives the tree's timer something to write at its next fire.
    stall.armed = true;
    setParam (*p, HostParam::comp_ratio, 9.0f);

    std::atomic<bool> flushSeen { false };
    std::thread host ([&]
    {
        flushSeen = stall.entered.wait (5000);
        p.reset();
        stall.destroyed = true;
        stall.gone.signal();
    });

    EXPECT_TRUE (pumpUntil ([&] { return stall.destroyed.load(); }, 30000))
        << "the host thread did not finish destroying the instance within 30 s";
    host.join();
    EXPECT_TRUE (flushSeen.load()) << "the tree's timer did not write the changed parameter within 5 s";
    EXPECT_TRUE (stall.inFlush.load());
    EXPECT_FALSE (stall.destroyedDuringFlush.load()) << "the instance was destroyed inside the tree's timer callback";
}

TEST_F (ProcessorTest, AHostThreadDestroysTheInstanceWhileTheTickAndAnAsyncRestoreArePending)
{
    // Ticks, restores applied by async update and the tree's timer keep coming while
    // host threads destroy one instance after another.
    const auto state = [] {
        auto p = std::make_unique<RuskarProcessor>();
        setParam (*p, HostParam::rev_decay, 3.3f);
        juce::MemoryBlock block;
        p->getStateInformation (block);
        return block;
    }();

    for (int round = 0; round < 6; ++round)
    {
        auto p = makeProcessor();
        std::atomic<bool> done { false };
        std::thread host ([&]
        {
            p->setStateInformation (state.getData(), (int) state.getSize());
            for (int i = 0; i < 20; ++i)
                p->setHostParameter (HostParam::comp_ratio, 1.0f + (float) i);
            p.reset();
            done = true;
        });
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }))
            << "round " << round << ": the host thread did not destroy the instance within 10 s";
        host.join();
    }
}

TEST_F (ProcessorTest, AMessageThreadThatWaitsForTheHostThreadDoesNotDeadlockItsDestruction)
{
    auto p = makeProcessor();
    p->messageThreadWaitMs = 100;
    setParam (*p, HostParam::comp_ratio, 9.0f);

    // The message thread turns no message until the host thread is done.
    const auto start = Clock::now();
    std::thread host ([&] { p.reset(); });
    host.join();
    EXPECT_LT (msSince (start), 5000.0) << "the destructor waited on for the blocked message thread";

    const auto lines = shutdownLines (env);
    ASSERT_EQ (lines.size(), 1) << "no single log line for the hold that ran out:\n" << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("Shutdown: the message thread did not come between two messages after "))
        << lines[0];

    // The hold it did not come to returns at once when the message thread turns again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (ProcessorTest, AHostThreadDestroysTheInstanceWithinItsBoundWhileTheTickWaitsForIt)
{
    // The host holds a lock while it destroys the instance, and the tick, on the message
    // thread, is inside a call into the host that waits for that lock: here, the editor's
    // refresh at the end of the tick, waiting for an event that the host sets only once
    // the instance is gone.
    struct HostLock
    {
        std::atomic<bool> armed { false }, tickReturned { false }, tickReturnedBeforeDestroyed { false };
        std::atomic<bool> tickCalledHost { false }, lockReleasedInTime { false }, destroyed { false };
        std::atomic<double> destroyMs { -1.0 };
        juce::WaitableEvent tickInside, released;
    } host;

    constexpr int boundMs = 300, marginMs = 2500, tickGivesUpMs = 10000;

    auto p = makeProcessor();
    p->messageThreadWaitMs = boundMs;
    p->setEditorTick ([lock = &host]
    {
        // The closure lives in the instance, which is gone by the time the wait returns:
        // only the reference copied here is used after it.
        HostLock& h = *lock;
        if (! h.armed.exchange (false))
            return;
        h.tickInside.signal();
        h.lockReleasedInTime = h.released.wait (tickGivesUpMs);
        h.tickReturned = true;
    });
    host.armed = true;

    std::thread hostThread ([&]
    {
        host.tickCalledHost = host.tickInside.wait (5000);
        const auto start = Clock::now();
        p.reset();
        host.destroyMs = msSince (start);
        host.tickReturnedBeforeDestroyed = host.tickReturned.load();
        host.released.signal();
        host.destroyed = true;
    });

    EXPECT_TRUE (pumpUntil ([&] { return host.destroyed.load() && host.tickReturned.load(); }, 2 * tickGivesUpMs))
        << "the host thread did not destroy the instance, or the tick did not return, within 20 s";
    hostThread.join();

    ASSERT_TRUE (host.tickCalledHost.load()) << "the tick did not reach its call into the host within 5 s";
    EXPECT_LT (host.destroyMs.load(), (double) (boundMs + marginMs))
        << "the destructor waited for the tick beyond its bound of " << boundMs << " ms";
    EXPECT_FALSE (host.tickReturnedBeforeDestroyed.load()) << "the destructor returned only after the tick had";
    EXPECT_TRUE (host.lockReleasedInTime.load()) << "the tick's call into the host gave up before the host released it";

    const auto lines = shutdownLines (env);
    ASSERT_EQ (lines.size(), 1) << "no single log line for the tick's wait that ran out:\n" << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("Shutdown: the 33 ms tick was still running after ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" ms; the instance is destroyed without waiting longer")) << lines[0];

    // What the destroyed tick left to the message thread (its descriptor leaves the loop).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (ProcessorTest, MessageThreadHoldParksTheMessageThreadOrGivesUp)
{
    // On the message thread the step runs at once.
    bool ran = false;
    EXPECT_TRUE (MessageThreadHold::run ([&] { ran = true; }, 0));
    EXPECT_TRUE (ran);

    // From another thread while the message thread turns: no message runs during the step.
    std::atomic<int> asyncRuns { 0 }, runsDuringStep { -1 };
    std::atomic<bool> held { false }, finished { false };
    std::thread other ([&]
    {
        held = MessageThreadHold::run ([&]
        {
            const int before = asyncRuns.load();
            juce::MessageManager::callAsync ([&] { ++asyncRuns; });
            juce::Thread::sleep (30);   // a message thread that was free would run it meanwhile
            runsDuringStep = asyncRuns.load() - before;
        }, 10000);
        finished = true;
    });
    EXPECT_TRUE (pumpUntil ([&] { return finished.load() && asyncRuns.load() > 0; }))
        << "the held step, or the message posted during it, did not finish within 10 s";
    other.join();
    EXPECT_TRUE (held.load());
    EXPECT_EQ (runsDuringStep.load(), 0);

    // From another thread while the message thread waits for it: it gives up in time.
    const auto start = Clock::now();
    std::thread waiting ([&] { held = MessageThreadHold::run ([] {}, 50); });
    waiting.join();
    EXPECT_FALSE (held.load());
    EXPECT_LT (msSince (start), 5000.0) << "the hold waited on for the blocked message thread";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

} // namespace rmx::test
