/*
 * Runs the blink timer from the calls the text field makes to setCaretPosition. Each tick checks
 * the focus again, so the timer also ends if the focus went without such a call.
 */
#include "ui/look/FocusCaret.h"

namespace rmx::ui
{
FocusCaret::FocusCaret (juce::Component* keyFocusOwner) : juce::CaretComponent (keyFocusOwner), owner (keyFocusOwner)
{
}

bool FocusCaret::ownerHasFocus() const
{
    return owner == nullptr || owner->hasKeyboardFocus (false);
}

bool FocusCaret::shouldBeShown() const
{
    return ownerHasFocus() && (owner == nullptr || ! owner->isCurrentlyBlockedByAnotherModalComponent());
}

// The base method is not called, as it would start JUCE's own blink timer. Restarting the timer
// here keeps the caret visible for a full interval after each move.
void FocusCaret::setCaretPosition (const juce::Rectangle<int>& characterArea)
{
    // The field calls this on every focus change, text change and move of the caret.
    if (ownerHasFocus())
        blink.startTimer (blinkMs);
    else
        blink.stopTimer();
    setVisible (shouldBeShown());
    setBounds (characterArea.withWidth (2));
}

void FocusCaret::Blink::timerCallback()
{
    if (! caret.ownerHasFocus())
    {
        stopTimer();
        caret.setVisible (false);
        return;
    }
    // Behind a modal box the caret stays hidden but the timer runs on, so blinking resumes once
    // the box is gone.
    caret.setVisible (caret.shouldBeShown() && ! caret.isVisible());
}
}
