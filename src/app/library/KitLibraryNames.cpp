/*
 * Turns user text into legal kit and bank names, maps names to paths and back, and answers whether
 * a name is free. It also carries out the renames, Trash moves and space checks that a change to
 * the library rests on. Names are expected to pass through legalName before they become paths. A
 * name is taken in a fixed order: hold a NameLock on the bank, ask refusal, then call renamePath
 * while the lock object is still alive.
 */
#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rmx
{
namespace
{
    // One place for "the same item": the same path, or the same device and inode.
    bool sameItem (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName() == b.getFullPathName() || FileSystem::isSameItem (a, b);
    }

    bool isIllegalNameChar (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c);
    }

    bool allDigits (const juce::String& s)
    {
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }
}

// Illegal characters become dashes first, then both ends are cleaned: " ..My/Kit. " turns into
// "..My-Kit." after trimming and ends as "My-Kit". Leading dots must go because the listing skips
// such names as hidden. A name with nothing left, such as "...", becomes "Kit", so the result is
// never empty.
juce::String KitLibrary::legalName (const juce::String& name)
{
    juce::String s;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        s += isIllegalNameChar (c) ? juce::String ("-") : juce::String::charToString (c);
    }

    s = s.trim();

    while (s.startsWithChar ('.') || s.startsWithChar (' ') || (s.isNotEmpty() && juce::CharacterFunctions::isWhitespace (s[0])))
        s = s.substring (1);

    // Cut before the trailing dots are removed, since the cut itself can leave a dot or a blank at
    // the end.
    s = s.substring (0, 100).trimEnd();

    while (s.endsWithChar ('.'))
        s = s.dropLastCharacters (1).trimEnd();

    return s.isEmpty() ? juce::String ("Kit") : s;
}

// A blank name and "Unsorted" both mean the root itself, because kits lying directly in the root
// are listed under that bank name.
juce::File KitLibrary::bankFolder (const juce::File& root, const juce::String& bank)
{
    if (bank.trim().isEmpty() || legalName (bank).equalsIgnoreCase ("Unsorted"))
        return root;

    return root.getChildFile (legalName (bank));
}

juce::File KitLibrary::kitFileFor (const juce::File& bankFolder, const juce::String& name, bool asFolder)
{
    if (asFolder)
        return bankFolder.getChildFile (name).getChildFile (name + ".rmkit");

    return bankFolder.getChildFile (name + ".rmkit");
}

// A kit being renamed passes its own kit file as ignore so that it does not collide with itself;
// for a folder kit the enclosing folder is ignored as well.
bool KitLibrary::kitExists (const juce::File& bankFolder, const juce::String& name, const juce::File& ignore)
{
    const bool haveIgnore = ignore.getFullPathName().isNotEmpty();

    const auto ignored = [&] (const juce::File& item)
    {
        return haveIgnore && (sameItem (item, ignore) || sameItem (item, ignore.getParentDirectory()));
    };

    for (const auto& kit : listBank (bankFolder, {}))
        if (kit.name.equalsIgnoreCase (name) && ! (haveIgnore && sameItem (kit.file, ignore)))
            return true;

    // The listing holds kits only. A plain folder or a skipped leftover of the same name would
    // still block the rename, so the bare paths are tested too.
    for (const auto& item : { bankFolder.getChildFile (name), bankFolder.getChildFile (name + ".rmkit") })
        if (FileSystem::entryExists (item) && ! ignored (item))
            return true;

    return false;
}

// A trailing number is replaced, not extended: when "Kit 3" is taken the search starts at "Kit 2",
// while a taken "808" has no blank and gives "808 2". The result is not reserved, so the later
// rename must still refuse to replace.
juce::String KitLibrary::uniqueKitName (const juce::File& bankFolder, const juce::String& name)
{
    const auto legal = legalName (name);

    if (! kitExists (bankFolder, legal, {}))
        return legal;

    auto base = legal;
    const int blank = legal.lastIndexOfChar (' ');

    if (blank >= 0 && allDigits (legal.substring (blank + 1)))
        base = legal.substring (0, blank);

    for (int n = 2;; ++n)
    {
        const auto candidate = base + " " + juce::String (n);

        if (! kitExists (bankFolder, candidate, {}))
            return candidate;
    }
}

