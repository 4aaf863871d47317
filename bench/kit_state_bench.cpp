#include "model/KitState.h"
#include "model/ParamInfo.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace rmx;

namespace
{
    /** Every pad reset, each with a volume and a layer gain of its own, so that a copy
        shows whether it took the pad's values. */
    std::unique_ptr<KitState> makeState()
    {
        auto s = std::make_unique<KitState>();

        for (int p = 0; p < numPads; ++p)
        {
            s->resetPad (p);
            s->setPadValue (p, PadParam::volume, -(float) (p % 24));
            s->setLayerValue (p, numLayers - 1, LayerParam::gain, -(float) (p % 12) - 1.0f);
        }

        return s;
    }

    bool copiedPad (const KitState& kit, int p, const PadValues& copy)
    {
        return copy.padValues[PadParam::volume] == kit.getPadValue (p, PadParam::volume)
            && copy.layerValues[numLayers - 1][LayerParam::gain] == kit.getLayerValue (p, numLayers - 1, LayerParam::gain);
    }
}

// What the audio thread pays per block for an unchanged kit: 128 revision compares.
static void BM_PollUnchangedKit (benchmark::State& state)
{
    auto kit = makeState();
    int seen[numPads];

    for (int p = 0; p < numPads; ++p)
        seen[p] = kit->getPadRevision (p);

    int changed = 0;
    for (auto _ : state)
    {
        changed = 0;

        for (int p = 0; p < numPads; ++p)
            if (kit->getPadRevision (p) != seen[p])
                ++changed;

        benchmark::DoNotOptimize (changed);
    }

    // The compares see a change when there is one, and none in the unchanged kit.
    kit->setPadValue (100, PadParam::tune, 5.0f);
    if (changed != 0 || kit->getPadRevision (100) == seen[100])
        state.SkipWithError ("the revisions do not tell a changed pad from an unchanged one");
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

    if (! copiedPad (*kit, 36, copy))
        state.SkipWithError ("the copy does not hold the pad's values");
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

    for (int p = 0; p < numPads; ++p)
        if (! copiedPad (*kit, p, copies[p]))
        {
            state.SkipWithError ("a copy does not hold its pad's values");
            break;
        }
}
BENCHMARK (BM_CopyAllPads);

// Display texts are made on the message thread for every visible knob.
static void BM_ToText (benchmark::State& state)
{
    const auto& row = padParamInfo (PadParam::ampDecay);
    float v = 1.0f;

    juce::String text;
    for (auto _ : state)
    {
        text = row.toText (v);
        benchmark::DoNotOptimize (text);
        v = v < 9000.0f ? v * 1.37f : 1.0f;
    }

    if (text.isEmpty())
        state.SkipWithError ("the value gave no text");
}
BENCHMARK (BM_ToText);
