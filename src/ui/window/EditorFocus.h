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
      buttons), while no menu or box is up and nothing else inside has the focus.
    A component inside the editor that has the focus (a text field) keeps it.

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

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void globalFocusChanged (juce::Component* focused) override;
    void mouseDown (const juce::MouseEvent&) override;
    void takeFocusSoon();

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EditorFocus)
    JUCE_DECLARE_NON_COPYABLE (EditorFocus)
};
}
