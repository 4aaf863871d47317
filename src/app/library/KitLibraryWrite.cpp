#include "app/library/KitLibrary.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "platform/DirectoryListing.h"
#include "platform/FileStatus.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"
#include "samples/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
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

    // The engine's formats, registered once: a format keeps no state between the readers
    // it makes, so readers may be opened through them on any thread at once.
    juce::AudioFormatManager& sampleFormats()
    {
        struct Formats
        {
            juce::AudioFormatManager manager;
            Formats() { SampleData::registerFormats (manager); }
        };

        static Formats formats;
        return formats.manager;
    }

    // The loader's own test passes it: a file that only opens like a sample (a text behind
    // a WAV header) or that the loader refuses (cut short, too long) is no sample. The
    // stream refuses anything but a regular file, so a FIFO put in its place meanwhile
    // cannot block the thread.
    bool decodes (const juce::File& file)
    {
        juce::String ignored;
        return SampleData::open (file, sampleFormats(), ignored).reader != nullptr;
    }
}

// Only sample files the kit could play are copied: a kit from elsewhere must not carry
// any other file of the user's along, whatever its name.
bool KitLibrary::isSampleFile (const juce::File& file, bool knownToDecode)
{
    static const juce::StringArray extensions { ".wav", ".wave", ".aif", ".aiff", ".aifc", ".flac",
                                                ".ogg", ".oga", ".mp3", ".m4a", ".caf" };

    return extensions.contains (file.getFileExtension(), true)
        && platform::FileStatus::of (file).isRegular()
        && looksLikeAudio (file)
        && (knownToDecode || decodes (file));
}

namespace
{
    enum class Found { sample, missing, notAudio };

    // What a sample reference leads to: no file (nothing there, a folder, a relative
    // path), a file that is not audio, or a sample. A decoder is asked only about a file
    // no layer plays now, and only with `decode`.
    Found judge (const juce::String& path, const KitLibrary::PlayingSamples* playing, bool decode)
    {
        if (! isAbsolutePath (path))
            return Found::missing;

        const juce::File file (path);
        const auto status = platform::FileStatus::of (file);

        if (! status.exists() || status.kind == platform::FileStatus::Kind::directory)
            return Found::missing;

        const bool known = ! decode || (playing != nullptr && playing->count (file.getFullPathName()) > 0);
        return KitLibrary::isSampleFile (file, known) ? Found::sample : Found::notAudio;
    }
}

