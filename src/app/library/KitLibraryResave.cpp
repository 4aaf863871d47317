// Saving a kit folder in place: every sample the kit uses is gathered into the kit's
// own "Samples" folder, copies nothing uses any more go to the Trash.

#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "platform/FileStatus.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"
#include "samples/SampleData.h"

#include <cstring>
#include <map>
#include <set>

namespace rmx
{
namespace
{
    bool isAbsolutePath (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    juce::String relativeTo (const juce::File& file, const juce::File& folder)
    {
        return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
    }

    /** Both regular files hold the same bytes. */
    bool sameContent (const juce::File& a, const juce::File& b, const std::atomic<bool>* cancel)
    {
        auto result = platform::RegularFileInput::OpenResult::ok;
        auto inA = platform::RegularFileInput::open (a, result);
        auto inB = platform::RegularFileInput::open (b, result);

        if (inA == nullptr || inB == nullptr || inA->getTotalLength() != inB->getTotalLength())
            return false;

        constexpr int chunk = 1 << 20;
        juce::HeapBlock<char> bufA (chunk), bufB (chunk);

        for (;;)
        {
            if (cancel != nullptr && cancel->load())
                return false;

            const int gotA = inA->read (bufA.get(), chunk);
            const int gotB = inB->read (bufB.get(), chunk);

            if (gotA != gotB || gotA < 0)
                return false;

            if (gotA == 0)
                return true;

            if (std::memcmp (bufA.get(), bufB.get(), (size_t) gotA) != 0)
                return false;
        }
    }

    /** The files that stood in "Samples" before the save and no reference uses now. A
        "Samples" that is a link to another folder holds nothing of the kit's own to trash. */
    std::vector<juce::File> unusedCopies (const KitLibrary::ResavePlan& plan)
    {
        std::vector<juce::File> unused;

        if (FileSystem::isSymbolicLink (plan.kitFile.getParentDirectory().getChildFile ("Samples")))
            return unused;

        for (const auto& file : plan.existing)
        {
            bool used = false;

            for (const auto& pair : plan.remap)
                used = used || pair.second == file;

            if (! used)
                unused.push_back (file);
        }

        return unused;
    }

    using Identity = std::pair<juce::int64, juce::int64>; // device, inode; zeros when missing

    Identity identityOf (const juce::File& file)
    {
        const auto status = platform::FileStatus::of (file);
        return { status.device, status.inode };
    }

    /** Takes out of the leftovers every file that another kit of the library names, by its
        "path" or by its "relative" beside that kit: a kit saved elsewhere without copies
        may point into this kit's "Samples". When the library cannot be read nobody can tell
        what is shared, so nothing is a leftover. False when cancelled. */
    bool keepSharedFiles (KitLibrary::ResavePlan& plan, const std::atomic<bool>* cancel)
    {
        if (plan.leftovers.empty())
            return true;

        const auto listing = KitLibrary::read (plan.libraryRoot, cancel, false);

        if (listing.cancelled)
            return false;

        if (! listing.reachable)
        {
            plan.leftovers.clear();
            return true;
        }

        std::set<Identity> named;
        const auto own = identityOf (plan.kitFile);

        for (const auto& bank : listing.banks)
            for (const auto& kit : bank.kits)
            {
                if (cancel != nullptr && cancel->load())
                    return false;

                juce::String error;
                const auto document = identityOf (kit.file) == own ? nullptr : KitFile::read (kit.file, error);

                if (document == nullptr)
                    continue;

                for (auto* element : KitFile::fileElements (*document))
                {
                    const auto path = element->getStringAttribute ("path");
                    const auto relative = element->getStringAttribute ("relative");

                    if (isAbsolutePath (path))
                        named.insert (identityOf (juce::File (path)));

                    if (relative.isNotEmpty())
                        named.insert (identityOf (kit.file.getParentDirectory().getChildFile (relative)));
                }
            }

        named.erase (Identity());

        std::vector<juce::File> unused;
        for (const auto& file : plan.leftovers)
            if (named.count (identityOf (file)) == 0)
                unused.push_back (file);

        plan.leftovers = unused;
        return true;
    }
}

KitLibrary::ResavePlan KitLibrary::planResave (juce::XmlElement& document, const juce::File& kitFile,
                                               const juce::File& libraryRoot, const PlayingSamples* playing)
{
    ResavePlan plan;
    plan.kitFile = kitFile;
    plan.libraryRoot = libraryRoot;

    const auto kitFolder = kitFile.getParentDirectory();
    const auto samples = kitFolder.getChildFile ("Samples");

    if (samples.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (samples, false, "*", juce::File::findFiles))
        {
            const auto file = entry.getFile();

            if (file.getFileName().startsWithChar ('.') || FileSystem::isHidden (file))
                continue;

            plan.existing.push_back (file);
            plan.takenNames.insert (file.getFileName().toLowerCase());
        }

    std::map<juce::String, juce::File> chosen;

    for (auto* element : KitFile::fileElements (document))
    {
        const auto path = element->getStringAttribute ("path");
        const juce::File source (isAbsolutePath (path) ? path : juce::String());
        const bool inside = source.isAChildOf (samples);

        // A file the kit already holds stays; from elsewhere only audio files come in, so
        // that a kit naming any other file of the user's cannot carry it into the library.
        if (source == juce::File()
            || ! (inside ? platform::FileStatus::of (source).isRegular()
                         : isSampleFile (source, playing != nullptr && playing->count (source.getFullPathName()) > 0)))
        {
            plan.elementSources.add ({});
            continue;   // a missing sample keeps its reference
        }

        const auto key = source.getFullPathName();
        auto found = chosen.find (key);

        if (found == chosen.end())
        {
            juce::File destination;

            if (inside)
                destination = source;

            const auto size = platform::FileStatus::of (source).size;

            if (destination == juce::File())
            {
                const auto hash = SampleData::computeFastHash (source);

                for (const auto& copy : plan.existing)
                    if (copy.getFileName().equalsIgnoreCase (source.getFileName())
                        && platform::FileStatus::of (copy).size == size
                        && hash.isNotEmpty() && SampleData::computeFastHash (copy) == hash)
                    {
                        destination = copy;
                        plan.reused.emplace_back (source, copy);
                        break;
                    }
            }

            if (destination == juce::File())
            {
                destination = samples.getChildFile (uniqueFileName (source.getFileName(), plan.takenNames));
                plan.copies.emplace_back (source, destination);
                plan.bytes += size;
            }

            found = chosen.emplace (key, destination).first;
            plan.remap.emplace_back (source, destination);
        }

        plan.elementSources.add (key);
        element->setAttribute ("path", found->second.getFullPathName());
        element->setAttribute ("relative", relativeTo (found->second, kitFolder));
    }

    plan.leftovers = unusedCopies (plan);
    return plan;
}

bool KitLibrary::resave (ResavePlan& plan, juce::XmlElement& document, juce::String& error,
                         const std::atomic<bool>* cancel, std::atomic<int>* progress, std::atomic<int>* total,
                         int& trashed)
{
    trashed = 0;
    const auto kitFolder = plan.kitFile.getParentDirectory();
    const auto samples = kitFolder.getChildFile ("Samples");
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    // A copy that matched by its first 64 KiB may still differ further on: reuse it only
    // when every byte matches, else copy the source in under a new name.
    for (const auto& [source, copy] : plan.reused)
    {
        if (cancelled())
        {
            error = "Cancelled";
            return false;
        }

        if (sameContent (source, copy, cancel))
            continue;

        const auto destination = samples.getChildFile (uniqueFileName (source.getFileName(), plan.takenNames));
        plan.copies.emplace_back (source, destination);
        plan.bytes += platform::FileStatus::of (source).size;

        for (auto& pair : plan.remap)
            if (pair.first == source)
                pair.second = destination;

        const auto elements = KitFile::fileElements (document);

        for (int i = 0; i < elements.size() && i < plan.elementSources.size(); ++i)
            if (plan.elementSources[i] == source.getFullPathName())
            {
                elements[i]->setAttribute ("path", destination.getFullPathName());
                elements[i]->setAttribute ("relative", relativeTo (destination, kitFolder));
            }
    }

    plan.reused.clear();
    plan.leftovers = unusedCopies (plan);

    if (! keepSharedFiles (plan, cancel))
    {
        error = "Cancelled";
        return false;
    }

    if (total != nullptr)
        *total = (int) plan.copies.size();

    if (! plan.copies.empty())
    {
        error = checkSpace (samples, plan.bytes);

        if (error.isNotEmpty() || ! AppPaths::ensureDirectory (samples, error))
            return false;
    }

    std::vector<juce::File> made;

    const auto fail = [&made, &error] (const juce::String& sentence, const juce::File& temp)
    {
        temp.deleteFile();

        for (const auto& file : made)
            file.deleteFile();

        error = sentence;
        return false;
    };

    for (const auto& [source, destination] : plan.copies)
    {
        const auto temp = tempSibling (samples, destination.getFileName(), {});

        if (cancelled())
            return fail ("Cancelled", temp);

        // Asked again: the file may have been replaced since the plan was made. The copy's
        // lock keeps it from any sweep until it has its own name.
        juce::String why;
        FileSystem::ItemLock lock;

        if (! isSampleFile (source) || ! copyFileNoReplace (source, temp, &why, &lock)
            || ! renamePath (temp, destination))
            return fail (cancelled() ? "Cancelled"
                                     : "Cannot copy " + source.getFullPathName() + (why.isNotEmpty() ? ": " + why : juce::String()),
                         temp);

        lock.release();
        made.push_back (destination);

        if (progress != nullptr)
            ++*progress;
    }

    // The copies' names reach the disk before the kit file that names them.
    if (! plan.copies.empty())
        FileSystem::syncFolder (samples);

    if (! KitFile::write (document, plan.kitFile, error))
        return fail (error, {});

    for (const auto& file : plan.leftovers)
    {
        juce::String ignored;

        if (moveToTrash (file, ignored) && ! FileSystem::entryExists (file))
            ++trashed;
    }

    return true;
}

} // namespace rmx
