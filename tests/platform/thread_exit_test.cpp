// Waiting for a thread to end, with and without a time limit.

#include "platform/ThreadExit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using rmx::platform::waitForThreadExit;

// Runs until it is told to end, then ends at once.
class HeldThread : public juce::Thread
{
public:
    HeldThread() : juce::Thread ("held") {}
    ~HeldThread() override { release(); waitForThreadExit (*this, -1); }

    void release() { released = true; wake.signal(); }

    void run() override
    {
        running = true;
        while (! released)
            wake.wait (-1);
    }

    std::atomic<bool> released { false }, running { false };
    juce::WaitableEvent wake;
};
} // namespace

TEST (ThreadExit, ANeverStartedThreadHasEnded)
{
    HeldThread t;
    EXPECT_TRUE (waitForThreadExit (t, 0));
    EXPECT_TRUE (waitForThreadExit (t, -1));
}

TEST (ThreadExit, ARunningThreadOutlastsTheTimeOutThenEndsOnceReleased)
{
    HeldThread t;
    t.startThread();
    while (! t.running)
        juce::Thread::yield();

    EXPECT_FALSE (waitForThreadExit (t, 0));
    EXPECT_FALSE (waitForThreadExit (t, 20));
    EXPECT_TRUE (t.isThreadRunning());

    t.release();
    EXPECT_TRUE (waitForThreadExit (t, -1));
    EXPECT_FALSE (t.isThreadRunning());

    // Started again after it ended, released from another thread while the wait runs.
    t.released = false;
    t.running = false;
    t.startThread();
    while (! t.running)
        juce::Thread::yield();
    std::thread releaser ([&t] { t.release(); });
    EXPECT_TRUE (waitForThreadExit (t, 10000));
    releaser.join();
}
