// What a settings change costs the message thread while the disk is slow: every write of
// "Settings.xml" waits 50 ms (the test seam), as with another program writing to the same
// disk. The editor's change hands the write to the settings writer thread; the timer's
// tick that follows reads the settings back while that write is in progress.

#include "BenchProcessor.h"
#include "app/AppSettings.h"
#include "app/controller/KitController.h"

#include <benchmark/benchmark.h>

using namespace rmx;

namespace
{
    constexpr int slowWriteMs = 50;

    struct SlowDisk
    {
        SlowDisk() { AppSettings::setWriteDelayForTests (slowWriteMs); }
        ~SlowDisk() { AppSettings::setWriteDelayForTests (0); }
    };

    /** Untimed, once the writer is done: whether the settings file holds the last value
        of the editor setting. */
    bool fileHolds (int value)
    {
        AppSettings::waitUntilWritten();
        AppSettings written;
        juce::String error;
        return written.load (error) && written.ui["uiScale"].toString() == juce::String (value);
    }

    // An editor value that differs every time, so every call is a change to write.
    void changeWhileTheDiskIsSlow (benchmark::State& state)
    {
        rmx::bench::BenchProcessor instance;
        auto& c = *instance.processor->controller;
        const SlowDisk disk;
        const auto before = writeGeneration.load();
        int value = 0;

        for (auto _ : state)
            c.setUiSetting ("uiScale", juce::String (++value));

        if (! fileHolds (value))
            state.SkipWithError ("the settings file does not hold the last change");
        state.counters["writes"] = (double) (writeGeneration.load() - before);
    }

    // The change and the timer tick's library-location poll, which reads the root setting
    // back after every write of this process.
    void changeAndTickWhileTheDiskIsSlow (benchmark::State& state)
    {
        rmx::bench::BenchProcessor instance;
        auto& c = *instance.processor->controller;
        double now = 1.0e6;
        c.clock = [&now] { return now; };
        const SlowDisk disk;
        int value = 0;

        for (auto _ : state)
        {
            c.setUiSetting ("uiScale", juce::String (++value));
            now += 1001.0;
            c.pollLibraryLocation (false);
        }

        if (! fileHolds (value))
            state.SkipWithError ("the settings file does not hold the last change");
        else if (c.lastLocationPoll != now)
            state.SkipWithError ("the tick did not run the library-location check");
    }
}

BENCHMARK (changeWhileTheDiskIsSlow)->Unit (benchmark::kMicrosecond);
BENCHMARK (changeAndTickWhileTheDiskIsSlow)->Unit (benchmark::kMicrosecond);
