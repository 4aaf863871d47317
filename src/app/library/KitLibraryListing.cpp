#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "app/library/LibraryMoveJournal.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx
{
namespace
{
    const char* const kitExtension = ".rmkit";
    const char* const unsortedName = "Unsorted";

    bool isKitFileName (const juce::String& fileName)
    {
        return fileName.endsWithIgnoreCase (kitExtension);
    }

    // Names beginning with a dot and items the system calls hidden (on Linux the same rule).
    bool isSkippedName (const juce::File& item)
    {
        return item.getFileName().startsWithChar ('.') || FileSystem::isHidden (item);
    }

    // What killed writes left in one folder is finished or removed, unless a library move
    // runs (in this process or another): it reads and renames these folders itself. The
    // move's lock is held for this one folder only, so that a move never waits long for a
    // listing. Copies that a move left in the root are its own to put back while its
    // journal is there.
    void sweep (const juce::File& folder, bool isRoot)
    {
        const LibraryLocation::MoveLock noMove (0);

        if (noMove.isHeld())
            KitLibrary::recoverTemporaries (folder,
                                            isRoot && ! FileSystem::entryExists (LibraryLocation::moveJournalFile()));
    }

    // Kit folders hold what a save in place leaves: copies under hidden names in "Samples"
    // and half-written kit files.
    void sweepKitFolders (const std::vector<LibraryKit>& kits)
    {
        for (const auto& kit : kits)
        {
            const auto folder = kit.file.getParentDirectory();

            if (! kit.isFolder || FileSystem::isSymbolicLink (folder))   // a loose kit folder may be a link
                continue;

            sweep (folder, false);

            if (const auto samples = folder.getChildFile ("Samples"); ! FileSystem::isSymbolicLink (samples))
                sweep (samples, false);
        }
    }

    // A kit file that refers to no sample file: read whole when below the limit, and marked
    // when the opening of a sample reference is nowhere in it. Unreadable counts as empty.
    bool refersToNoSamples (const juce::File& kitFile)
    {
        auto result = platform::RegularFileInput::OpenResult::ok;
        platform::FileStatus status;
        auto in = platform::RegularFileInput::open (kitFile, result, &status);

        if (in == nullptr)
            return true;

        if (status.size >= KitLibrary::noSamplesReadLimit)
            return false;

        juce::MemoryBlock bytes;
        in->readIntoMemoryBlock (bytes);

        static const char needle[] = "<File ";
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        return std::search (begin, end, needle, needle + sizeof (needle) - 1) == end;
    }

    // A kit file that the toolkit's own writer left beside the kit it was replacing when the
    // writing process died: "NAME_temp" + up to 8 lower-case hex digits + ".rmkit" while
    // NAME.rmkit itself is there. It is no kit of the user's, whole or not.
    bool isToolkitLeftover (const juce::File& file)
    {
        const auto stem = file.getFileNameWithoutExtension();
        const int at = stem.lastIndexOf ("_temp");

        if (at <= 0)
            return false;

        const auto digits = stem.substring (at + 5);

        if (digits.isEmpty() || digits.length() > 8 || ! digits.containsOnly ("0123456789abcdef"))
            return false;

        return file.getSiblingFile (stem.substring (0, at) + file.getFileExtension()).existsAsFile();
    }

    LibraryKit fileKit (const juce::File& file, const juce::String& bank)
    {
        return { file.getFileNameWithoutExtension(), bank, file, false, refersToNoSamples (file) };
    }

    LibraryKit folderKit (const juce::File& folder, const juce::String& bank)
    {
        return { folder.getFileName(), bank, folder.getChildFile (folder.getFileName() + kitExtension), true, false };
    }

    bool isFileNotFolder (const juce::File& f)
    {
        return f.exists() && ! f.isDirectory();
    }

    // Sorts with each name folded once instead of at every comparison.
    template <typename Item, typename NameOf, typename TieBreak>
    void sortByName (std::vector<Item>& items, NameOf nameOf, TieBreak tieBreak)
    {
        std::vector<std::pair<juce::String, size_t>> keys;
        keys.reserve (items.size());

        for (size_t i = 0; i < items.size(); ++i)
            keys.emplace_back (KitLibrary::foldForSort (nameOf (items[i])), i);

        std::stable_sort (keys.begin(), keys.end(), [&] (const auto& x, const auto& y)
        {
            const auto& a = items[x.second];
            const auto& b = items[y.second];

            if (const int tie = tieBreak (a, b); tie != 0)
                return tie < 0;

            const int c = x.first.compareNatural (y.first, false);

            if (c != 0)
                return c < 0;

            return nameOf (a).compare (nameOf (b)) < 0;
        });

        std::vector<Item> sorted;
        sorted.reserve (items.size());

        for (const auto& k : keys)
            sorted.push_back (std::move (items[k.second]));

        items = std::move (sorted);
    }

    // Equal names ignoring case: the folder form first; otherwise no preference.
    int folderFormFirst (const LibraryKit& a, const LibraryKit& b)
    {
        if (a.isFolder != b.isFolder && a.name.equalsIgnoreCase (b.name))
            return a.isFolder ? -1 : 1;

        return 0;
    }

    // The kit files of one folder and those of its subfolders that isKitFolder accepts,
    // in directory order; names beginning with a dot are passed over.
    template <typename IsKitFolder>
    std::vector<LibraryKit> kitsIn (const juce::File& folder, const juce::String& bank, IsKitFolder isKitFolder)
    {
        std::vector<LibraryKit> kits;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            const auto item = entry.getFile();

            if (isSkippedName (item))
                continue;

            if (entry.isDirectory())
            {
                if (isKitFolder (item))
                    kits.push_back (folderKit (item, bank));
            }
            else if (isKitFileName (item.getFileName()) && ! isToolkitLeftover (item))
            {
                kits.push_back (fileKit (item, bank));
            }
        }

        return kits;
    }

    // A bank folder that cannot be opened lists no kits; it must not pass for an empty bank.
    juce::String unreadableBank (const LibraryBank& bank)
    {
        const int fd = ::open (bank.folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::close (fd);
            return {};
        }

        return "The bank \"" + bank.name + "\" cannot be read: " + bank.folder.getFullPathName() + ": "
             + FileSystem::reasonText (errno);
    }

    bool isRemovableMountPath (const juce::String& path)
    {
        for (auto* prefix : { "/Volumes/", "/media/", "/mnt/", "/run/media/" })
            if (path.startsWith (prefix))
                return true;

        return false;
    }
}

