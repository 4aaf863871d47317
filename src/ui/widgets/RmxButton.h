#pragma once

#include "ui/look/RmxLookAndFeel.h"

namespace rmx::ui
{
/** The editor's one button class, painted in the theme in six kinds. The text is the
    juce::Button text and the on state its toggle state. Owners set `icon`, `textSize`
    and `badge` after construction. Message thread. */
class RmxButton : public juce::Button
{
public:
    enum Kind : int
    {
        plain = 0,
        switchDot = 1,  // switch with a dot before the text
        toggleTint = 2, // toggle with a tinted face
        tab = 3,
        iconOnly = 4,
        textLink = 5
    };

    explicit RmxButton (const juce::String& text, int kind = plain, juce::Colour colour = col::accent);

    int kind = plain;              // any other value paints like plain
    juce::Colour colour;           // the accent of the on state
    RmxLookAndFeel::Icon icon = RmxLookAndFeel::none;
    float textSize = 0.0f;         // 0: follows the height
    juce::String badge;            // a short text in a pill at the right end

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** A click whose press no paint showed (a quick one, between two paints of the
        editor's tick) makes JUCE show the pressed face for a moment, and keep a 100 ms
        timer of the button running until the button has painted that face while
        enabled. A button that its own click hides (closing the panel it sits on) or
        that is disabled before its next paint never paints it, and that timer would
        wake the process ten times a second from then on: such a button lets the face
        go, and the timer ends at its next beat. */
    void mouseUp (const juce::MouseEvent&) override;
    void handleCommandMessage (int commandId) override;
    void enablementChanged() override;

private:
    /** Lets a pressed face go that cannot be painted. */
    void dropUnpaintableFlash();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RmxButton)
};
}