bool KitLibrary::copyFileNoReplace (const juce::File& source, const juce::File& destination, juce::String* reason,
                                    FileSystem::ItemLock* keepLocked)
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
    FileSystem::ItemLock lock;
    const int fd = FileSystem::createLockedFile (destination, lock);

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
    {
        if (keepLocked != nullptr)
            *keepLocked = std::move (lock);

        return true;
    }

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

    // A replaced kit leaves its name through a hidden holder folder of its own, in which it
    // keeps its own name. Where the file system swaps two items in one step, the new kit
    // enters the holder ".rmx-tmp.swap-<inode of the new kit>-..." and swaps places with the
    // old one there; where it cannot, the old kit is put aside into ".rmx-tmp.aside-..." and
    // the new one renamed in. The writer holds the holder's lock throughout, so that a
    // recovery in any process can tell a holder that a killed write left from a live one;
    // the inode in the swap holder's name tells the old kit from a new one never placed.
    // Neither prefix is one tempSibling makes (its names all begin ".rmx-tmp-").
    const juce::String asidePrefix (".rmx-tmp.aside-");
    const juce::String swapPrefix (".rmx-tmp.swap-");
    const juce::String tempPrefix (".rmx-tmp-");
    const juce::String movePrefix (".rmx-tmp-move-");

    juce::int64 inodeOf (const juce::File& item)
    {
        struct stat info {};
        return ::lstat (item.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64) info.st_ino : -1;
    }

    struct Holder
    {
        juce::File original, folder, moved;
        FileSystem::ItemLock lock;

        bool isSet() const { return folder != juce::File(); }
    };

    bool makeHolder (const juce::File& original, const juce::String& prefix, Holder& holder)
    {
        juce::String reason;
        holder.original = original;
        holder.folder = freeName (original.getParentDirectory(), prefix, {});
        holder.moved = holder.folder.getChildFile (original.getFileName());

        if (FileSystem::createLockedFolder (holder.folder, holder.lock, reason))
            return true;

        holder = {};
        return false;
    }

    void removeHolder (Holder& holder)
    {
        if (holder.isSet())
            ::rmdir (holder.folder.getFullPathName().toRawUTF8());   // only when empty

        holder = {};
    }

    // False with the system's reason when the item cannot leave its name.
    bool putAside (const juce::File& item, Holder& aside, juce::String& reason)
    {
        if (makeHolder (item, asidePrefix, aside))
        {
            if (FileSystem::renameNoReplace (item, aside.moved, reason))
                return true;

            removeHolder (aside);   // still empty: our own temporary
        }

        return false;
    }

    void putBack (Holder& aside)
    {
        juce::String reason;
        FileSystem::renameNoReplace (aside.moved, aside.original, reason);
        removeHolder (aside);
    }

    juce::String withReason (const juce::String& sentence, const juce::String& reason)
    {
        return reason.isEmpty() ? sentence : sentence + ": " + reason;
    }

    void removeItem (const juce::File& item)
    {
        if (item.isDirectory() && ! FileSystem::isSymbolicLink (item))
            item.deleteRecursively (false);
        else
            item.deleteFile();
    }

    // A kit folder put aside returns also onto an empty folder under its name: the claim
    // that a write killed while placing its kit on a file system without exclusive renames
    // leaves there. rename() replaces only an empty folder, never a file, a link or a folder
    // with anything in it.
    bool returnOntoEmptyFolder (const juce::File& item, const juce::File& original)
    {
        struct stat info {};
        return ::lstat (item.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && ::rename (item.getFullPathName().toRawUTF8(), original.getFullPathName().toRawUTF8()) == 0;
    }

    // What a holder that a killed write left holds: a kit put aside returns to its name
    // while that is free (or an empty folder), else it goes to the Trash as the write meant;
    // a kit swapped out goes to the Trash; a new kit that never took the name (its inode is
    // in the holder's name) was only ours and is removed.
    void recoverHolder (const juce::File& folder, const juce::File& holder, bool swapped)
    {
        const auto inode = swapped ? holder.getFileName().substring (swapPrefix.length())
                                           .upToFirstOccurrenceOf ("-", false, false).getHexValue64()
                                   : (juce::int64) -1;
        std::vector<juce::String> names;

        platform::listDirectory (holder, false, [&] (const platform::DirectoryEntry& entry)
        {
            names.push_back (entry.name);
            return true;
        });

        for (const auto& name : names)
        {
            const auto item = holder.getChildFile (name);
            const auto original = folder.getChildFile (name);
            juce::String reason;

            if (swapped && inodeOf (item) == inode)
                removeItem (item);
            else if (swapped)
                KitLibrary::moveToTrash (item, original, reason);
            else if (! FileSystem::renameNoReplace (item, original, reason) && ! returnOntoEmptyFolder (item, original)
                     && FileSystem::entryExists (original))
                KitLibrary::moveToTrash (item, original, reason);
        }

        ::rmdir (holder.getFullPathName().toRawUTF8());
    }
}

