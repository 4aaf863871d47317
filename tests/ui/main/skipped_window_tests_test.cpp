// A window test that cannot run (no X server of its own can be started) must not count
// as passed: a run of this program in which every started test skipped itself ends with
// exit code 77, which CTest reports as skipped where SKIP_RETURN_CODE is 77. A run in
// which a test passed keeps 0.

#include "common/BoundedWait.h"
#include "common/PrivateDisplay.h"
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
    running the tests `filter` names, with DISPLAY naming `display` (unset if empty). */
Run runWithoutAServer (const juce::String& filter, const juce::String& display)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    rmx::test::TempEnvironment env;
    env.set ("PATH", env.root().getChildFile ("no-programs"));
    env.set ("DISPLAY", display.isEmpty() ? nullptr : display.toRawUTF8());

    const auto child = rmx::test::runChild ({ self, "--gtest_filter=" + filter }, 120000);
    EXPECT_TRUE (child.finished) << "the run of " << filter << " did not end within 120 s";
    return { child.exitCode, child.output };
}

TEST (SkippedWindowTests, ARunOfWindowTestsWithoutAServerEndsAsSkipped)
{
    // A live server named in DISPLAY is still not used: a run that used it would open its
    // windows there and pass. It is this test's own, never a desktop's; without Xvfb
    // there is none to name.
    const rmx::test::PrivateDisplay display;
    const auto displayName = display.available ? juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) : juce::String();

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
        const auto run = runWithoutAServer (c.filter, displayName);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    }
}
}
