#pragma once

#include "common/BoundedWait.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace rmx::test
{

/** Runs this test program again as a child process that runs only the tests that
    `filter` names, with the environment variable `variable` set to "1" (the child's
    tests skip themselves without it): for tests whose subject changes the process
    for good, such as its exit. The child's tests are disabled ones (DISABLED_ names),
    so that CTest does not list them as skipped tests of their own, and run here. Returns the child's exit code (-1 when it did not end
    within a minute, and is killed) and fills `output` with what it printed. */
inline int runSelfAsChild (const juce::String& filter, const char* variable, juce::String& output)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    ::setenv (variable, "1", 1);
    const auto run = runChild ({ self, "--gtest_also_run_disabled_tests", "--gtest_filter=" + filter }, 60000);
    ::unsetenv (variable);

    output = run.output;
    return run.finished ? run.exitCode : -1;
}

/** True in the child that runSelfAsChild started with `variable`. */
inline bool isSelfChild (const char* variable)
{
    return std::getenv (variable) != nullptr;
}

} // namespace rmx::test
