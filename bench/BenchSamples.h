#pragma once

// Hand-made decoded samples shared by the benchmark programs.

#include "samples/SampleData.h"

#include <random>

namespace rmx::bench
{

/** A stereo sample of uniform white noise between -peak and peak at the given rate,
    the same for the same seed on every run. */
inline SampleData::Ptr makeStereoNoiseSample (int frames, double rate, unsigned seed, float peak)
{
    SampleData::Ptr s = new SampleData();
    s->numChannels = 2;
    s->numFrames = frames;
    s->sampleRate = rate;
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-peak, peak);

    for (auto& channel : s->channels)
    {
        channel.assign ((size_t) frames + 2 * SampleData::guardSamples, 0.0f);
        for (int i = 0; i < frames; ++i)
            channel[(size_t) (i + SampleData::guardSamples)] = dist (rng);
    }

    s->finishCreation();
    return s;
}

} // namespace rmx::bench
