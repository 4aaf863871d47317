#pragma once

#include <juce_core/juce_core.h>

namespace rmx::ui
{
/** A MIDI note's name with sharps and the octave floor(note / 12) - 2: 36 is "C1",
    60 "C3", 0 "C-2". */
inline juce::String midiNoteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const int pitch = ((note % 12) + 12) % 12;
    const int octave = (note - pitch) / 12 - 2;
    return juce::String (names[pitch]) + juce::String (octave);
}
}
