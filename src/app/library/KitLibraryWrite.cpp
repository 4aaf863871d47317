#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "platform/DirectoryListing.h"
#include "platform/FileStatus.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace rmx
{
namespace
{
    bool failsHere (KitLibrary::WriteStep step)
    {
        const auto& hook = KitLibrary::writeFaultHook();
        return hook != nullptr && hook (step);
    }

    bool isAbsolutePath (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // The opening bytes of the sample formats the engine reads.
    bool looksLikeAudio (const juce::File& file)
    {
        auto result = platform::RegularFileInput::OpenResult::ok;
        auto in = platform::RegularFileInput::open (file, result);
        unsigned char h[12] = {};

        if (in == nullptr || in->read (h, (int) sizeof (h)) != (int) sizeof (h))
            return false;

        const auto is = [&h] (int at, const char* text) { return std::memcmp (h + at, text, std::strlen (text)) == 0; };

        return ((is (0, "RIFF") || is (0, "RIFX") || is (0, "RF64")) && is (8, "WAVE"))
            || (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
            || is (0, "fLaC") || is (0, "OggS") || is (0, "caff") || is (4, "ftyp")
            || is (0, "ID3") || (h[0] == 0xff && (h[1] & 0xe0) == 0xe0);
    }
}

// Only sample files the kit could play are copied: a kit from elsewhere must not carry
// any other file of the user's along, whatever its name.
bool KitLibrary::isSampleFile (const juce::File& file)
{
    static const juce::StringArray extensions { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac",
                                                ".ogg", ".oga", ".mp3", ".m4a", ".caf" };

    return extensions.contains (file.getFileExtension(), true)
        && platform::FileStatus::of (file).isRegular()
        && looksLikeAudio (file);
}

bool KitLibrary::copyFileNoReplace (const juce::File& source, const juce::File& destination, juce::String* reason)
{
    const auto failWith = [reason] (const juce::String& why)
    {
        if (reason != nullptr)
            *reason = why;

        return false;
    };

    auto result = platform::RegularFileInput::OpenResult::ok;
    platform::FileStatus status;
    auto in = platform::RegularFileInput::open (source, result, &status);

    if (in == nullptr)
        return failWith (result == platform::RegularFileInput::OpenResult::notRegular ? "not a regular file"
                                                                                       : "cannot be opened");

    if (status.size > maxCopyBytes)
        return failWith ("the file is too large");

    const auto path = destination.getFullPathName();
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return failWith (FileSystem::reasonText (errno));

    // The size seen at opening is what is copied: a file that grows meanwhile is not read
    // without end, and one that shrinks fails the copy.
    constexpr int chunk = 1 << 20;
    juce::HeapBlock<char> buffer (chunk);
    juce::String why;

    for (juce::int64 left = status.size; left > 0 && why.isEmpty();)
    {
        const int want = (int) juce::jmin ((juce::int64) chunk, left);
        const int got = in->read (buffer.get(), want);

        if (got != want)
        {
            why = "the file changed while it was copied";
            break;
        }

        for (int done = 0; done < got;)
        {
            const auto written = ::write (fd, buffer.get() + done, (size_t) (got - done));

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
            {
                why = FileSystem::reasonText (written < 0 ? errno : ENOSPC);
                break;
            }

            done += (int) written;
        }

        left -= got;
    }

    if (why.isEmpty() && ::fsync (fd) != 0)
        why = FileSystem::reasonText (errno);

    if (::close (fd) != 0 && why.isEmpty())
        why = FileSystem::reasonText (errno);

    if (why.isEmpty())
        return true;

    ::unlink (path.toRawUTF8());
    return failWith (why);
}

namespace
{
    // A free name in the folder: the prefix, a random number in hexadecimal and the extension.
    juce::File freeName (const juce::File& folder, const juce::String& prefix, const juce::String& extension)
    {
        thread_local juce::Random random = []
        {
            juce::Random r;
            r.setSeedRandomly();
            return r;
        }();

        for (;;)
        {
            const auto candidate = folder.getChildFile (prefix + juce::String::toHexString (random.nextInt64()) + extension);

            if (! FileSystem::entryExists (candidate))
                return candidate;
        }
    }

    // Where the file system cannot swap two items in one step, a replaced kit waits in a
    // hidden holder of its own, under its own name, while the new kit takes its place. The
    // holder's prefix is one tempSibling never makes (its names all begin ".rmx-tmp-"), so
    // the next listing can tell a holder from a kit being built and finish what a killed
    // write left.
    const juce::String asidePrefix (".rmx-tmp.aside-");

    struct AsideItem
    {
        juce::File original, holder, moved;

        bool isSet() const { return holder != juce::File(); }
    };

    bool putAside (const juce::File& item, AsideItem& aside)
    {
        aside.original = item;
        aside.holder = freeName (item.getParentDirectory(), asidePrefix, {});
        aside.moved = aside.holder.getChildFile (item.getFileName());
        juce::String reason;

        if (FileSystem::createDirectories (aside.holder, reason) && FileSystem::renameNoReplace (item, aside.moved, reason))
            return true;

        ::rmdir (aside.holder.getFullPathName().toRawUTF8());   // still empty: our own temporary
        aside = {};
        return false;
    }

    void putBack (const AsideItem& aside)
    {
        juce::String reason;
        FileSystem::renameNoReplace (aside.moved, aside.original, reason);
        ::rmdir (aside.holder.getFullPathName().toRawUTF8());   // only when empty
    }

    juce::String alreadyExists (const juce::String& name)
    {
        return "A kit named \"" + name + "\" already exists in this bank";
    }

    bool fileSystemCannotSwap (int error)
    {
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
    }

    juce::String withReason (const juce::String& sentence, const juce::String& reason)
    {
        return reason.isEmpty() ? sentence : sentence + ": " + reason;
    }
}

void KitLibrary::recoverPutAside (const juce::File& folder)
{
    std::vector<juce::File> holders;

    platform::listDirectory (folder, false, [&] (const platform::DirectoryEntry& entry)
    {
        if (entry.kind == platform::DirectoryEntry::Kind::folder && entry.name.startsWith (asidePrefix))
            holders.push_back (folder.getChildFile (entry.name));

        return true;
    });

    for (const auto& holder : holders)
    {
        std::vector<juce::String> names;

        platform::listDirectory (holder, false, [&] (const platform::DirectoryEntry& entry)
        {
            names.push_back (entry.name);
            return true;
        });

        // Back to its name while that is free (the write was cut before the new kit came);
        // else the new kit stands there and the old one goes to the Trash, as the write meant.
        for (const auto& name : names)
        {
            const auto item = holder.getChildFile (name);
            const auto original = folder.getChildFile (name);
            juce::String reason;

            if (! FileSystem::renameNoReplace (item, original, reason) && FileSystem::entryExists (original))
                moveToTrash (item, original, reason);
        }

        ::rmdir (holder.getFullPathName().toRawUTF8());
    }
}

std::function<bool (KitLibrary::WriteStep)>& KitLibrary::writeFaultHook()
{
    static std::function<bool (WriteStep)> hook;
    return hook;
}

juce::File KitLibrary::tempSibling (const juce::File& folder, const juce::String& name, const juce::String& extension)
{
    return freeName (folder, ".rmx-tmp-" + juce::File::createLegalFileName (name) + "-", extension);
}

juce::String KitLibrary::uniqueFileName (const juce::String& fileName, std::set<juce::String>& taken)
{
    const juce::File asFile ("/" + fileName);
    const auto base = asFile.getFileNameWithoutExtension();
    const auto extension = asFile.getFileExtension();

    for (int n = 1;; ++n)
    {
        const auto candidate = n == 1 ? fileName : base + " " + juce::String (n) + extension;

        if (taken.insert (candidate.toLowerCase()).second)
            return candidate;
    }
}

bool KitLibrary::copyTree (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel)
{
    juce::String reason;

    if (! FileSystem::createDirectories (target, reason))
        return false;

    for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
    {
        if (cancel != nullptr && cancel->load())
            return false;

        const auto item = entry.getFile();
        const auto destination = target.getChildFile (item.getFileName());

        if (entry.isDirectory())
        {
            if (FileSystem::isSymbolicLink (item))
                continue;

            if (! copyTree (item, destination, cancel))
                return false;
        }
        else if (! copyFileNoReplace (item, destination))
        {
            return false;
        }
    }

    return true;
}

KitLibrary::WritePlan KitLibrary::planWrite (juce::XmlElement& document, const juce::File& bankFolder,
                                             const juce::String& name, bool asFolder)
{
    WritePlan plan;
    plan.name = name;
    plan.bankDir = bankFolder;
    plan.asFolder = asFolder;
    plan.kitFile = kitFileFor (bankFolder, name, asFolder);
    plan.target = asFolder ? plan.kitFile.getParentDirectory() : plan.kitFile;

    document.setAttribute ("name", name);

    std::map<juce::String, juce::File> planned;
    std::set<juce::String> taken;

    for (auto* element : KitFile::fileElements (document))
    {
        ++plan.references;
        const auto path = element->getStringAttribute ("path");

        if (! isAbsolutePath (path) || ! isSampleFile (juce::File (path)))
        {
            ++plan.missing;
            continue;
        }

        if (! asFolder)
            continue;

        const juce::File sample (path);
        const auto key = sample.getFullPathName();
        auto found = planned.find (key);

        if (found == planned.end())
        {
            const auto destination = plan.target.getChildFile ("Samples")
                                         .getChildFile (uniqueFileName (sample.getFileName(), taken));
            plan.copies.emplace_back (sample, destination);
            plan.bytes += platform::FileStatus::of (sample).size;
            found = planned.emplace (key, destination).first;
        }

        element->setAttribute ("path", found->second.getFullPathName());
        element->setAttribute ("relative", "Samples/" + found->second.getFileName());
    }

    return plan;
}

bool KitLibrary::writeKit (const WritePlan& plan, const juce::XmlElement& document, juce::String& error,
                           const std::atomic<bool>* cancel, std::atomic<int>* progress)
{
    if (! AppPaths::ensureDirectory (plan.bankDir, error))
        return false;

    if (plan.asFolder)
    {
        const auto refusal = checkSpace (plan.bankDir, plan.bytes);

        if (refusal.isNotEmpty())
        {
            error = refusal;
            return false;
        }
    }

    const auto temp = tempSibling (plan.bankDir, plan.name, plan.asFolder ? juce::String() : juce::String (".rmkit"));

    // Where the new kit stands: still at `temp`, swapped with the old kit (which then lies at
    // `temp`), or renamed into place (the old kit, if any, put aside).
    enum class Placed { no, swapped, renamed };
    auto placed = Placed::no;
    AsideItem aside;

    // Steps back so that the old kit stands at its name again and the new one is gone. The
    // temporary is deleted only while it holds the new kit, never the old one.
    const auto fail = [&] (const juce::String& sentence)
    {
        juce::String reason;
        bool tempIsNew = true;

        if (placed == Placed::swapped)
            tempIsNew = FileSystem::exchangePaths (temp, plan.target) == 0;
        else if (placed == Placed::renamed)
            FileSystem::renameNoReplace (plan.target, temp, reason);

        if (aside.isSet())
            putBack (aside);

        if (tempIsNew && FileSystem::entryExists (temp))
            temp.isDirectory() && ! FileSystem::isSymbolicLink (temp) ? temp.deleteRecursively (false) : temp.deleteFile();

        if (error.isEmpty())
            error = sentence;

        return false;
    };

    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };

    // Sentences name the kit's final place, never the hidden temporary the user never sees.
    if (plan.asFolder)
    {
        const auto samples = temp.getChildFile ("Samples");
        juce::String why;

        if (failsHere (WriteStep::samplesFolder) || ! FileSystem::createDirectories (samples, why))
            return fail (withReason ("Cannot create folder " + plan.target.getFullPathName(), why));

        for (const auto& [source, destination] : plan.copies)
        {
            if (cancelled())
                return fail ("Cancelled");

            if (failsHere (WriteStep::copySample)
                || ! copyFileNoReplace (source, samples.getChildFile (destination.getFileName()), &why))
                return fail (withReason ("Cannot copy " + source.getFullPathName(), why));

            if (progress != nullptr)
                ++*progress;
        }
    }

    const auto written = plan.asFolder ? temp.getChildFile (plan.kitFile.getFileName()) : temp;
    juce::String why;

    if (failsHere (WriteStep::writeKitFile) || ! KitFile::writeDocument (document, written, why))
        return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), why));

    if (cancelled())
        return fail ("Cancelled");

    // The kit of the same name and form that is to be replaced swaps places with the new one
    // in one step, so a kill at any instant leaves one of them under the kit's name.
    juce::File atTarget;

    for (const auto& item : plan.replace)
        if (FileSystem::isSameItem (item, plan.target))
            atTarget = item;

    if (atTarget == juce::File() && FileSystem::entryExists (plan.target))
        return fail (alreadyExists (plan.name));

    const auto setAside = [&]
    {
        return putAside (atTarget, aside) ? juce::String()
                                          : "Cannot move to the Trash (nothing deleted): " + atTarget.getFullPathName();
    };

    const bool trySwap = atTarget != juce::File() && ! failsHere (WriteStep::swapReplaced);

    if (atTarget != juce::File() && ! trySwap)
        if (const auto problem = setAside(); problem.isNotEmpty())
            return fail (problem);

    if (failsHere (WriteStep::finalRename))
        return fail (alreadyExists (plan.name));

    if (trySwap)
    {
        const int swap = FileSystem::exchangePaths (temp, plan.target);

        if (swap == 0)
            placed = Placed::swapped;
        else if (fileSystemCannotSwap (swap))
        {
            if (const auto problem = setAside(); problem.isNotEmpty())
                return fail (problem);
        }
        else if (swap != ENOENT)   // ENOENT: the old kit went meanwhile; the plain rename follows
            return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), FileSystem::reasonText (swap)));
    }

    if (placed == Placed::no)
    {
        if (! FileSystem::entryExists (temp) || ! renamePath (temp, plan.target))
            return fail (alreadyExists (plan.name));

        placed = Placed::renamed;
    }

    // The new kit is in place; what it replaces goes to the Trash, the kit it took the name
    // of last. Should the Trash refuse, the new kit steps back and that kit returns.
    const auto oldAtTarget = placed == Placed::swapped ? temp : aside.moved;
    std::vector<std::pair<juce::File, juce::File>> toTrash;   // where it lies now, its own place

    for (const auto& item : plan.replace)
        if (item != atTarget)
            toTrash.emplace_back (item, item);

    if (atTarget != juce::File())
        toTrash.emplace_back (oldAtTarget, atTarget);

    for (const auto& [item, original] : toTrash)
    {
        if (item == juce::File() || ! FileSystem::entryExists (item))
            continue;

        juce::String reason;

        if (failsHere (WriteStep::trashReplaced) || ! moveToTrash (item, original, reason))
            return fail (reason.isNotEmpty() ? reason : "Cannot move to the Trash (nothing deleted): " + original.getFullPathName());
    }

    if (aside.isSet())
        ::rmdir (aside.holder.getFullPathName().toRawUTF8());

    return true;
}

bool KitLibrary::relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                  const juce::String& newName, juce::String& error)
{
    return relocateKitFile (kitFile, oldBase, newBase, newName, kitFile.getParentDirectory(), error);
}

bool KitLibrary::relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                  const juce::String& newName, const juce::File& finalFolder, juce::String& error)
{
    auto document = KitFile::read (kitFile, error);

    if (document == nullptr)
        return false;

    const auto& kitFolder = finalFolder;
    const bool haveOldBase = oldBase.getFullPathName().isNotEmpty();

    for (auto* element : KitFile::fileElements (*document))
    {
        const auto path = element->getStringAttribute ("path");

        if (! isAbsolutePath (path))
            continue;

        juce::File sample (path);

        if (haveOldBase && sample.isAChildOf (oldBase))
        {
            sample = newBase.getChildFile (sample.getRelativePathFrom (oldBase).replaceCharacter ('\\', '/'));
            element->setAttribute ("path", sample.getFullPathName());
        }

        element->setAttribute ("relative", sample.getRelativePathFrom (kitFolder).replaceCharacter ('\\', '/'));
    }

    if (newName.isNotEmpty())
        document->setAttribute ("name", newName);

    return KitFile::write (*document, kitFile, error);
}

} // namespace rmx
