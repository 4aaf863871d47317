// Cost of the bare oversampling and interpolation kernels, per sample. The engine's
// voice and channel benchmarks compare against these numbers.

#include <benchmark/benchmark.h>

#include "dsp/Oversampling.h"
#include "dsp/SincTables.h"
#include "BareSincKernel.h"

#include <cmath>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
constexpr int blockSize = 256;

std::vector<float> noise (size_t n)
{
    return bench::uniformNoise (n, 1);
}

// One channel up by the factor and back down, 256 base-rate samples per iteration.
// Items are base-rate samples. Args: factor, stop-band attenuation in dB.
void BM_InterpolateDecimate (benchmark::State& state)
{
    const int factor = (int) state.range (0);
    const auto design = OversamplingDesign::make (48000.0, factor, (double) state.range (1));

    Interpolator up;
    Decimator down;
    up.setDesign (design);
    down.setDesign (design);

    const auto in = noise (blockSize);
    std::vector<float> high ((size_t) (blockSize * factor)), out (blockSize);

    for (auto _ : state)
    {
        up.process (in.data(), high.data(), blockSize);
        down.process (high.data(), out.data(), blockSize);
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }

    if (! bench::sounds (out.data(), out.size()))
        state.SkipWithError ("the noise came back from the oversampling as silence");

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_InterpolateDecimate)
    ->ArgNames ({ "factor", "dB" })
    ->Args ({ 2, 120 })->Args ({ 4, 120 })->Args ({ 8, 120 })
    ->Args ({ 2, 140 })->Args ({ 4, 140 })->Args ({ 8, 140 });

// One stereo output frame read from a source at a non-integer speed: 256 frames per
// iteration. Items are output frames. Arg: speed x 1000 (1.0 plays at the source
// rate, but almost every position is fractional once it is not exactly 1).
template <int N>
void BM_SincStereo (benchmark::State& state)
{
    bench::runBareSincStereo<N> (state, (double) state.range (0) / 1000.0);
}

BENCHMARK_TEMPLATE (BM_SincStereo, 8)->ArgName ("speedx1000")->Arg (1013)->Arg (2500);
BENCHMARK_TEMPLATE (BM_SincStereo, 16)->ArgName ("speedx1000")->Arg (1013)->Arg (2500);
BENCHMARK_TEMPLATE (BM_SincStereo, 32)->ArgName ("speedx1000")->Arg (1013)->Arg (2500);

// Building a compensation fit, as an engine's preparation does on a cache miss.
void BM_AdaaFit (benchmark::State& state)
{
    AdaaCompensation::FitPoints f {}, t {};
    const double rate = 48000.0, R = rate * 2.0;
    for (int i = 0; i < AdaaCompensation::numFitPoints; ++i)
    {
        f[(size_t) i] = i * 20000.0 / 40.0;
        t[(size_t) i] = -20.0 * std::log10 (std::cos (3.14159265358979323846 * f[(size_t) i] / R));
    }

    AdaaCompensation fitted;
    for (auto _ : state)
    {
        fitted = AdaaCompensation::fit (f, t, R, 0.6);
        benchmark::DoNotOptimize (fitted);
    }

    // The loss to make up rises towards 20 kHz: a fit that passes the signal unchanged
    // fitted nothing.
    if (! std::isfinite (fitted.maxErrorDb) || (fitted.b1 == 0.0f && fitted.a1 == 0.0f))
        state.SkipWithError ("the fit gave no compensation");
}

BENCHMARK (BM_AdaaFit)->Unit (benchmark::kMillisecond);
} // namespace