//==============================================================================
juce::String KitLibrary::foldForSort (const juce::String& name)
{
    juce::String out;
    out.preallocateBytes ((size_t) name.getNumBytesAsUTF8() + 8);

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        auto c = juce::CharacterFunctions::toLowerCase (p.getAndAdvance());

        if (c >= 0xc0 && c <= 0xde && c != 0xd7)
            c += 0x20;

        if (c >= 0x300 && c <= 0x36f)
            continue;

        if (c == 0xdf)                                  out << "ss";
        else if (c >= 0xe0 && c <= 0xe5)                out << 'a';
        else if (c == 0xe6)                             out << "ae";
        else if (c == 0xe7)                             out << 'c';
        else if (c >= 0xe8 && c <= 0xeb)                out << 'e';
        else if (c >= 0xec && c <= 0xef)                out << 'i';
        else if (c == 0xf1)                             out << 'n';
        else if ((c >= 0xf2 && c <= 0xf6) || c == 0xf8) out << 'o';
        else if (c >= 0xf9 && c <= 0xfc)                out << 'u';
        else if (c == 0xfd || c == 0xff)                out << 'y';
        else                                            out += juce::String::charToString (c);
    }

    return out;
}

bool KitLibrary::nameLess (const juce::String& a, const juce::String& b)
{
    const int c = foldForSort (a).compareNatural (foldForSort (b), false);

    if (c != 0)
        return c < 0;

    return a.compare (b) < 0;
}

