// Cost of one sample voice per output frame at each quality, beside the bare
// stereo windowed-sinc kernel of the same tap count (the voice's budget is 1.5x
// the bare kernel), and with its share of a pad channel at neutral settings. The
// counter "voice_bytes" is the size of one voice.

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include "samples/SampleData.h"
#include "dsp/SincTables.h"
#include "BareSincKernel.h"
#include "engine/voice/Voice.h"
#include "engine/channel/PadChannel.h"
#include "model/PadValues.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
constexpr int blockSize = 256;
constexpr int sampleFrames = 1 << 18;

std::vector<float> noise (size_t n, unsigned seed)
{
    return bench::uniformNoise (n, seed);
}

// A stereo sample of noise, filled in place like a decoded file.
SampleData::Ptr makeSample()
{
    SampleData::Ptr s (new SampleData());
    s->numChannels = 2;
    s->numFrames = sampleFrames;
    s->sampleRate = 48000.0;
    for (int c = 0; c < 2; ++c)
    {
        const auto audio = noise ((size_t) sampleFrames, (unsigned) c + 1);
        s->channels[c].assign ((size_t) sampleFrames + 2 * SampleData::guardSamples, 0.0f);
        std::copy (audio.begin(), audio.end(), s->channels[c].begin() + SampleData::guardSamples);
    }
    s->finishCreation();
    return s;
}

// A hit of layer 0 of pad 36 at velocity 100.
Voice::StartInfo layerStart (const SampleData* sample)
{
    Voice::StartInfo info;
    info.pad = 36;
    info.layer = 0;
    info.sample = sample;
    info.velocity = 100.0f;
    info.velocityGain = 0.8f;
    return info;
}

QualityLevel qualityFor (int taps)
{
    return taps == 8 ? QualityLevel::Eco : (taps == 32 ? QualityLevel::Studio : QualityLevel::Standard);
}

// One voice rendering a stereo layer into a pad buffer: 256 frames per iteration.
// Items are output frames. Args: taps, speed x 1000, filter type.
void BM_VoiceStereo (benchmark::State& state)
{
    const int taps = (int) state.range (0);
    const double speed = (double) state.range (1) / 1000.0;

    static const auto sample = makeSample();
    PadValues pad;
    pad.setDefaults();
    pad.padValues[PadParam::fine] = (float) (1200.0 * std::log2 (speed)); // cents
    pad.padValues[PadParam::filterType] = (float) state.range (2);
    pad.padValues[PadParam::cutoff] = 5000.0f;
    pad.layerValues[0][LayerParam::pan] = 0.3f;

    const auto info = layerStart (sample.get());

    auto voice = std::make_unique<Voice>();
    voice->prepare (48000.0, nullptr);
    voice->setQuality (qualityFor (taps));
    voice->start (info, pad, true);

    std::vector<float> left (blockSize), right (blockSize), scratch (Voice::scratchSize);
    const juce::ScopedNoDenormals noDenormals; // as in the engine

    for (auto _ : state)
    {
        voice->render (left.data(), right.data(), blockSize, pad, true, scratch.data());
        if (! voice->isActive())
            voice->start (info, pad, true);

        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    if (! bench::sounds (left.data(), left.size()) || ! bench::sounds (right.data(), right.size()))
        state.SkipWithError ("the voice rendered silence");

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (BM_VoiceStereo)
    ->ArgNames ({ "taps", "speedx1000", "filter" })
    ->Args ({ 8, 1013, 0 })->Args ({ 16, 1013, 0 })->Args ({ 32, 1013, 0 })
    ->Args ({ 8, 1088, 0 })->Args ({ 16, 1088, 0 })->Args ({ 32, 1088, 0 })
    ->Args ({ 8, 2500, 0 })->Args ({ 16, 2500, 0 })->Args ({ 32, 2500, 0 })
    ->Args ({ 8, 1013, 2 })->Args ({ 16, 1013, 2 })->Args ({ 32, 1013, 2 });

// What a voice costs with its share of the pad channel it plays through: a stereo
// sample at 48 kHz read at 44.1 kHz (every read fractional), rendered into a pad's
// buffers that a pad channel at neutral settings (the kit's defaults) then adds into
// the mix, as the engine does per chunk with one voice on the pad. Items are output
// frames. Args: taps.
void BM_VoiceInNeutralChannel (benchmark::State& state)
{
    const int taps = (int) state.range (0);
    const double rate = 44100.0;

    static const auto sample = makeSample();
    PadValues pad;
    pad.setDefaults();

    const auto info = layerStart (sample.get());

    auto voice = std::make_unique<Voice>();
    voice->prepare (rate, nullptr);
    voice->setQuality (qualityFor (taps));
    voice->start (info, pad, true);

    auto channel = std::make_unique<PadChannel>();
    channel->prepare (rate, qualityFor (taps));
    channel->activate (pad, voice->wantsEqualPower(), 1.0f);

    std::vector<float> left (blockSize), right (blockSize), scratch (Voice::scratchSize);
    std::vector<float> mixL (blockSize), mixR (blockSize), aL (blockSize), aR (blockSize), bL (blockSize), bR (blockSize);
    PadChannel::OutputTargets targets { mixL.data(), mixR.data(), aL.data(), aR.data(), bL.data(), bR.data() };
    const juce::ScopedNoDenormals noDenormals; // as in the engine

    PadChannel::OutputResult result;
    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        voice->render (left.data(), right.data(), blockSize, pad, true, scratch.data());
        channel->processStages (left.data(), right.data(), blockSize, pad);
        result = channel->processOutput (left.data(), right.data(), blockSize, pad,
                                         voice->wantsEqualPower(), 1.0f, targets);
        if (! voice->isActive())
            voice->start (info, pad, true);

        benchmark::DoNotOptimize (result);
        benchmark::DoNotOptimize (mixL.data());
        benchmark::ClobberMemory();
    }

    if (result.failedAt >= 0)
        state.SkipWithError ("the channel's output blew up");
    else if (! (result.peak > 0.0f))
        state.SkipWithError ("the voice and its channel added silence to the mix");

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["voice_bytes"] = (double) sizeof (Voice);
}

BENCHMARK (BM_VoiceInNeutralChannel)->ArgName ("taps")->Arg (8)->Arg (16)->Arg (32);

// The reference: the bare stereo kernel of the same length, as in the filters
// benchmark. Items are output frames. Args: taps, speed x 1000.
template <int N>
void sincStereo (benchmark::State& state)
{
    bench::runBareSincStereo<N> (state, (double) state.range (1) / 1000.0);
}

void BM_BareSincStereo (benchmark::State& state)
{
    switch (state.range (0))
    {
        case 8: sincStereo<8> (state); break;
        case 32: sincStereo<32> (state); break;
        default: sincStereo<16> (state); break;
    }
}

BENCHMARK (BM_BareSincStereo)
    ->ArgNames ({ "taps", "speedx1000" })
    ->Args ({ 8, 1013 })->Args ({ 16, 1013 })->Args ({ 32, 1013 })
    ->Args ({ 8, 1088 })->Args ({ 16, 1088 })->Args ({ 32, 1088 })
    ->Args ({ 8, 2500 })->Args ({ 16, 2500 })->Args ({ 32, 2500 });
} // namespace
