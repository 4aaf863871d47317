// The steps of refreshAll and of the 33 ms timer that pull the kit, the controller and
// the engine's meters into the widgets.

#include "ui/main/MainView.h"

#include "processor/PluginProcessor.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/widgets/PadKeys.h"

#include <cstring>

namespace rmx::ui
{
namespace
{
// Reads the kit, the controller and the engine and reduces them to small values that the widgets
// can show or compare. headerState and pullBusy return plain snapshots for the header, and the pad
// grid is redrawn in full only when a bank, an overview or the caller calls for it. Wave overviews
// are updated before the widgets that draw them. Between ticks loadingPeak remembers the largest
// number of samples still waiting, from which the loading progress is worked out.
const char* qualityName (int q)
{
    return q == 0 ? "ECO" : (q == 2 ? "STUDIO" : "STANDARD");
}
} // namespace

//==============================================================================
int MainView::samplesLoading (const KitModel& model)
{
    // Walks all layers of all pads on each call; pullBusy avoids that cost while nothing is going
    // on.
    int count = 0;
    for (int pad = 0; pad < KitModel::numPads; ++pad)
        for (const auto& layer : model.layers[pad])
            if (layer.awaitsSample())
                ++count;
    return count;
}

std::uint64_t MainView::paramHash() const
{
    // Condenses all host parameters into one number for cheap comparison. Multiplying after each
    // value makes the order count, so two parameters that swap values normally give another
    // result.
    std::uint64_t h = 0x14650fb0739d0383ull;
    for (int i = 0; i < numHostParams; ++i)
    {
        const float v = processor.hostParamValue (i);
        std::uint32_t bits = 0;
        // The raw bits are used because a cast would lose the fraction: 0.25 and 0.5 would both
        // become 0.
        std::memcpy (&bits, &v, sizeof (bits));
        h = (h ^ bits) * 0x100000001b3ull;
    }
    return h;
}

MainView::HeaderState MainView::headerState() const
{
    HeaderState h;
    const auto& model = processor.kitModel;
    h.quality = processor.qualityLevel.load();
    h.qualityText = qualityName (h.quality);

    juce::String kitFile, loading;
    int missing = 0;
    for (int pad = 0; pad < KitModel::numPads; ++pad)
        for (const auto& layer : model.layers[pad])
            missing += layer.missing ? 1 : 0;

    bool modified = false;
    h.undoTooltip = "Nothing to undo";
    h.redoTooltip = "Nothing to redo";
    h.undoHelp = "Nothing to undo.";
    h.redoHelp = "Nothing to redo.";
    // Without a controller the texts set above stay, and both buttons remain disabled.
    if (const auto* c = ctx.controller)
    {
        // The step to be taken next lies at the back of each list; one named "Clear Pad" gives
        // "Undo Clear Pad".
        const auto& undo = c->history.undoSteps;
        const auto& redo = c->history.redoSteps;
        h.undoEnabled = ! undo.empty();
        h.redoEnabled = ! redo.empty();
        if (h.undoEnabled)
        {
            h.undoTooltip = "Undo " + undo.back().name;
            h.undoHelp = "Undo: " + undo.back().name + " (Ctrl+Z)";
        }
        if (h.redoEnabled)
        {
            h.redoTooltip = "Redo " + redo.back().name;
            h.redoHelp = "Redo: " + redo.back().name + " (Ctrl+Shift+Z)";
        }
        modified = c->isModified();
        loading = c->loadingLibraryKit.getFullPathName();
    }

    kitFile = model.kitFile.getFullPathName();
    // A key for refreshHeader to compare, with the modified mark as "1" or "0". The last field is
    // the library kit being loaded, or the kit file again when none is, so the start and end of a
    // load change the key too.
    h.kitText = juce::StringArray { model.name, modified ? "1" : "0", kitFile, juce::String (missing),
                                    model.libraryBank, loading.isNotEmpty() ? loading : kitFile }
                    .joinIntoString ("|");
    return h;
}

//==============================================================================
void MainView::refreshPadGrid (bool force)
{
    const auto& state = processor.kitState;
    const auto& model = processor.kitModel;

    bool any = force || shownBank != ctx.bank;
    shownBank = ctx.bank;

    int pads[16];
    for (int s = 0; s < 16; ++s)
        pads[s] = padNote (s, ctx.bank);
    // The call stands left of the || so that it runs even when a redraw is already certain; the
    // other way round the overviews would stay old.
    any = ctx.waveCache.updateAll (pads, 16, state, model) || any;

    padGrid.refresh (any);
}

void MainView::refreshShownView (bool force)
{
    // The current pad may lie outside the shown bank, whose overviews the pad grid keeps.
    ctx.waveCache.update (ctx.selectedPad, processor.kitState, processor.kitModel);
    if (ctx.view == easyView)
        soundPanel.refresh();
    else if (! ctx.layerEditorOpen)
        padEditor.refresh();
    refreshBottomPanels (force);
}

void MainView::refreshShownWaveform()
{
    // A "Layers" render finishes on its own thread after the refresh that asked for it:
    // take it over here, so tiles and waveform show it without waiting for another edit.
    bool arrived = false;
    // Here too the call comes first, otherwise the slots after the first finished one would be
    // passed over.
    for (int s = 0; s < 16; ++s)
        arrived = ctx.waveCache.takeFinished (padNote (s, ctx.bank)) || arrived;
    // The result is not needed, as the selected pad's waveform is refreshed below in any case.
    ctx.waveCache.takeFinished (ctx.selectedPad);
    if (arrived)
        padGrid.refresh (true);

    if (ctx.view == easyView)
        soundPanel.waveform.refresh();
    else if (! ctx.layerEditorOpen)
        padEditor.waveform.refresh();
}

//==============================================================================
void MainView::tickPadMeters()
{
    auto& engine = processor.engine;
    for (int s = 0; s < 16; ++s)
    {
        const int pad = padNote (s, ctx.bank);
        auto& meter = padMeters[(size_t) s];
        meter.tick (engine.takePadPeak (pad), engine.getHitCount (pad));
        // The level after the tick is also kept in the context, by slot and not by pad.
        ctx.padLevels[(size_t) s] = meter.level;
        padGrid.showMeter (s, meter.flash, meter.level);
    }
}

void MainView::tickViewMeters() { updateTabMeters(); }

MainView::Busy MainView::pullBusy()
{
    Busy b;
    auto* c = ctx.controller;
    if (c == nullptr)
        return b;

    const bool exporting = c->padExporter != nullptr && c->padExporter->isExporting();
    b.busy = c->isBusyWithOtherWork() || exporting;

    const auto ratio = [] (double done, double total) {
        // A total of 0 gives -1, which stands for unknown progress; 3 of 12 gives 0.25.
        return total > 0.0 ? (float) juce::jlimit (0.0, 1.0, done / total) : -1.0f;
    };

    const auto& import = *c->importShared;
    const auto move = c->getLocationMove();

    // One source supplies the progress, in this order: a running import, a library move, then the
    // first active worker. An import whose total is still 0 lets the next one speak.
    if (import.running.load() && import.kitsTotal.load() > 0)
        b.progress = ratio (import.kitsDone.load(), import.kitsTotal.load());
    else if (move.running && move.totalFiles > 0)
        b.progress = ratio (move.filesDone, move.totalFiles);
    else
    {
        KitController::Worker* active = nullptr;
        for (auto* w : { c->kitLoader.get(), c->kitWorker.get(), c->libraryWorker.get() })
            if (active == nullptr && w != nullptr && w->isActive())
                active = w;

        if (active != nullptr)
            b.progress = ratio (active->done.load(), active->total.load());
        else if (exporting)
            b.progress = -1.0f;
        else if (c->kitWorker != nullptr)
            b.progress = ratio (c->kitWorker->done.load(), c->kitWorker->total.load());
    }

    b.text = c->busyText;

    // When nothing is busy and no loading is being followed, the walk over the layers is skipped.
    // Once loadingPeak is set, the loading is followed to its end even after the other work has
    // stopped.
    if (b.busy || loadingPeak > 0)
    {
        const int count = samplesLoading (processor.kitModel);
        if (count == 0)
        {
            loadingPeak = 0;
        }
        else
        {
            // The peak rises when more samples join, and the progress is measured against it: with
            // a peak of 40 and 10 left it is 0.75.
            loadingPeak = std::max (loadingPeak, count);
            b.busy = true;
            // A worker that is still between 0 and 1 keeps its own progress and text.
            if (b.progress < 0.0f || b.progress >= 1.0f)
            {
                b.progress = 1.0f - (float) count / (float) loadingPeak;
                b.text = "Loading samples (" + juce::String (count) + " left)";
            }
        }
    }

    // Built once, as this runs again and again.
    static const juce::String working ("Working");
    if (b.busy && b.text.isEmpty())
        b.text = working;
    return b;
}

juce::String MainView::helpFor (juce::Component* under) const
{
    if (under == nullptr || under == this || ! isParentOf (under))
        return {};

    // The search goes outwards from the innermost component, so a knob's own help comes before
    // that of its panel. A provider whose line is empty still gets its plain help text tried.
    for (auto* c = under; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* provider = dynamic_cast<HelpProvider*> (c))
        {
            const auto line = provider->getHelpLine();
            if (line.isNotEmpty())
                return line;
        }
        const auto help = c->getHelpText();
        if (help.isNotEmpty())
        {
            const auto title = c->getTitle();
            // The title "Undo" with the help "Nothing to undo." becomes "UNDO  -  Nothing to
            // undo."
            return title.isNotEmpty() ? title.toUpperCase() + "  -  " + help : help;
        }
    }
    return {};
}
}