bool KitLibrary::isLooseKitFolder (const juce::File& folder)
{
    return isFileNotFolder (folder.getChildFile (folder.getFileName() + kitExtension))
        && folder.getChildFile ("Samples").isDirectory();
}

juce::String KitLibrary::checkReachable (const juce::File& root, bool create)
{
    const auto path = root.getFullPathName();

    if (path.isEmpty() || ! (path.startsWithChar ('/') || path.startsWithChar ('~')))
        return "No library folder";

    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) == 0)
    {
        if (S_ISDIR (info.st_mode))
            return ::access (path.toRawUTF8(), R_OK | X_OK) == 0 ? juce::String()
                                                                 : "The kit library cannot be read: " + path;

        return "The kit library is a file, not a folder: " + path;
    }

    if (FileSystem::isSymbolicLink (root))
        return "The kit library is a link to a folder that is not there: " + path;

    if (create)
    {
        juce::String ignored;
        return AppPaths::ensureDirectory (root, ignored) ? juce::String()
                                                         : "The kit library cannot be created: " + path;
    }

    return "The kit library is not reachable: " + path
         + (isRemovableMountPath (path) ? " (is the disk connected?)" : "");
}

std::vector<LibraryKit> KitLibrary::listBank (const juce::File& bankFolder, const juce::String& bankName)
{
    auto kits = kitsIn (bankFolder, bankName, [] (const juce::File& folder)
    {
        return ! FileSystem::isSymbolicLink (folder)
            && isFileNotFolder (folder.getChildFile (folder.getFileName() + kitExtension));
    });

    sortByName (kits, [] (const LibraryKit& k) -> const juce::String& { return k.name; }, folderFormFirst);
    return kits;
}

std::vector<LibraryKit> KitLibrary::listUnsorted (const juce::File& root)
{
    auto kits = kitsIn (root, unsortedName, isLooseKitFolder);
    sortByName (kits, [] (const LibraryKit& k) -> const juce::String& { return k.name; },
                [] (const LibraryKit&, const LibraryKit&) { return 0; });
    return kits;
}

LibraryListing KitLibrary::read (const juce::File& root, const std::atomic<bool>* cancel, bool create)
{
    LibraryListing listing;
    listing.root = root;
    listing.error = checkReachable (root, create);

    if (listing.error.isNotEmpty())
        return listing;

    listing.reachable = true;

    // What killed writes left is finished or removed first; nothing at all while a move runs.
    const bool sweeping = LibraryLocation::MoveLock (0).isHeld();

    if (sweeping)
        sweep (root, true);

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*", juce::File::findDirectories))
    {
        if (cancel != nullptr && cancel->load())
        {
            listing.cancelled = true;
            return listing;
        }

        const auto folder = entry.getFile();

        if (isSkippedName (folder) || FileSystem::isSymbolicLink (folder) || isLooseKitFolder (folder)
            || folder.getFileName().equalsIgnoreCase (unsortedName))
            continue;

        if (sweeping)
            sweep (folder, false);

        LibraryBank bank { folder.getFileName(), folder, false, listBank (folder, folder.getFileName()) };

        if (sweeping)
            sweepKitFolders (bank.kits);

        bank.error = unreadableBank (bank);
        listing.banks.push_back (std::move (bank));
    }

    sortByName (listing.banks, [] (const LibraryBank& b) -> const juce::String& { return b.name; },
                [] (const LibraryBank&, const LibraryBank&) { return 0; });

    LibraryBank unsorted { unsortedName, root, true, listUnsorted (root) };

    if (sweeping)
        sweepKitFolders (unsorted.kits);

    if (! unsorted.kits.empty())
        listing.banks.push_back (std::move (unsorted));

    return listing;
}

} // namespace rmx
