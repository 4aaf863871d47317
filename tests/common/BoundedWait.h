#pragma once

// Waits that end: every wait of a test has a bound, and the test says what did not
// happen when the bound passes instead of hanging until CTest's time-out.

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rmx::test
{
/** Yields until `condition` holds or `timeoutMs` passed; returns whether it held. For
    flags that another thread sets (no message loop is run). */
inline bool spinUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::yield();
    }
    return true;
}

/** What a child process did: whether it started and ended by itself within the bound,
    its exit code (-1 when it did not end) and what it printed. */
struct ChildRun
{
    bool started = false;
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

/** Runs a program and reads what it prints while it runs (a child that prints more than
    a pipe holds never waits on us). A program still running after `timeoutMs` is killed:
    the run comes back with `finished` false instead of the test hanging. Programs whose
    own children keep the output pipe open after they end (xvfb-run) do not belong here. */
inline ChildRun runChild (const juce::StringArray& arguments, int timeoutMs,
                          int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    ChildRun run;
    juce::ChildProcess child;
    if (! (run.started = child.start (arguments, streams)))
        return run;

    std::mutex m;
    std::condition_variable cv;
    bool read = false, killed = false;
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (m);
        if (! cv.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return read; }))
        {
            killed = true;
            child.kill(); // ends the read below: the pipe closes with the process
        }
    });

    run.output = child.readAllProcessOutput();
    {
        const std::lock_guard<std::mutex> l (m);
        read = true;
    }
    cv.notify_all();
    watchdog.join();

    run.finished = ! killed && child.waitForProcessToFinish (10000);
    if (run.finished)
        run.exitCode = (int) child.getExitCode();
    else
        child.kill();
    return run;
}

/** For a call that takes no time-out of its own (a wait without end that is itself under
    test): when the guarded scope has not been left within `timeoutMs`, prints `what` as
    the failure and ends the test program with exit code 1, so that the run fails within
    its bound instead of hanging. `what` names the event that did not happen. */
class Deadline
{
public:
    Deadline (int timeoutMs, const char* whatDidNotHappen)
        : watchdog ([this, timeoutMs, whatDidNotHappen]
          {
              std::unique_lock<std::mutex> l (m);
              if (! cv.wait_for (l, std::chrono::milliseconds (timeoutMs), [this] { return left; }))
              {
                  std::fprintf (stderr, "\nFAILED: %s (within %d ms)\n", whatDidNotHappen, timeoutMs);
                  std::fflush (stderr);
                  std::_Exit (1);
              }
          })
    {
    }

    ~Deadline()
    {
        {
            const std::lock_guard<std::mutex> l (m);
            left = true;
        }
        cv.notify_all();
        watchdog.join();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    bool left = false;
    std::thread watchdog;

    JUCE_DECLARE_NON_COPYABLE (Deadline)
};
}
