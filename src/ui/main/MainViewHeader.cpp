// The header's commands and the context callbacks that the main view installs for the
// widgets, and the header's part of the refresh.

#include "ui/main/MainView.h"

#include "processor/PluginProcessor.h"

namespace rmx::ui
{
// Turns header clicks into calls on the controller and copies the resulting state back into the
// header. connectHeader has to run before a click can do anything. Handlers that edit the kit
// directly then call refreshAll, and refreshHeader compares a fresh HeaderState with what the
// widgets hold, so unchanged texts are not set again. The callbacks hold a plain this and must not
// be called once the view is gone.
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
    // When saveCurrentKit returns false the save panel takes over; the empty name lets
    // showSaveToBank choose the bank itself.
    if (! ctx.controller->saveCurrentKit())
        showSaveToBank ({});
}

void MainView::kitNameClicked()
{
    // A second click on the name closes the browser; with another panel open, the click switches
    // to the browser instead.
    if (libraryBrowser.isVisible())
        closeLibraryFields();
    else
        showLibraryAt ({});
}

void MainView::undoClicked()
{
    // Replaces the controller's "Undo ..." message in the help line.
    if (ctx.controller->undo())
        helpLine.setStatus ("Undone", false);
    refreshAll (false);
}

void MainView::redoClicked()
{
    if (ctx.controller->redo())
        helpLine.setStatus ("Redone", false);
    refreshAll (false);
}

void MainView::stepKitClicked (int delta)
{
    // The step waits for the user's answer, so delta is captured by value: the lambda can run
    // after this call has returned.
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
    // The flag belongs to the context and not to the kit, so no undo step is involved.
    ctx.keys = ! ctx.keys;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

//==============================================================================
void MainView::refreshHeader (bool)
{
    auto& h = header;
    const auto state = headerState();

    h.undoButton.setEnabled (state.undoEnabled);
    h.redoButton.setEnabled (state.redoEnabled);
    if (h.undoButton.getTooltip() != state.undoTooltip)
        h.undoButton.setTooltip (state.undoTooltip);
    if (h.redoButton.getTooltip() != state.redoTooltip)
        h.redoButton.setTooltip (state.redoTooltip);
    if (h.undoButton.getHelpText() != state.undoHelp)
        h.undoButton.setHelpText (state.undoHelp);
    if (h.redoButton.getHelpText() != state.redoHelp)
        h.redoButton.setHelpText (state.redoHelp);

    // With a notification a refresh would count as a click: the normalize button's onClick would
    // flip the very setting being shown.
    h.easyButton.setToggleState (ctx.view == easyView, juce::dontSendNotification);
    h.proButton.setToggleState (ctx.view == proView, juce::dontSendNotification);
    h.normalizeButton.setToggleState (ctx.kitState->getNormalize(), juce::dontSendNotification);
    h.keysButton.setToggleState (ctx.keys, juce::dontSendNotification);

    if (state.quality != h.shownQuality)
    {
        h.shownQuality = state.quality;
        h.qualityButton.setButtonText (state.qualityText);
    }

    h.masterVolume.refresh();

    // kitText joins several facts about the kit into one string, so a missing count that goes from
    // 0 to 2 is enough to cause a repaint.
    if (state.kitText != h.shownKitText)
    {
        h.shownKitText = state.kitText;
        h.kitName.repaint();
    }
    h.linkFolder.refresh();
}

void MainView::tickMasterMeter()
{
    header.masterMeter.feed (processor.engine.takeMasterPeak (0), processor.engine.takeMasterPeak (1));
}

void MainView::showLinkFolderBusy (const Busy& busy)
{
    auto& zone = header.linkFolder;
    // Progress steps of up to 0.004 are skipped without being stored, so they add up: after 0.500
    // a value of 0.503 draws nothing, then 0.506 does.
    if (busy.busy == zone.busy && std::abs (busy.progress - zone.progress) <= 0.004f && busy.text == zone.busyText)
        return;
    zone.busy = busy.busy;
    zone.progress = busy.progress;
    zone.busyText = busy.text;
    zone.repaint();
}
}