// Gives the kit's folder or its file, depending on the form asked for, and an empty File when
// there is none. A folder without its kit file inside does not count.
juce::File KitLibrary::existingKit (const juce::File& bankFolder, const juce::String& name, bool asFolder)
{
    if (asFolder)
    {
        const auto folder = bankFolder.getChildFile (name);
        return folder.isDirectory() && folder.getChildFile (name + ".rmkit").existsAsFile() ? folder : juce::File();
    }

    const auto file = bankFolder.getChildFile (name + ".rmkit");
    return file.existsAsFile() ? file : juce::File();
}

juce::String KitLibrary::nameTakenText (const juce::String& name)
{
    return "A kit named \"" + name + "\" already exists in this bank";
}

// Only a wait that ran out sets busy; after any other outcome refusal goes on to the name check.
KitLibrary::NameLock::NameLock (const juce::File& bankFolder, int timeoutMs) : bank (bankFolder)
{
    busy = lock.lockFolderWithin (bankFolder, timeoutMs) == FileSystem::ItemLock::Waited::busy;
}

juce::String KitLibrary::NameLock::refusal (const juce::String& name, bool asFolder,
                                            const std::function<bool (const juce::File&)>& except) const
{
    if (busy)
        return busyText (bank);

    // Only the other form is looked up: "A" and "A.rmkit" are different paths, so a no-replace
    // rename would let both exist. A clash within the same form is caught by that rename.
    const auto other = existingKit (bank, name, ! asFolder);

    if (other == juce::File() || (except != nullptr && except (other)))
        return {};

    return nameTakenText (name);
}

juce::String KitLibrary::NameLock::busyText (const juce::File& bankFolder)
{
    return "The bank is busy (another instance is naming a kit in it): " + bankFolder.getFullPathName();
}

// Works from depth alone: root/A.rmkit is Unsorted, root/B/A.rmkit is a file in bank B, and
// root/B/A/A.rmkit is a folder kit in B. On false, bank and isFolder are left untouched.
bool KitLibrary::locate (const juce::File& root, const juce::File& kitFile, juce::String& bank, bool& isFolder)
{
    if (root.getFullPathName().isEmpty() || kitFile.getFullPathName().isEmpty()
        || ! kitFile.getFileExtension().equalsIgnoreCase (".rmkit"))
        return false;

    const auto folder = kitFile.getParentDirectory();

    if (sameItem (folder, root))
    {
        bank = "Unsorted";
        isFolder = false;
        return true;
    }

    const bool namedAsKit = folder.getFileName().equalsIgnoreCase (kitFile.getFileNameWithoutExtension());
    const auto parent = folder.getParentDirectory();

    if (sameItem (parent, root))
    {
        // root/A/A.rmkit could be a loose kit folder or a bank A holding a kit A; a "Samples"
        // folder beside the kit file decides for the loose kit, as in isLooseKitFolder.
        const bool loose = namedAsKit && folder.getChildFile ("Samples").isDirectory();
        bank = loose ? juce::String ("Unsorted") : folder.getFileName();
        isFolder = loose;
        return true;
    }

    if (namedAsKit && parent.getParentDirectory() != parent && sameItem (parent.getParentDirectory(), root))
    {
        bank = parent.getFileName();
        isFolder = true;
        return true;
    }

    return false;
}

bool KitLibrary::renamePath (const juce::File& from, const juce::File& to)
{
    if (from.getFullPathName().isEmpty() || to.getFullPathName().isEmpty() || ! FileSystem::entryExists (from))
        return false;

    // The same item under another spelling (a case-only rename on a case-insensitive
    // volume): nothing else can be replaced, so the plain rename is safe.
    if (FileSystem::entryExists (to))
        return FileSystem::isSameItem (from, to)
            && ::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;

    juce::String reason;
    return FileSystem::renameNoReplace (from, to, reason);
}

