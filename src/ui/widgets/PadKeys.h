#pragma once

#include <juce_core/juce_core.h>

namespace rmx::ui
{
/** The 16 computer-keyboard keys that play the pads of the shown bank, in slot order. */
inline constexpr const char* padKeyChars = "zxcvasdfqwer1234";

/** The pad slot 0..15 of a key character (letters in either case), or -1. */
inline int slotForKey (juce::juce_wchar c)
{
    const auto lower = juce::CharacterFunctions::toLowerCase (c);
    for (int i = 0; i < 16; ++i)
        if ((juce::juce_wchar) padKeyChars[i] == lower)
            return i;
    return -1;
}

/** The note of a pad slot in a bank: (slot + 16 x bank + 36) mod 128. */
inline int padNote (int slot, int bank)
{
    return (((slot + 16 * bank + 36) % 128) + 128) % 128;
}
}
