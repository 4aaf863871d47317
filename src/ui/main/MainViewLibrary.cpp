// The main view as the host of the library overlays: showing one panel at a time over
// the backdrop, preparing it, closing the overlays, and the dialogs the panels use.

#include "ui/main/MainView.h"

#include "app/controller/KitController.h"
#include "app/library/KitLibrary.h"
#include "processor/PluginProcessor.h"

namespace rmx::ui
{
// Opens, fills and closes the library panels, which share one backdrop and exclude each other.
// Each opening method shows its panel first, then resets what the panel kept from its last use,
// and refreshes it last, so the refresh sees the new values. The import and location panels open
// only after a folder has been chosen, in a callback that may come when the view is already gone.
// Closing goes through closeLibraryFields, while the header mark is kept in step by a cached flag
// that avoids needless repaints.
void MainView::setHeaderLibraryMark (bool open)
{
    if (headerLibraryMark == open)
        return;
    headerLibraryMark = open;
    header.kitName.libraryOpen = open;
    header.kitName.repaint();
}

void MainView::showLibraryPanel (juce::Component& panel)
{
    // The list type is spelled out because the panels are of different classes, from which no
    // common pointer type would be deduced.
    for (auto* p : std::initializer_list<juce::Component*> { &libraryBrowser, &saveBankPanel, &importPanel, &locationPanel })
        if (p != &panel)
            p->setVisible (false);

    backdrop.setVisible (true);
    // The backdrop comes forward before the panel; the other way round it would cover the panel.
    // Passing false leaves the keyboard focus where it is.
    backdrop.toFront (false);
    panel.setVisible (true);
    panel.toFront (false);
}

void MainView::refreshLibraryPanels()
{
    if (libraryBrowser.isVisible())
        libraryBrowser.refresh();
    if (saveBankPanel.isVisible())
        saveBankPanel.refresh();
    if (importPanel.isVisible())
        importPanel.refresh();
    if (locationPanel.isVisible())
        locationPanel.refresh();
}

void MainView::tickLibraryPanels()
{
    // Only the import and location panels are polled here; the browser and the save panel wait for
    // refreshLibraryPanels.
    if (importPanel.isVisible())
        importPanel.refresh();
    if (locationPanel.isVisible())
        locationPanel.refresh();
}

bool MainView::libraryOverlaysLocked() const
{
    // While an import runs or the library is being moved, Escape must not close the panels.
    return importPanel.isRunning() || (ctx.controller != nullptr && ctx.controller->isLibraryMoving());
}

bool MainView::escapeLibrary()
{
    // The result tells whether the key was used up: false when no overlay is showing, true when
    // one was closed and also when a lock keeps it open.
    if (! isLibraryShowing())
        return false;
    if (libraryOverlaysLocked())
        return true;
    // This must come before the closing call, which hides the location panel and would make the
    // test fail.
    if (locationPanel.isVisible())
        ctx.controller->clearLocationFlow();
    closeLibraryFields();
    return true;
}

//==============================================================================
void MainView::showLibraryAt (const juce::String& bank)
{
    auto& controller = *ctx.controller;
    showLibraryPanel (libraryBrowser);
    setHeaderLibraryMark (true);

    // The current kit's bank is preselected; a bank passed by the caller replaces it further down.
    if (processor.kitModel.libraryBank.isNotEmpty())
        libraryBrowser.selectedBank = processor.kitModel.libraryBank;

    libraryBrowser.clearSearch();
    libraryBrowser.seenListing = nullptr;
    controller.refreshLibrary();
    libraryBrowser.refresh();
    // JUCE can only give focus to a component that is really on screen, which isShowing checks
    // through the parents and isVisible does not.
    if (libraryBrowser.isShowing())
        libraryBrowser.grabKeyboardFocus();

    if (bank.isNotEmpty())
    {
        libraryBrowser.selectedBank = bank;
        libraryBrowser.clearSearch();
        libraryBrowser.refresh();
    }
}

void MainView::showSaveToBank (const juce::String& bank)
{
    auto& controller = *ctx.controller;
    auto& model = processor.kitModel;

    if (controller.library == nullptr)
        controller.refreshLibrary();

    showLibraryPanel (saveBankPanel);
    setHeaderLibraryMark (false);

    // The first non-empty name wins: the caller's bank, the kit's own bank, the last one used, the
    // first bank that is not the unsorted one, then "My Kits". The settings are read just before
    // lastBank is needed.
    juce::String target = bank;
    if (target.isEmpty())
        target = model.libraryBank;
    if (target.isEmpty())
    {
        controller.ensureSettingsRead();
        target = controller.settings.lastBank;
    }
    if (target.isEmpty() && controller.library != nullptr)
        for (const auto& b : controller.library->banks)
            if (! b.isUnsorted)
            {
                target = b.name;
                break;
            }
    if (target.isEmpty())
        target = "My Kits";
    saveBankPanel.bank = target;

    juce::String name = model.name;
    // An unnamed kit takes the name of its sample folder: "Init Kit" linked to a folder "Dusty
    // Breaks" is offered as "Dusty Breaks". Without a source folder "Init Kit" stays, and an empty
    // name becomes "New Kit".
    if ((name.isEmpty() || name == "Init Kit") && model.sourceFolder.isNotEmpty())
        name = juce::File (model.sourceFolder).getFileName();
    if (name.isEmpty())
        name = "New Kit";
    saveBankPanel.nameField.setText (KitLibrary::legalName (name), false);

    controller.ensureSettingsRead();
    saveBankPanel.copyButton.setToggleState (controller.settings.libraryCopySamples, juce::dontSendNotification);
    saveBankPanel.signature.clear();
    saveBankPanel.refresh();

    if (saveBankPanel.isShowing())
    {
        // Selecting the whole name lets the first key typed replace the suggestion.
        saveBankPanel.nameField.grabKeyboardFocus();
        saveBankPanel.nameField.selectAll();
    }
}

void MainView::startImportFlow()
{
    // The chooser answers later, when the editor may have been closed; the pointer then reads as
    // null and the callback does nothing.
    juce::Component::SafePointer<MainView> safe (this);
    chooseFolderThen ("Choose a folder of kit folders to import as a bank", [safe] (const juce::File& folder)
    {
        if (safe == nullptr || ! folder.isDirectory())
            return;

        auto& view = *safe;
        auto& panel = view.importPanel;
        auto& controller = *view.ctx.controller;
        view.showLibraryPanel (panel);
        view.setHeaderLibraryMark (false);

        panel.folderText = folder.getFullPathName();
        // Choices and preview left from an earlier folder are dropped before the new preview is
        // asked for.
        panel.seenPreview = nullptr;
        panel.modeChosen = false;
        panel.signature.clear();
        panel.bankField.setText (KitLibrary::legalName (folder.getFileName()), false);
        controller.ensureSettingsRead();
        panel.copyButton.setToggleState (controller.settings.libraryCopySamples, juce::dontSendNotification);

        controller.previewImport (folder);
        panel.refresh();
    });
}

void MainView::chooseLibraryLocation()
{
    // Starting in the parent shows the present library folder among its neighbours.
    auto start = ctx.controller->getLibraryRoot().getParentDirectory();
    if (! start.isDirectory())
        start = juce::File ("/media");

    juce::Component::SafePointer<MainView> safe (this);
    chooseFolderAt ("Choose the folder for the kit library (it will hold the banks)", start, [safe] (const juce::File& folder)
    {
        if (safe == nullptr || ! folder.isDirectory())
            return;

        auto& view = *safe;
        auto& controller = *view.ctx.controller;

        // Choosing the present location needs no move, so the panel stays closed.
        if (folder.getFullPathName().equalsIgnoreCase (controller.getLibraryRoot().getFullPathName()))
        {
            controller.useLibraryLocationAsIs (folder);
            return;
        }

        auto& panel = view.locationPanel;
        view.showLibraryPanel (panel);
        view.setHeaderLibraryMark (false);
        panel.chosenFolder = folder.getFullPathName();
        panel.signature.clear();
        controller.previewLibraryLocation (folder);
        panel.refresh();
    });
}

//==============================================================================
void MainView::editTextAt (juce::Component& component, juce::Rectangle<int> area, const juce::String& text,
                           std::function<void (const juce::String&)> handler)
{
    // The area arrives in the component's own coordinates and is converted to those of this view,
    // where the editor is placed.
    openTextEditorArea (getLocalArea (&component, area), text, std::move (handler));
}

void MainView::confirmDiscardThen (const juce::String& what, std::function<void()> then)
{
    confirmDiscard (what, std::move (then));
}

void MainView::chooseFolderThen (const juce::String& title, std::function<void (const juce::File&)> then)
{
    chooseFolder (title, std::move (then));
}

void MainView::chooseFolderAt (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> then)
{
    Dialogs::Request r;
    r.kind = Dialogs::chooser;
    r.title = title;
    r.startAt = start;
    r.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    // The view's own fileChooser is handed over because an asynchronous JUCE chooser has to
    // outlive this call.
    Dialogs::show (*this, r, [then = std::move (then)] (const Dialogs::Answer& a)
    {
        // A cancelled dialog gives an empty list, and the handler is then not called at all.
        if (! a.files.isEmpty() && a.files.getFirst().isDirectory() && then)
            then (a.files.getFirst());
    }, &fileChooser);
}

void MainView::closeLibraryFields()
{
    closeTextEditor (false);

    backdrop.setVisible (false);
    for (auto* p : std::initializer_list<juce::Component*> { &libraryBrowser, &saveBankPanel, &importPanel, &locationPanel })
        p->setVisible (false);
    setHeaderLibraryMark (false);

    // Back to the editor itself, not the window around it, so its keys work again.
    Dialogs::focusEditor (*this);
}
}
