// Waiting for a thread to end, with and without a time limit.

#include "platform/ThreadExit.h"
#include "common/BoundedWait.h"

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
    // The thread uses released and wake, which are destroyed before the base class destructor
    // runs. So it has to be let go and waited for here, even when a failed ASSERT left the test
    // early.
    ~HeldThread() override
    {
        release();
        EXPECT_TRUE (waitForThreadExit (*this, 10000)) << "the released thread did not end within 10 s";
    }

    // The flag is set before the signal, so the woken thread finds it true and leaves its loop.
    void release() { released = true; wake.signal(); }

    void run() override
    {
        running = true;
        // The flag decides, not the wake-up: a wait that returns for another reason just starts
        // again.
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
    // A wait without a limit can't fail by itself, only hang, so the deadline bounds it.
    const rmx::test::Deadline deadline (10000, "the wait without a time-out for a never started thread did not return");
    EXPECT_TRUE (waitForThreadExit (t, -1));
}

TEST (ThreadExit, ARunningThreadOutlastsTheTimeOutThenEndsOnceReleased)
{
    HeldThread t;
    t.startThread();
    ASSERT_TRUE (rmx::test::spinUntil ([&] { return t.running.load(); })) << "the held thread did not start within 10 s";

    // A limit of 0 asks once and returns, while 20 waits for real. Neither may stop the thread.
    EXPECT_FALSE (waitForThreadExit (t, 0));
    EXPECT_FALSE (waitForThreadExit (t, 20));
    EXPECT_TRUE (t.isThreadRunning());

    t.release();
    {
        const rmx::test::Deadline deadline (10000, "the wait without a time-out did not return once the thread was released");
        EXPECT_TRUE (waitForThreadExit (t, -1));
    }
    EXPECT_FALSE (t.isThreadRunning());

    // Started again after it ended, released from another thread while the wait runs.
    t.released = false;
    // Both flags are reset before the start. With released still true the thread would end at
    // once, and with running still true the spin below would not wait for the new run.
    t.running = false;
    t.startThread();
    ASSERT_TRUE (rmx::test::spinUntil ([&] { return t.running.load(); })) << "the held thread did not start again within 10 s";
    std::thread releaser ([&t] { t.release(); });
    EXPECT_TRUE (waitForThreadExit (t, 10000));
    // Joined before t is destroyed, as the lambda holds a reference to it.
    releaser.join();
}
