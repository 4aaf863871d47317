// An instance destroyed on a host thread while the message thread runs its callbacks,
// and a message thread that waits for that host thread meanwhile.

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

/** Pumps the test's message thread until done() or 10 s have passed. */
template <typename Done>
bool pumpUntil (Done done)
{
    const auto end = Clock::now() + std::chrono::seconds (10);
    while (! done() && Clock::now() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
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

    std::thread host ([&]
    {
        stall.entered.wait (-1.0);
        p.reset();
        stall.destroyed = true;
        stall.gone.signal();
    });

    EXPECT_TRUE (pumpUntil ([&] { return stall.destroyed.load(); }));
    host.join();
    EXPECT_TRUE (stall.inFlush.load());
    EXPECT_FALSE (stall.destroyedDuringFlush.load());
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
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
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
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (5));

    // The hold it did not come to returns at once when the message thread turns again.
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
    EXPECT_TRUE (pumpUntil ([&] { return finished.load() && asyncRuns.load() > 0; }));
    other.join();
    EXPECT_TRUE (held.load());
    EXPECT_EQ (runsDuringStep.load(), 0);

    // From another thread while the message thread waits for it: it gives up in time.
    const auto start = Clock::now();
    std::thread waiting ([&] { held = MessageThreadHold::run ([] {}, 50); });
    waiting.join();
    EXPECT_FALSE (held.load());
    EXPECT_LT (Clock::now() - start, std::chrono::seconds (5));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

} // namespace rmx::test
