#include "ui/window/EditorFocus.h"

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
    takeFocusSoon();
}

void EditorFocus::componentVisibilityChanged()
{
    if (editor.isShowing())
        takeFocusSoon();
}

void EditorFocus::globalFocusChanged (juce::Component* focused)
{
    if (focused != nullptr && focused != &editor && focused->isParentOf (&editor))
        takeFocus();
}

// Mouse listeners hear a click after the component itself: a control that took the
// focus, or opened a menu, has done so by now.
void EditorFocus::mouseDown (const juce::MouseEvent&)
{
    takeFocus();
}
}
