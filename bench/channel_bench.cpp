// Cost of one pad channel per stereo sample: all stages and the output stage on
// chunks of 256, with the drive off and with each drive character at each quality.
// The counter "per_sample" is the time per stereo sample frame.

#include <benchmark/benchmark.h>

#include "engine/channel/PadChannel.h"
#include "BenchSignals.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
constexpr int chunk = 256;

void runChannel (benchmark::State& state, float drive, int type, QualityLevel quality,
                 bool withOtherStages)
{
    auto channel = std::make_unique<PadChannel>();
    channel->prepare (48000.0, quality);

    PadValues values;
    values.setDefaults();
    values.padValues[PadParam::drive] = drive;
    values.padValues[PadParam::driveType] = (float) type;
    values.padValues[PadParam::sendA] = -12.0f;

    if (withOtherStages)
    {
        values.padValues[PadParam::transAttack] = 0.5f;
        values.padValues[PadParam::tone] = 0.3f;
        values.padValues[PadParam::eqLowGain] = 3.0f;
        values.padValues[PadParam::eqMidGain] = -4.0f;
        values.padValues[PadParam::eqHighGain] = 2.0f;
    }

    channel->activate (values, false, 1.0f);

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> sourceL (chunk), sourceR (chunk);
    for (int i = 0; i < chunk; ++i)
    {
        sourceL[(size_t) i] = dist (rng);
        sourceR[(size_t) i] = dist (rng);
    }

    std::vector<float> l (chunk), r (chunk), outL (chunk), outR (chunk), aL (chunk), aR (chunk);
    PadChannel::OutputTargets targets;
    targets.left = outL.data();
    targets.right = outR.data();
    targets.sendALeft = aL.data();
    targets.sendARight = aR.data();

    PadChannel::OutputResult result;
    for (auto _ : state)
    {
        std::copy (sourceL.begin(), sourceL.end(), l.begin());
        std::copy (sourceR.begin(), sourceR.end(), r.begin());
        channel->processStages (l.data(), r.data(), chunk, values);
        result = channel->processOutput (l.data(), r.data(), chunk, values, false, 1.0f, targets);
        benchmark::DoNotOptimize (result);
        benchmark::ClobberMemory();
    }

    if (result.failedAt >= 0)
        state.SkipWithError ("the channel's output blew up");
    else if (! (result.peak > 0.0f) || ! bench::sounds (aL.data(), aL.size()))
        state.SkipWithError ("the channel gave silence at its output or its send");

    state.SetItemsProcessed (state.iterations() * chunk);
    // Seconds per stereo sample (printed with an SI prefix, e.g. "25n" for 25 ns).
    state.counters["per_sample"] = benchmark::Counter ((double) chunk,
                                                       benchmark::Counter::kIsIterationInvariantRate
                                                           | benchmark::Counter::kInvert);
}

// Args: drive type (-1 = drive off), quality (0 Eco, 1 Standard, 2 Studio).
void BM_PadChannel (benchmark::State& state)
{
    const int type = (int) state.range (0);
    runChannel (state, type < 0 ? 0.0f : 0.5f, std::max (0, type), clampQuality ((int) state.range (1)), false);
}

// The same with the shaper, tone and EQ at work.
void BM_PadChannelAllStages (benchmark::State& state)
{
    const int type = (int) state.range (0);
    runChannel (state, type < 0 ? 0.0f : 0.5f, std::max (0, type), clampQuality ((int) state.range (1)), true);
}

void channelArgs (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "type", "quality" });
    for (int type = -1; type < 4; ++type)
        for (int quality = 0; quality < 3; ++quality)
            b->Args ({ type, quality });
}
} // namespace

BENCHMARK (BM_PadChannel)->Apply (channelArgs);
BENCHMARK (BM_PadChannelAllStages)->Args ({ -1, 1 })->Args ({ 0, 1 })->Args ({ 2, 2 })->ArgNames ({ "type", "quality" });
