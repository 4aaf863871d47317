// What the library-location poll costs on the 33 ms timer: the idle tick (no second has
// passed, no settings written) and the full check it makes once a second.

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

        for (auto _ : state)
        {
            instance.now += 1001.0;   // a second has passed: the file time and the root are looked at
            c.pollLibraryLocation (false);
        }

        if (c.lastLocationPoll != instance.now)
            state.SkipWithError ("the tick a second later did not run the full check");
    }
}

BENCHMARK (idlePoll);
BENCHMARK (fullPoll);
