#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rmx::ui
{
/** The editor's typeface. The design asks for "Avenir Next", which Linux does not have;
    the plug-in carries Manrope, a free geometric sans, built in at compile time so that
    text measures the same on every machine. This is the one place that maps the style
    names the components ask for to it:
    "Medium" -> Manrope Medium, "Demi Bold" -> Manrope SemiBold, "Bold" -> Manrope Bold;
    a null, empty or unknown style gets Medium.

    Message thread (and any single thread that paints off screen). The typefaces are
    created once and live for the whole process. */
juce::Typeface::Ptr typefaceForStyle (const char* style);

/** A font of the editor's typeface at a height, without extra kerning or squeeze. */
juce::Font makeFont (float height, const char* style);
}
