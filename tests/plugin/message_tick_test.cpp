// The processor's tick: it runs on the message thread at its period, ticks that came due
// while the thread was busy run once, it never runs inside itself, and once stopped or
// destroyed (on any thread) it is not running and never runs again; a stop with a bound
// waits for a tick that is only slow, and gives up on one inside a call that it marked as
// one that may wait for the stopping thread.

#include "common/BoundedWait.h"
#include "common/XTestInput.h"
#include "processor/MessageThreadHold.h"
#include "processor/MessageTick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace rmx
{
namespace
{
using rmx::test::pumpFor;
using rmx::test::pumpUntil;

// The tests run a real MessageTick with the test's own thread as the message thread, so a callback
// runs only while a test pumps the loop with pumpFor, pumpUntil or runDispatchLoopUntil. Callbacks
// report through counters and flags, which are atomic where a second thread reads or writes them.
// Tests that stop from another thread pump first and join afterwards, because that thread waits
// for a tick that only this thread can run. Before a test checks that nothing follows a stop, it
// pumps for several more periods.
struct MessageTickTest : ::testing::Test
{
    // Makes the test's thread the message thread. As a fixture member it outlives the MessageTick
    // objects, which are locals of the test bodies.
    juce::ScopedJuceInitialiser_GUI gui;
    std::atomic<int> ticks { 0 };
    std::atomic<bool> offThread { false };

    // The callback keeps a pointer to the fixture, so the tick that holds it must end before the
    // fixture does. A tick on a wrong thread only sets a flag, which the test checks later on its
    // own thread.
    std::function<void()> counter()
    {
        return [this]
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                offThread = true;
            ++ticks;
        };
    }

    static int openDescriptors()
    {
        // The directory iterator holds a descriptor of its own that is counted too. It is there in
        // each reading, so compare two results and do not rely on the absolute number.
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++n;
        return n;
    }
};

TEST_F (MessageTickTest, TicksOnTheMessageThreadAtItsPeriod)
{
    MessageTick tick (counter());
    EXPECT_FALSE (tick.isRunning());
    pumpFor (150);
    EXPECT_EQ (ticks, 0) << "not started";

    tick.start (20);
    EXPECT_TRUE (tick.isRunning());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 10; }, 5000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    // The tenth tick is due 200 ms after the start. The bound is 9 * 20 - 5 = 175 ms, because the
    // clock is read only after start has returned. There is no tight upper bound, since a loaded
    // machine may tick late.
    EXPECT_GE (elapsed, 9 * 20.0 - 5.0) << "ten ticks came sooner than ten periods";
    EXPECT_FALSE (offThread);

    tick.stop();
    EXPECT_FALSE (tick.isRunning());
    const int seen = ticks;
    // 150 ms hold seven periods of 20 ms, so a timer that survived stop would show up in the
    // count.
    pumpFor (150);
    EXPECT_EQ (ticks, seen) << "ticked after stop";
}

TEST_F (MessageTickTest, PeriodsThatCameDueWhileTheThreadWasBusyRunOnce)
{
    MessageTick tick (counter());
    tick.start (10);
    // The first tick proves that the timer runs before the thread is blocked.
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 1; }, 5000));
    std::this_thread::sleep_for (std::chrono::milliseconds (200)); // the message thread is busy
    const int before = ticks;
    // The loop turns for only 5 ms, half a period. That leaves room for one tick for all the
    // missed periods and one more that comes due meanwhile, hence the bound of 2.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_LE (ticks - before, 2) << "twenty missed periods were run one after the other";
}

TEST_F (MessageTickTest, ANestedLoopInsideTheTickDoesNotTickAgain)
{
    // Plain integers are enough here, because the callback and the checks share the message
    // thread.
    int depth = 0, deepest = 0, calls = 0;
    MessageTick tick (
        [&]
        {
            ++calls;
            // Depth rises on entry and falls on exit, so a tick started inside another would
            // record 2.
            deepest = juce::jmax (deepest, ++depth);
            // Only the first call runs the nested loop. Its 100 ms span ten periods, each a chance
            // to re-enter.
            if (calls == 1)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // a modal loop
            --depth;
        });
    tick.start (10);
    // Waiting for a third call also shows that ticking goes on after the nested loop has ended.
    ASSERT_TRUE (pumpUntil ([&] { return calls >= 3; }, 5000));
    EXPECT_EQ (deepest, 1);
}

