// Cost of the drum synth models in nanoseconds per output sample at 48 kHz.
//
// Each case plays one model with its default knobs at full velocity, over and
// over (a new note starts as soon as the last one ends), in 256-sample blocks,
// as an engine voice does. The "per_sample" counter is the figure to read.
//
// The drum models run at the voice's synth rate, which at 48 kHz is the output
// rate, and have no quality-dependent path: the three levels are listed so that
// the figures sit beside the other synths' per-level costs. "maths" 1 renders with
// the C++ library's functions instead of the models' own faster forms (the
// reference they are held to), for a side-by-side figure in one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/QualityLevel.h"
#include "model/SynthModels.h"
#include "engine/synth/SynthVoiceModel.h"
#include "BenchSignals.h"

namespace
{
using namespace rmx;

float normalisedDefault (int model, int knob)
{
    const auto& info = synthKnobInfo (model, knob);
    if (info.log && info.minValue > 0.0f)
        return (float) (std::log (info.defaultValue / info.minValue) / std::log (info.maxValue / info.minValue));
    return (info.defaultValue - info.minValue) / (info.maxValue - info.minValue);
}

void drumModel (benchmark::State& state)
{
    const int model = (int) state.range (0);
    const auto quality = clampQuality ((int) state.range (1));
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    SynthNoteParams note;
    note.model = model;
    note.velocity = 1.0f;
    note.seed = 12345;
    for (int k = 0; k < numSynthKnobs; ++k)
        note.knobs[k] = normalisedDefault (model, k);

    SynthVoiceModel voice;
    voice.useLibraryMaths (state.range (2) != 0);
    voice.setRate (rate);
    voice.start (note);
    float ratio[blockSize], out[blockSize];
    std::fill (std::begin (ratio), std::end (ratio), 1.0f);

    const juce::ScopedNoDenormals noDenormals; // as in the engine
    int64_t samples = 0;
    for (auto _ : state)
    {
        if (! voice.render (out, ratio, blockSize))
        {
            ++note.seed;
            voice.start (note);
        }
        benchmark::DoNotOptimize (out);
        samples += blockSize;
    }

    // One more note from its start, untimed: the notes timed above held sound.
    ++note.seed;
    voice.start (note);
    bool heard = false;
    for (int b = 0; b < (int) rate * 30 / blockSize && ! heard; ++b)
    {
        const bool more = voice.render (out, ratio, blockSize);
        heard = bench::sounds (out, blockSize);
        if (! more)
            break;
    }
    if (! heard)
        state.SkipWithError ("the model's notes were silent");

    // Time per output sample (shown with its unit, e.g. "45.6ns").
    state.counters["per_sample"] = benchmark::Counter ((double) samples,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel (std::string (modelNames[model]) + (quality == QualityLevel::Eco        ? " Eco"
                                                       : quality == QualityLevel::Standard ? " Standard"
                                                                                           : " Studio")
                    + (state.range (2) != 0 ? " library maths" : ""));
}

void drumModelCases (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "model", "quality", "maths" });
    for (int model = SynthModel::kick; model <= SynthModel::noise; ++model)
        for (int maths = 0; maths <= 1; ++maths)
            for (int quality = 0; quality <= 2; ++quality)
                b->Args ({ model, quality, maths });
}

BENCHMARK (drumModel)->Apply (drumModelCases);

} // namespace
