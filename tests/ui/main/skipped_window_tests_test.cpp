// A window test that cannot run (no display) must not count as passed: a run of this
// program in which every started test skipped itself ends with exit code 77, which the
// window tests' CTest entries report as skipped. A run in which a test passed keeps 0.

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

/** This test program again, without a display, running the tests `filter` names. */
Run runWithoutDisplay (const juce::String& filter)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    rmx::test::TempEnvironment env;
    env.set ("DISPLAY", nullptr);

    Run run;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { self, "--gtest_filter=" + filter }))
        return run;
    run.output = child.readAllProcessOutput();
    if (child.waitForProcessToFinish (60000))
        run.exitCode = (int) child.getExitCode();
    else
        child.kill();
    return run;
}

TEST (SkippedWindowTests, ARunOfWindowTestsWithoutADisplayEndsAsSkipped)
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
        const auto run = runWithoutDisplay (c.filter);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    }
}
}
