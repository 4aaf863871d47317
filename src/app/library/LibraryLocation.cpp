/*
 * Judges whether a folder can serve as a library root, turns a picked folder into one, and
 * measures a move before it starts. resolve only names a root; createFolders makes the missing
 * folders, and its result goes back to removeCreatedFolders to undo them. plan first runs path and
 * access checks that end in a refusal sentence, then measures the library through filesOf and
 * KitLibrary::read. No state is kept between calls, so each answer describes the disk only at the
 * moment it was asked.
 */
#include "app/library/LibraryLocation.h"

#include "app/AppPaths.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryPaths.h"
#include "platform/FileStatus.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace rmx::LibraryLocation
{
namespace
{
    using LibraryPaths::isInside;
    using LibraryPaths::samePath;

    bool cancelled (const std::atomic<bool>* cancel)
    {
        return LibraryPaths::isSet (cancel);
    }

    // The path with every symbolic link resolved; for a path not made yet, its nearest
    // existing ancestor resolved and the rest appended.
    juce::File realPathOf (const juce::File& f)
    {
        // The part below the resolved ancestor, built from the end forwards. If /a/link points to
        // /data and New is missing, /a/link/New/Kits gathers "Kits", then "New/Kits", and gives
        // /data/New/Kits.
        juce::String rest;

        for (auto a = f; a.getFullPathName().isNotEmpty();)
        {
            char buffer[PATH_MAX] = {};

            if (::realpath (a.getFullPathName().toRawUTF8(), buffer) != nullptr)
                return juce::File (juce::String::fromUTF8 (buffer)).getChildFile (rest);

            const auto parent = a.getParentDirectory();

            if (parent == a)
                break;

            rest = rest.isEmpty() ? a.getFileName() : a.getFileName() + "/" + rest;
            a = parent;
        }

        return f;
    }

    // isDirectory follows links, so a link to a folder passes it; the second test leaves only
    // folders that stand at this path themselves.
    bool isRealFolder (const juce::File& f)
    {
        return f.isDirectory() && ! FileSystem::isSymbolicLink (f);
    }

    // Searches depth first and stops at the first visible entry that isn't a plain folder. A
    // folder holding ".x" and "A/B/" gives false, one holding "A/b.wav" gives true. Hidden folders
    // are skipped whole, whatever they contain.
    bool hasVisibleFile (const juce::File& folder, int depth)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto item = entry.getFile();

            if (item.getFileName().startsWithChar ('.'))
                continue;

            // A linked folder counts as content and is not entered, which also keeps the recursion
            // out of link cycles. At depth 16 even a plain folder counts, so a tree too deep to
            // search is taken as occupied, not as empty.
            if (depth >= 16 || ! entry.isDirectory() || FileSystem::isSymbolicLink (item))
                return true;

            if (hasVisibleFile (item, depth + 1))
                return true;
        }

        return false;
    }

    // Any file or folder whose name does not begin with ".", one level deep.
    bool hasVisibleEntry (const juce::File& folder)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (! entry.getFile().getFileName().startsWithChar ('.'))
                return true;

        return false;
    }

    // Walks one item and records each file's size under its path relative to `base`, which stays
    // the same through the recursion. Hidden files are included; subfolders get no entry of their
    // own, so an empty one leaves no trace. On cancel the entries gathered so far stay in
    // `inventory`.
    bool listFiles (const juce::File& folder, const juce::File& base, Inventory& inventory,
                    const std::atomic<bool>* cancel)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (cancelled (cancel))
                return false;

            const auto item = entry.getFile();

            if (entry.isDirectory())
            {
                if (FileSystem::isSymbolicLink (item))
                    continue;

                if (! listFiles (item, base, inventory, cancel))
                    return false;
            }
            else
            {
                inventory[item.getRelativePathFrom (base).replaceCharacter ('\\', '/')] = entry.getFileSize();
            }
        }

        return true;
    }

    // `to` when it exists, else its nearest existing ancestor; empty when none.
    juce::File existingBase (const juce::File& to)
    {
        auto f = to;

        while (f.getFullPathName().isNotEmpty() && ! FileSystem::entryExists (f))
        {
            const auto parent = f.getParentDirectory();

            if (parent == f)
                return {};

            f = parent;
        }

        return f;
    }
}

