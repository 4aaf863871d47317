// The first instance of a fresh process until its first block: what a host waits for
// when it starts with the instrument (every process-wide table is built on this path,
// or waited for). Each iteration starts this program anew as a child, which creates a
// processor, prepares it at 48 kHz and runs one block with a note, and reports the
// time from its start to the end of that block. "construct_ms" is the time until the
// processor exists (JUCE's set-up included), "prepare_ms" the prepare alone.

#include "BenchProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr const char* childVariable = "RMX_FIRST_BLOCK_CHILD_FD";

struct Timings
{
    double untilFirstBlockMs = 0.0;
    double prepareMs = 0.0;
    double constructMs = 0.0;
    float peak = 0.0f;   // of the first block's main output: the note sounded
};

using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t).count();
}

/** The child's whole run: one instance, prepared, one block with a note. */
[[noreturn]] void runChild (int fd)
{
    const auto start = Clock::now();
    Timings t;
    {
        rmx::bench::BenchProcessor instance;
        auto& p = *instance.processor;
        t.constructMs = msSince (start);
        const auto beforePrepare = Clock::now();
        p.prepareToPlay (48000.0, 256);
        t.prepareMs = msSince (beforePrepare);

        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 110), 0);
        p.processBlock (buffer, midi);
        t.untilFirstBlockMs = msSince (start);
        t.peak = std::max (buffer.getMagnitude (0, 0, 256), buffer.getMagnitude (1, 0, 256));
        if (! std::isfinite (t.peak))
            t.peak = 0.0f;
    }
    const bool written = ::write (fd, &t, sizeof t) == (ssize_t) sizeof t;
    std::_Exit (written ? 0 : 1);
}

/** Starts this program as a child that measures itself; false when it failed. */
bool measureChild (Timings& t)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        char value[16];
        std::snprintf (value, sizeof value, "%d", fds[1]);
        ::setenv (childVariable, value, 1);
        ::execl ("/proc/self/exe", "first_block_bench", (char*) nullptr);
        std::_Exit (127);
    }

    ::close (fds[1]);
    bool ok = pid > 0 && ::read (fds[0], &t, sizeof t) == (ssize_t) sizeof t;
    ::close (fds[0]);
    int status = 0;
    if (pid > 0)
        ok = ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0 && ok;
    return ok;
}

void BM_FirstInstanceUntilFirstBlock (benchmark::State& state)
{
    double prepareTotal = 0.0, constructTotal = 0.0;
    for (auto _ : state)
    {
        Timings t;
        if (! measureChild (t))
        {
            state.SkipWithError ("the child process failed");
            return;
        }
        if (! (t.peak > 0.0f))
        {
            state.SkipWithError ("the first block was silent: the note on pad 36 did not sound");
            return;
        }
        state.SetIterationTime (t.untilFirstBlockMs / 1000.0);
        prepareTotal += t.prepareMs;
        constructTotal += t.constructMs;
    }
    state.counters["prepare_ms"] = prepareTotal / (double) state.iterations();
    state.counters["construct_ms"] = constructTotal / (double) state.iterations();
}
BENCHMARK (BM_FirstInstanceUntilFirstBlock)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    if (const char* fd = std::getenv (childVariable))
        runChild (std::atoi (fd));

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
