// The library browser's commands on kits and banks: duplicate, move to another bank,
// move to the Trash; and keeping the open kit pointed at its files when they move.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryPaths.h"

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

        c.savedSerial = -1;
        c.notifyHistory();
        c.listeners.call ([] (KitController::Listener& l) { l.kitFileChanged(); });
    }

    void reportDone (KitController& c, const juce::String& text)
    {
        c.setStatus (KitController::StatusMessage::Info, text);
        DiagnosticLog::write ("Library: " + text);
    }
}

//==============================================================================
void KitController::kitFileMoved (const juce::File& oldFolder, const juce::File& newFolder, const juce::File& newKitFile)
{
    if (oldFolder != juce::File())
    {
        const auto base = newKitFile.getParentDirectory();
        const auto oldPath = oldFolder.getFullPathName();

        for (int p = 0; p < numPads; ++p)
            for (int l = 0; l < numLayers; ++l)
            {
                const auto& layer = model.layers[p][l];
                const auto& path = layer.file.path;

                if (! (path.startsWithChar ('/') || path.startsWithChar ('~'))
                    || ! LibraryPaths::isInside (juce::File (path), oldFolder)
                    || (layer.sample == nullptr && ! layer.missing))
                    continue;

                // Paths are compared ignoring case, so the part below the old folder is
                // taken by length, not by the toolkit's case-sensitive relative path.
                const auto moved = newFolder.getChildFile (juce::File (path).getFullPathName()
                                                               .substring (oldPath.length())
                                                               .trimCharactersAtStart ("/"));
                FileRef ref = layer.file;
                ref.path = moved.getFullPathName();
                ref.relativePath = moved.getRelativePathFrom (base).replaceCharacter ('\\', '/');

                if (layer.sample != nullptr)
                    model.setLayerSample (p, l, layer.sample, ref);
                else
                    model.setLayerFile (p, l, ref, true);
            }
    }

    if (! LibraryPaths::samePath (model.kitFile, newKitFile))
    {
        model.kitFile = newKitFile;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    updateKitBank (false);
    listeners.call ([] (Listener& l) { l.kitFileChanged(); });
}

void KitController::duplicateLibraryKit (const juce::File& kitFile)
{
    if (refusedWhileMoving (*this))
        return;

    const auto row = describeKitFile (kitFile);
    busyText = "Duplicating " + quoted (row.name);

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

        refreshLibrary();
    });

    libraryWorker->post ([row, outcome, finished] (Worker& worker)
    {
        const auto item = row.isFolder ? row.file.getParentDirectory() : row.file;
        const auto newName = KitLibrary::uniqueKitName (item.getParentDirectory(), row.name);

        outcome->ok = KitLibrary::duplicateKit (row, newName, outcome->newKitFile, outcome->error, worker.cancelFlag());
        worker.complete (finished);
    });
}

void KitController::moveLibraryKit (const juce::File& kitFile, const juce::String& bankName)
{
    if (refusedWhileMoving (*this))
        return;

    const auto row = describeKitFile (kitFile);
    juce::String error;
    juce::File newKitFile, strandedAt;
    bool ok = false;

    if (kitFile.existsAsFile())
    {
        const auto bankFolder = KitLibrary::bankFolder (getLibraryRoot(), bankName);

        if (AppPaths::ensureDirectory (bankFolder, error))
            ok = KitLibrary::moveKit (row, bankFolder, KitLibrary::uniqueKitName (bankFolder, row.name),
                                      newKitFile, strandedAt, error);
    }

    const auto whereNow = ok ? newKitFile : strandedAt;

    if (whereNow != juce::File() && LibraryPaths::samePath (model.kitFile, kitFile))
    {
        if (row.isFolder)
            kitFileMoved (kitFile.getParentDirectory(), whereNow.getParentDirectory(), whereNow);
        else
            kitFileMoved ({}, {}, whereNow);
    }

    if (ok)
    {
        auto text = "Moved " + quoted (row.name) + " to " + quoted (bankName.isEmpty() ? juce::String ("Unsorted") : bankName);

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

    if (kitFile.existsAsFile())
        ok = KitLibrary::moveToTrash (row.isFolder ? kitFile.getParentDirectory() : kitFile, error);

    if (ok)
    {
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

    if (bankName.isEmpty() || bankName.equalsIgnoreCase ("Unsorted"))
    {
        setStatus (StatusMessage::Warning, "The bank " + quoted ("Unsorted") + " cannot be deleted (delete its kits one by one)");
        return;
    }

    // Only a folder directly in the root, named exactly so, is a bank: never the root
    // itself, its parent or anything deeper.
    const auto root = getLibraryRoot();
    const auto folder = root.getChildFile (bankName);
    const bool isBankName = bankName != "." && bankName != ".." && ! bankName.containsAnyOf ("/\\")
                         && folder.getParentDirectory() == root && folder.getFileName() == bankName;

    juce::String error;
    bool ok = false;

    if (isBankName && folder.isDirectory())
        ok = KitLibrary::moveToTrash (folder, error);

    if (ok)
    {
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

} // namespace rmx