// Only the marker's presence counts; its content is not read.
bool isLibrary (const juce::File& folder)
{
    const auto marker = folder.getChildFile ("Factory").getChildFile (".factory-version");
    return folder.getFullPathName().isNotEmpty() && marker.exists() && ! marker.isDirectory();
}

bool isEmptyFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        return true;

    if (! folder.isDirectory())
        return false;

    return ! hasVisibleFile (folder, 0);
}

// The default root passes even with other files in it, and a library passes before the search for
// visible files, which would reject it.
bool isAcceptableRoot (const juce::File& folder)
{
    if (folder.getFullPathName().isNotEmpty() && samePath (folder, AppPaths::kitDirectory()))
        return true;

    if (isLibrary (folder))
        return true;

    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        return true;

    if (! folder.isDirectory())
        return false;

    return ! hasVisibleFile (folder, 0);
}

// A missing path gives false, the same answer as two different devices, so callers must pass paths
// that exist; plan passes the nearest existing ancestor for that reason.
bool sameVolume (const juce::File& a, const juce::File& b)
{
    const auto sa = platform::FileStatus::of (a);
    const auto sb = platform::FileStatus::of (b);
    return sa.exists() && sb.exists() && sa.device == sb.device;
}

Resolved resolve (const juce::File& chosen)
{
    Resolved r;
    r.chosen = chosen;

    // Tested before the folder check because the default root is accepted even when it does not
    // exist yet.
    if (chosen.getFullPathName().isNotEmpty() && samePath (chosen, AppPaths::kitDirectory()))
    {
        r.root = chosen;
        r.kind = 0;
        return r;
    }

    if (! chosen.isDirectory())
    {
        r.error = "Folder not found: " + chosen.getFullPathName();
        return r;
    }

    // The order decides: a picked folder that is itself a library wins over one nested inside it.
    // Kind 0 here therefore covers a nested library too, with `root` differing from `chosen`.
    for (const auto& candidate : { chosen, chosen.getChildFile ("Kits"), chosen.getChildFile ("TamberloMax/Kits"),
                                   chosen.getChildFile ("RuskarMax/Kits") })
    {
        if (isLibrary (candidate))
        {
            r.root = candidate;
            r.kind = 0;
            return r;
        }
    }

    // Looks one level deep only, unlike isEmptyFolder: a folder holding nothing but an empty
    // subfolder is not taken over as the root but gets a new library folder inside.
    if (! hasVisibleEntry (chosen))
    {
        r.root = chosen;
        r.kind = 1;
        return r;
    }

    const auto root = chosen.getChildFile ("TamberloMax/Kits");
    const auto parent = root.getParentDirectory();

    // A file at either level would block creating the folders. An existing folder at `root` is
    // accepted only while it has no visible files; a library there was already returned above.
    if ((root.exists() && ! root.isDirectory()) || (parent.exists() && ! parent.isDirectory()))
        r.error = "The library cannot go into " + root.getFullPathName() + ": a file has that name";
    else if (root.isDirectory() && ! isEmptyFolder (root))
        r.error = root.getFullPathName() + " already exists with other content (it is no library): nothing changed";

    if (r.error.isEmpty())
    {
        r.root = root;
        r.kind = 2;
    }

    return r;
}

juce::Array<juce::File> createFolders (const juce::File& folder)
{
    juce::Array<juce::File> missing;   // outermost first

    // Climbs until something exists. With /a present, /a/b/c gives missing = b, c and, after
    // creation, created = c, b.
    for (auto f = folder; f.getFullPathName().isNotEmpty() && ! FileSystem::entryExists (f);)
    {
        missing.insert (0, f);
        const auto parent = f.getParentDirectory();

        if (samePath (parent, f))
            break;

        f = parent;
    }

    juce::Array<juce::File> created;   // deepest first

    for (const auto& f : missing)
    {
        if (! f.createDirectory().wasOk() || ! f.isDirectory())
            break;

        created.insert (0, f);
    }

    return created;
}

// Depends on the order createFolders returns: the deepest folder goes first, so that its parent is
// empty when its turn comes.
void removeCreatedFolders (const juce::Array<juce::File>& folders)
{
    // rmdir removes only a folder that is wholly empty and never follows a link, so
    // nothing that appeared inside one meanwhile can be lost.
    for (const auto& f : folders)
        if (f.getFullPathName().isNotEmpty() && isRealFolder (f))
            ::rmdir (f.getFullPathName().toRawUTF8());
}

