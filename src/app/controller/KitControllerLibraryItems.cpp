// The library browser's commands on kits and banks: duplicate, move to another bank,
// move to the Trash; and keeping the open kit pointed at its files when they move.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryPaths.h"

#include <optional>

namespace rmx
{
namespace
{
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    /** Empties the status queue; true, after the warning, while the library is moving. */
    bool refusedWhileMoving (KitController& c)
    {
        // The queue is emptied before the check, so the warning set below is not wiped with the
        // old messages.
        c.clearStatusQueue();

        if (! c.isLibraryMoving())
            return false;

        c.setStatus (KitController::StatusMessage::Warning, KitController::libraryMovingText);
        return true;
    }

    /** The open kit's file went to the Trash: it stays loaded, without file or bank, and
        counts as modified. */
    void detachOpenKit (KitController& c)
    {
        // Each field is cleared and announced only when it holds something, so a kit without a
        // file or bank sends no needless change.
        if (c.model.kitFile != juce::File())
        {
            c.model.kitFile = juce::File();
            c.model.notify (KitModel::Change::kitInfo, -1, -1);
        }

        if (c.model.libraryBank.isNotEmpty())
        {
            c.model.libraryBank.clear();
            c.model.notify (KitModel::Change::kitInfo, -1, -1);
        }

        // Saves store history.serial here. The value -1 drops the saved state, so the kit counts
        // as modified until a later save stores a serial again.
        c.savedSerial = -1;
        c.notifyHistory();
        c.listeners.call ([] (KitController::Listener& l) { l.kitFileChanged(); });
    }

    void reportDone (KitController& c, const juce::String& text)
    {
        c.setStatus (KitController::StatusMessage::Info, text);
        DiagnosticLog::write ("Library: " + text);
    }

    /** The folder of the root that a listed bank name stands for: only a folder directly
        in the root, named exactly so; never the root itself, its parent or anything
        deeper. No file for any other name. */
    juce::File bankFolderNamed (const juce::File& root, const juce::String& bankName)
    {
        // getChildFile resolves ".." and takes a name starting with / or ~ as a path of its own,
        // so its result can lie outside the root. That is why the name is checked as text and the
        // resulting folder by its parent and its name: "Drums/Old" fails on the slash, ".." on the
        // comparison.
        const auto folder = root.getChildFile (bankName);
        const bool isBankName = bankName.isNotEmpty() && bankName != "." && bankName != ".."
                             && ! bankName.containsAnyOf ("/\\") && folder.getParentDirectory() == root
                             && folder.getFileName() == bankName;
        return isBankName ? folder : juce::File();
    }

