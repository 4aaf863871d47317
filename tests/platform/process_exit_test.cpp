// The exit gate registers one exit handler per process, however many instances ask.
// Exit handlers run once the process ends, so the test runs in a child process.

#include "common/SelfChild.h"
#include "platform/ProcessExit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace rmx::test
{

namespace
{
    constexpr const char* childVariable = "RMX_PROCESS_EXIT_CHILD";

    std::atomic<bool> sawExitBeforeSecondProbe { false };

    // Exit handlers run last registered first. This one was registered between the
    // two watch() calls: a second registration would have run before it.
    void secondProbe()
    {
        sawExitBeforeSecondProbe = platform::ProcessExit::hasBegun();
    }

    // Registered before any watch(): runs last and ends the child with its findings
    // (0: one handler, and it ran; 1: a second one ran early; 2: none ran).
    void firstProbe()
    {
        const int code = sawExitBeforeSecondProbe ? 1 : (platform::ProcessExit::hasBegun() ? 0 : 2);
        std::fflush (nullptr);
        ::_exit (code);
    }
}

// Disabled, so that CTest neither runs nor counts it as a test of its own: it runs in
// the child process of the test after it.
TEST (ProcessExitChild, DISABLED_WatchesTwiceThenExits)
{
    if (! isSelfChild (childVariable))
        GTEST_SKIP() << "runs only in the child of ProcessExit.OneExitHandlerPerProcess";

    std::atexit (firstProbe);
    platform::ProcessExit::watch();
    std::atexit (secondProbe);
    platform::ProcessExit::watch();   // a further instance
    EXPECT_FALSE (platform::ProcessExit::hasBegun());
}

TEST (ProcessExit, OneExitHandlerPerProcess)
{
    if (isSelfChild (childVariable))
        GTEST_SKIP() << "the parent's test";

    juce::String output;
    EXPECT_EQ (runSelfAsChild ("ProcessExitChild.*", childVariable, output), 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << "the child ran no test\n" << output;
}

} // namespace rmx::test
