/*
 * Gives the library panels their common look and sets up their child components. Nothing is stored
 * here: each function works on the component or graphics context it is handed. A panel calls
 * describe() and addButtons() while it is built, then paints its face before its title, since the
 * face would cover a title drawn first.
 */
#include "ui/library/LibraryStyle.h"

namespace rmx::ui
{
void styleEditor (juce::TextEditor& editor, UiContext& ctx, const juce::String& placeholder)
{
    editor.setFont (ctx.lookAndFeel->font (15.0f, "Medium", 0.0f));

    // Indents and justification are set only where they differ, so styling a field again leaves
    // them untouched.
    if (editor.getLeftIndent() != 10 || editor.getTopIndent() != 7)
        editor.setIndents (10, 7);

    if (editor.getJustificationType() != juce::Justification::centredLeft)
        editor.setJustification (juce::Justification::centredLeft);

    editor.setTextToShowWhenEmpty (placeholder, col::textLo);
    editor.setSelectAllWhenFocused (true);
}

void paintLibraryPanel (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    juce::DropShadow (juce::Colour (0x8c000000), 26, { 0, 8 }).drawForRectangle (g, bounds);
    RmxLookAndFeel::drawPanel (g, bounds.toFloat(), 12.0f);
}

void paintPanelTitle (juce::Graphics& g, const RmxLookAndFeel& lf, juce::Rectangle<int> area, const juce::String& text,
                      juce::Colour bar)
{
    const auto strip = area.toFloat().withSizeKeepingCentre ((float) area.getWidth(), 18.0f);
    g.setColour (bar);
    // The bar is 3 wide and 0.62 * 18 = 11.16 high. Its centre lies 1.5 inside the strip, so its
    // left edge meets the strip's; the caption starts at 11, which leaves a gap of 8.
    g.fillRoundedRectangle (juce::Rectangle<float> (3.0f, 0.62f * 18.0f).withCentre ({ strip.getX() + 1.5f, strip.getCentreY() }),
                            1.5f);
    g.setColour (col::textMid);
    lf.drawFitted (g, text, strip.withTrimmedLeft (11.0f), juce::Justification::centredLeft, 12.5f, "Demi Bold", 0.14f);
}

void describe (juce::Component& c, const char* id, const char* title, const char* help)
{
    c.setComponentID (id);
    c.setTitle (title);
    c.setDescription (help);
    c.setHelpText (help);
}

void addButtons (juce::Component& parent, std::initializer_list<juce::Button*> buttons, bool visible)
{
    for (auto* b : buttons)
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        if (visible)
            parent.addAndMakeVisible (b);
        else
            parent.addChildComponent (b);
    }
}
}
