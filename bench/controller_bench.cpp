// What undo costs: a knob dragged through 1,000 values inside one gesture, undo and
// redo of a step that touched a full 128-pad kit, and the memory one history step holds.

#include "BenchProcessor.h"
#include "app/controller/KitController.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace rmx;

namespace
{
    struct Instance : rmx::bench::BenchProcessor
    {
        KitController& controller() { return *processor->controller; }

        /** Every pad named and categorised, every layer naming a (missing) file, a few
            "Layers" patches and all macros in use. */
        void fillKit()
        {
            auto& c = controller();
            auto& model = processor->kitModel;
            // Holds restoring at true for the whole fill and puts the former value back when
            // fillKit returns.
            const juce::ScopedValueSetter<bool> quiet (c.restoring, true);

            for (int p = 0; p < numPads; ++p)
            {
                PadMeta meta;
                meta.name = "Pad " + juce::String (p);
                meta.category = (Category) (p % numCategories);
                // Opaque, with the pad number in the lowest byte: pad 5 gets 0xff000005.
                meta.colour = 0xff000000u | (juce::uint32) p;
                meta.folder = "/samples/folder " + juce::String (p % 7);
                model.setPad (p, meta);

                for (int l = 0; l < numLayers; ++l)
                {
                    FileRef ref;
                    // Pad 2, layer 3 gives hit 19; the numbers stay unique as long as a pad has at
                    // most 8 layers.
                    ref.path = "/samples/folder " + juce::String (p % 7) + "/hit " + juce::String (p * 8 + l) + ".wav";
                    ref.relativePath = "hit " + juce::String (p * 8 + l) + ".wav";
                    ref.size = 100000 + p * 8 + l;
                    ref.hash = "0123456789abcdef";
                    model.setLayerFile (p, l, ref, true);
                    processor->kitState.setLayerValue (p, l, LayerParam::gain, -(float) l);
                }

                // Runs from -12 to 11 and starts over every 24 pads. The last pad, 127, gets 7 -
                // 12 = -5, which differs from the 3 that BM_UndoRedoFullKit sets, so its check on
                // that pad can see an undo.
                processor->kitState.setPadValue (p, PadParam::tune, (float) (p % 24) - 12.0f);
                if (p % 8 == 0)
                    c.selectSynthModel (p, 9);
            }

            // Macro 2, slot 3 drives pad 19; the modulo keeps the pad in range when there are more
            // slots than pads.
            for (int m = 0; m < numMacros; ++m)
                for (int s = 0; s < KitModel::numMacroSlots; ++s)
                    c.assignToMacro (m, (m * 8 + s) % numPads, PadParam::cutoff, 0.1f, 0.9f);
        }
    };

    // Small blocks plus the large ones that glibc maps on their own.
    size_t heapInUse()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }
}

static void BM_KnobGestureOf1000Moves (benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; each
    // call starts from a fresh kit and history.
    Instance instance;
    auto& c = instance.controller();
    instance.fillKit();
    constexpr int moves = 1000;
    // Filling the kit may already have left steps, so the check below looks for growth and accepts
    // an unchanged count only when the history is full.
    const auto stepsBefore = c.history.undoSteps.size();

    for (auto _ : state)
    {
        c.openGesture ("Volume");
        // Climbs from -24 at i = 0 through -12 at i = 500 to about -0.024 at i = 999, so the next
        // gesture starts with a real jump back to -24.
        for (int i = 0; i < moves; ++i)
            c.setPadParam (40, PadParam::volume, -24.0f + 24.0f * (float) i / (float) moves);
        c.closeGesture();
    }

    // The knob reached its last value, and the gestures left undo steps named after it.
    const float last = -24.0f + 24.0f * (float) (moves - 1) / (float) moves;
    // An exact comparison: last repeats the loop's float expression for i = 999, so the pad must
    // hold the value unrounded.
    if (instance.processor->kitState.getPadValue (40, PadParam::volume) != last)
        state.SkipWithError ("the knob's moves did not reach the pad");
    else if (c.history.undoSteps.size() == stepsBefore && c.history.undoSteps.size() < (size_t) EditHistory::maxSteps)
        state.SkipWithError ("the gestures left no undo step");
    else if (c.history.undoSteps.back().name != "Volume")
        state.SkipWithError ("the last undo step is not the knob's gesture");

    // Inverted rate, so it prints seconds per move: an iteration of 2 ms shows as 2 us.
    state.counters["moves"] = benchmark::Counter ((double) moves, benchmark::Counter::kIsIterationInvariantRate
                                                                      | benchmark::Counter::kInvert);
}
BENCHMARK (BM_KnobGestureOf1000Moves)->Unit (benchmark::kMillisecond);

