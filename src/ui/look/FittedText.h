#pragma once

#include "ui/look/RmxLookAndFeel.h"

namespace rmx::ui
{
/** One line of fitted text (`RmxLookAndFeel::drawFitted`) kept laid out: a view that
    repaints often while this text stays (a readout whose neighbour changed) draws the
    kept glyphs instead of measuring, fitting and laying the text out again. The pixels
    are drawFitted's. Message thread. */
class FittedText
{
public:
    /** Draws as drawFitted does, in g's current colour; lays the text out again only
        when the text, area, justification, font or the look's zoom changed. */
    void draw (juce::Graphics& g, const RmxLookAndFeel& lf, const juce::String& text, juce::Rectangle<float> area,
               juce::Justification justification, float size, const char* style, float tracking);

private:
    juce::String text;
    juce::Rectangle<float> area;
    int justification = 0;
    float size = 0.0f, tracking = 0.0f, scale = 0.0f;
    juce::String style;
    bool laidOut = false;
    juce::GlyphArrangement glyphs;
};
}
