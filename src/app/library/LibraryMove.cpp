/*
 * Moves a kit library to another root folder by renaming its top-level items or, when that would
 * cross volumes, by copying, checking and then trashing the originals. Control runs from runMove,
 * which plans and reports, through move, which takes the lock, to moveByRename or moveByCopy. Both
 * write a journal before they touch an item, store the new root once all items stand there, and
 * then call finishAtNewRoot, which has relocateKits rewrite sample paths. Failures before that
 * point are undone; what cannot be undone is collected in the shared Outcome as stranded, and a
 * non-empty list keeps the journal on disk.
 */
#include "app/library/LibraryLocation.h"

#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryMoveJournal.h"
#include "app/library/LibraryPaths.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx::LibraryLocation
{
namespace
{
    using LibraryPaths::isInside;
    using LibraryPaths::samePath;

    const char* const stoppedSentence = "Move stopped: nothing changed, the library stays where it was";

    // Asks the fault hook whether this step must count as failed for this item. An empty hook
    // answers false. Callers ask before the real operation, so a forced failure skips it and then
    // runs through the ordinary undo path.
    bool failsAt (MoveStep step, const juce::File& item)
    {
        const auto& hook = moveFaultHook();
        return hook != nullptr && hook (step, item);
    }

    // Only a count of exactly 1 takes the singular, so 0 gives "0 kits".
    juce::String plural (int count, const char* singular, const char* pluralForm)
    {
        return juce::String (count) + " " + (count == 1 ? singular : pluralForm);
    }

    // A leading '~' counts as absolute because juce::File expands it to a home folder. Relative
    // sample paths do not name the old root, so relocateKits passes over them.
    bool isAbsolutePath (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // The bytes of one open regular file into another: in the kernel where it can
    // (sendfile), else through a buffer.
    bool copyBytes (int in, int out, juce::int64& copied)
    {
        // The null offset makes sendfile read from, and advance, the position of the input
        // descriptor itself, so each round continues where the last one ended, even after a short
        // transfer.
        for (;;)
        {
            const auto n = ::sendfile (out, in, nullptr, 1 << 30);

            if (n > 0)
            {
                copied += n;
                continue;
            }

            if (n == 0)
                return true;

            if (errno == EINTR)
                continue;

            // The fallback is taken only while nothing has been copied. Both descriptors then
            // still stand at their start, and the buffered loop produces the whole file. An error
            // after the first bytes is a real failure. This relies on the caller passing copied as
            // 0.
            if (copied == 0 && (errno == EINVAL || errno == ENOSYS))
                break;

            return false;
        }

        juce::HeapBlock<char> buffer (1 << 20);

        for (;;)
        {
            const auto got = ::read (in, buffer.get(), 1 << 20);

            if (got < 0 && errno == EINTR)
                continue;

            // A read of 0 is the end of the file and means success; a negative result that was not
            // an interruption means failure.
            if (got <= 0)
                return got == 0;

            // A write may take less than it was given. With got at 1000 and a first write of 600,
            // done becomes 600 and the next round writes the remaining 400 from offset 600.
            for (ssize_t done = 0; done < got;)
            {
                const auto written = ::write (out, buffer.get() + done, (size_t) (got - done));

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    return false;

                done += written;
            }

            copied += got;
        }
    }

    // Copies one regular file (a link to one is followed) to a new name: never replaces
    // anything there, never opens a FIFO or device for a blocking read.
    bool copyFile (const juce::File& source, const juce::File& target, juce::int64& copied)
    {
        // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging.
        // The type is checked on the open descriptor rather than on the path, so the file tested
        // is the file that gets read.
        const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        if (in < 0)
            return false;

        struct stat st {};

        if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
        {
            ::close (in);
            return false;
        }

        const auto path = target.getFullPathName();
        // O_EXCL makes the open fail if the name exists, even as a dangling link. It also means
        // that the unlink further down can only hit a file created here. The mask 0777 carries
        // over the permission bits and drops set-user-ID and similar bits.
        const int out = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t) (st.st_mode & 0777));

        if (out < 0)
        {
            ::close (in);
            return false;
        }

        bool ok = copyBytes (in, out, copied);
        // The close comes first in the expression so that it runs even after a failed copy. Its
        // result counts because some file systems report a failed write only at close.
        ok = (::close (out) == 0) && ok;
        ::close (in);

        if (! ok)
            ::unlink (path.toRawUTF8());

        return ok;
    }

    // The copy's inventory under the source's name must equal the source's, key by key.
    bool copyMatches (const juce::File& item, const juce::File& copy, const std::atomic<bool>* cancel)
    {
        if (failsAt (MoveStep::check, item))
            return false;

        Inventory original, copied;

        // Comparing the sizes first matters for the loop below: it advances the iterator of the
        // original once per copied entry and would run past the end if the copy had more entries.
        if (! filesOf (item, original, cancel) || ! filesOf (copy, copied, cancel) || original.size() != copied.size())
            return false;

        const auto copyName = copy.getFileName();
        auto o = original.begin();

        for (const auto& [key, size] : copied)
        {
            // The copy still has its temporary name, so its keys differ from those of the source.
            // Everything up to and including that name is replaced by the item's name: for an item
            // "Rock" copied as "tmp1", the key "tmp1/a.wav" becomes "Rock/a.wav". A key without
            // the temporary name gets the item's name put in front.
            const auto at = key.indexOf (copyName);
            const auto renamed = item.getFileName() + (at < 0 ? key : key.substring (at + copyName.length()));

            // Both inventories are walked in step, so a missing, additional or differently sized
            // file shows up as a mismatch at the first position where they part. Names and sizes
            // are compared here, not file contents.
            if (renamed != o->first || size != o->second)
                return false;

            ++o;
        }

        return true;
    }

    // The tail of a failure sentence: "(nothing changed)", or what the failure left behind.
    juce::String failure (const juce::String& stem, const juce::StringArray& stranded)
    {
        if (stranded.isEmpty())
            return stem + " (nothing changed)";

        return stem + "; the old library is whole, but: " + stranded.joinIntoString ("; ");
    }

    // Counterpart of failure for a cancelled move: it needs no stem, and it also lists leftovers
    // when the clean-up was incomplete.
    juce::String stopped (const juce::StringArray& stranded)
    {
        if (stranded.isEmpty())
            return stoppedSentence;

        return "Move stopped: the library stays where it was, but: " + stranded.joinIntoString ("; ");
    }

    void logEach (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
            DiagnosticLog::write ("Library move: " + line);
    }

    juce::StringArray namesOf (const std::vector<juce::File>& items)
    {
        juce::StringArray names;
        for (const auto& item : items)
            names.add (item.getFileName());
        return names;
    }

    // The library stands whole at the new root: its entries reach the disk, then the
    // new root is stored. True when stored (or nothing is to be stored).
    bool recordNewRoot (const Plan& plan, const RootRecorder& recordRoot, juce::String& error)
    {
        // The folder entries are synced before the settings name the new root. Otherwise a power
        // cut could leave stored settings that point to a root whose entries never reached the
        // disk.
        FileSystem::syncFolder (plan.to);
        FileSystem::syncFolder (plan.from);

        if (failsAt (MoveStep::recordRoot, plan.to))
        {
            error = "Cannot write settings: " + AppSettings::settingsFile().getFullPathName();
            return false;
        }

        return recordRoot == nullptr || recordRoot (plan.to, error);
    }

    // Renames one item; a refusal because the rename crosses volumes (a bind mount of
    // one file system looks like one volume) is told apart from any other.
    bool renameItem (const juce::File& item, const juce::File& destination, bool& crossDevice)
    {
        if (failsAt (MoveStep::rename, item))
            return false;

        if (failsAt (MoveStep::crossDevice, item))
        {
            crossDevice = true;
            return false;
        }

        const int error = FileSystem::placeNoReplace (item, destination);

        if (error == 0)
            return true;

        if (error == EXDEV)
        {
            crossDevice = true;
            return false;
        }

        // A case-only rename finds its own item under the new name.
        return error == EEXIST && KitLibrary::renamePath (item, destination);
    }

    /** Renames the items into the new root. False, with nothing done and no journal left,
        when the system answers that the rename crosses volumes: the caller copies instead. */
    bool moveByRename (const Plan& plan, Progress* progress, const RootRecorder& recordRoot, Outcome& out)
    {
        // Written before the first rename, so that a process that dies halfway leaves a record of
        // both roots and the item names.
        if (! writeMoveJournal ({ false, plan.from, plan.to, namesOf (plan.items), {} }, out.error))
        {
            out.error << " (nothing changed)";
            return true;
        }

        std::vector<std::pair<juce::File, juce::File>> done;   // item, destination
        juce::Array<juce::File> oldItems, destinations;

        // Puts back what moved, latest first; anything that will not go back is named with
        // where it is now, so the user can find every part of the library, and the journal
        // stays so the next start tries again.
        const auto putBack = [&]
        {
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                if (failsAt (MoveStep::renameBack, it->second) || ! KitLibrary::renamePath (it->second, it->first))
                    out.stranded.add (it->first.getFullPathName() + " could not be put back and is now at "
                                      + it->second.getFullPathName());

            if (out.stranded.isEmpty())
                removeMoveJournal();
        };

        const auto failed = [&] (const juce::String& stem)
        {
            if (out.stranded.isEmpty())
                out.error = stem + " (nothing changed)";
            else
                out.error = stem + ", and " + plural (out.stranded.size(), "item", "items")
                          + " could not be put back: " + out.stranded.joinIntoString ("; ");
        };

        for (const auto& item : plan.items)
        {
            const auto destination = plan.to.getChildFile (item.getFileName());
            bool crossDevice = false;

            if (renameItem (item, destination, crossDevice))
            {
                // Recorded only after the rename succeeded, so putBack touches nothing that was
                // never moved.
                done.emplace_back (item, destination);
                oldItems.add (item);
                destinations.add (destination);

                if (progress != nullptr)
                    progress->filesDone.fetch_add (1);

                continue;
            }

            putBack();

            // Copying is an option only if the old library is whole again. If an item was stranded
            // on the way back, the move ends as a failure, because plan.items would no longer all
            // be at the old root.
            if (crossDevice && out.stranded.isEmpty())
            {
                // Here filesDone counts top-level items, while copyItem counts single files, so
                // the copy has to start again from zero.
                if (progress != nullptr)
                    progress->filesDone = 0;
                return false;
            }

            failed ("Cannot move " + item.getFullPathName());
            return true;
        }

        juce::String error;

        // Until the new root is stored the move can still be taken back. Once this succeeds there
        // is no way back, and later problems are reported beside a successful outcome.
        if (! recordNewRoot (plan, recordRoot, error))
        {
            putBack();
            failed (error);
            return true;
        }

        out.ok = true;
        out.moved = (juce::int32) destinations.size();

        // The journal goes only after the kit paths have been dealt with, so an interruption
        // during the rewriting still leaves it for the next start.
        if (finishAtNewRoot (plan.from, plan.to, oldItems, destinations, out))
            removeMoveJournal();

        return true;
    }

    // Works in stages: copy everything under temporary names, check everything, give the final
    // names, store the new root, and only then touch the originals. Up to the last stage the old
    // library is not modified, so undoing means deleting copies.
    void moveByCopy (const Plan& plan, const std::atomic<bool>* cancel, Progress* progress,
                     const RootRecorder& recordRoot, Outcome& out)
    {
        // An empty string means there is enough room. This comes before the journal, so returning
        // here leaves nothing to clean up.
        out.error = KitLibrary::checkSpace (plan.to, plan.bytes);

        if (out.error.isNotEmpty())
            return;

        std::vector<std::pair<juce::File, juce::File>> pairs;   // item, temporary copy
        MoveJournal journal { true, plan.from, plan.to, namesOf (plan.items), {} };

        for (const auto& item : plan.items)
        {
            auto copy = KitLibrary::tempSibling (plan.to, "move-" + item.getFileName(), {});

            // The copies do not exist yet, so a name drawn for an earlier item is not taken on
            // disk. Checking the list keeps two items from sharing one temporary name.
            while (journal.temporaries.contains (copy.getFileName()))
                copy = KitLibrary::tempSibling (plan.to, "move-" + item.getFileName(), {});

            journal.temporaries.add (copy.getFileName());
            pairs.emplace_back (item, copy);
        }

        // The temporary names are in the journal before the first of them is created, so copies
        // left by a crash can be found by name.
        if (! writeMoveJournal (journal, out.error))
        {
            out.error << " (nothing changed)";
            return;
        }

        // Deletes the copies; the journal stays only for what could not be deleted, so the
        // next start tries again.
        const auto cleanUp = [&]
        {
            // The copying may have stopped early, so some pairs have no copy yet; those are
            // skipped rather than reported as stranded.
            for (const auto& pair : pairs)
                if (FileSystem::entryExists (pair.second) && ! removeTemporary (pair.second))
                    out.stranded.add ("a temporary copy stays at " + pair.second.getFullPathName());

            if (out.stranded.isEmpty())
                removeMoveJournal();
        };

        // Cleans up first, because both message forms depend on the stranded list. Copying and
        // checking return false for a cancel as well as for an error, and the flag read here
        // decides which of the two gets reported.
        const auto fail = [&] (const juce::String& stem)
        {
            cleanUp();
            out.cancelled = LibraryPaths::isSet (cancel);
            out.error = out.cancelled ? stopped (out.stranded) : failure (stem, out.stranded);
        };

        for (const auto& [item, copy] : pairs)
            if (! copyItem (item, copy, cancel, progress))
                return fail ("Cannot copy " + item.getFullPathName());

        // A separate pass, so no copy gets its final name until all of them have been verified.
        for (const auto& [item, copy] : pairs)
            if (! copyMatches (item, copy, cancel))
                return fail ("The copy of " + item.getFileName() + " does not match the original");

        // Last point at which a cancel is honoured. The empty stem is enough because a cancelled
        // move is worded by stopped.
        if (LibraryPaths::isSet (cancel))
            return fail ({});

        // From here on the move finishes: the copies are whole and checked.
        std::vector<std::pair<juce::File, juce::File>> named;   // temporary, destination

        // Undo for the naming stage: placed copies get their temporary names back, because cleanUp
        // deletes by those names. A copy that cannot be renamed stays under its final name and is
        // reported, which also keeps the journal.
        const auto unname = [&] (const juce::String& stem)
        {
            for (const auto& [temporary, placed] : named)
                if (failsAt (MoveStep::nameBack, placed) || ! KitLibrary::renamePath (placed, temporary))
                    out.stranded.add ("a copy of " + placed.getFileName().quoted() + " stays at " + placed.getFullPathName());

            cleanUp();
            out.error = failure (stem, out.stranded);
        };

        for (const auto& [item, copy] : pairs)
        {
            const auto destination = plan.to.getChildFile (item.getFileName());

            if (! failsAt (MoveStep::name, destination) && KitLibrary::renamePath (copy, destination))
            {
                named.emplace_back (copy, destination);
                continue;
            }

            return unname ("Cannot name the copy " + destination.getFullPathName());
        }

        // The copies reach the disk before the new root is stored and the originals go.
        if (const int fd = ::open (plan.to.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0)
        {
            ::syncfs (fd);
            ::close (fd);
        }

        juce::String error;

        if (! recordNewRoot (plan, recordRoot, error))
            return unname (error);

        juce::Array<juce::File> oldItems, destinations;

        for (const auto& item : plan.items)
            oldItems.add (item);

        for (const auto& pair : named)
            destinations.add (pair.second);

        // The copied flag must be set before finishAtNewRoot, which reads it to decide whether old
        // items have to go to the Trash.
        out.ok = true;
        out.copied = true;
        out.moved = (juce::int32) destinations.size();

        if (finishAtNewRoot (plan.from, plan.to, oldItems, destinations, out))
            removeMoveJournal();
    }
}

// Returns false only when the thread is asked to exit before the Trash work is done, and callers
// then keep the journal. Kits that could not be updated and items that could not be trashed are
// listed in out but still count as finished.
bool finishAtNewRoot (const juce::File& from, const juce::File& to, const juce::Array<juce::File>& oldItems,
                      const juce::Array<juce::File>& destinations, Outcome& out)
{
    RelocateProblems problems;
    out.relocated = relocateKits (from, to, destinations, &problems);
    out.relocateErrors = problems.errors;

    // After a rename nothing is left at the old place, so there is nothing to trash.
    if (! out.copied)
        return true;

    // An old item that a kit not rewritten still uses stays where it is, so that kit
    // keeps its samples.
    const auto stillUsed = [&problems] (const juce::File& item)
    {
        // The item is kept if a path in use is the item itself or lies inside it:
        // "/old/Rock/kick.wav" keeps all of "/old/Rock".
        for (const auto& path : problems.oldPathsInUse)
            if (samePath (path, item) || isInside (path, item))
                return true;

        return false;
    };

    for (const auto& item : oldItems)
    {
        // Closing the instance: the journal leaves the rest of the Trash to the next start.
        if (juce::Thread::currentThreadShouldExit())
            return false;

        // An item that is already gone is skipped without an error, so the loop can be repeated
        // over a list that was partly handled before.
        if (! FileSystem::entryExists (item) || stillUsed (item))
            continue;

        juce::String error;

        if (failsAt (MoveStep::trash, item))
            out.trashErrors.add ("Cannot move to the Trash: " + item.getFullPathName());
        else if (KitLibrary::moveToTrash (item, error))
            ++out.trashed;
        else
            out.trashErrors.add (error);
    }

    return true;
}

// Success is judged by whether the entry is gone, not by what the delete calls return, so a copy
// that was already missing counts as removed.
bool removeTemporary (const juce::File& temporary)
{
    if (failsAt (MoveStep::removeTemporary, temporary))
        return false;

    // A link to a folder also answers true to isDirectory. It is deleted as a single entry, so the
    // recursive delete does not reach into the folder it points to.
    if (temporary.isDirectory() && ! FileSystem::isSymbolicLink (temporary))
        temporary.deleteRecursively (false);
    else
        temporary.deleteFile();

    return ! FileSystem::entryExists (temporary);
}

// Returned by reference so that a caller can install or clear the function that failsAt consults
// at each step. It starts empty, which means no forced failures.
std::function<bool (MoveStep, const juce::File&)>& moveFaultHook()
{
    static std::function<bool (MoveStep, const juce::File&)> hook;
    return hook;
}

// Recurses through folders and hands single files to copyFile. It stops at the first failure and
// leaves the partial tree in place; moveByCopy removes it. In a folder the cancel flag is looked
// at before each entry, so a large file is finished before a cancel takes effect.
bool copyItem (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel, Progress* progress)
{
    if (source.isDirectory())
    {
        // A folder of its own, never one that is already there.
        if (::mkdir (target.getFullPathName().toRawUTF8(), 0755) != 0)
            return false;

        for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFilesAndDirectories))
        {
            if (LibraryPaths::isSet (cancel))
                return false;

            const auto item = entry.getFile();

            // Linked folders inside an item are left out, which also keeps a link to a parent
            // folder from causing endless recursion. A link to a file is followed and copied as a
            // regular file.
            if (entry.isDirectory() && FileSystem::isSymbolicLink (item))
                continue;

            if (! copyItem (item, target.getChildFile (item.getFileName()), cancel, progress))
                return false;
        }

        return true;
    }

    juce::int64 copied = 0;

    if (failsAt (MoveStep::copyFile, source) || ! copyFile (source, target, copied))
        return false;

    // Progress advances per finished file, so bytesDone does not move while one large file is
    // being copied.
    if (progress != nullptr)
    {
        progress->filesDone.fetch_add (1);
        progress->bytesDone.fetch_add (copied);
    }

    return true;
}