static void BM_UndoRedoFullKit (benchmark::State& state)
{
    Instance instance;
    auto& c = instance.controller();
    instance.fillKit();

    // One step that touched every pad.
    c.beginGesture ("Tune All");
    for (int p = 0; p < numPads; ++p)
        c.setPadParam (p, PadParam::tune, 3.0f);
    c.closeGesture();

    // One round trip untimed: undo takes every pad back, redo brings the step again.
    const bool undone = c.undo() && instance.processor->kitState.getPadValue (numPads - 1, PadParam::tune) != 3.0f;
    const bool redone = c.redo() && instance.processor->kitState.getPadValue (numPads - 1, PadParam::tune) == 3.0f;
    if (! undone || ! redone)
    {
        state.SkipWithError ("undo or redo of the step over every pad did not change the kit");
        return;
    }

    constexpr int roundTrips = 100;
    for (auto _ : state)
        for (int i = 0; i < roundTrips; ++i)
        {
            // Undo comes first because the step stands applied here; each pair leaves it applied
            // again, so every iteration starts from the same kit.
            c.undo();
            c.redo();
        }

    if (instance.processor->kitState.getPadValue (numPads - 1, PadParam::tune) != 3.0f || c.history.redoSteps.size() != 0)
        state.SkipWithError ("the round trips did not end with the step redone");

    // Each round trip counts as two steps: an iteration of 20 ms over 200 steps shows as 100 us.
    state.counters["steps"] = benchmark::Counter (2.0 * roundTrips, benchmark::Counter::kIsIterationInvariantRate
                                                                        | benchmark::Counter::kInvert);
}
BENCHMARK (BM_UndoRedoFullKit)->Unit (benchmark::kMillisecond);

static void BM_MemoryPerHistoryStep (benchmark::State& state)
{
    Instance instance;
    auto& c = instance.controller();
    instance.fillKit();
    // Drops whatever the fill recorded, so the step count below covers this loop's edits alone.
    c.history.clear();

    double perStep = 0.0;
    float pan = 0.5f;
    for (auto _ : state)
    {
        pan = -pan;   // every step a change, also in the next round
        const auto before = heapInUse();
        // One edit per pad, outside any gesture, and each must become a step of its own. This
        // needs maxSteps to be no larger than numPads.
        for (int i = 0; i < EditHistory::maxSteps; ++i)
            c.setPadParam (i, PadParam::pan, pan);
        const auto steps = c.history.undoSteps.size();
        // Both readings become double before the subtraction, since a shrinking heap would wrap
        // around in size_t. The max avoids a division by zero when no step was left.
        perStep = ((double) heapInUse() - (double) before) / (double) std::max<size_t> (1, steps);

        if (steps != (size_t) EditHistory::maxSteps)
        {
            state.SkipWithError (("the 100 edits left " + std::to_string (steps) + " undo steps").c_str());
            break;
        }

        // Freeing the steps stays out of the time, and the next round's first heap reading no
        // longer includes them.
        state.PauseTiming();
        c.history.clear();
        state.ResumeTiming();
    }

    // A plain value from the last round, not an average over the rounds.
    state.counters["bytes_per_step"] = perStep;
    state.counters["sizeof_snapshot"] = (double) sizeof (KitSnapshot);
}
BENCHMARK (BM_MemoryPerHistoryStep)->Unit (benchmark::kMillisecond)->Iterations (3);
