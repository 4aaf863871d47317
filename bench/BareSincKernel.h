#pragma once

// The reference every voice is measured against: a plain loop of stereo
// windowed-sinc reads over noise at a fixed speed, nothing around it.

#include <benchmark/benchmark.h>

#include "BenchSignals.h"
#include "dsp/SincTables.h"

#include <cmath>
#include <vector>

namespace rmx::bench
{

/** Runs the benchmark loop: 256 output frames per iteration, items are output frames. */
template <int N>
void runBareSincStereo (benchmark::State& state, double speed)
{
    constexpr int blockSize = 256;
    const auto& tables = SincTablesN<N>::get();
    const int variant = SincTablesN<N>::variantFor (speed);

    const int frames = 1 << 16;
    const auto left = uniformNoise ((size_t) frames + 64, 1);
    const auto right = uniformNoise ((size_t) frames + 64, 2);
    const float* l = left.data() + 32;
    const float* r = right.data() + 32;

    std::vector<float> outL (blockSize), outR (blockSize);
    double pos = 0.37;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            tables.interpolateStereo (l, r, pos, variant, outL[(size_t) i], outR[(size_t) i]);
            pos += speed;
        }

        if (pos > frames - 64)
            pos = std::fmod (pos, 1.0) + 32.0;

        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
        benchmark::ClobberMemory();
    }

    if (! sounds (outL.data(), outL.size()) || ! sounds (outR.data(), outR.size()))
        state.SkipWithError ("the sinc reads gave silence");

    state.SetItemsProcessed (state.iterations() * blockSize);
}

} // namespace rmx::bench
