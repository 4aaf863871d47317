// Cost of the "Layers" synth voice per output sample at 48 kHz, for each
// quality level, playing base sounds hit after hit (the start of each hit is
// included in the cost). Read the "per_sample" counter: seconds per output
// sample (for example 40n is 40 ns).

#include <benchmark/benchmark.h>

#include "engine/layers/LayerSynthVoice.h"
#include "model/BaseSounds.h"
#include "BenchSignals.h"

#include <vector>

namespace
{
    void layersVoice (benchmark::State& state)
    {
        const auto quality = rmx::clampQuality ((int) state.range (0));
        const int row = (int) state.range (1);

        rmx::LayerPatch::Ptr patch (new rmx::LayerPatch (rmx::layerBaseSound (row)));
        rmx::LayerSynthVoice voice;
        voice.prepare (48000.0, quality);

        constexpr int block = 256;
        std::vector<float> left (block), right (block);
        std::uint32_t seed = 1;
        voice.start (patch.get(), 1.0f, seed, {});

        long long samples = 0;
        for (auto _ : state)
        {
            if (! voice.render (left.data(), right.data(), nullptr, block))
                voice.start (patch.get(), 1.0f, ++seed, {});
            benchmark::DoNotOptimize (left.data());
            benchmark::DoNotOptimize (right.data());
            benchmark::ClobberMemory();
            samples += block;
        }

        // One more hit from its start, untimed: the hits timed above held sound.
        voice.start (patch.get(), 1.0f, ++seed, {});
        bool heard = false;
        for (int b = 0; b < 48000 * 30 / block && ! heard; ++b)
        {
            const bool more = voice.render (left.data(), right.data(), nullptr, block);
            heard = rmx::bench::sounds (left.data(), left.size()) || rmx::bench::sounds (right.data(), right.size());
            if (! more)
                break;
        }
        if (! heard)
            state.SkipWithError ("the voice's hits were silent");

        state.counters["per_sample"] = benchmark::Counter ((double) samples,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetLabel (std::string (rmx::soundTable()[(size_t) row].label)
                        + (quality == rmx::QualityLevel::Eco ? " Eco" : quality == rmx::QualityLevel::Standard ? " Standard" : " Studio"));
    }
}

// Arguments: quality level (0 Eco, 1 Standard, 2 Studio), base sound row.
BENCHMARK (layersVoice)
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1, 4, 6, 7 } })
    ->ArgNames ({ "quality", "sound" });
