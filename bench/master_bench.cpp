// Cost of the master bus per sample at each quality level, with every stage working
// (compressor, saturation, limiter) and with the defaults (everything off), and of the
// loudness meter. Items are stereo samples.

#include <benchmark/benchmark.h>

#include "engine/master/LoudnessMeter.h"
#include "engine/master/MasterFx.h"

#include "BenchSignals.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace rmx;

namespace
{
constexpr int chunk = 256;

// Args: quality level (0 Eco, 1 Standard, 2 Studio), whether the stages are on.
void BM_MasterChain (benchmark::State& state)
{
    const auto level = (QualityLevel) state.range (0);
    const bool working = state.range (1) != 0;

    auto fx = std::make_unique<MasterFx>();
    if (working)
    {
        fx->params.compOn = true;
        fx->params.compThresholdDb = -20.0f;
        fx->params.satDrive = 0.5f;
        fx->params.limiterOn = true;
        fx->params.limiterCeilingDb = -1.0f;
    }
    fx->prepare (48000.0, level, level == QualityLevel::Studio);

    const auto left = bench::uniformNoise (chunk, 1), right = bench::uniformNoise (chunk, 2);
    std::vector<float> l (chunk), r (chunk);
    for (auto _ : state)
    {
        l = left;
        r = right;
        fx->process (l.data(), r.data(), chunk);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * chunk,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoudnessMeter (benchmark::State& state)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    const auto left = bench::uniformNoise (chunk, 3), right = bench::uniformNoise (chunk, 4);
    for (auto _ : state)
    {
        meter.process (left.data(), right.data(), chunk);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * chunk,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_MasterChain)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->ArgNames ({ "quality", "working" });
BENCHMARK (BM_LoudnessMeter);
