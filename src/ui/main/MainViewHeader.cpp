// The header's commands and the context callbacks that the main view installs for the
// widgets, and the header's part of the refresh.

#include "ui/main/MainView.h"

#include "processor/PluginProcessor.h"

namespace rmx::ui
{
void MainView::connectHeader()
{
    header.saveButton.onClick = [this] { saveClicked(); };
    header.kitName.onClick = [this] { kitNameClicked(); };
    header.menuButton.onClick = [this] { showMainMenu(); };
    header.qualityButton.onClick = [this] { showQualityMenu(); };
    header.undoButton.onClick = [this] { undoClicked(); };
    header.redoButton.onClick = [this] { redoClicked(); };
    header.prevKitButton.onClick = [this] { stepKitClicked (-1); };
    header.nextKitButton.onClick = [this] { stepKitClicked (1); };
    header.easyButton.onClick = [this] { setView (easyView); };
    header.proButton.onClick = [this] { setView (proView); };
    header.normalizeButton.onClick = [this] { toggleNormalize(); };
    header.keysButton.onClick = [this] { toggleKeys(); };

    ctx.padMenu = [this] (int pad, juce::Component& c) { showPadMenu (pad, c); };
    ctx.linkFolder = [this]
    {
        chooseFolder ("Link a folder of samples", [this] (const juce::File& folder)
        {
            ctx.controller->linkFolder (folder);
        });
    };
    ctx.addLayers = [this] (int pad) { addLayersDialog (pad); };
    ctx.exportWav = [this] (int pad) { exportWavDialog (pad); };
}

//==============================================================================
void MainView::saveClicked()
{
    if (! ctx.controller->saveCurrentKit())
        showSaveToBank ({});
}

void MainView::kitNameClicked()
{
    if (libraryBrowser.isVisible())
        closeLibraryFields();
    else
        showLibraryAt ({});
}

void MainView::undoClicked()
{
    if (ctx.controller->undo() && ctx.status)
        ctx.status ("Undone", false);
    refreshAll (false);
}

void MainView::redoClicked()
{
    if (ctx.controller->redo() && ctx.status)
        ctx.status ("Redone", false);
    refreshAll (false);
}

void MainView::stepKitClicked (int delta)
{
    confirmDiscard (delta < 0 ? "load the previous kit" : "load the next kit", [this, delta]
    {
        ctx.controller->stepKit (delta);
    });
}

void MainView::toggleNormalize()
{
    // The controller's step records nothing of its own while a snapshot is restored.
    ctx.controller->setNormalize (! ctx.kitState->getNormalize());
    refreshAll (false);
}

void MainView::toggleKeys()
{
    ctx.keys = ! ctx.keys;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void MainView::backdropClicked()
{
    auto& c = *ctx.controller;
    if (c.importShared->running.load())
        return;
    {
        const juce::ScopedLock sl (c.moveShared->lock);
        if (c.moveShared->running)
            return;
    }
    closeLibraryFields();
}

//==============================================================================
void MainView::refreshHeader()
{
    auto& c = *ctx.controller;
    auto& h = header;

    const auto& undo = c.history.undoSteps;
    const auto& redo = c.history.redoSteps;
    h.undoButton.setEnabled (! undo.empty());
    h.redoButton.setEnabled (! redo.empty());

    const auto undoTip = undo.empty() ? juce::String ("Nothing to undo") : "Undo " + undo.back().name;
    const auto redoTip = redo.empty() ? juce::String ("Nothing to redo") : "Redo " + redo.back().name;
    const auto undoHelp = undo.empty() ? juce::String ("Nothing to undo.") : "Undo: " + undo.back().name + " (Ctrl+Z)";
    const auto redoHelp = redo.empty() ? juce::String ("Nothing to redo.")
                                       : "Redo: " + redo.back().name + " (Ctrl+Shift+Z)";
    if (h.undoButton.getTooltip() != undoTip)
        h.undoButton.setTooltip (undoTip);
    if (h.redoButton.getTooltip() != redoTip)
        h.redoButton.setTooltip (redoTip);
    if (h.undoButton.getHelpText() != undoHelp)
        h.undoButton.setHelpText (undoHelp);
    if (h.redoButton.getHelpText() != redoHelp)
        h.redoButton.setHelpText (redoHelp);

    h.easyButton.setToggleState (ctx.view == easyView, juce::dontSendNotification);
    h.proButton.setToggleState (ctx.view == proView, juce::dontSendNotification);
    h.normalizeButton.setToggleState (ctx.kitState->getNormalize(), juce::dontSendNotification);
    h.keysButton.setToggleState (ctx.keys, juce::dontSendNotification);

    const int q = processor.qualityLevel.load();
    if (q != h.shownQuality)
    {
        h.shownQuality = q;
        h.qualityButton.setButtonText (q == 0 ? "ECO" : (q == 2 ? "STUDIO" : "STANDARD"));
    }

    h.masterVolume.refresh();

    const auto& m = *ctx.kitModel;
    const auto loading = c.loadingLibraryKit;
    const juce::String kitText = m.name + "|" + (c.isModified() ? "1" : "0") + "|" + m.kitFile.getFullPathName() + "|"
                                 + juce::String (h.kitName.missingCount()) + "|" + m.libraryBank + "|"
                                 + (loading != juce::File() ? loading : m.kitFile).getFullPathName();
    if (kitText != h.shownKitText)
    {
        h.shownKitText = kitText;
        h.kitName.repaint();
    }
}
}