// Expects the items to stand at the new root already: moved holds their new places, and the kits
// are read from there. Returns the number of kits rewritten; kits without affected paths count
// neither as rewritten nor as problems.
int relocateKits (const juce::File& from, const juce::File& to, const juce::Array<juce::File>& moved,
                  RelocateProblems* problems)
{
    const auto isMoved = [&moved] (const juce::File& kitFile)
    {
        for (const auto& m : moved)
            if (samePath (kitFile, m) || isInside (kitFile, m))
                return true;

        return false;
    };

    int rewritten = 0;

    for (const auto& bank : KitLibrary::read (to, nullptr, false).banks)
    {
        for (const auto& kit : bank.kits)
        {
            if (! isMoved (kit.file))
                continue;

            juce::String error;
            const auto document = KitFile::read (kit.file, error);

            if (document == nullptr)
                continue;

            // Only paths into the moved items go over: a sample under the old root that
            // stayed there (a hidden folder, a linked folder) keeps its path.
            juce::Array<juce::File> used;
            std::vector<std::pair<juce::File, juce::File>> bases;   // old item, its new place
            bool wholeRoot = false;

            for (auto* element : KitFile::fileElements (*document))
            {
                const auto path = element->getStringAttribute ("path");

                if (! isAbsolutePath (path))
                    continue;

                const juce::File sample (path);

                for (const auto& m : moved)
                {
                    // An item keeps its name in a move, so its old place is that name under the
                    // old root. With from "/old" and the moved item "/new/Rock", old is
                    // "/old/Rock", and a sample "/old/Rock/kick.wav" adds the pair "/old/Rock",
                    // "/new/Rock".
                    const auto old = from.getChildFile (m.getFileName());

                    if (! samePath (sample, old) && ! isInside (sample, old))
                        continue;

                    used.add (sample);
                    wholeRoot = wholeRoot || samePath (sample, old);   // a sample that is an item itself

                    // Many samples usually share one item, and each pair must be applied only
                    // once.
                    if (std::find (bases.begin(), bases.end(), std::make_pair (old, m)) == bases.end())
                        bases.emplace_back (old, m);
                }
            }

            if (used.isEmpty())
                continue;

            // A sample lying directly in the root, such as "/old/kick.wav", is an item itself
            // rather than something inside one. The single pair "/old", "/new" then replaces the
            // per-item pairs for this kit.
            if (wholeRoot)
                bases = { { from, to } };

            bool ok = ! failsAt (MoveStep::relocate, kit.file);

            // Once one pair fails, the remaining ones are not tried, and error keeps the reason
            // for the message below.
            for (const auto& [oldBase, newBase] : bases)
                ok = ok && KitLibrary::relocateKitFile (kit.file, oldBase, newBase, {}, error);

            if (ok)
            {
                ++rewritten;
                continue;
            }

            if (problems != nullptr)
            {
                problems->errors.add ("Cannot update the sample paths of " + kit.file.getFullPathName()
                                      + (error.isNotEmpty() ? ": " + error : juce::String()));
                // Both the old place of the kit file and the samples it refers to are reported, so
                // finishAtNewRoot keeps the old items that hold either of them. For
                // "/new/Rock/Big.rmkit" the first path is "/old/Rock/Big.rmkit".
                problems->oldPathsInUse.add (from.getChildFile (kit.file.getRelativePathFrom (to)));
                problems->oldPathsInUse.addArray (used);
            }
        }
    }

    return rewritten;
}

