// The main view's 33 ms timer: a tick while nothing changes (meters, busy state, hover
// help, voices and loudness pulled, no full refresh), a tick after a host parameter moved
// (with its full refresh), and refreshAll on its own, plain and forced. Time per
// iteration = microseconds per call.

#include "BenchProcessor.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/WaveCache.h"
#include "ui/main/MainView.h"
#include "ui/widgets/PadKeys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

using namespace rmx;

namespace
{
struct OpenView
{
    explicit OpenView (const char* view)
    {
        instance.processor->prepareToPlay (48000.0, 512);
        instance.processor->uiState.setProperty ("view", view, nullptr);
        mainView = std::make_unique<ui::MainView> (*instance.processor, lookAndFeel);
        mainView->timerCallback();
    }

    ~OpenView() { mainView.reset(); }

    rmx::bench::BenchProcessor instance;
    ui::RmxLookAndFeel lookAndFeel;
    std::unique_ptr<ui::MainView> mainView;
};

void BM_IdleTick (benchmark::State& state)
{
    OpenView open (state.range (0) == 0 ? "easy" : "pro");
    const int runs = open.mainView->refreshRuns;
    for (auto _ : state)
        open.mainView->timerCallback();
    if (open.mainView->refreshRuns != runs)
        state.SkipWithError ("an idle tick ran a full refresh");
}

void BM_TickAfterAutomation (benchmark::State& state)
{
    OpenView open ("easy");
    auto* param = open.instance.processor->hostParams[0];
    float value = 0.0f;
    const int runs = open.mainView->refreshRuns;
    for (auto _ : state)
    {
        value = value > 0.5f ? 0.1f : value + 0.01f;
        param->setValueNotifyingHost (value);
        open.mainView->timerCallback();
    }
    if (open.mainView->refreshRuns - runs != (int) state.iterations())
        state.SkipWithError ("a tick after the parameter moved ran no full refresh");
}

void BM_RefreshAll (benchmark::State& state)
{
    OpenView open (state.range (0) == 0 ? "easy" : "pro");
    for (auto _ : state)
        open.mainView->refreshAll (false);
}

void BM_RefreshAllForced (benchmark::State& state)
{
    OpenView open ("easy");
    for (auto _ : state)
        open.mainView->refreshAll (true);
}

// The outlines of the Init Kit's first bank in a new cache, as an editor opening builds
// them: pad by pad (arg 0) or as one batch whose synth renders run side by side (arg 1).
// Time per iteration = milliseconds per bank.
void BM_FirstBankOutlines (benchmark::State& state)
{
    rmx::bench::BenchProcessor instance;
    const auto& kit = instance.processor->kitState;
    const auto& model = instance.processor->kitModel;
    int pads[16];
    for (int s = 0; s < 16; ++s)
        pads[s] = ui::padNote (s, 0);
    int missing = 0;
    for (auto _ : state)
    {
        ui::WaveCache cache;
        if (state.range (0) == 0)
            for (int pad : pads)
                cache.update (pad, kit, model);
        else
            cache.updateAll (pads, 16, kit, model);
        benchmark::DoNotOptimize (cache.overview (36).valid);

        // Every pad of the bank (16 synth pads) got a synth outline that shows a sound.
        for (int pad : pads)
        {
            const auto& o = cache.overview (pad);
            const bool shown = o.valid && o.synth && ! o.max.empty()
                            && *std::max_element (o.max.begin(), o.max.end()) > 0.0f;
            missing += shown ? 0 : 1;
        }
    }
    if (missing > 0)
        state.SkipWithError ((std::to_string (missing) + " outlines of the bank's pads were missing or flat").c_str());
}
}

BENCHMARK (BM_IdleTick)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TickAfterAutomation)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RefreshAll)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RefreshAllForced)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FirstBankOutlines)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
