#pragma once

// Helpers of the voice tests: samples written as real WAV files and decoded
// through SampleData, pad values, and a loop that renders a voice in chunks.

#include "common/TempEnvironment.h"
#include "samples/SampleData.h"
#include "engine/voice/Voice.h"
#include "model/PadValues.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace rmx::test
{

/** Writes the channels as a 32-bit float WAV file (values survive exactly) and
    decodes it through SampleData::loadFromFile. */
inline SampleData::Ptr makeSample (const TempFolder& folder, const juce::String& name,
                                   const std::vector<std::vector<float>>& channels, double rate = 48000.0)
{
    const int numChannels = (int) channels.size();
    const int frames = (int) channels[0].size();
    juce::AudioBuffer<float> buffer (numChannels, frames);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);

    const auto file = folder / (name + ".wav");
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return nullptr;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned int) numChannels, 32, {}, 0));
        if (writer == nullptr)
            return nullptr;
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    juce::AudioFormatManager formats;
    SampleData::registerFormats (formats);
    juce::String error;
    return SampleData::loadFromFile (file, formats, error);
}

/** frames values of fn(i). */
inline std::vector<float> makeSignal (int frames, const std::function<float (int)>& fn)
{
    std::vector<float> v ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        v[(size_t) i] = fn (i);
    return v;
}

inline std::vector<float> sine (int frames, double hz, double rate = 48000.0, float gain = 0.5f)
{
    return makeSignal (frames, [=] (int i) {
        return gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    });
}

/** A pad at its defaults: filter off, full hold, no attack, every layer on. */
inline PadValues defaultPad()
{
    PadValues v;
    v.setDefaults();
    return v;
}

inline Voice::StartInfo sampleStart (const SampleData* sample, int layer = 0, float velocity = 127.0f)
{
    Voice::StartInfo info;
    info.pad = 36;
    info.layer = layer;
    info.serial = 7;
    info.sample = sample;
    info.velocity = velocity;
    info.velocityGain = 1.0f;
    info.seed = 1;
    return info;
}

/** The output of one voice, left and right. */
struct Rendered
{
    std::vector<float> left, right;
    int activeSamples = -1; // samples rendered before the voice was found inactive (block precision)
};

/** Renders up to maxSamples in chunks of `chunk` into zeroed buffers and stops
    after the block in which the voice ended. */
inline Rendered renderVoice (Voice& voice, const PadValues& values, int maxSamples, int chunk = 256,
                             bool normalize = true)
{
    Rendered out;
    out.left.assign ((size_t) maxSamples, 0.0f);
    out.right.assign ((size_t) maxSamples, 0.0f);
    std::vector<float> scratch ((size_t) Voice::scratchSize, 0.0f);

    int done = 0;
    while (done < maxSamples && voice.isActive())
    {
        const int n = std::min (chunk, maxSamples - done);
        voice.render (out.left.data() + done, out.right.data() + done, n, values, normalize, scratch.data());
        done += n;
    }
    out.activeSamples = done;
    out.left.resize ((size_t) done);
    out.right.resize ((size_t) done);
    return out;
}

/** Renders one sample at a time and returns the number of one-sample renders
    up to and including the one after which the voice was inactive (at most
    maxSamples). A voice that ends by leaving its sample ends in the render after
    its last frame; one that ends by its envelope or kill fade, in the render of
    its last sample. */
inline int rendersUntilEnd (Voice& voice, const PadValues& values, int maxSamples)
{
    std::vector<float> scratch ((size_t) Voice::scratchSize, 0.0f);
    float l = 0.0f, r = 0.0f;
    int count = 0;
    while (count < maxSamples && voice.isActive())
    {
        voice.render (&l, &r, 1, values, true, scratch.data());
        ++count;
    }
    return count;
}

constexpr QualityLevel allQualities[] = { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio };

} // namespace rmx::test