Outcome move (const Plan& plan, const std::atomic<bool>* cancel, Progress* progress, const RootRecorder& recordRoot)
{
    Outcome out;

    if (! plan.ok)
    {
        out.cancelled = plan.cancelled;
        out.error = plan.cancelled ? juce::String (stoppedSentence) : plan.error;
        return out;
    }

    // The target is tested again here, although runMove has just planned, because the disk may
    // have changed since and move can be called with an older plan.
    if (! isAcceptableRoot (plan.to) || ! plan.to.isDirectory())
    {
        out.error = "The new location has other content and is no library: " + plan.to.getFullPathName();
        return out;
    }

    juce::StringArray conflicts;

    // Collects every clash before refusing, so the message names them all at once.
    for (const auto& item : plan.items)
        if (FileSystem::entryExists (plan.to.getChildFile (item.getFileName())))
            conflicts.add (item.getFileName());

    if (! conflicts.isEmpty())
    {
        out.error = "Not moved: the new location already has " + conflicts.joinIntoString (", ") + " (nothing is overwritten)";
        return out;
    }

    // One move at a time, and the next start must not take this one for cut off.
    const MoveLock lock (AppSettings::lockTimeoutMs);

    if (! lock.isHeld())
    {
        out.error = "Not moved: another instance is moving the kit library (nothing changed)";
        return out;
    }

    // The copy runs either because the plan asks for it or because a rename turned out to cross
    // volumes. In the second case moveByRename has put everything back and removed its journal
    // first.
    if (plan.needsCopy || ! moveByRename (plan, progress, recordRoot, out))
        moveByCopy (plan, cancel, progress, recordRoot, out);

    logEach (out.stranded);
    logEach (out.relocateErrors);
    return out;
}

