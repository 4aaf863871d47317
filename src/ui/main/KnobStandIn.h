/*
 * Defines a small parameter address and a Knob component that paints a translucent ellipse in its
 * colour and reports a mouse press through a callback.
 */
#pragma once

// Stand-in for the knob until it lands: the public face the panels use.
#include "ui/main/UiContext.h"

namespace rmx::ui
{
struct ParamRef
{
    int kind = 0, index = 0, layerOrSlot = 0, pad = -1;
};

class Knob : public juce::Component
{
public:
    enum Style : int { rotary = 0, choice = 1, toggle = 2, drag = 3, fader = 4 };

    Knob (UiContext& c, ParamRef r, const juce::String& l, Style s, juce::Colour col)
        : ctx (c), ref (r), label (l), style (s), colour (col) { updateDescription(); }

    std::function<void()> onPress;
    // Held by reference: the context must outlive the knob.
    UiContext& ctx;
    ParamRef ref;
    juce::String label;
    Style style;
    int restoreCount = 0;
    juce::Colour colour;
    bool showLabel = true, dimmed = false;
    float textScale = 1.0f, meterLevel = 0.0f;
    float shownNorm = -1.0f;
    juce::String shownText;
    int shownMacro = -2;
    bool shownMulti = false;

    void refresh() {}
    void updateDescription() {}
    // Fires on the press, not the release, and for every mouse button; an unset callback is
    // skipped.
    void mouseDown (const juce::MouseEvent&) override { if (onPress) onPress(); }
    void paint (juce::Graphics& g) override { g.setColour (colour.withAlpha (0.3f)); g.fillEllipse (getLocalBounds().toFloat().reduced (4)); }
};
}
