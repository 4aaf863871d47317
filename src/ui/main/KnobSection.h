#pragma once

#include "ui/controls/Knob.h"

#include <memory>
#include <vector>

namespace rmx::ui
{
/** The colour made brighter by amount: each channel v becomes 255 - (255 - v) / (1 + amount). */
juce::Colour brighterBy (juce::Colour colour, float amount);

/** A titled, coloured group of knobs in a row, with widths in layout units and an
    optional free area after them. Not a component: its knobs are children of the panel
    that owns it, which lays it out and paints its frame. Message thread. */
struct KnobSection
{
    struct Item
    {
        std::unique_ptr<Knob> knob;
        float units = 1.0f;
    };

    juce::String title;
    juce::Colour colour;
    std::vector<Item> items;
    float extraUnits = 0.0f;
    juce::Rectangle<int> area;
    juce::Rectangle<int> extraArea;

    /** The width of the knobs and the free area, in units. */
    float totalUnits() const;

    /** Places the section in area and its knobs in a row, each `units` x unit wide;
        switches of host parameters keep at most 32 px of height, centred. */
    void layout (juce::Rectangle<int> newArea, float unit);

    /** Paints the sunken frame with its coloured marker and title. */
    void paintFrame (juce::Graphics&, const RmxLookAndFeel&) const;

    /** A sunken frame without title (the sections' and other panels' wells). */
    static void paintWell (juce::Graphics&, juce::Rectangle<int> area);

    /** The title marker for a title row of height r whose text starts at x. */
    static void paintMarker (juce::Graphics&, float x, float y, float r, juce::Colour);
};
}