// Looks for a kit by name under a root when its stored path may be outdated. The given bank is
// tried first, then the bank read from the old path, then "Unsorted"; an empty file means nothing
// was found.
juce::File findKitFile (const juce::File& root, const juce::File& kitFile, const juce::String& bank)
{
    if (root.getFullPathName().isEmpty() || kitFile.getFullPathName().isEmpty() || ! root.isDirectory())
        return {};

    const auto name = kitFile.getFileNameWithoutExtension();
    auto oldBank = kitFile.getParentDirectory();

    // A kit may have a folder of its own name. For "/old/Rock/Big/Big.rmkit" the parent is "Big",
    // so the bank is one level up, "Rock"; for "/old/Rock/Big.rmkit" the parent is the bank
    // already.
    if (oldBank.getFileName().equalsIgnoreCase (name))
        oldBank = oldBank.getParentDirectory();

    juce::StringArray banks;

    for (const auto& b : { bank, oldBank.getFileName(), juce::String ("Unsorted") })
        if (b.isNotEmpty() && ! banks.contains (b))
            banks.add (b);

    for (const auto& b : banks)
    {
        const auto folder = KitLibrary::bankFolder (root, b);

        // Both layouts are tried in each bank, the kit's own folder first. The path passed in is
        // not accepted as a result, so a hit is a different file.
        for (const auto& candidate : { folder.getChildFile (name).getChildFile (name + ".rmkit"),
                                       folder.getChildFile (name + ".rmkit") })
            if (candidate.existsAsFile() && ! samePath (candidate, kitFile))
                return candidate;
    }

    return {};
}

