// A window test that cannot run (no X server of its own can be started) must not count
// as passed: a run of this program in which every started test skipped itself ends with
// exit code 77, which CTest reports as skipped where SKIP_RETURN_CODE is 77. A run in
// which a test passed keeps 0.

#include "common/BoundedWait.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

/** This test program again, where no X server can be started (no Xvfb on the PATH),
    running the tests `filter` names. */
Run runWithoutAServer (const juce::String& filter)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    rmx::test::TempEnvironment env;
    env.set ("PATH", env.root().getChildFile ("no-programs"));
    // A display named here is still not used.
    env.set ("DISPLAY", ":0");

    const auto child = rmx::test::runChild ({ self, "--gtest_filter=" + filter }, 120000);
    EXPECT_TRUE (child.finished) << "the run of " << filter << " did not end within 120 s";
    return { child.exitCode, child.output };
}

TEST (SkippedWindowTests, ARunOfWindowTestsWithoutAServerEndsAsSkipped)
{
    const struct
    {
        const char* filter;
        int exitCode;
    } cases[] = {
        // Every started test skipped: CTest's skip code.
        { "LibraryMenusWindowTest.KitRenameFromItsMenuTakesTheTypedNameAndLeavesNothingOfTheMenu", 77 },
        { "LibraryMenusWindowTest.*:EditorKeysWindowTest.*", 77 },
        // A test that ran and passed beside a skipped one: the run passed.
        { "LibraryMenusWindowTest.NewBankFromTheBankMenuTakesTheTypedName:RowListTest.*", 0 },
        // No test started at all: left to Google Test.
        { "NoSuchSuite.NoSuchTest", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        const auto run = runWithoutAServer (c.filter);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    }
}
}