bool filesOf (const juce::File& item, Inventory& inventory, const std::atomic<bool>* cancel)
{
    const auto name = item.getFileName();

    if (! item.isDirectory())
    {
        inventory[name] = platform::FileStatus::of (item).size;
        return true;
    }

    // Collected separately so that a cancelled walk leaves the caller's inventory untouched.
    Inventory inner;

    if (! listFiles (item, item, inner, cancel))
        return false;

    // The trailing slash marks a folder and keeps even an empty one in the inventory; plan relies
    // on it to tell folders from files.
    inventory[name + "/"] = 0;

    for (const auto& [path, size] : inner)
        inventory[name + "/" + path] = size;

    return true;
}

Plan plan (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel)
{
    Plan p;
    p.from = from;
    p.to = to;

    // Returns the plan with `ok` still false. Every refusal comes before the measuring, so a
    // refused plan has no items or counts.
    const auto refuse = [&p] (const juce::String& sentence)
    {
        p.error = sentence;
        return p;
    };

    const auto realFrom = realPathOf (from);
    const auto realTo = realPathOf (to);

    if (samePath (from, to) || samePath (realFrom, realTo))
        return refuse ("That is the current location of the library");

    // Compared as written and with links resolved, since a link can make a nested folder look
    // separate. A move into its own source would have the library contain its destination.
    if (isInside (to, from) || isInside (from, to) || isInside (realTo, realFrom) || isInside (realFrom, realTo))
        return refuse ("The new location must not be inside the library (or the library inside it): choose a folder next to it");

    if (! isAcceptableRoot (to))
        return refuse ("The new location has other content and is no library: " + to.getFullPathName());

    // `to` may not exist yet, so folder type, write access, volume and free space are asked of the
    // nearest existing ancestor. An empty result, when there is none, is refused by the next test.
    const auto base = existingBase (to);

    if (! base.isDirectory())
        return refuse ("The new location is not a folder: " + to.getFullPathName());

    if (! from.isDirectory())
        return refuse ("The library is not reachable: " + from.getFullPathName());

    if (! base.hasWriteAccess())
        return refuse ("The new location cannot be written: " + to.getFullPathName());

    // Hidden entries and linked folders at the top level are left out of the move; hidden files
    // inside an item are still counted by filesOf.
    for (const auto& entry : juce::RangedDirectoryIterator (from, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto item = entry.getFile();

        if (item.getFileName().startsWithChar ('.') || (entry.isDirectory() && FileSystem::isSymbolicLink (item)))
            continue;

        p.items.push_back (item);
    }

    std::sort (p.items.begin(), p.items.end(), [] (const juce::File& a, const juce::File& b)
               { return KitLibrary::nameLess (a.getFileName(), b.getFileName()); });

    for (const auto& item : p.items)
    {
        // A conflict is only recorded: the plan can still end with `ok` true, so the caller must
        // look at `conflicts` as well.
        if (FileSystem::entryExists (to.getChildFile (item.getFileName())))
            p.conflicts.add (item.getFileName());

        Inventory inventory;

        if (! filesOf (item, inventory, cancel))
        {
            p.cancelled = true;
            return p;
        }

        for (const auto& [path, size] : inventory)
        {
            if (! path.endsWithChar ('/'))
            {
                ++p.files;
                p.bytes += size;
            }
        }
    }

    const auto listing = KitLibrary::read (from, cancel, false);

    // The flag is tested again because it may have been raised after the read's last poll.
    if (listing.cancelled || cancelled (cancel))
    {
        p.cancelled = true;
        return p;
    }

    // "Unsorted" is no bank, but its kits count: one bank with 3 kits and 2 unsorted kits give
    // banks = 1, kits = 5.
    for (const auto& bank : listing.banks)
    {
        if (! bank.isUnsorted)
            ++p.banks;

        p.kits += (juce::int32) bank.kits.size();
    }

    p.sameVolume = sameVolume (from, base);
    p.needsCopy = ! p.sameVolume;
    p.freeBytes = KitLibrary::freeBytes (base);

    // Space matters only for a copy, as a rename on one volume duplicates no data. Like conflicts,
    // a shortage leaves `ok` true and must be checked separately.
    if (p.needsCopy)
        p.spaceError = KitLibrary::checkSpace (to, p.bytes);

    p.ok = true;
    return p;
}

} // namespace rmx::LibraryLocation