TEST_F (MessageTickTest, StopOnAnotherThreadWaitsForARunningTickAndNoneFollows)
{
    std::atomic<bool> inTick { false }, stopped { false }, ranAfterStop { false };
    MessageTick tick (
        [&]
        {
            if (stopped)
                ranAfterStop = true;
            inTick = true;
            // Keeps the tick running long enough for the stopper to call stop in the middle of it.
            juce::Thread::sleep (100);
            inTick = false;
        });
    tick.start (10);

    std::atomic<bool> stopperSawTickRunning { false }, stopperSawATick { false };
    std::thread stopper (
        [&]
        {
            stopperSawATick = rmx::test::spinUntil ([&] { return inTick.load(); }, 5000);
            tick.stop();
            // Read straight after stop: had it returned early, the callback would still be
            // sleeping and the flag still be true.
            stopperSawTickRunning = inTick.load();
            stopped = true;
        });
    // Joining here at once would block the message thread, and the tick that the stopper waits for
    // would never run.
    pumpUntil ([&] { return stopped.load(); }, 10000);
    stopper.join(); // the stopper gives up waiting for a tick within 5 s
    pumpFor (100);
    ASSERT_TRUE (stopperSawATick) << "no tick ran within 5 s of the start";
    EXPECT_TRUE (stopped);
    EXPECT_FALSE (stopperSawTickRunning) << "stop returned while the tick ran";
    EXPECT_FALSE (ranAfterStop);
}

TEST_F (MessageTickTest, MadeAndDestroyedOnAnotherThreadItTicksThenLeavesNothingOpen)
{
    const int descriptorsBefore = openDescriptors();
    std::unique_ptr<MessageTick> tick;
    // The thread that starts the timer has ended before the first tick is awaited, so ticking must
    // not depend on it.
    std::thread (
        [&]
        {
            tick = std::make_unique<MessageTick> (counter());
            tick->start (10);
        })
        .join();
    ASSERT_TRUE (pumpUntil ([&] { return ticks >= 3; }, 5000));
    EXPECT_FALSE (offThread);

    // The message thread is blocked in join during the reset, so the destructor has to finish
    // without the message loop turning.
    std::thread ([&] { tick.reset(); }).join();
    const int seen = ticks;
    pumpFor (100);
    EXPECT_EQ (ticks, seen);
    EXPECT_EQ (openDescriptors(), descriptorsBefore) << "the timer's descriptor stayed open";
}

