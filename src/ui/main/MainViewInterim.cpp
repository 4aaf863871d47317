// INTERIM: stand-ins with the final names for the library overlays and the dialogs,
// which land from their own work; the merge replaces this file.

#include "ui/main/MainView.h"

namespace rmx::ui
{
void MainView::showLibraryAt (const juce::String&)
{
    ctx.controller->setStatus (KitController::StatusMessage::Info, "The kit library opens here");
}

void MainView::showSaveToBank (const juce::String&)
{
    ctx.controller->setStatus (KitController::StatusMessage::Info, "Save to Bank opens here");
}

void MainView::startImportFlow()
{
    ctx.controller->setStatus (KitController::StatusMessage::Info, "Import Folder as Bank opens here");
}

void MainView::chooseLibraryLocation()
{
    ctx.controller->setStatus (KitController::StatusMessage::Info, "Library Location opens here");
}

void MainView::closeLibraryFields()
{
    for (auto* c : { &backdrop, &libraryBrowser, &saveBankPanel, &importPanel, &locationPanel })
        c->setVisible (false);
    header.kitName.libraryOpen = false;
    header.kitName.repaint();
}

void MainView::openTextEditor (juce::Component&, const juce::String& text, std::function<void (const juce::String&)> done)
{
    if (done)
        done (text);
}

void MainView::confirmDiscard (const juce::String&, std::function<void()> action)
{
    if (action && ! ctx.controller->isModified())
        action();
}

void MainView::confirm (const juce::String&, const juce::String&, const juce::String&, std::function<void()>) {}

void MainView::chooseFolder (const juce::String&, std::function<void (const juce::File&)>) {}

void MainView::launchChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
                              int flags, std::function<void (const juce::Array<juce::File>&)> done)
{
    fileChooser = std::make_unique<juce::FileChooser> (title, start, patterns);
    juce::Component::SafePointer<MainView> safe (this);
    fileChooser->launchAsync (flags, [safe, done] (const juce::FileChooser& chooser)
    {
        if (safe != nullptr && done)
            done (chooser.getResults());
    });
}
}