void KitLibrary::recoverTemporaries (const juce::File& folder, bool withMoveLeftovers)
{
    std::vector<platform::DirectoryEntry> found;

    platform::listDirectory (folder, false, [&] (const platform::DirectoryEntry& entry)
    {
        if (entry.name.startsWith (".rmx-tmp") && entry.kind != platform::DirectoryEntry::Kind::folderLink)
            found.push_back (entry);

        return true;
    });

    for (const auto& entry : found)
    {
        const auto item = folder.getChildFile (entry.name);
        const bool isFolder = entry.kind == platform::DirectoryEntry::Kind::folder;
        const bool isHolder = isFolder && (entry.name.startsWith (asidePrefix) || entry.name.startsWith (swapPrefix));
        const bool isTemporary = entry.name.startsWith (tempPrefix)
                              && (withMoveLeftovers || ! entry.name.startsWith (movePrefix));

        if (! isHolder && ! isTemporary)
            continue;

        FileSystem::ItemLock lock;

        // A live write holds its temporary's lock from the instant it made it; one made
        // under this name since the folder was read is no concern of this sweep.
        if (! lock.lockItem (item, false) || ! lock.stillNames (item))
            continue;

        if (isHolder)
            recoverHolder (folder, item, entry.name.startsWith (swapPrefix));
        else
            removeItem (item);
    }

    if (! found.empty())
        FileSystem::syncFolder (folder);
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
                                             const juce::String& name, bool asFolder,
                                             const PlayingSamples* playing, bool decode)
{
    WritePlan plan;
    plan.name = name;
    plan.bankDir = bankFolder;
    plan.asFolder = asFolder;
    plan.kitFile = kitFileFor (bankFolder, name, asFolder);
    plan.target = asFolder ? plan.kitFile.getParentDirectory() : plan.kitFile;

    document.setAttribute ("name", name);

    std::map<juce::String, std::pair<Found, juce::File>> planned;   // per source: its verdict and copy
    std::set<juce::String> taken;

    for (auto* element : KitFile::fileElements (document))
    {
        ++plan.references;
        const auto path = element->getStringAttribute ("path");
        const juce::File sample (isAbsolutePath (path) ? path : juce::String());
        auto found = planned.find (sample.getFullPathName());

        // Each source is judged once, however many layers use it.
        if (found == planned.end())
        {
            const auto verdict = judge (path, playing, decode);
            juce::File destination;

            if (verdict == Found::sample && asFolder)
            {
                destination = plan.target.getChildFile ("Samples")
                                  .getChildFile (uniqueFileName (sample.getFileName(), taken));
                plan.copies.emplace_back (sample, destination);
                plan.bytes += platform::FileStatus::of (sample).size;
            }
            else if (verdict == Found::notAudio)
            {
                plan.notAudio.push_back (sample);
            }

            found = planned.emplace (sample.getFullPathName(), std::make_pair (verdict, destination)).first;
        }

        if (found->second.first != Found::sample)
        {
            ++(found->second.first == Found::missing ? plan.missing : plan.refused);
            continue;
        }

        if (! asFolder)
            continue;   // the file form keeps its paths

        const auto& destination = found->second.second;
        element->setAttribute ("path", destination.getFullPathName());
        element->setAttribute ("relative", "Samples/" + destination.getFileName());
    }

    return plan;
}

bool KitLibrary::planAndWriteKit (WritePlan& plan, const juce::XmlElement& document, const PlayingSamples* playing,
                                  bool keepBoth, juce::String& error, const std::atomic<bool>* cancel,
                                  std::atomic<int>* progress, std::atomic<int>* total)
{
    const auto replace = plan.replace;
    auto name = plan.name;

    for (int attempt = 1;; ++attempt)
    {
        juce::XmlElement written (document);
        plan = planWrite (written, plan.bankDir, name, plan.asFolder, playing, true);
        plan.replace = replace;

        if (total != nullptr)
            *total = (int) plan.copies.size();

        if (progress != nullptr)
            *progress = 0;

        error.clear();

        if (writeKit (plan, written, error, cancel, progress))
            return true;

        // Another writer placed a kit of this name since it was chosen: the rename into
        // place refused it, and the next free name is tried.
        const bool nameTaken = error == nameTakenText (name) && kitExists (plan.bankDir, name, {});

        if (! keepBoth || ! nameTaken || attempt >= keepBothTries || (cancel != nullptr && cancel->load()))
            return false;

        name = uniqueKitName (plan.bankDir, name);
    }
}

