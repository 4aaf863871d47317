// Kit files that the user names with a file or a folder: opening, saving, stepping
// through the kits of a bank or folder and starting afresh with the initial kit.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "model/KitSerializer.h"
#include "model/ParamInfo.h"
#include "platform/FileSystem.h"
#include "platform/FileStatus.h"

#include <algorithm>

namespace rmx
{

namespace
{
    // Letter case is ignored, so two spellings of one path count as the same kit file. saveKitTo
    // and openKit then leave the stored path alone, and stepKit still finds the current kit in its
    // list.
    bool samePath (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }
}

//==============================================================================
void KitController::stopLibraryKitLoad()
{
    // The generation goes up before the cancel, so a result that carries an older number can be
    // told from a newer load. With loadingLibraryKit empty, stepKit counts from model.kitFile
    // again.
    ++openGeneration;
    kitLoader->cancelAll();
    loadingLibraryKit = juce::File();
}

// Gestures can nest. The loop relies on closeGesture lowering gestureDepth on every call.
void KitController::closeAllGestures()
{
    while (gestureDepth > 0)
        closeGesture();
}

// Empties the lists without telling the listeners: openKit follows with syncCandidateLists, newKit
// with a candidatesChanged call of its own. The outer container keeps its size, because
// preparePadForFile indexes it by category.
void KitController::dropCandidateLists()
{
    for (auto& list : kitCandidates)
        list.clear();

    kitCandidateFolder.clear();
    padCandidates.clear();
    candidatesStale = false;
}

//==============================================================================
void KitController::openKit (const juce::File& file)
{
    stopLibraryKitLoad();

    // The file is read before the present kit is touched, so one that cannot be read leaves state,
    // model and history as they were. Only a library kit still loading has been given up by then.
    juce::String error;
    const auto document = KitFile::read (file, error);

    if (document == nullptr)
    {
        setStatus (StatusMessage::Error, error);
        DiagnosticLog::write ("Open failed: " + error);
        return;
    }

    host.applyPendingHostState();
    finishOperation();
    closeAllGestures();
    clearStatusQueue();
    ensureSettingsRead();

    host.applyPendingHostState();
    host.dropPendingKitLoads();

    // The document is read into separate objects that start from reset pads with normalising on,
    // so nothing of the present kit can mix with what the file holds. The live state and model
    // then change in two assignments.
    auto freshState = std::make_unique<KitState>();
    for (int p = 0; p < numPads; ++p)
        freshState->resetPad (p);
    freshState->setNormalize (true);

    auto freshModel = std::make_unique<KitModel>();
    const auto result = KitSerializer::fromXml (*document, *freshState, *freshModel);

    // State, model and layers change between this hold and its release. The single pushKitToEngine
    // after the release hands over the finished kit instead of the steps in between.
    host.holdEnginePushes (true);
    state.assignFrom (*freshState);
    model.assignFrom (*freshModel);

    // The kit belongs to the file it was opened from, whatever path came in with the document, for
    // instance after the file was moved or copied.
    if (! samePath (model.kitFile, file))
    {
        model.kitFile = file;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    if (result.ok)
        host.resolveAndLoadLayers();

    // Released on both outcomes: the return for a failed result comes further down, so no path
    // leaves the pushes held.
    host.holdEnginePushes (false);
    host.pushKitToEngine();
    host.markSamplesChanged();

    // Each undoable host parameter is written, with its default where the kit has no value for it.
    // Otherwise the setting of the kit before would carry over into this one.
    if (result.ok)
        for (int i = 0; i < numUndoableHostParams; ++i)
        {
            const auto& row = hostParamInfo (i);
            const auto* v = result.fx.getVarPointer (juce::Identifier (row.id));
            host.setHostParameter (i, v != nullptr ? (float) (double) *v : row.defaultValue);
        }

    freshModel.reset();
    freshState.reset();

    if (! result.ok)
    {
        setStatus (StatusMessage::Error, result.error);
        DiagnosticLog::write ("Open failed: " + file.getFullPathName() + ": " + result.error);
        return;
    }

    // A kit without a name takes that of its file. This must come before openedKitName is copied
    // from the model below.
    if (model.name.isEmpty())
    {
        model.name = file.getFileNameWithoutExtension();
        if (model.name.isNotEmpty())
            model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    updateKitBank (false);

    hostKitFileRefused = false;
    // The history is emptied first and its serial read afterwards, so the kit just opened counts
    // as the saved one. Undo cannot lead back into the kit before.
    history.clear();
    host.markSamplesChanged();
    savedSerial = history.serial;
    notifyHistory();
    listeners.call ([] (Listener& l) { l.kitFileChanged(); });

    for (const auto& message : result.messages)
        setStatus (StatusMessage::Warning, message);

    DiagnosticLog::write ("Kit opened: " + file.getFullPathName());

    kitLoading = true;
    openedKitName = model.name;
    busyText = "Loading samples";

    // Lists made for the previous kit go first, so the sync starts from nothing.
    dropCandidateLists();
    syncCandidateLists();
}

//==============================================================================
juce::File KitController::saveTargetFor (const juce::File& chosen)
{
    // The extension is compared without regard to case, so "Deep.RMKIT" stays as it is, while
    // "Deep" and "Deep.xml" both become "Deep.rmkit".
    return chosen.hasFileExtension (".rmkit") ? chosen : chosen.withFileExtension (".rmkit");
}

bool KitController::saveKit()
{
    // Without a file, or with one that was refused, nothing is written and no status is set. The
    // caller learns it from the false alone.
    if (model.kitFile.getFullPathName().isEmpty() || hostKitFileRefused)
        return false;

    // The kit's own file was chosen before; replacing it is what Save means.
    return saveKitTo (model.kitFile, false) == SaveOutcome::saved;
}

// False covers a failed write and a target that already exists. Only the first sets a status, so a
// caller that has to ask about replacing needs saveKitTo and its outcome.
bool KitController::saveKitAs (const juce::File& file)
{
    return saveKitTo (file, false) == SaveOutcome::saved;
}

KitController::SaveOutcome KitController::saveKitTo (const juce::File& file, bool replaceTarget)
{
    // Pending host state, a running operation and open gestures are settled first, so that the
    // document made below contains them.
    host.applyPendingHostState();
    finishOperation();
    closeAllGestures();

    const auto target = saveTargetFor (file);

    // The save dialog asked about the name typed; another item under the adjusted name
    // was never offered for replacing.
    if (target != file && ! replaceTarget && FileSystem::entryExists (target))
        return SaveOutcome::targetExists;

    // The name is set before createKitXml, so it is part of the file written. A name the user gave
    // stays, whatever the file is called.
    if (model.name.isEmpty() || model.name == "Init Kit")
    {
        const auto name = target.getFileNameWithoutExtension();
        if (name != model.name)
        {
            model.name = name;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }
    }

    // A save killed earlier left its hidden temporary beside this file; none would ever
    // take its name. A live save of another process holds its own and keeps it.
    FileSystem::removeAbandonedTemporaries (target);

    const auto document = host.createKitXml (target);
    juce::String error;

    if (document == nullptr || ! KitFile::write (*document, target, error))
    {
        // The text is still empty when no document could be made, since write never ran to fill it
        // in.
        if (error.isEmpty())
            error = "Cannot write kit file: " + target.getFullPathName();

        setStatus (StatusMessage::Error, error);
        DiagnosticLog::write ("Save failed: " + error);
        return SaveOutcome::failed;
    }

    // The kit moves to its new file only after the write succeeded. A failed save keeps the old
    // path and the old savedSerial, so the kit does not pass for saved.
    if (! samePath (model.kitFile, target))
    {
        model.kitFile = target;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    updateKitBank (false);
    hostKitFileRefused = false;
    savedSerial = history.serial;
    notifyHistory();
    listeners.call ([] (Listener& l) { l.kitFileChanged(); });

    setStatus (StatusMessage::Info, "Saved \"" + target.getFileName() + "\"");
    DiagnosticLog::write ("Kit saved: " + target.getFullPathName());
    return SaveOutcome::saved;
}

// The tests run from left to right, so an empty path or a wrong extension is turned down before
// the disk is asked. A symbolic link is refused even if it leads to a regular kit file.
bool KitController::isAdoptableKitFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty()
        && file.getFileExtension().equalsIgnoreCase (".rmkit")
        && ! FileSystem::isSymbolicLink (file)
        && platform::FileStatus::of (file).isRegular();
}

//==============================================================================
void KitController::stepKit (int delta)
{
    // A library kit still loading counts as the current one, so quick repeated steps move on from
    // the kit asked for last and not from the one still shown.
    const auto current = loadingLibraryKit != juce::File() ? loadingLibraryKit : model.kitFile;
    const auto root = getLibraryRoot();

    juce::Array<juce::File> candidates;
    juce::String bank;
    bool isFolderKit = false;

    if (current != juce::File() && KitLibrary::locate (root, current, bank, isFolderKit))
    {
        const auto kits = bank == "Unsorted" ? KitLibrary::listUnsorted (root)
                                             : KitLibrary::listBank (KitLibrary::bankFolder (root, bank), bank);
        for (const auto& kit : kits)
            candidates.add (kit.file);
    }
    else
    {
        // The name is cleared because locate may have written to it before failing, and the
        // message for an empty list tests it.
        bank.clear();
        // A root that is not known is not looked into.
        const auto folder = current != juce::File() ? current.getParentDirectory()
                          : isLibraryRootKnown()      ? root
                                                      : juce::File();
        candidates = folder.findChildFiles (juce::File::findFiles, false, "*.rmkit");

        // A directory search promises no order, and steps need a stable one to visit each kit
        // once.
        std::sort (candidates.begin(), candidates.end(), [] (const juce::File& a, const juce::File& b)
        {
            return KitLibrary::nameLess (a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension());
        });
    }

    if (candidates.isEmpty())
    {
        setStatus (StatusMessage::Info, "No kits in " + (bank.isNotEmpty() ? "the bank \"" + bank + "\""
                                                                            : root.getFullPathName()));
        return;
    }

    const int count = candidates.size();
    // Stays -1 when the current kit is not in the list, for example after it was deleted or
    // renamed on disk.
    int at = -1;

    for (int i = 0; i < count && at < 0; ++i)
        if (samePath (candidates[i], current))
            at = i;

    const int step = delta < 0 ? -1 : 1;
    // The double remainder wraps in both directions: with 5 kits, at 0 and delta -1 it gives (-1 +
    // 5) % 5 = 4, and at 3 with delta 4 it gives 2. With no current kit, a step back starts at the
    // last kit and a step forward at the first. Only the first target uses the full delta;
    // unreadable kits are then passed one at a time.
    int index = at >= 0 ? (((at + delta) % count) + count) % count : (step < 0 ? count - 1 : 0);

    // An unreadable kit on the way would stop every later step at the same place: it is
    // passed over with its reader's message, until a readable kit or the start again.
    // The first target may be the present kit itself (a bank of one kit): it opens again.
    for (int tried = 0; tried < count; ++tried, index = ((index + step) % count + count) % count)
    {
        const auto& candidate = candidates.getReference (index);

        // Back at the kit the step started from, the search ends and the present kit stays.
        if (tried > 0 && index == at)
            break;

        juce::String error;
        // Read here only as a test. The document is dropped, and openLibraryKit gets the file.
        if (KitFile::read (candidate, error) == nullptr)
        {
            setStatus (StatusMessage::Warning, error);
            continue;
        }

        openLibraryKit (candidate);
        return;
    }
}

//==============================================================================
void KitController::newKit()
{
    host.applyPendingHostState();
    finishOperation();
    closeAllGestures();
    clearStatusQueue();

    // A library load still under way has to end before the initial kit goes in, or its kit could
    // replace the new one.
    stopLibraryKitLoad();

    host.loadInitKit();

    // The initial kit belongs to no bank, so that of the previous kit must not stay with it.
    if (model.libraryBank.isNotEmpty())
    {
        model.libraryBank.clear();
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    dropCandidateLists();

    hostKitFileRefused = false;
    history.clear();
    savedSerial = history.serial;
    host.markSamplesChanged();
    notifyHistory();

    listeners.call ([] (Listener& l)
    {
        l.kitFileChanged();
        l.candidatesChanged();
    });

    setStatus (StatusMessage::Info, "New kit");
    DiagnosticLog::write ("Kit: new (Init Kit)");
}

} // namespace rmx
