#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace rmx::test
{

/** Runs this test program again as a child process that runs only the tests that
    `filter` names, with the environment variable `variable` set to "1" (the child's
    tests skip themselves without it): for tests whose subject changes the process
    for good, such as its exit. Returns the child's exit code (-1 when it did not end
    within a minute, and is killed) and fills `output` with what it printed. */
inline int runSelfAsChild (const juce::String& filter, const char* variable, juce::String& output)
{
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    ::setenv (variable, "1", 1);
    juce::ChildProcess child;
    const bool started = child.start (juce::StringArray { self, "--gtest_filter=" + filter });
    ::unsetenv (variable);

    if (! started)
        return -1;

    // The child prints far less than a pipe holds: it never waits for us to read.
    if (! child.waitForProcessToFinish (60000))
    {
        child.kill();
        output = child.readAllProcessOutput();
        return -1;
    }

    output = child.readAllProcessOutput();
    return (int) child.getExitCode();
}

/** True in the child that runSelfAsChild started with `variable`. */
inline bool isSelfChild (const char* variable)
{
    return std::getenv (variable) != nullptr;
}

} // namespace rmx::test
