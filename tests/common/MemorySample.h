#pragma once

// A sample made in memory, for tests that need one loaded without reading a file.

#include "samples/SampleData.h"

#include <functional>

namespace rmx::test
{
/** A loaded mono sample of `frames` frames, frame i holding fn (i), as the pool would
    hand it over (outline and analysis made). */
inline SampleData::Ptr makeMonoSample (int frames, const std::function<float (int)>& fn,
                                       const juce::String& name = "sample", double rate = 48000.0)
{
    SampleData::Ptr s (new SampleData());
    s->numChannels = 1;
    s->numFrames = frames;
    s->sampleRate = rate;
    s->name = name;
    s->channels[0].assign ((size_t) frames + 2 * SampleData::guardSamples, 0.0f);
    for (int i = 0; i < frames; ++i)
        s->channels[0][(size_t) (i + SampleData::guardSamples)] = fn (i);
    s->finishCreation();
    return s;
}
}
