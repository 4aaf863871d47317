#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** A text field's caret that blinks only while its field holds the keyboard focus.

    JUCE's own caret keeps its blink timer running for as long as its field exists,
    focused or not, hidden or not: each field of the editor woke the message thread
    about three times a second at rest. This one draws and blinks the same (every
    380 ms, shown while the field has the focus and no modal box blocks it) and stops
    its timer when the field loses the focus. Message thread. */
class FocusCaret : public juce::CaretComponent
{
public:
    explicit FocusCaret (juce::Component* keyFocusOwner);

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    static constexpr int blinkMs = 380;

    /** True while the caret's timer runs. */
    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    bool ownerHasFocus() const;
    bool shouldBeShown() const;

    struct Blink : juce::Timer
    {
        explicit Blink (FocusCaret& c) : caret (c) {}
        void timerCallback() override;
        FocusCaret& caret;
    };

    juce::Component* const owner;
    Blink blink { *this };
};
}
