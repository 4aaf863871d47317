// The controller's bookkeeping after a host restore replaced the kit.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/controller/RestoredKitCheck.h"
#include "model/KitComparison.h"

namespace rmx
{

void KitController::kitReplacedByHost (const juce::StringArray& messages, bool restoredModified)
{
    ++hostReplaceCount;

    host.applyPendingHostState();
    finishOperation();
    while (gestureDepth > 0)
        closeGesture();

    const auto kitFile = model.kitFile;
    if (kitFile != juce::File() && ! kitFile.existsAsFile())
    {
        const auto found = findMovedKitFile (kitFile, model.libraryBank);
        if (found != juce::File() && ! found.getFullPathName().equalsIgnoreCase (kitFile.getFullPathName()))
        {
            model.kitFile = found;
            model.notify (KitModel::Change::kitInfo, -1, -1);

            // The restore compared the kit with a file that was not there; the kit's
            // saved form is the moved file. Rare, and one kit file: read here.
            float hostValues[KitComparison::numComparedHostValues];
            for (int h = 0; h < KitComparison::numComparedHostValues; ++h)
                hostValues[h] = host.getHostValue (h);
            restoredModified = RestoredKitCheck::isModified (state, model, hostValues, found);
        }
    }

    // Save writes to the kit's file without asking, and a project may name any path:
    // Save takes it over only when it is an existing kit file. The name stays with the
    // kit, so the project saves as it was restored and relative samples still resolve.
    hostKitFileRefused = model.kitFile != juce::File() && ! isAdoptableKitFile (model.kitFile);

    updateKitBank (true);

    // A restored kit that its file does not hold is unsaved work: no serial matches -1,
    // so it stays modified until it is saved, also after undoing back to it.
    history.clear();
    savedSerial = restoredModified ? -1 : history.serial;
    host.markSamplesChanged();
    notifyHistory();

    listeners.call ([] (Listener& l) { l.kitFileChanged(); });

    ensureSettingsRead();

    for (const auto& text : messages)
    {
        DiagnosticLog::write ("Host state: " + text);
        setStatus (StatusMessage::Warning, text);
    }

    kitLoading = true;
    openedKitName = model.name;

    keepCandidatesOrDrop();
}

void KitController::keepCandidatesOrDrop()
{
    bool keep = model.sourceFolder.equalsIgnoreCase (kitCandidateFolder);

    for (int p = 0; p < numPads && keep; ++p)
    {
        const auto it = padCandidates.find (p);
        const auto& folder = model.pads[p].folder;

        if (it == padCandidates.end())
            keep = folder.isEmpty();
        else
            keep = it->second.folder == folder;
    }

    if (keep)
        return;

    for (auto& list : kitCandidates)
        list.clear();

    kitCandidateFolder.clear();
    padCandidates.clear();
    candidatesStale = true;
    listeners.call ([] (Listener& l) { l.candidatesChanged(); });
}

} // namespace rmx
