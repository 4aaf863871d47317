#include "model/KitState.h"
#include "model/ParamInfo.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace rmx;

namespace
{
    std::unique_ptr<KitState> makeState()
    {
        auto s = std::make_unique<KitState>();

        for (int p = 0; p < numPads; ++p)
            s->resetPad (p);

        return s;
    }
}

// What the audio thread pays per block for an unchanged kit: 128 revision compares.
static void BM_PollUnchangedKit (benchmark::State& state)
{
    auto kit = makeState();
    int seen[numPads];

    for (int p = 0; p < numPads; ++p)
        seen[p] = kit->getPadRevision (p);

    for (auto _ : state)
    {
        int changed = 0;

        for (int p = 0; p < numPads; ++p)
            if (kit->getPadRevision (p) != seen[p])
                ++changed;

        benchmark::DoNotOptimize (changed);
    }
}
BENCHMARK (BM_PollUnchangedKit);

// Copying one changed pad (52 + 104 relaxed atomic loads) into the engine's record.
static void BM_CopyPad (benchmark::State& state)
{
    auto kit = makeState();
    PadValues copy;

    for (auto _ : state)
    {
        kit->copyPad (36, copy);
        benchmark::DoNotOptimize (copy);
    }
}
BENCHMARK (BM_CopyPad);

// Copying every pad, as after preparation.
static void BM_CopyAllPads (benchmark::State& state)
{
    auto kit = makeState();
    static PadValues copies[numPads];

    for (auto _ : state)
    {
        for (int p = 0; p < numPads; ++p)
            kit->copyPad (p, copies[p]);

        benchmark::DoNotOptimize (copies);
    }
}
BENCHMARK (BM_CopyAllPads);

// Display texts are made on the message thread for every visible knob.
static void BM_ToText (benchmark::State& state)
{
    const auto& row = padParamInfo (PadParam::ampDecay);
    float v = 1.0f;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (row.toText (v));
        v = v < 9000.0f ? v * 1.37f : 1.0f;
    }
}
BENCHMARK (BM_ToText);
