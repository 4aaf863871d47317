// What the library-location poll costs on the 33 ms timer: the idle tick (no second has
// passed, no settings written) and the tick of the full check once a second, which takes
// in what the library watch found and asks it for the next look (the watch's own disk
// work runs on its thread, outside the timing).

#include "BenchProcessor.h"
#include "app/controller/KitController.h"

#include <benchmark/benchmark.h>

using namespace rmx;

namespace
{
    struct Instance : rmx::bench::BenchProcessor
    {
        Instance()
        {
            auto& c = *processor->controller;
            c.clock = [this] { return now; };
            c.pollLibraryLocation (true);   // settle the first check
            waitForTheWatch();
            c.pollLibraryLocation (false);
        }

        /** Whether the watch has looked within 10 s. */
        bool waitForTheWatch() const
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
            while (! processor->controller->libraryWatch->isIdle())
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;
                juce::Thread::yield();
            }
            return true;
        }

        double now = 1.0e6;
    };

    void idlePoll (benchmark::State& state)
    {
        Instance instance;
        auto& c = *instance.processor->controller;
        const double lastFullCheck = c.lastLocationPoll;

        for (auto _ : state)
            c.pollLibraryLocation (false);

        if (c.lastLocationPoll != lastFullCheck)
            state.SkipWithError ("an idle tick ran the full check");
    }

    void fullPoll (benchmark::State& state)
    {
        Instance instance;
        auto& c = *instance.processor->controller;
        bool watched = true;

        for (auto _ : state)
        {
            instance.now += 1001.0;   // a second has passed: the finding is taken, a look asked for
            c.pollLibraryLocation (false);

            state.PauseTiming();
            watched = instance.waitForTheWatch() && watched;
            c.libraryReachableState = -1;   // the finding taken at the next tick sets it again
            state.ResumeTiming();
        }

        c.pollLibraryLocation (false);
        if (c.lastLocationPoll != instance.now || ! watched)
            state.SkipWithError ("the tick a second later did not ask for the full check");
        else if (c.libraryReachableState != 1)
            state.SkipWithError ("the ticks took in no finding of the full check");
    }
}

BENCHMARK (idlePoll);
BENCHMARK (fullPoll);