// For a failed move the error is the complete message. For a successful one, Trash and sample path
// problems are appended, and both can appear together.
juce::String moveMessage (const Plan& plan, const Outcome& outcome)
{
    if (! outcome.ok)
        return outcome.error;

    auto message = "The kit library is now at " + plan.to.getFullPathName() + ": " + plural (plan.banks, "bank", "banks")
                 + ", " + plural (plan.kits, "kit", "kits") + ", " + KitLibrary::sizeText (plan.bytes)
                 + (outcome.copied ? ", copied and checked; the old library is in the Trash" : ", moved");

    if (! outcome.trashErrors.isEmpty())
        message << " (" << plural (outcome.trashErrors.size(), "item", "items")
                << " could not go to the Trash and stayed at the old place)";

    // The consequence depends on the way of moving: after a copy the old items still exist and
    // keep serving those kits, while after a rename the old paths lead nowhere.
    if (! outcome.relocateErrors.isEmpty())
        message << "; the sample paths of " << plural (outcome.relocateErrors.size(), "kit", "kits")
                << (outcome.copied ? " could not be updated, so the old items they use stayed at the old place"
                                   : " could not be updated, so their samples may be missing");

    return message;
}

MoveReport runMove (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel, Progress* progress,
                    const std::function<void (const Plan&)>& planned, const RootRecorder& recordRoot)
{
    MoveReport report;
    // The folders come first because move insists that the target is a directory. The list of
    // those newly made is kept so that a failed run can remove them again.
    const auto created = createFolders (to);
    report.plan = plan (from, to, cancel);

    // Called for refused and cancelled plans too, so the receiver has to look at the state of the
    // plan.
    if (planned != nullptr)
        planned (report.plan);

    const auto& p = report.plan;
    auto& out = report.outcome;

    // A cancelled plan is tested first so that it is reported as stopped and not as an error of
    // the plan.
    if (p.cancelled)
    {
        out.cancelled = true;
        out.error = stoppedSentence;
    }
    else if (! p.ok)
    {
        out.error = "Not moved: " + p.error;
    }
    else if (! p.conflicts.isEmpty())
    {
        out.error = "Not moved: the new location already has " + p.conflicts.joinIntoString (", ") + " (nothing is overwritten)";
    }
    else if (p.spaceError.isNotEmpty())
    {
        out.error = "Not moved: " + p.spaceError;
    }
    else
    {
        out = move (p, cancel, progress, recordRoot);
    }

    if (! out.ok)
        removeCreatedFolders (created);

    report.message = moveMessage (p, out);
    // A move can succeed and still carry a warning, when old items stayed out of the Trash or kits
    // kept their old sample paths.
    report.warning = ! out.ok || ! out.trashErrors.isEmpty() || ! out.relocateErrors.isEmpty();
    return report;
}

} // namespace rmx::LibraryLocation
