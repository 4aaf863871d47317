// The dialogs of the library panels: the inline text field, questions and the folder chooser.

#include "ui/main/MainView.h"

#include "app/controller/KitController.h"
#include "processor/PluginProcessor.h"

namespace rmx::ui
{
void MainView::editTextAt (juce::Component& component, juce::Rectangle<int> area, const juce::String& text,
                           std::function<void (const juce::String&)> handler)
{
    closeLibraryTextField();

    auto field = std::make_unique<juce::TextEditor>();
    field->setComponentID ("library.textField");
    field->setMultiLine (false);
    field->setFont (ctx.lookAndFeel->font (15.0f, "Medium", 0.0f));
    field->setIndents (10, 7);
    field->setBounds (getLocalArea (&component, area));
    field->setText (text, false);
    addAndMakeVisible (*field);
    field->toFront (true);
    field->selectAll();

    auto* f = field.get();
    f->onReturnKey = [this, f, handler]
    {
        const auto entered = f->getText();
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainView> (this)]
        {
            if (safe != nullptr)
                safe->closeLibraryTextField();
        });
        f->setVisible (false);
        if (handler)
            handler (entered);
        refreshAll (true);
    };
    f->onEscapeKey = [this] { closeLibraryTextField(); };
    f->onFocusLost = [this, f]
    {
        if (f->isVisible())
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainView> (this)]
            {
                if (safe != nullptr)
                    safe->closeLibraryTextField();
            });
    };

    libraryTextField = std::move (field);
    if (libraryTextField->isShowing())
        libraryTextField->grabKeyboardFocus();
}

void MainView::closeLibraryTextField()
{
    if (libraryTextField == nullptr)
        return;
    removeChildComponent (libraryTextField.get());
    libraryTextField.reset();
}

void MainView::confirm (const juce::String& title, const juce::String& message, const juce::String& button,
                        std::function<void()> handler)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (button)
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [handler] (int result)
    {
        if (result == 1 && handler)
            handler();
    });
}

void MainView::confirmDiscardThen (const juce::String& what, std::function<void()> then)
{
    if (! ctx.controller->isModified())
    {
        if (then)
            then();
        return;
    }

    confirm ("Unsaved changes",
             "The kit \"" + processor.kitModel.name + "\" has unsaved changes. Discard them and " + what + "?", "Discard",
             std::move (then));
}

void MainView::chooseFolderThen (const juce::String& title, std::function<void (const juce::File&)> then)
{
    chooseFolderAt (title, ctx.controller->getLastFolder(), std::move (then));
}

void MainView::chooseFolderAt (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> then)
{
    libraryChooser = std::make_unique<juce::FileChooser> (title, start, juce::String());
    juce::Component::SafePointer<MainView> safe (this);
    libraryChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                 [safe, then] (const juce::FileChooser& chooser)
                                 {
                                     const auto folder = chooser.getResult();
                                     if (safe == nullptr || folder == juce::File() || ! folder.isDirectory())
                                         return;
                                     if (then)
                                         then (folder);
                                 });
}
}