    /** The place below newFolder of an item that lay below oldFolder (paths compared
        ignoring case, so the part below is taken by length). */
    juce::File rebased (const juce::File& item, const juce::File& oldFolder, const juce::File& newFolder)
    {
        // For the item /Lib/drums/Kit A.rmkit and the old folder /Lib/Drums, ten characters are
        // cut and "/Kit A.rmkit" is left. The leading slash must go too, or getChildFile would
        // take the rest as an absolute path and ignore newFolder.
        return newFolder.getChildFile (item.getFullPathName()
                                           .substring (oldFolder.getFullPathName().length())
                                           .trimCharactersAtStart ("/"));
    }
}

//==============================================================================
void KitController::kitFileMoved (const juce::File& oldFolder, const juce::File& newFolder, const juce::File& newKitFile)
{
    // An empty oldFolder means that the kit file moved without a folder around it, as for a kit
    // that is a single file. No sample moved with it, so the layers keep their paths.
    if (oldFolder != juce::File())
    {
        // Relative paths count from the folder of the kit file, so they are worked out from its
        // new place, not from the old one.
        const auto base = newKitFile.getParentDirectory();
        const auto oldPath = oldFolder.getFullPathName();

        for (int p = 0; p < numPads; ++p)
            for (int l = 0; l < numLayers; ++l)
            {
                const auto& layer = model.layers[p][l];
                const auto& path = layer.file.path;

                // Only samples that lay below the moved folder have moved with it. A path that is
                // not absolute cannot be compared with the folder, and a layer that still awaits
                // its sample is left alone.
                if (! (path.startsWithChar ('/') || path.startsWithChar ('~'))
                    || ! LibraryPaths::isInside (juce::File (path), oldFolder)
                    || layer.awaitsSample())
                    continue;

                // Paths are compared ignoring case, so the part below the old folder is
                // taken by length, not by the toolkit's case-sensitive relative path.
                const auto moved = newFolder.getChildFile (juce::File (path).getFullPathName()
                                                               .substring (oldPath.length())
                                                               .trimCharactersAtStart ("/"));
                // A copy of the old reference is changed, so whatever else it holds is carried
                // over to the new place.
                FileRef ref = layer.file;
                ref.path = moved.getFullPathName();
                ref.relativePath = moved.getRelativePathFrom (base).replaceCharacter ('\\', '/');

                // The layer keeps the state it had: a loaded sample is handed over as it is in
                // memory, an unreadable one stays marked so, and any other layer gets just the new
                // reference.
                if (layer.sample != nullptr)
                    model.setLayerSample (p, l, layer.sample, ref);
                else if (layer.unreadable)
                    model.setLayerUnreadable (p, l, ref);
                else
                    model.setLayerFile (p, l, ref, true);
            }
    }

    // Exactly: after a rename that changed only the letter case the old path is gone.
    if (model.kitFile.getFullPathName() != newKitFile.getFullPathName())
    {
        model.kitFile = newKitFile;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    // The bank is worked out from model.kitFile, so this must follow the assignment above. Passing
    // false clears the bank when the new place is not in the library.
    updateKitBank (false);
    listeners.call ([] (Listener& l) { l.kitFileChanged(); });
}

// The kit is described here, and the copying runs on the Library Worker. The job works on its own
// copy of the row and leaves the controller to the completion, which runs only while the
// controller lives.
void KitController::duplicateLibraryKit (const juce::File& kitFile)
{
    if (refusedWhileMoving (*this))
        return;

    const auto row = describeKitFile (kitFile);
    busyText = "Duplicating " + quoted (row.name);

    // Written by the job and read by its completion. Both run after this method has returned,
    // hence the shared pointer.
    struct Outcome
    {
        bool ok = false;
        juce::String error;
        juce::File newKitFile;
    };

    auto outcome = std::make_shared<Outcome>();

    auto finished = whileAlive ([this, outcome]
    {
        if (outcome->ok)
            reportDone (*this, "Duplicated as " + quoted (outcome->newKitFile.getFileNameWithoutExtension()));
        else
            setStatus (StatusMessage::Error, outcome->error);

        // The listing is read again after a failure too, so the browser shows what is really on
        // disk.
        refreshLibrary();
    });

    libraryWorker->post ([row, outcome, finished] (Worker& worker)
    {
        // A folder kit is copied as a whole, so its free name is sought beside the folder: for
        // Drums/Kit A/Kit A.rmkit the item is Drums/Kit A and the name must be free in Drums. For
        // a single file it must be free in the file's own folder.
        const auto item = row.isFolder ? row.file.getParentDirectory() : row.file;
        const auto newName = KitLibrary::uniqueKitName (item.getParentDirectory(), row.name);

        outcome->ok = KitLibrary::duplicateKit (row, newName, outcome->newKitFile, outcome->error, worker.cancelFlag());
        worker.complete (finished);
    });
}

// Runs to its end before returning, with three outcomes: moved, stranded somewhere between
// (strandedAt is set), or not moved at all. The open kit follows the files in the first two.
void KitController::moveLibraryKit (const juce::File& kitFile, const juce::String& bankName)
{
    if (refusedWhileMoving (*this))
        return;

    const auto row = describeKitFile (kitFile);
    juce::String error;
    juce::File newKitFile, strandedAt;
    bool ok = false;

    // For a file that is gone, error stays empty, and the last branch below then says "Kit not
    // found".
    if (kitFile.existsAsFile())
    {
        const auto bankFolder = KitLibrary::bankFolder (getLibraryRoot(), bankName);

        // The bank folder must exist before the kit can move into it. A kit already there under
        // the same name is not replaced: the moved one takes a free name instead.
        if (AppPaths::ensureDirectory (bankFolder, error))
            ok = KitLibrary::moveKit (row, bankFolder, KitLibrary::uniqueKitName (bankFolder, row.name),
                                      newKitFile, strandedAt, error);
    }

    // The place where the kit really is now, also after a move that failed halfway. It is empty
    // when the kit never left its old place, and then the open kit is not touched.
    const auto whereNow = ok ? newKitFile : strandedAt;

    if (whereNow != juce::File() && LibraryPaths::samePath (model.kitFile, kitFile))
    {
        // A folder kit takes its samples along, so both folders are passed and the layers are
        // pointed at the new one. For a single file the samples stay where they are.
        if (row.isFolder)
            kitFileMoved (kitFile.getParentDirectory(), whereNow.getParentDirectory(), whereNow);
        else
            kitFileMoved ({}, {}, whereNow);
    }

    if (ok)
    {
        auto text = "Moved " + quoted (row.name) + " to " + quoted (bankName.isEmpty() ? juce::String ("Unsorted") : bankName);

        // Mentioned only when the name was taken in the bank and the kit had to get another one.
        if (newKitFile.getFileNameWithoutExtension() != row.name)
            text << " as " << quoted (newKitFile.getFileNameWithoutExtension());

        reportDone (*this, text);
    }
    else if (strandedAt != juce::File())
    {
        // The kit could be neither finished moving nor put back: say where it is now.
        setStatus (StatusMessage::Warning, error + "; the kit is now at " + strandedAt.getFullPathName());
        DiagnosticLog::write ("Library: " + error + "; the kit is now at " + strandedAt.getFullPathName());
    }
    else
    {
        setStatus (StatusMessage::Error, error.isNotEmpty() ? error : juce::String ("Kit not found"));
    }

    refreshLibrary();
}

void KitController::trashLibraryKit (const juce::File& kitFile)
{
    if (refusedWhileMoving (*this))
        return;

    const auto row = describeKitFile (kitFile);
    juce::String error;
    bool ok = false;

    // A folder kit goes to the Trash with its whole folder, samples included, and not as the bare
    // kit file.
    if (kitFile.existsAsFile())
        ok = KitLibrary::moveToTrash (row.isFolder ? kitFile.getParentDirectory() : kitFile, error);

    if (ok)
    {
        // Only after success: when the move to the Trash fails, the open kit keeps its file and
        // its saved state.
        if (LibraryPaths::samePath (model.kitFile, kitFile))
            detachOpenKit (*this);

        reportDone (*this, quoted (row.name) + " moved to the Trash");
    }
    else
    {
        setStatus (StatusMessage::Error, error.isNotEmpty() ? error : juce::String ("Kit not found"));
    }

    refreshLibrary();
}

void KitController::trashBank (const juce::String& bankName)
{
    if (refusedWhileMoving (*this))
        return;

    // "Unsorted" stands for the kits outside banks, and an empty name means the same. Its kits can
    // be deleted only one at a time.
    if (bankName.isEmpty() || bankName.equalsIgnoreCase ("Unsorted"))
    {
        setStatus (StatusMessage::Warning, "The bank " + quoted ("Unsorted") + " cannot be deleted (delete its kits one by one)");
        return;
    }

    const auto folder = bankFolderNamed (getLibraryRoot(), bankName);
    juce::String error;
    bool ok = false;

    // bankFolderNamed gives no file for a name that is not a folder directly in the root. Nothing
    // is moved then, error stays empty, and the text below is "Bank not found".
    if (folder != juce::File() && folder.isDirectory())
        ok = KitLibrary::moveToTrash (folder, error);

    if (ok)
    {
        // The open kit may be a file in the bank or sit in a kit folder of its own there. Either
        // way its file went along.
        if (LibraryPaths::isInside (model.kitFile, folder))
            detachOpenKit (*this);

        reportDone (*this, "Bank " + quoted (bankName) + " moved to the Trash");
    }
    else
    {
        setStatus (StatusMessage::Error, error.isNotEmpty() ? error : "Bank not found: " + bankName);
    }

    refreshLibrary();
}

//==============================================================================
bool KitController::createBank (const juce::String& name)
{
    clearStatusQueue();

    const auto root = getLibraryRoot();
    // An empty text means that the library can be written to; otherwise the text says why not.
    if (const auto problem = libraryWriteProblem(); problem.isNotEmpty())
    {
        setStatus (StatusMessage::Error, problem);
        return false;
    }

    // The bank gets the name in its legal form, so the checks and messages below use n and not the
    // text as typed.
    const auto n = KitLibrary::legalName (name);
    const auto folder = root.getChildFile (n);
    juce::String error;
    bool made = false;

    // exists() follows links, so a link whose target is gone does not count as existing. The extra
    // test keeps such a name from being used for a bank.
    if (n.equalsIgnoreCase ("Unsorted"))
        error = quoted ("Unsorted") + " is reserved for kits outside banks";
    else if (folder.exists() || folder.isSymbolicLink())
        error = "A bank named " + quoted (n) + " already exists";
    else
        made = AppPaths::ensureDirectory (folder, error);

    if (made)
        reportDone (*this, "New bank " + quoted (folder.getFileName()));
    else
        setStatus (StatusMessage::Error, error);

    refreshLibrary();
    return made;
}

// The files are renamed first, then relocateKitFile updates the kit file under its new name, and
// last the open kit follows. The renames can succeed and the update fail, so renamed and ok are
// kept apart: that case ends in a warning and not in an error.
void KitController::renameLibraryKit (const juce::File& kitFile, const juce::String& newName)
{
    if (refusedWhileMoving (*this))
        return;

    const auto k = describeKitFile (kitFile);
    juce::String error;
    juce::File result, oldFolder, newFolder;
    bool renamed = false;   // the kit stands under its new name on disk
    bool ok = false;

    if (kitFile.existsAsFile())
    {
        const auto n = KitLibrary::legalName (newName);
        const auto kitFolder = kitFile.getParentDirectory();
        // The folder in which the name must be free. A folder kit lies one level deeper, so for
        // Drums/Kit A/Kit A.rmkit it is Drums and not Kit A.
        const auto bankDir = k.isFolder ? kitFolder.getParentDirectory() : kitFolder;

        // Held from the check of the other form to the end of the renames: no other writer
        // gives a kit this name meanwhile.
        std::optional<KitLibrary::NameLock> names;

        // The lock is built inside the optional declared above, so it outlives this call and is
        // held through the renames. Being a condition of the chain below, it is taken only when
        // the name differs and is not known to be taken. An empty refusal means go ahead.
        const auto refusedByNames = [&]
        {
            error = names.emplace (bankDir, KitLibrary::NameLock::messageThreadWaitMs).refusal (n, k.isFolder);
            return error.isNotEmpty();
        };

        // An unchanged name needs no work on disk but counts as success, so an open kit whose
        // inner name differs from its file name is still brought into line below.
        if (n == k.name)
        {
            result = kitFile;
            ok = true;
        }
        else if (KitLibrary::kitExists (bankDir, n, kitFile))
        {
            error = KitLibrary::nameTakenText (n);
        }
        else if (refusedByNames())
        {
            // The other form took the name since the check above, or the bank stayed busy.
        }
        else if (! k.isFolder)
        {
            const auto target = bankDir.getChildFile (n + ".rmkit");

            if (KitLibrary::renamePath (kitFile, target))
            {
                renamed = true;
                result = target;
                // No folder moved, so no sample paths need changing: empty folders are passed, and
                // only the name is new.
                ok = KitLibrary::relocateKitFile (target, {}, {}, n, error);
            }
            else
            {
                error = "Cannot rename " + kitFile.getFullPathName();
            }
        }
        else
        {
            const auto inner = kitFolder.getChildFile (n + ".rmkit");
            const auto folderTarget = bankDir.getChildFile (n);

            // Two renames: Kit A/Kit A.rmkit first becomes Kit A/Kit B.rmkit, then the folder
            // becomes Kit B. The file goes first, while its folder still has the old path.
            if (! KitLibrary::renamePath (kitFile, inner))
            {
                error = "Cannot rename " + kitFile.getFullPathName();
            }
            else if (! KitLibrary::renamePath (kitFolder, folderTarget))
            {
                // Takes the first rename back, so that the kit file again matches the folder that
                // kept its old name.
                KitLibrary::renamePath (inner, kitFile);
                error = "Cannot rename " + kitFolder.getFullPathName();
            }
            else
            {
                // Set before the kit file is updated, because from here on the old path is gone
                // even if the update fails.
                renamed = true;
                oldFolder = kitFolder;
                newFolder = folderTarget;
                result = folderTarget.getChildFile (n + ".rmkit");
                ok = KitLibrary::relocateKitFile (result, kitFolder, folderTarget, n, error);
            }
        }
    }

    // A kit that now stands under its new name is followed by the open kit, also when its
    // file could not be rewritten: the editor must not point at a file that is gone.
    if ((ok || renamed) && LibraryPaths::samePath (model.kitFile, kitFile))
    {
        kitFileMoved (oldFolder, newFolder, result);

        const auto name = result.getFileNameWithoutExtension();
        // The name inside the open kit follows the file name, which is the legal form and may
        // differ from what was typed.
        if (model.name != name)
        {
            model.name = name;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }
    }

    if (ok)
    {
        reportDone (*this, "Kit renamed to " + quoted (result.getFileNameWithoutExtension()));
    }
    else if (renamed)
    {
        const auto text = "Kit renamed to " + quoted (result.getFileNameWithoutExtension())
                        + ", but its file could not be updated: " + error;
        setStatus (StatusMessage::Warning, text);
        DiagnosticLog::write ("Library: " + text);
    }
    else
    {
        setStatus (StatusMessage::Error, error.isNotEmpty() ? error : juce::String ("Kit not found"));
    }

    refreshLibrary();
}

bool KitController::renameBank (const juce::String& bankName, const juce::String& newName)
{
    if (refusedWhileMoving (*this))
        return false;

    const auto root = getLibraryRoot();
    const auto oldFolder = bankFolderNamed (root, bankName);
    const auto n = KitLibrary::legalName (newName);
    const auto newFolder = root.getChildFile (n);
    juce::String error;

    // The rename itself is the last condition of this chain, so it is tried only when each check
    // before it has passed, and an error here means that no kit file was touched. An existing
    // target is allowed when just the letter case differs, since on a disk that ignores case
    // "drums" and "Drums" are the same folder.
    if (bankName.equalsIgnoreCase ("Unsorted"))
        error = "The bank " + quoted ("Unsorted") + " cannot be renamed";
    else if (n.equalsIgnoreCase ("Unsorted") || (newFolder.exists() && ! n.equalsIgnoreCase (bankName)))
        error = "A bank named " + quoted (n) + " already exists";
    else if (oldFolder == juce::File() || ! oldFolder.isDirectory()
             || (n != bankName && ! KitLibrary::renamePath (oldFolder, newFolder)))
        error = "Cannot rename the bank " + quoted (bankName);

    if (error.isNotEmpty())
    {
        setStatus (StatusMessage::Error, error);
        refreshLibrary();
        return false;
    }

    // The kits' sample paths that pointed into the old folder now point into the new one.
    juce::StringArray notUpdated;
    // The kits are listed in the new folder, as the old one is gone by now. They keep their own
    // names, so no new name is passed on.
    if (n != bankName)
        for (const auto& kit : KitLibrary::listBank (newFolder, n))
        {
            juce::String kitError;
            // A kit that cannot be updated does not stop the others, because the folder already
            // has its new name. Such kits are counted for the warning and logged one by one.
            if (! KitLibrary::relocateKitFile (kit.file, oldFolder, newFolder, {}, kitError))
            {
                notUpdated.add (kit.name);
                DiagnosticLog::write ("Library: bank rename could not update " + kit.file.getFullPathName() + ": " + kitError);
            }
        }

    // The open kit's layers and file are moved in memory in the same way as the kit files on disk.
    if (LibraryPaths::isInside (model.kitFile, oldFolder))
        kitFileMoved (oldFolder, newFolder, rebased (model.kitFile, oldFolder, newFolder));

    auto text = "Bank " + quoted (bankName) + " renamed to " + quoted (newFolder.getFileName());
    if (notUpdated.isEmpty())
    {
        reportDone (*this, text);
    }
    else
    {
        text << "; " << plural (notUpdated.size(), "kit", "kits") << " could not be updated";
        setStatus (StatusMessage::Warning, text);
        DiagnosticLog::write ("Library: " + text);
    }

    refreshLibrary();
    // True also when some kits could not be updated: the bank itself does have its new name.
    return true;
}

} // namespace rmx
