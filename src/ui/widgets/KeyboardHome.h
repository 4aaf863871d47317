#pragma once

namespace rmx::ui
{
/** Marks the component that the editor's keys go to: the editor window's content, which
    takes the keyboard focus back after a text field, dialog or menu closed. Implemented
    as a further public base beside juce::Component; `Dialogs::focusEditor` finds it by
    a dynamic cast, so the widgets need not know what kind of window holds them. */
class KeyboardHome
{
public:
    virtual ~KeyboardHome() = default;
};
}
