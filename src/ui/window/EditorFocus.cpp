#include "ui/window/EditorFocus.h"

#include <functional>

namespace rmx::ui
{
EditorFocus::EditorFocus (juce::Component& e)
    : juce::ComponentMovementWatcher (&e), editor (e)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    editor.addMouseListener (this, true);
}

EditorFocus::~EditorFocus()
{
    editor.removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

void EditorFocus::takeFocus()
{
    if (! editor.isShowing() || editor.hasKeyboardFocus (true) || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    editor.grabKeyboardFocus();
}

// The window's peer may be mapped only after this call returns; the grab waits for the
// message loop.
void EditorFocus::takeFocusSoon()
{
    juce::WeakReference<EditorFocus> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (weak != nullptr)
            weak->takeFocus();
    });
}

void EditorFocus::componentPeerChanged()
{
    leaveFocusOnClicksAround();
    takeFocusSoon();
}

void EditorFocus::leaveFocusOnClicksAround()
{
    auto* window = editor.getTopLevelComponent();
    if (window == &editor)
        return;

    // Everything of the window but the editor and what lies inside it.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (child == &editor)
                continue;
            if (auto* button = dynamic_cast<juce::Button*> (child))
                button->setMouseClickGrabsKeyboardFocus (false);
            visit (*child);
        }
    };
    visit (*window);
}

void EditorFocus::componentVisibilityChanged()
{
    if (editor.isShowing())
        takeFocusSoon();
}

bool EditorFocus::isInWindow (const juce::Component* c) const
{
    auto* window = editor.getTopLevelComponent();
    return c != nullptr && (c == window || window->isParentOf (c));
}

void EditorFocus::globalFocusChanged (juce::Component* focused)
{
    if (isInWindow (focused))
    {
        focusWasInWindow = true;
        handedAway = false;
        if (focused != &editor && focused->isParentOf (&editor))
            takeFocus();
        return;
    }

    if (focused != nullptr)
    {
        // Focus moved into another window: remember it when that is a modal window that
        // took the focus from ours (or the next of a chain of them, as an error box after
        // a file chooser).
        auto* modal = juce::Component::getCurrentlyModalComponent();
        const bool intoModal = modal != nullptr && (modal == focused || modal->isParentOf (focused));
        handedAway = intoModal && (focusWasInWindow || handedAway);
        focusTaker = handedAway ? focused->getTopLevelComponent() : nullptr;
        focusWasInWindow = false;
        return;
    }

    // Nobody has the focus: the window that took it may just have closed. While it is
    // still up (the user switched to another program meanwhile) it keeps its claim.
    if (! handedAway || (focusTaker != nullptr && focusTaker->isShowing() && focusTaker->isCurrentlyModal (false)))
        return;
    handedAway = false;
    takeFocusSoon();
}

// Mouse listeners hear a click after the component itself: a control that took the
// focus, or opened a menu, has done so by now.
void EditorFocus::mouseDown (const juce::MouseEvent&)
{
    takeFocus();
}
}
