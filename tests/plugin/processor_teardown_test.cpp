// An instance destroyed on a host thread while the message thread runs its callbacks,
// and a message thread that waits for that host thread meanwhile, outside the
// instance's callbacks or inside its tick; and one destroyed while a step of its tick is
// slow and its library's disk does not answer.

#include "ProcessorFixture.h"
#include "app/controller/KitController.h"
#include "common/BoundedWait.h"
#include "platform/ThreadExit.h"
#include "processor/MessageThreadHold.h"

#include <algorithm>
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

TEST_F (ProcessorTest, AHostThreadDestroysTheInstanceWhileATickStepIsSlowAndTheLibraryDiskHangs)
{
    // A step of the tick in the instance's own code (a completion of the controller's pass)
    // outlasts the destructor's bound many times, then still uses the controller; the
    // library watch's look blocks meanwhile, as on a mount that hangs. The destructor waits
    // for the step, leaves the look behind, and nothing is used after it was freed.
    constexpr int boundMs = 100, stepOutlastsMs = 1000, rounds = 3;

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto p = makeProcessor();
        p->messageThreadWaitMs = boundMs;
        auto& controller = *p->controller;

        auto disk = std::make_shared<juce::WaitableEvent> (true);   // set: the disk answers
        auto looking = std::make_shared<std::atomic<bool>> (false);
        controller.libraryWatch->setLook ([disk, looking] (const LibraryWatch::Request& request)
        {
            *looking = true;
            disk->wait (30000);
            return LibraryWatch::look (request);
        });
        controller.pollLibraryLocation (true);
        ASSERT_TRUE (spinUntil ([&] { return looking->load(); }, 5000)) << "the watch did not look within 5 s";

        struct Step
        {
            std::atomic<bool> inside { false }, outlasted { false }, done { false };
            std::atomic<bool> destroyed { false }, doneBeforeDestroyed { false };
            std::atomic<double> destroyStartedMs { -1.0 }, destroyMs { -1.0 };
        } step;

        controller.kitWorker->post ([&step, &controller] (KitController::Worker& worker)
        {
            worker.complete ([&step, &controller]
            {
                step.inside = true;
                step.outlasted = spinUntil ([&step]
                {
                    const double started = step.destroyStartedMs.load();
                    return started >= 0.0 && juce::Time::getMillisecondCounterHiRes() - started > stepOutlastsMs;
                });
                controller.setStatus (KitController::StatusMessage::Info, "The slow step is done");
                step.done = controller.getShownText() == "The slow step is done";
            });
        });

        std::thread host ([&]
        {
            if (! spinUntil ([&] { return step.inside.load(); }, 5000))
                return;
            step.destroyStartedMs = juce::Time::getMillisecondCounterHiRes();
            p.reset();
            step.destroyMs = juce::Time::getMillisecondCounterHiRes() - step.destroyStartedMs.load();
            step.doneBeforeDestroyed = step.done.load();
            step.destroyed = true;
        });

        // Only the message loop runs: the instance's own tick runs the controller's pass.
        EXPECT_TRUE (pumpUntil ([&] { return step.destroyed.load(); }, 20000))
            << "the host thread did not destroy the instance within 20 s";
        host.join();
        ASSERT_TRUE (step.inside.load()) << "the tick did not run the slow step within 5 s";
        ASSERT_TRUE (step.destroyed.load());

        EXPECT_TRUE (step.outlasted.load());
        EXPECT_TRUE (step.doneBeforeDestroyed.load()) << "the destructor returned before the tick's step had ended";
        EXPECT_GE (step.destroyMs.load(), (double) stepOutlastsMs);
        EXPECT_TRUE (shutdownLines (env).isEmpty()) << shutdownLines (env).joinIntoString ("\n");
        juce::StringArray log;
        log.addLines (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString());
        const auto leftBehind = std::count_if (log.begin(), log.end(), [] (const juce::String& line)
        {
            return line.endsWith ("  RuskarMax Library Watch is still waiting for the disk; left to end by itself");
        });
        EXPECT_EQ (leftBehind, round + 1) << "the look that hangs was not left behind once";

        // The disk answers: the look that was left behind ends by itself.
        disk->signal();
        EXPECT_TRUE (spinUntil ([] { return platform::threadsKeptRunning() == 0; }, 10000))
            << "the library watch left behind did not end within 10 s of the disk answering";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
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

    // From another thread while the message thread runs an instance's own code for longer
    // than the bound: that ends by itself, so the hold waits for it.
    constexpr int boundMs = 300, ownMs = 1200;
    std::atomic<bool> patientDone { false };
    std::atomic<double> patientMs { -1.0 };
    const auto patientStart = Clock::now();
    std::thread patient ([&]
    {
        held = MessageThreadHold::run ([] {}, boundMs);
        patientMs = msSince (patientStart);
        patientDone = true;
    });
    {
        const MessageThreadHold::Mark own (MessageThreadHold::ownCode);
        juce::Thread::sleep (ownMs);   // a slow tick
    }
    EXPECT_TRUE (pumpUntil ([&] { return patientDone.load(); })) << "the hold did not end within 10 s";
    patient.join();
    EXPECT_TRUE (held.load()) << "the hold gave up after " << patientMs.load() << " ms";
    EXPECT_GE (patientMs.load(), (double) ownMs - 50.0);
}

} // namespace rmx::test
