// What the JUCE-hosting peer programs share: finding a plug-in in a VST3 bundle or by
// its LV2 URI, and playing blocks with notes into an instance.

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace hosted
{

/** The formats the peer programs load the plug-in in; the LV2 one knows the plug-ins
    in the folder that holds `lv2Bundle`. */
struct Formats
{
    explicit Formats (const juce::File& lv2Bundle)
    {
        lv2.searchPathsForPlugins (juce::FileSearchPath (lv2Bundle.getParentDirectory().getFullPathName()), true, false);
    }

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
};

/** The first plug-in `format` finds in `file` (a bundle or an LV2 URI); a miss is
    reported on stderr. */
inline std::optional<juce::PluginDescription> find (juce::AudioPluginFormat& format, const juce::String& file,
                                                    const char* label)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "not found: %s (%s)\n", label, file.toRawUTF8());
        return std::nullopt;
    }
    return *found[0];
}

/** Renders blocks into a prepared instance, a note struck every 24 blocks (from the
    first) on the 16 pads in turn; the peak of the first channel. */
inline float play (juce::AudioPluginInstance& instance, int blocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (std::max (2, std::max (instance.getTotalNumOutputChannels(), instance.getTotalNumInputChannels())), blockSize);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        if (b % 24 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (b / 24) % 16, (juce::uint8) 100), 0);
        buffer.clear();
        instance.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, blockSize));
    }
    return peak;
}

} // namespace hosted
