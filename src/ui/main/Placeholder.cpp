/*
 * Paints either a translucent black veil or a captioned panel, reading the public fields on each
 * paint.
 */
#include "ui/main/Placeholder.h"

namespace rmx::ui
{
Placeholder::Placeholder (const juce::String& componentId, const juce::String& caption_, RmxLookAndFeel& lookAndFeel)
    : caption (caption_), look (lookAndFeel)
{
    setComponentID (componentId);
    setTitle (caption_);
}

void Placeholder::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    if (veil)
    {
        g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
        return;
    }
    // The radius is held to half the shorter side, so a bar 8 pixels high gets 4 instead of the
    // default 10.
    RmxLookAndFeel::drawPanel (g, area, juce::jmin (cornerRadius, 0.5f * juce::jmin (area.getWidth(), area.getHeight())));
    g.setColour (col::textLo);
    look.drawFitted (g, caption, area.reduced (12.0f, 8.0f).removeFromTop (20.0f), juce::Justification::centredLeft,
                     11.5f, "Demi Bold", 0.12f);
}
}
