// Cost of the master bus per sample at each quality level, with every stage working
// (compressor, saturation, limiter) and with the defaults (everything off), and of the
// loudness meter. Items are stereo samples.
//
// At rest: silence after a hit, per chunk, with the stages on as the factory kits set
// them and with everything off. Playing: the saturation alone at each quality level.

#include <benchmark/benchmark.h>

#include "engine/master/LoudnessMeter.h"
#include "engine/master/MasterFx.h"
#include "dsp/NoDenormals.h"

#include "BenchSignals.h"

#include <algorithm>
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
    // Noise in must come out (at Studio after the lookahead), changed where the stages work.
    if (! bench::sounds (l.data(), l.size()) || ! bench::sounds (r.data(), r.size()))
        state.SkipWithError ("the master bus gave silence for noise");
    else if (working && std::equal (l.begin(), l.end(), left.begin()))
        state.SkipWithError ("the stages left the noise unchanged");
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * chunk,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: quality level, whether the stages are on (glue, warmth 25 %, limiter). The bus
// first takes a second of noise, then silence until every stage rests (at most a
// minute of it); the timed chunks are silence as the engine hands it over at rest.
void BM_MasterAtRest (benchmark::State& state)
{
    const auto level = (QualityLevel) state.range (0);
    const bool stagesOn = state.range (1) != 0;
    const dsp::NoDenormalsScope noDenormals;   // as the engine runs

    auto fx = std::make_unique<MasterFx>();
    if (stagesOn)
    {
        fx->params.compOn = true;
        fx->params.compThresholdDb = -10.0f;
        fx->params.compRatio = 2.5f;
        fx->params.compSidechainHz = 80.0f;
        fx->params.satDrive = 0.25f;
        fx->params.limiterOn = true;
    }
    fx->prepare (48000.0, level, level == QualityLevel::Studio);

    const auto left = bench::uniformNoise (chunk, 1), right = bench::uniformNoise (chunk, 2);
    std::vector<float> l (chunk), r (chunk);
    for (int i = 0; i < 48000 / chunk; ++i)
    {
        l = left;
        r = right;
        fx->process (l.data(), r.data(), chunk);
    }
    int settling = 0;
    for (; settling < 60 * 48000 / chunk; ++settling)
    {
        std::fill (l.begin(), l.end(), 0.0f);
        std::fill (r.begin(), r.end(), 0.0f);
        fx->process (l.data(), r.data(), chunk, true);
        if (fx->restedLastChunk())
            break;
    }
    if (! fx->restedLastChunk())
    {
        state.SkipWithError ("the stages did not come to rest");
        return;
    }

    std::fill (l.begin(), l.end(), 0.0f);
    std::fill (r.begin(), r.end(), 0.0f);
    for (auto _ : state)
    {
        fx->process (l.data(), r.data(), chunk, true);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
    }
    if (! fx->restedLastChunk() || dsp::peakMagnitude (l.data(), r.data(), chunk) != 0.0f)
        state.SkipWithError ("the stages left their rest");
    state.counters["settled_ms"] = settling * chunk / 48.0;
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["ns_per_chunk"] = benchmark::Counter ((double) state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The saturation alone on noise at each quality level (factor 2, 4, 8), per sample.
void BM_WarmthPlaying (benchmark::State& state)
{
    const auto level = (QualityLevel) state.range (0);
    const dsp::NoDenormalsScope noDenormals;

    auto fx = std::make_unique<MasterFx>();
    fx->params.satDrive = 0.25f;
    fx->prepare (48000.0, level, false);

    const auto left = bench::uniformNoise (chunk, 1), right = bench::uniformNoise (chunk, 2);
    std::vector<float> l (chunk), r (chunk);
    double change = 0.0;
    for (auto _ : state)
    {
        l = left;
        r = right;
        fx->process (l.data(), r.data(), chunk);
        benchmark::DoNotOptimize (l.data());
        benchmark::ClobberMemory();
        change = std::abs ((double) l[chunk / 2] - (double) left[chunk / 2]);
    }
    if (! (dsp::peakMagnitude (l.data(), r.data(), chunk) > 0.1f) || ! (change > 0.0) || fx->restedLastChunk())
        state.SkipWithError ("the saturation did not work on the noise");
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
    // Readings are published per 100 ms segment: a short run gets a second more, untimed.
    for (int i = 0; i < 48000 / chunk; ++i)
        meter.process (left.data(), right.data(), chunk);
    if (! (meter.getTruePeak() > 0.0f) || meter.getSegmentCount() <= 0)
        state.SkipWithError ("the meter measured nothing of the noise");
    state.SetItemsProcessed (state.iterations() * chunk);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) state.iterations() * chunk,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_MasterChain)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->ArgNames ({ "quality", "working" });
BENCHMARK (BM_MasterAtRest)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->ArgNames ({ "quality", "stages" });
BENCHMARK (BM_WarmthPlaying)->Arg (0)->Arg (1)->Arg (2)->ArgName ("quality");
BENCHMARK (BM_LoudnessMeter);