bool KitLibrary::moveToTrash (const juce::File& item, juce::String& error)
{
    return moveToTrash (item, item, error);
}

// An item that is already gone counts as moved, so repeating the call does no harm.
bool KitLibrary::moveToTrash (const juce::File& item, const juce::File& originalPlace, juce::String& error)
{
    if (item.getFullPathName().isEmpty() || ! FileSystem::entryExists (item))
        return true;

    const char* raw = std::getenv ("RMX_TRASH_DIR");
    const juce::String override (juce::CharPointer_UTF8 (raw != nullptr ? raw : ""));

    if (override.startsWithChar ('/') || override.startsWithChar ('~'))
    {
        const auto folder = AppPaths::fromEnv ("RMX_TRASH_DIR", {});

        if (! AppPaths::ensureDirectory (folder, error))
            return false;

        // Named after its own place: an item put aside under a temporary name keeps its name.
        const bool isFolder = item.isDirectory() && ! FileSystem::isSymbolicLink (item);
        // A folder name has no extension to split off: folder "Kit 1.5" becomes "Kit 1.5 2", while
        // "Kit.rmkit" becomes "Kit 2.rmkit".
        const auto stem = isFolder ? originalPlace.getFileName() : originalPlace.getFileNameWithoutExtension();
        const auto extension = isFolder ? juce::String() : originalPlace.getFileExtension();

        juce::String reason;

        // The no-replace rename keeps a name that another mover takes meanwhile: try the next.
        for (int n = 1; n < 100000; ++n)
        {
            const auto target = folder.getChildFile (n == 1 ? originalPlace.getFileName() : stem + " " + juce::String (n) + extension);

            if (FileSystem::entryExists (target))
                continue;

            if (FileSystem::renameNoReplace (item, target, reason))
                return true;

            // Another number helps only if the item is still there and the target has just been
            // taken; any other failure would repeat, so it ends the loop.
            if (! FileSystem::entryExists (item) || ! FileSystem::entryExists (target))
                break;
        }

        error = "Cannot move to the Trash: " + originalPlace.getFullPathName() + (reason.isNotEmpty() ? ": " + reason : juce::String());
        return false;
    }

    juce::String reason;

    if (Trash::moveToTrash (item, reason, nullptr, originalPlace) || ! FileSystem::entryExists (item))
        return true;

    error = "Cannot move to the Trash (nothing deleted): " + originalPlace.getFullPathName()
          + (reason.isNotEmpty() ? ": " + reason : juce::String());
    return false;
}

// Climbs to the nearest existing ancestor, so space can be asked for a folder not yet created.
juce::int64 KitLibrary::freeBytes (const juce::File& place)
{
    auto f = place;

    while (f.getFullPathName().isNotEmpty() && ! f.exists())
    {
        const auto parent = f.getParentDirectory();

        if (parent == f)
            return 0;

        f = parent;
    }

    return f.getFullPathName().isEmpty() ? 0 : FileSystem::volumeFreeBytes (f);
}

// Counts 1048576 bytes to the MB: 5242880 gives "5.0 MB", 52428800 gives "50 MB" and 1610612736
// gives "1.50 GB".
juce::String KitLibrary::sizeText (juce::int64 bytes)
{
    const double m = (double) bytes / 1048576.0;

    if (m < 10.0)
        return juce::String::formatted ("%.1f MB", m);

    if (m < 1024.0)
        return juce::String ((juce::int64) std::nearbyint (m)) + " MB";

    return juce::String::formatted ("%.2f GB", m / 1024.0);
}

juce::String KitLibrary::checkSpace (const juce::File& folder, juce::int64 bytes)
{
    const auto free = freeBytes (folder);

    // The margin is taken from the free space instead of being added to bytes, so a huge request
    // cannot overflow the sum.
    if (bytes <= free - spaceMargin)
        return {};

    return "Not enough space: the samples need " + sizeText (bytes) + " (plus " + "500" + " MB" + " kept free), "
         + sizeText (free < 1 ? 0 : free) + " free";
}

} // namespace rmx
