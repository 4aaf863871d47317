// Cost of the send effects in nanoseconds per stereo sample at 48 kHz.
//
// Each case runs one effect over a steady stereo noise send in 256-sample chunks,
// as the engine does, with the host table's defaults and the mode given. The
// "per_sample" counter is the figure to read. The "asleep" cases feed silence to
// a sleeping effect: the cost of an idle send, one pass over its input.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/fx/DelayFx.h"
#include "engine/fx/ReverbFx.h"
#include "model/ParamInfo.h"

#include "BenchSignals.h"

namespace
{
using namespace rmx;

constexpr double rate = 48000.0;
constexpr int chunk = 256;
constexpr int numChunks = 64;   // a cycle of different input chunks

template <typename Fx>
void runSend (benchmark::State& state, Fx& fx, bool silent)
{
    const size_t length = (size_t) (chunk * numChunks);
    auto left = bench::uniformNoise (length, 1, 0.25f), right = bench::uniformNoise (length, 2, 0.25f);
    if (silent)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
    }
    float outL[chunk], outR[chunk];

    const juce::ScopedNoDenormals noDenormals; // as in the engine
    int64_t samples = 0;
    int k = 0;
    for (auto _ : state)
    {
        const auto offset = (size_t) (k * chunk);
        fx.process (left.data() + offset, right.data() + offset, outL, outR, chunk);
        benchmark::DoNotOptimize (outL);
        benchmark::DoNotOptimize (outR);
        k = (k + 1) % numChunks;
        samples += chunk;
    }

    // A working send answers its noise (after its pre-delay or delay time: a short run
    // goes on untimed for up to two seconds until it does); a sleeping one stays silent.
    bool heard = bench::sounds (outL, chunk) || bench::sounds (outR, chunk);
    for (int more = 0; ! silent && ! heard && more < (int) (2.0 * rate) / chunk; ++more)
    {
        const auto offset = (size_t) (k * chunk);
        fx.process (left.data() + offset, right.data() + offset, outL, outR, chunk);
        k = (k + 1) % numChunks;
        heard = bench::sounds (outL, chunk) || bench::sounds (outR, chunk);
    }

    if (! silent && ! heard)
        state.SkipWithError ("the effect gave silence for its noise");
    else if (silent && heard)
        state.SkipWithError ("the effect fed silence was not asleep: it gave sound");

    // Time per stereo sample (shown with its unit, e.g. "45.6ns").
    state.counters["per_sample"] = benchmark::Counter ((double) samples,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void reverb (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool silent = state.range (1) != 0;
    ReverbFx fx;
    fx.params.mode = mode;
    fx.prepare (rate);
    runSend (state, fx, silent);
    state.SetLabel (std::string (revModeNames[mode]) + (silent ? " asleep" : ""));
}

void delay (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    const bool silent = state.range (1) != 0;
    DelayFx fx;
    fx.params.mode = mode;
    fx.prepare (rate);
    runSend (state, fx, silent);
    state.SetLabel (std::string (dlyModeNames[mode]) + (silent ? " asleep" : ""));
}

BENCHMARK (reverb)->ArgNames ({ "mode", "silent" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 2, 0 })->Args ({ 1, 1 });
BENCHMARK (delay)->ArgNames ({ "mode", "silent" })->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 });

} // namespace
