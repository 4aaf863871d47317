#pragma once

// Short sample files for the controller's flows: written with JUCE's WAV writer.

#include "common/SampleFixtures.h"

namespace rmx::test
{

/** A mono kick-like WAV file of the given length (frames at 48 kHz make different sizes),
    its folder created first. */
inline juce::File sampleFile (const juce::File& f, int frames = 4800)
{
    f.getParentDirectory().createDirectory();
    writeWav (f, makeKick (48000.0, frames / 48000.0, 0.0));
    return f;
}

} // namespace rmx::test