TEST_F (MessageTickTest, ABoundedStopGivesUpOnATickThatWaitsForTheStoppingThread)
{
    const int descriptorsBefore = openDescriptors();
    juce::WaitableEvent inTick, released;
    std::atomic<int> calls { 0 };
    std::atomic<bool> releasedInTime { false }, returned { false };
    // Held by pointer so that the other thread can destroy it while the callback is still running.
    auto tick = std::make_unique<MessageTick> (
        [&]
        {
            ++calls;
            inTick.signal();
            // The mark lasts to the end of the scope and so covers the wait below. Without it the
            // wait would count as the tick's own work, and stop would not give up after its 100
            // ms.
            const MessageThreadHold::Mark callsHost (MessageThreadHold::mayWait);
            releasedInTime = released.wait (10000); // a call into a host that holds what it needs
            // By now the MessageTick has been destroyed, yet the callback still writes to the
            // test's locals. They must stay alive until this flag is seen.
            returned = true;
        });
    tick->start (10);

    std::atomic<bool> sawTick { false }, stopped { false }, stopGaveUp { false }, returnedBeforeRelease { false };
    std::atomic<double> stopMs { -1.0 }, destroyMs { -1.0 };
    std::thread host (
        [&]
        {
            sawTick = inTick.wait (5000);
            auto start = juce::Time::getMillisecondCounterHiRes();
            stopGaveUp = ! tick->stop (100);
            stopMs = juce::Time::getMillisecondCounterHiRes() - start;

            start = juce::Time::getMillisecondCounterHiRes();
            // The callback is still blocked in its wait at this point, so the destructor must not
            // wait for it a second time.
            tick.reset();
            destroyMs = juce::Time::getMillisecondCounterHiRes() - start;

            // Taken before the signal. If it were true, the tick would have ended by itself and
            // the test would have proved nothing.
            returnedBeforeRelease = returned.load();
            released.signal();
            stopped = true;
        });
    EXPECT_TRUE (pumpUntil ([&] { return stopped && returned; }, 20000))
        << "the stopping thread did not finish, or the tick did not return, within 20 s";
    host.join();
    pumpFor (100);

    ASSERT_TRUE (sawTick) << "the tick did not start within 5 s";
    EXPECT_TRUE (stopGaveUp) << "stop said the tick had ended while it still waited";
    // The limit is generous for a loaded machine but well below the 10 s the callback would wait
    // unreleased, so giving up and sitting it out cannot be confused.
    EXPECT_LT (stopMs, 2000.0) << "stop waited beyond its bound of 100 ms";
    EXPECT_LT (destroyMs, 2000.0) << "the destructor waited again for the tick that stop gave up on";
    EXPECT_FALSE (returnedBeforeRelease) << "the tick ended before the stopping thread released it";
    EXPECT_TRUE (releasedInTime);
    EXPECT_EQ (calls, 1) << "a tick ran after stop had begun";
    EXPECT_EQ (openDescriptors(), descriptorsBefore) << "the timer's descriptor stayed open";
}

TEST_F (MessageTickTest, ABoundedStopWaitsForOwnCodeBeyondItsBoundAndCountsOnlyTheMarkedWait)
{
    // The tick's own work outlasts the bound several times; then, in one case, it calls
    // into a host that waits for the stopping thread.
    constexpr int boundMs = 100, slowMs = 500;
    for (const bool thenWaits : { false, true })
    {
        SCOPED_TRACE (thenWaits ? "slow, then a marked wait" : "slow only");
        juce::WaitableEvent inTick, released;
        std::atomic<bool> slowDone { false }, returned { false };
        MessageTick tick (
            [&]
            {
                inTick.signal();
                // Five times the bound: a stop that counted this time would return after about 100
                // ms, with slowDone still false.
                juce::Thread::sleep (slowMs); // stands for slow work of the instance's own
                slowDone = true;
                if (thenWaits)
                {
                    const MessageThreadHold::Mark callsHost (MessageThreadHold::mayWait);
                    // Only here does the bound start to count, so stop should give up about 500 +
                    // 100 = 600 ms after it began.
                    released.wait (10000);
                }
                returned = true;
            });
        tick.start (10);

        std::atomic<bool> sawTick { false }, stopped { false }, ended { false }, slowDoneAtStop { false };
        std::atomic<bool> returnedAtStop { false };
        std::atomic<double> stopMs { -1.0 };
        std::thread host (
            [&]
            {
                sawTick = inTick.wait (5000);
                const auto start = juce::Time::getMillisecondCounterHiRes();
                ended = tick.stop (boundMs);
                stopMs = juce::Time::getMillisecondCounterHiRes() - start;
                // Both flags are copied before the signal, so they show how far the tick had come
                // when stop returned.
                slowDoneAtStop = slowDone.load();
                returnedAtStop = returned.load();
                released.signal();
                stopped = true;
            });
        EXPECT_TRUE (pumpUntil ([&] { return stopped && returned; }, 20000))
            << "the stopping thread did not finish, or the tick did not return, within 20 s";
        host.join();

        ASSERT_TRUE (sawTick) << "the tick did not start within 5 s";
        EXPECT_TRUE (slowDoneAtStop) << "stop gave up on the tick's own work after " << stopMs << " ms";
        // Slow work alone ends within the stop, which returns true. With the marked wait stop
        // returns false and the callback has not returned.
        EXPECT_EQ (ended.load(), ! thenWaits);
        EXPECT_EQ (returnedAtStop.load(), ! thenWaits);
        if (thenWaits)
            EXPECT_LT (stopMs, slowMs + 2000.0) << "stop waited beyond its bound inside the marked call";
    }
}
}
}