KitFile::ExportPlan KitLibrary::planExport (juce::XmlElement& document, const juce::File& folder,
                                            const juce::String& folderName, const PlayingSamples* playing)
{
    KitFile::ExportPlan plan;
    plan.folder = folder;
    plan.folderName = folderName;

    for (int n = 1;; ++n)
    {
        plan.kitFolder = folder.getChildFile (n == 1 ? folderName : folderName + " " + juce::String (n));

        if (! FileSystem::entryExists (plan.kitFolder))
            break;
    }

    plan.kitFile = plan.kitFolder.getChildFile (folderName + ".rmkit");
    const auto samples = plan.kitFolder.getChildFile ("Samples");

    std::map<juce::String, std::pair<Found, juce::File>> planned;
    std::set<juce::String> taken;

    for (auto* element : KitFile::fileElements (document))
    {
        const auto path = element->getStringAttribute ("path");
        const juce::File source (isAbsolutePath (path) ? path : juce::String());
        auto found = planned.find (source.getFullPathName());

        if (found == planned.end())
        {
            const auto verdict = judge (path, playing, true);
            juce::File destination;

            if (verdict == Found::sample)
            {
                destination = samples.getChildFile (uniqueFileName (source.getFileName(), taken));
                plan.copies.emplace_back (source, destination);
            }
            else if (verdict == Found::notAudio)
            {
                plan.notAudio.push_back (source);
            }

            found = planned.emplace (source.getFullPathName(), std::make_pair (verdict, destination)).first;
        }

        if (found->second.first != Found::sample)
        {
            ++(found->second.first == Found::missing ? plan.missing : plan.refused);
            continue;
        }

        element->setAttribute ("path", found->second.second.getFullPathName());
        element->setAttribute ("relative", "Samples/" + found->second.second.getFileName());
    }

    return plan;
}

namespace
{
    // Points the plan and the document's copies at another kit folder of the same export.
    void moveExportTo (KitFile::ExportPlan& plan, juce::XmlElement& document, const juce::File& kitFolder)
    {
        const auto oldSamples = plan.kitFolder.getChildFile ("Samples");
        const auto newSamples = kitFolder.getChildFile ("Samples");

        for (auto* element : KitFile::fileElements (document))
        {
            const juce::File path (isAbsolutePath (element->getStringAttribute ("path")) ? element->getStringAttribute ("path")
                                                                                          : juce::String());

            if (path.getParentDirectory() == oldSamples)
                element->setAttribute ("path", newSamples.getChildFile (path.getFileName()).getFullPathName());
        }

        for (auto& copy : plan.copies)
            copy.second = newSamples.getChildFile (copy.second.getFileName());

        plan.kitFolder = kitFolder;
        plan.kitFile = kitFolder.getChildFile (plan.kitFile.getFileName());
    }
}

