#include "ui/main/MainView.h"

#include "app/controller/KitController.h"

namespace rmx::ui
{
void MainView::openTextEditor (juce::Component& component, const juce::String& text,
                               std::function<void (const juce::String&)> done)
{
    auto area = getLocalArea (&component, component.getLocalBounds());

    // The header bar renames the kit over its kit-name view; the header sits at our top left.
    if (component.getComponentID() == "header")
        for (auto* child : component.getChildren())
            if (child->getComponentID() == "kitName")
                area = child->getBounds();

    // A pad header's name sits at its top left: one line, at most 300 wide.
    if (component.getComponentID() == "easyHeader" || component.getComponentID() == "proHeader")
        area = area.withWidth (juce::jlimit (0, 300, area.getWidth())).withHeight (34);

    openTextEditorArea (area, text, std::move (done));
}

void MainView::openTextEditorArea (juce::Rectangle<int> area, const juce::String& text,
                                   std::function<void (const juce::String&)> done)
{
    closeTextEditor (false);

    auto editor = std::make_unique<juce::TextEditor>();
    editor->setComponentID ("inlineEditor");
    editor->setTitle ("Text entry");
    const juce::String help ("Type and press Return; Escape cancels.");
    editor->setDescription (help);
    editor->setHelpText (help);
    editor->setFont (ctx.lookAndFeel->font (15.0f, "Medium", 0.0f));
    editor->setIndents (8, 5);
    editor->setText (text, false);
    editor->selectAll();

    inlineEditor = std::move (editor);
    inlineCallback = std::move (done);

    inlineEditor->onReturnKey = [this] { closeTextEditor (true); };
    inlineEditor->onEscapeKey = [this] { closeTextEditor (false); };
    // The field's loss of focus is told later, by a message: by then the focus may be
    // back, or with the window around the editor, which only the window's activation
    // gives it. Neither is the user leaving the field.
    inlineEditor->onFocusLost = [this]
    {
        if (inlineEditor != nullptr && (inlineEditor->hasKeyboardFocus (true) || focusIsWithTheWindow()))
            keepFieldFocus();
        else
            closeTextEditor (false);
    };

    const int w = juce::jmax (area.getWidth(), 140);
    const int h = juce::jlimit (26, 34, area.getHeight());
    juce::Rectangle<int> box (area.getX() + (area.getWidth() - w) / 2, area.getY() + (area.getHeight() - h) / 2, w, h);

    const auto room = getLocalBounds().reduced (4);
    box.setSize (juce::jmin (box.getWidth(), room.getWidth()), juce::jmin (box.getHeight(), room.getHeight()));
    box.setPosition (juce::jlimit (room.getX(), room.getX() + juce::jmax (0, room.getWidth() - box.getWidth()), box.getX()),
                     juce::jlimit (room.getY(), room.getY() + juce::jmax (0, room.getHeight() - box.getHeight()), box.getY()));
    inlineEditor->setBounds (box);

    addAndMakeVisible (*inlineEditor);
    inlineEditor->toFront (false);
    inlineEditor->grabKeyboardFocus();
    makeWindowRememberField();
}

// A window that gets the display's focus back hands JUCE's focus to the component that
// had it when the window lost the display's focus, without telling whoever took the focus
// in between. A field opened from a menu takes the focus while the menu's window has (or
// has just had) the display's focus: the window, activated a moment later, gives the
// focus back to what had it before the menu opened (the library browser, its search
// field, a panel's field), and every key goes there. Telling the window that it lost
// the focus and got it back while the field has it makes the field what it remembers.
// The field hears of the passing loss only by a message, when it has the focus again.
void MainView::makeWindowRememberField()
{
    auto* peer = getPeer();
    if (peer == nullptr || inlineEditor == nullptr || ! inlineEditor->hasKeyboardFocus (false))
        return;
    peer->handleFocusLoss();
    peer->handleFocusGain();
}

void MainView::closeTextEditor (bool commit)
{
    if (inlineEditor == nullptr)
        return;

    auto editor = std::move (inlineEditor);
    auto callback = std::move (inlineCallback);
    inlineCallback = nullptr;
    const auto text = editor->getText();

    editor->onFocusLost = nullptr;
    removeChildComponent (editor.get());
    editor.reset();

    if (commit && callback)
        callback (text);

    // Back to the editor itself, not the window around it, so its keys work again.
    Dialogs::focusEditor (*this);

    refreshAll (false);
}

void MainView::confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                        std::function<void()> action)
{
    Dialogs::Request r;
    r.icon = juce::MessageBoxIconType::QuestionIcon;
    r.title = title;
    r.message = message;
    r.buttons = { button, "Cancel" };
    Dialogs::show (*this, r, [action = std::move (action)] (const Dialogs::Answer& a)
    {
        if (a.button == 1 && action)
            action();
    });
}

void MainView::confirmDiscard (const juce::String& what, std::function<void()> action)
{
    if (ctx.controller == nullptr || ! ctx.controller->isModified())
    {
        if (action)
            action();
        return;
    }

    confirm ("Unsaved changes",
             "The kit \"" + ctx.kitModel->name + "\" has unsaved changes. Discard them and " + what + "?",
             "Discard", std::move (action));
}

void MainView::chooseFolder (const juce::String& title, std::function<void (const juce::File&)> chosen)
{
    Dialogs::Request r;
    r.kind = Dialogs::chooser;
    r.title = title;
    r.startAt = ctx.controller->getLastFolder();
    if (r.startAt == juce::File())
        r.startAt = ctx.controller->getKitDirectory();
    r.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    Dialogs::show (*this, r, [chosen = std::move (chosen)] (const Dialogs::Answer& a)
    {
        if (! a.files.isEmpty() && a.files.getFirst().isDirectory() && chosen)
            chosen (a.files.getFirst());
    }, &fileChooser);
}
}
