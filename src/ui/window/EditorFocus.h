#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rmx::ui
{
/** Keeps the keyboard focus on the editor, so that its keys (pads, undo, save, ...)
    work without the user first clicking an empty spot. The editor takes the focus:
    - when it comes on screen (a new window or a host showing it again);
    - when the focus lands on a component around it: JUCE gives it to the top-level
      window when its window is activated, and hosts wrap editors in components of their
      own, and keys given to those never reach the editor;
    - when a click inside lands on a control that takes no focus itself (pads, knobs,
      buttons), while no menu or box is up and nothing else inside has the focus;
    - when a modal window that took the focus from the editor's window (the
      Standalone's audio settings, a file chooser, a message box) has closed and left
      the focus with nobody: without a window manager to activate the window again, or
      with one that does not, no key would reach the editor.
    A component inside the editor that has the focus (a text field) keeps it.

    Buttons that the window holds around the editor (the Standalone's "Options" in its
    title bar) leave the focus where it is when clicked: holding it, such a button would
    keep every key after its menu or window closed, and Return would press it again.

    Message thread only. */
class EditorFocus : private juce::ComponentMovementWatcher,
                    private juce::FocusChangeListener,
                    private juce::MouseListener
{
public:
    explicit EditorFocus (juce::Component& editor);
    ~EditorFocus() override;

    /** Gives the editor the focus unless it is hidden, something inside it has the
        focus or a modal menu or box is up. */
    void takeFocus();

private:
    juce::Component& editor;

    // Whether the last component seen with the focus was in the editor's window; whether
    // a modal window took the focus from there, and that window (null once deleted).
    bool focusWasInWindow = false;
    bool handedAway = false;
    juce::Component::SafePointer<juce::Component> focusTaker;

    bool isInWindow (const juce::Component* c) const;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    void takeFocusSoon();

    /** Makes the buttons of the editor's window outside the editor leave the focus
        alone when clicked. */
    void leaveFocusOnClicksAround();

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorFocus)
    JUCE_DECLARE_NON_COPYABLE (EditorFocus)
};
}
