#pragma once

// Sample folders made on disk by the sample-tool tests: tiny PCM WAV files of
// chosen lengths, other files and symbolic links, all inside a TempFolder.

#include "common/TempEnvironment.h"
#include "common/SampleFixtures.h"

#include <juce_core/juce_core.h>

namespace rmx::test
{

/** A valid mono 8-bit PCM WAV file of `frames` frames (silence) at `rate`,
    with its parent folders. */
inline juce::File writeWavFrames (const juce::File& file, juce::int64 frames, juce::uint32 rate = 1000)
{
    file.getParentDirectory().createDirectory();
    writeWavHeader (file, 1, rate, 8, frames, frames);
    return file;
}

/** folder/relativePath taken literally (getChildFile reads a leading '~' as a home folder). */
inline juce::File literalChild (const juce::File& folder, const juce::String& relativePath)
{
    return juce::File (folder.getFullPathName() + "/" + relativePath);
}

/** A short WAV file at folder/relativePath. */
inline juce::File addWav (const juce::File& folder, const juce::String& relativePath, juce::int64 frames = 100)
{
    return writeWavFrames (literalChild (folder, relativePath), frames);
}

/** A file with a little text (not audio), with its parent folders. */
inline juce::File addText (const juce::File& folder, const juce::String& relativePath)
{
    const auto file = literalChild (folder, relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("not audio");
    return file;
}

/** A symbolic link at folder/relativePath pointing to target (which may not exist). */
inline bool addLink (const juce::File& folder, const juce::String& relativePath, const juce::File& target)
{
    const auto link = literalChild (folder, relativePath);
    link.getParentDirectory().createDirectory();
    return target.createSymbolicLink (link, true);
}

} // namespace rmx::test
