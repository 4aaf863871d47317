// INTERIM: stand-ins with the final names for the library overlays, which land from
// their own work; the merge replaces this file.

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
    closeTextEditor (false);
    for (auto* c : { &backdrop, &libraryBrowser, &saveBankPanel, &importPanel, &locationPanel })
        c->setVisible (false);
    header.kitName.libraryOpen = false;
    header.kitName.repaint();
}
}
