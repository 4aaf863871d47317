#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace rmx::ui
{
/** A typeface made from font file data held in memory, read through FreeType with the
    same outlines, advances, ascent and kerning as JUCE's own typeface from memory on
    Linux, so text measures and draws the same. It does not go through JUCE's list of the
    system's fonts: building that list opens every font file on the machine, which would
    hold up the editor's first appearance on a machine with many fonts. The data is
    copied. Data that is not a font gives a typeface without glyphs, as JUCE's does.

    Message thread (and any single thread that paints off screen), as for any typeface. */
juce::Typeface::Ptr createEmbeddedTypeface (const void* data, std::size_t size);
}
