// Duplicating a library kit in its bank and moving it to another bank: new items are
// built under hidden names or renamed without replacing, and a move that cannot finish
// is put back.

#include "app/library/KitLibrary.h"

#include "app/library/LibraryPaths.h"
#include "platform/FileSystem.h"

#include <unistd.h>

namespace rmx
{

bool KitLibrary::duplicateKit (const LibraryKit& kit, const juce::String& newName, juce::File& newKitFile,
                               juce::String& error, const std::atomic<bool>* cancel)
{
    const auto item = kit.isFolder ? kit.file.getParentDirectory() : kit.file;
    const auto bank = item.getParentDirectory();
    juce::String why;

    // The copy takes its name under the bank's NameLock, never one that a kit of the other
    // form has.
    const auto takeName = [&] (const juce::File& copy, const juce::File& target)
    {
        const NameLock names (bank, NameLock::workerWaitMs);
        why = names.refusal (newName, kit.isFolder);
        return why.isEmpty() && renamePath (copy, target);
    };

    if (kit.isFolder)
    {
        const auto temp = tempSibling (bank, newName, {});
        const auto finalFolder = bank.getChildFile (newName);
        FileSystem::ItemLock lock;   // keeps the copy from any sweep until it has its name

        if (! FileSystem::createLockedFolder (temp, lock, why))
        {
            error = "Cannot create " + finalFolder.getFullPathName() + ": " + why;
            return false;
        }

        if (! copyTree (item, temp, cancel))
        {
            temp.deleteRecursively (false);
            error = LibraryPaths::isSet (cancel) ? "Duplicate cancelled" : "Cannot copy " + item.getFullPathName();
            return false;
        }

        const auto copiedKitFile = temp.getChildFile (kit.file.getFileName());
        const auto renamedKitFile = temp.getChildFile (newName + ".rmkit");

        if (copiedKitFile.getFileName() != renamedKitFile.getFileName() && copiedKitFile.existsAsFile())
            renamePath (copiedKitFile, renamedKitFile);

        // The copy is rewritten while it is still hidden, with relative paths for the
        // place it is about to take.
        if (! relocateKitFile (renamedKitFile, item, finalFolder, newName, finalFolder, why)
            || ! takeName (temp, finalFolder))
        {
            temp.deleteRecursively (false);
            error = why.isNotEmpty() ? why : "Cannot create " + finalFolder.getFullPathName();
            return false;
        }

        newKitFile = finalFolder.getChildFile (newName + ".rmkit");
        return true;
    }

    // The copy is rewritten in a locked hidden folder of its own (a rewrite replaces the
    // file, which would drop a lock held on the file itself) and then renamed out of it.
    const auto temp = tempSibling (bank, newName, {});
    const auto copy = temp.getChildFile (newName + ".rmkit");
    const auto finalFile = bank.getChildFile (newName + ".rmkit");
    FileSystem::ItemLock lock;

    if (! FileSystem::createLockedFolder (temp, lock, why))
    {
        error = "Cannot copy " + kit.file.getFullPathName() + ": " + why;
        return false;
    }

    why.clear();

    if (! copyFileNoReplace (kit.file, copy) || ! relocateKitFile (copy, {}, {}, newName, bank, why)
        || ! takeName (copy, finalFile))
    {
        temp.deleteRecursively (false);
        error = why.isNotEmpty() ? why : "Cannot copy " + kit.file.getFullPathName();
        return false;
    }

    ::rmdir (temp.getFullPathName().toRawUTF8());
    newKitFile = finalFile;
    return true;
}

bool KitLibrary::moveKit (const LibraryKit& kit, const juce::File& targetBank, const juce::String& newName,
                          juce::File& newKitFile, juce::File& strandedAt, juce::String& error)
{
    const auto item = kit.isFolder ? kit.file.getParentDirectory() : kit.file;

    if (LibraryPaths::samePath (item.getParentDirectory(), targetBank))
    {
        newKitFile = kit.file;
        return true;
    }

    const auto movedItem = targetBank.getChildFile (kit.isFolder ? newName : newName + ".rmkit");

    // Held until the kit file has its new name too: only then is a moved kit folder a kit
    // of that name to another writer's check.
    const NameLock names (targetBank, NameLock::messageThreadWaitMs);

    if (error = names.refusal (newName, kit.isFolder); error.isNotEmpty())
        return false;

    if (! renamePath (item, movedItem))
    {
        error = "Cannot move " + item.getFullPathName();
        return false;
    }

    const auto movedKitFile = kit.isFolder ? movedItem.getChildFile (kit.file.getFileName()) : movedItem;
    newKitFile = kit.isFolder ? movedItem.getChildFile (newName + ".rmkit") : movedItem;

    // Puts the kit back where it was; when even that fails it stays moved and the caller
    // follows it.
    const auto putBack = [&] (const juce::File& kitFileNow)
    {
        if (! renamePath (movedItem, item))
            strandedAt = kitFileNow;

        return false;
    };

    if (movedKitFile != newKitFile && ! renamePath (movedKitFile, newKitFile))
    {
        error = "Cannot move " + item.getFullPathName();
        return putBack (movedKitFile);
    }

    if (! relocateKitFile (newKitFile, kit.isFolder ? item : juce::File(), kit.isFolder ? movedItem : juce::File(),
                           newName, error))
    {
        if (movedKitFile != newKitFile && ! renamePath (newKitFile, movedKitFile))
        {
            strandedAt = newKitFile;
            return false;
        }

        return putBack (movedKitFile);
    }

    return true;
}

} // namespace rmx