bool KitLibrary::exportKit (KitFile::ExportPlan& plan, juce::XmlElement& document, juce::String& error,
                            const std::atomic<bool>* cancel, std::atomic<int>* progress)
{
    // What killed exports (and writes) left in this folder, nobody holding it any longer.
    recoverTemporaries (plan.folder, false);

    // The kit folder is built under a hidden name that its lock keeps from any sweep, and
    // appears under its own name whole or not at all.
    const auto temp = tempSibling (plan.folder, plan.folderName, {});
    const auto samples = temp.getChildFile ("Samples");
    FileSystem::ItemLock tempLock;
    bool tempMade = false;

    const auto fail = [&] (const juce::String& sentence)
    {
        if (tempMade && FileSystem::entryExists (temp))
            removeItem (temp);

        if (error.isEmpty())
            error = sentence;

        return false;
    };

    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    juce::String why;

    if (failsHere (WriteStep::samplesFolder))
        return fail ("Cannot create folder " + plan.kitFolder.getFullPathName());

    tempMade = FileSystem::createLockedFolder (temp, tempLock, why);

    if (! tempMade || ! FileSystem::createDirectories (samples, why))
        return fail (withReason ("Cannot create folder " + plan.kitFolder.getFullPathName(), why));

    for (const auto& [source, destination] : plan.copies)
    {
        if (cancelled())
            return fail ("Export cancelled");

        if (failsHere (WriteStep::copySample)
            || ! copyFileNoReplace (source, samples.getChildFile (destination.getFileName()), &why))
            return fail (withReason ("Cannot copy " + source.getFullPathName() + " to " + destination.getFullPathName(), why));

        if (progress != nullptr)
            ++*progress;
    }

    const auto writeKitFile = [&]
    {
        if (failsHere (WriteStep::writeKitFile)
            || ! KitFile::writeDocument (document, temp.getChildFile (plan.kitFile.getFileName()), why))
            return fail (withReason ("Cannot write kit file: " + plan.kitFile.getFullPathName(), why));

        FileSystem::syncFolder (samples);
        FileSystem::syncFolder (temp);
        return true;
    };

    if (! writeKitFile())
        return false;

    if (cancelled())
        return fail ("Export cancelled");

    if (failsHere (WriteStep::finalRename))
        return fail (withReason ("Cannot create folder " + plan.kitFolder.getFullPathName(), FileSystem::reasonText (EEXIST)));

    // The rename refuses a name taken since the plan was made: the next free number is
    // taken, and the kit file follows its copies there.
    for (int n = 2;; ++n)
    {
        const int renamed = FileSystem::placeNoReplace (temp, plan.kitFolder);

        if (renamed == 0)
            break;

        if (renamed != EEXIST || n > 1000)
            return fail (withReason ("Cannot create folder " + plan.kitFolder.getFullPathName(), FileSystem::reasonText (renamed)));

        auto next = plan.folder.getChildFile (plan.folderName + " " + juce::String (n));

        while (FileSystem::entryExists (next))
            next = plan.folder.getChildFile (plan.folderName + " " + juce::String (++n));

        moveExportTo (plan, document, next);

        if (! writeKitFile())
            return false;
    }

    tempMade = false;   // it is the kit folder now
    FileSystem::syncFolder (plan.folder);
    return true;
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

    // The new kit is built under a hidden name that its lock keeps from any sweep until it
    // stands under its own name.
    auto temp = tempSibling (plan.bankDir, plan.name, plan.asFolder ? juce::String() : juce::String (".rmkit"));
    FileSystem::ItemLock tempLock;
    bool tempMade = false;

    // Where the new kit stands: still at `temp`, swapped with the old kit (which then lies at
    // `temp`), or renamed into place (the old kit, if any, put aside).
    enum class Placed { no, swapped, renamed };
    auto placed = Placed::no;
    Holder aside, swapHolder;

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

        if (tempMade && tempIsNew && FileSystem::entryExists (temp))
            removeItem (temp);

        if (tempIsNew)
            removeHolder (swapHolder);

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

        if (failsHere (WriteStep::samplesFolder))
            return fail ("Cannot create folder " + plan.target.getFullPathName());

        tempMade = FileSystem::createLockedFolder (temp, tempLock, why);

        if (! tempMade || ! FileSystem::createDirectories (samples, why))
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

        if (failsHere (WriteStep::writeKitFile)
            || ! KitFile::writeDocument (document, temp.getChildFile (plan.kitFile.getFileName()), why))
            return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), why));

        // Each copy is synced as it is written; their names and the new folder's own entries
        // reach the disk too before the kit takes its place, so that a power cut cannot leave
        // the kit without its samples while the old one is already in the Trash.
        FileSystem::syncFolder (samples);
        FileSystem::syncFolder (temp);
    }
    else
    {
        juce::String why;
        juce::MemoryOutputStream bytes;
        document.writeTo (bytes);

        if (failsHere (WriteStep::writeKitFile))
            return fail ("Cannot write " + plan.kitFile.getFullPathName());

        tempMade = FileSystem::writeNewFile (temp, bytes.getData(), bytes.getDataSize(), tempLock, why);

        if (! tempMade)
            return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), why));
    }

    FileSystem::syncFolder (plan.bankDir);

    if (cancelled())
        return fail ("Cancelled");

    // From the name check to the end, stepping back included, the bank's names are this
    // write's alone: a kit of this name that another writer placed in the other form since
    // the name was chosen is seen here, and refuses the name as one in the same form does.
    if (failsHere (WriteStep::nameLock))
        return fail (NameLock::busyText (plan.bankDir));

    const NameLock names (plan.bankDir, NameLock::workerWaitMs);

    const auto isReplaced = [&plan] (const juce::File& item)
    {
        return std::any_of (plan.replace.begin(), plan.replace.end(), [&item] (const juce::File& r)
        {
            return r == item || FileSystem::isSameItem (r, item);
        });
    };

    if (const auto refusal = names.refusal (plan.name, plan.asFolder, isReplaced); refusal.isNotEmpty())
        return fail (refusal);

    // The kit of the same name and form that is to be replaced swaps places with the new one
    // in one step, so a kill at any instant leaves one of them under the kit's name.
    juce::File atTarget;

    for (const auto& item : plan.replace)
        if (FileSystem::isSameItem (item, plan.target))
            atTarget = item;

    if (atTarget == juce::File() && FileSystem::entryExists (plan.target))
        return fail (nameTakenText (plan.name));

    const auto setAside = [&]
    {
        juce::String reason;
        return putAside (atTarget, aside, reason)
                   ? juce::String()
                   : withReason ("Cannot move to the Trash (nothing deleted): " + atTarget.getFullPathName(), reason);
    };

    bool trySwap = atTarget != juce::File() && ! failsHere (WriteStep::swapReplaced);

    // The new kit enters its swap holder under the kit's own name.
    if (trySwap)
    {
        juce::String reason;
        const auto prefix = swapPrefix + juce::String::toHexString (inodeOf (temp)) + "-";
        Holder holder;

        if (! makeHolder (plan.target, prefix, holder))
            trySwap = false;
        else if (FileSystem::renameNoReplace (temp, holder.moved, reason))
        {
            temp = holder.moved;
            swapHolder = std::move (holder);
        }
        else
        {
            removeHolder (holder);
            trySwap = false;
        }
    }

    if (atTarget != juce::File() && ! trySwap)
        if (const auto problem = setAside(); problem.isNotEmpty())
            return fail (problem);

    if (failsHere (WriteStep::finalRename))
        return fail (nameTakenText (plan.name));

    if (trySwap)
    {
        const int swap = FileSystem::exchangePaths (temp, plan.target);

        if (swap == 0)
            placed = Placed::swapped;
        else if (FileSystem::refusesRenameFlags (swap))
        {
            if (const auto problem = setAside(); problem.isNotEmpty())
                return fail (problem);
        }
        else if (swap != ENOENT)   // ENOENT: the old kit went meanwhile; the plain rename follows
            return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), FileSystem::reasonText (swap)));
    }

    if (placed == Placed::no)
    {
        // Only a name that is taken is reported as taken; any other refusal with its reason.
        if (const int error = FileSystem::placeNoReplace (temp, plan.target); error == EEXIST)
            return fail (nameTakenText (plan.name));
        else if (error != 0)
            return fail (withReason ("Cannot write " + plan.kitFile.getFullPathName(), FileSystem::reasonText (error)));

        placed = Placed::renamed;
    }

    FileSystem::syncFolder (plan.bankDir);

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

    removeHolder (aside);
    removeHolder (swapHolder);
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
