/*
 * Exercises moves, swaps, whole-file writes and item locks on a real temporary folder, mostly to
 * prove that nothing already there gets lost. Results are checked both by return value (0 or an
 * errno number, or false with a reason) and by what is left on disk afterwards. Several tests
 * repeat the moves while a RefusedRenameFlags object is alive, which makes the exclusive rename
 * fail and sends placement down its fallback, where a folder first claims its name with an empty
 * directory. Others use racing threads or an observer hook to interfere in the middle of an
 * operation.
 */
#include "platform/FileSystem.h"
#include "common/FileSizeLimit.h"
#include "common/FileTree.h"
#include "common/RefusedRenameFlags.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = rmx::FileSystem;
using rmx::test::RefusedRenameFlags;
using rmx::test::TempFolder;
using rmx::test::treeOf;

namespace
{
// Stores the target text as given, without resolving it, so dangling and relative links can be
// made. A failed ASSERT leaves only this helper, and the calling test carries on.
void makeLink (const juce::String& target, const juce::File& link)
{
    ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
}
}

TEST (RenameNoReplace, MovesFilesAndFoldersButNeverReplaces)
{
    TempFolder tmp;
    const auto a = tmp.file ("a.txt"), b = tmp.file ("b.txt"), taken = tmp.file ("taken.txt");
    a.replaceWithText ("A");
    taken.replaceWithText ("T");
    juce::String reason;

    // The reason matters only on failure, so it is not checked here.
    EXPECT_TRUE (fs::renameNoReplace (a, b, reason));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (b.loadFileAsString(), "A");

    // A file, a folder and a dangling link at the target all refuse the move.
    const auto folder = tmp.file ("folder");
    folder.createDirectory();
    makeLink ("/nonexistent/place", tmp.file ("dangling"));

    for (const auto& target : { taken, folder, tmp.file ("dangling") })
    {
        // Cleared on each pass, or the text left by the previous target would satisfy the check
        // below even if this call set none.
        reason.clear();
        EXPECT_FALSE (fs::renameNoReplace (b, target, reason)) << target.getFullPathName();
        EXPECT_TRUE (reason.isNotEmpty());
        EXPECT_EQ (b.loadFileAsString(), "A");
    }

    EXPECT_EQ (taken.loadFileAsString(), "T");

    // Folders move whole; a case-only rename is a new name on a case-sensitive volume.
    folder.getChildFile ("inner.txt").replaceWithText ("I");
    EXPECT_TRUE (fs::renameNoReplace (folder, tmp.file ("Folder"), reason));
    EXPECT_EQ (tmp.file ("Folder/inner.txt").loadFileAsString(), "I");

    // A source that is missing, or an empty path, has to fail as well and not count as nothing to
    // do.
    EXPECT_FALSE (fs::renameNoReplace (tmp.file ("missing"), tmp.file ("other"), reason));
    EXPECT_FALSE (fs::renameNoReplace (juce::File(), tmp.file ("other"), reason));
}

TEST (RenameNoReplace, ExclusiveLinkAndRenameGiveTheSystemErrorAndNeverReplace)
{
    TempFolder tmp;
    const auto source = tmp.file ("source"), taken = tmp.file ("taken");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (taken.replaceWithText ("old"));

    // The error number is the return value itself, so the test never reads errno.
    EXPECT_EQ (fs::exclusiveLink (source, taken), EEXIST);
    EXPECT_EQ (fs::exclusiveRename (source, taken), EEXIST);
    EXPECT_EQ (taken.loadFileAsString(), "old");
    EXPECT_TRUE (source.existsAsFile());

    // A hard link adds a second name and keeps the first. That is why the source is still there
    // for the rename below, which does use it up.
    EXPECT_EQ (fs::exclusiveLink (source, tmp.file ("linked")), 0);
    EXPECT_EQ (tmp.file ("linked").loadFileAsString(), "new");
    EXPECT_TRUE (source.existsAsFile());

    EXPECT_EQ (fs::exclusiveRename (source, tmp.file ("renamed")), 0);
    EXPECT_EQ (tmp.file ("renamed").loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());

    EXPECT_EQ (fs::exclusiveRename (tmp.file ("missing"), tmp.file ("elsewhere")), ENOENT);
    EXPECT_EQ (fs::exclusiveLink (tmp.file ("missing"), tmp.file ("elsewhere")), ENOENT);
    // An empty path yields the same error as a missing file.
    EXPECT_EQ (fs::exclusiveRename (juce::File(), tmp.file ("elsewhere")), ENOENT);
}

TEST (RenameNoReplace, OfManyRacersForOneNameExactlyOneWinsAndTheRestStay)
{
    TempFolder tmp;
    // One thread and one source per racer, all aiming at a single target name.
    constexpr int racers = 16;

    // Also where the file system refuses the exclusive rename: files then race to link the
    // name, folders to claim it with mkdir.
    for (const bool refused : { false, true })
    for (const bool folders : { false, true })
    for (int round = 0; round < (refused || folders ? 5 : 20); ++round)
    {
        // Names the combination in any failure message, since the same checks run for all four.
        SCOPED_TRACE (juce::String (folders ? "folders" : "files") + (refused ? ", flag refused" : ""));
        // Lives for one round at most: the renames are refused from the emplace below until this
        // goes out of scope at the end of the loop body.
        std::optional<RefusedRenameFlags> refusal;

        if (refused)
            refusal.emplace();

        // Keeps rounds apart, as they share one temporary folder. Round 3 with folders and the
        // flag refused gives "rd-3", so its target is "target-rd-3" and its first source
        // "src-rd-3-0".
        const auto prefix = juce::String (refused ? "r" : "f") + (folders ? "d-" : "f-") + juce::String (round);
        const auto target = tmp.file ("target-" + prefix);
        std::vector<juce::File> sources;

        for (int i = 0; i < racers; ++i)
        {
            // A folder racer carries its number in a file "id" inside it, a file racer is that
            // file itself. Creating "id" makes the folder around it too.
            sources.push_back (tmp.file ("src-" + prefix + "-" + juce::String (i)));
            (folders ? sources.back().getChildFile ("id") : sources.back()).create();
            (folders ? sources.back().getChildFile ("id") : sources.back()).replaceWithText (juce::String (i));
        }

        std::atomic<int> wins { 0 };
        // Holds the threads back until all have been created. Without it the first ones could
        // finish before the last ones exist, and there would be little of a race.
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int i = 0; i < racers; ++i)
            threads.emplace_back ([&, i]
            {
                while (! go.load())
                    std::this_thread::yield();

                // One string per thread, because renameNoReplace writes to it.
                juce::String reason;

                if (fs::renameNoReplace (sources[(size_t) i], target, reason))
                    ++wins;
            });

        go = true;

        for (auto& t : threads)
            t.join();

        // Read only after the joins, when no thread can still add to it.
        EXPECT_EQ (wins.load(), 1);

        int left = 0;
        // Counts the sources whose content is still in place. For folders it looks at the inner
        // file, so a loser whose folder survived but was emptied would not count.
        for (const auto& s : sources)
            left += (folders ? s.getChildFile ("id") : s).existsAsFile() ? 1 : 0;

        // With 16 racers, 15 must remain: one fewer means a loser's item vanished, one more means
        // the winner's was copied and not moved.
        EXPECT_EQ (left, racers - 1);
        EXPECT_TRUE ((folders ? target.getChildFile ("id") : target).existsAsFile());
    }
}

TEST (PlaceNoReplace, WhereTheFileSystemRefusesTheFlagNothingIsEverReplaced)
{
    TempFolder tmp;
    const RefusedRenameFlags refusal;
    // Makes sure first that the refusal is in force. Otherwise the cases below would pass by way
    // of the ordinary exclusive rename and say nothing about the fallback.
    EXPECT_TRUE (fs::refusesRenameFlags (fs::exclusiveRename (tmp.get(), tmp.file ("x"))));

    // What stands at the target: nothing, a file, an empty folder, a full one, a dangling link.
    const struct { const char* what; int result; } targets[] = {
        { "free", 0 }, { "file", EEXIST }, { "empty", EEXIST }, { "full", EEXIST }, { "dangling", EEXIST },
    };

    // Two kinds of source against five states of the target, ten combinations in all.
    for (const bool folder : { false, true })
    for (const auto& c : targets)
    {
        SCOPED_TRACE (juce::String (folder ? "folder onto " : "file onto ") + c.what);
        // Each combination gets its own folder, "d-empty" or "f-full" for example, so that the
        // tree checked afterwards holds nothing from the others.
        const auto where = tmp.file (juce::String (folder ? "d-" : "f-") + c.what);
        where.createDirectory();
        const auto source = where.getChildFile ("source");
        const auto target = where.getChildFile ("target");
        (folder ? source.getChildFile ("Samples/kick.wav") : source).create();
        (folder ? source.getChildFile ("Samples/kick.wav") : source).replaceWithText ("new");

        if (juce::String (c.what) == "file")
            target.replaceWithText ("old");
        else if (juce::String (c.what) == "empty")
            target.createDirectory();
        else if (juce::String (c.what) == "full")
            target.getChildFile ("old.txt").create();
        else if (juce::String (c.what) == "dangling")
            makeLink ("/nonexistent/place", target);

        // Taken before the attempt, so that a refused placement can be shown to have added or
        // removed nothing at the target.
        const auto before = treeOf (target);
        // The "empty" case is the delicate one for folders: a plain rename() replaces an empty
        // directory without complaint, yet here it must be refused like any other taken name.
        EXPECT_EQ (fs::placeNoReplace (source, target), c.result);

        if (c.result == 0)
        {
            EXPECT_FALSE (fs::entryExists (source));
            EXPECT_EQ ((folder ? target.getChildFile ("Samples/kick.wav") : target).loadFileAsString(), "new");
            // The listing covers the whole surrounding folder, so a leftover source or temporary
            // name would show up as an extra entry.
            EXPECT_EQ (treeOf (where), folder ? juce::StringArray ({ "target", "target/Samples", "target/Samples/kick.wav" })
                                              : juce::StringArray ({ "target" }));
        }
        else
        {
            EXPECT_EQ ((folder ? source.getChildFile ("Samples/kick.wav") : source).loadFileAsString(), "new");
            EXPECT_EQ (treeOf (target), before);
            // Asks for the entry itself, since a dangling link has no target to be found.
            EXPECT_TRUE (fs::entryExists (target));
        }
    }

    // Nothing to move, or a folder into itself: the system's reason, and no claim stays.
    const auto folder = tmp.file ("Kit");
    folder.createDirectory();
    EXPECT_EQ (fs::placeNoReplace (tmp.file ("missing"), tmp.file ("free")), ENOENT);
    // EINVAL is what rename() gives for moving a directory below itself. By then a claim may stand
    // at "Inside", and the check below wants it gone.
    EXPECT_EQ (fs::placeNoReplace (folder, folder.getChildFile ("Inside")), EINVAL);
    EXPECT_FALSE (fs::entryExists (tmp.file ("free")));
    EXPECT_FALSE (fs::entryExists (folder.getChildFile ("Inside")));

    // A swap is refused as a whole: nothing moves.
    const auto other = tmp.file ("Other");
    other.getChildFile ("x").create();
    // A swap has no fallback, unlike a placement: where the flag is refused, the caller gets that
    // error back.
    EXPECT_TRUE (fs::refusesRenameFlags (fs::exchangePaths (folder, other)));
    EXPECT_TRUE (other.getChildFile ("x").existsAsFile());
}

// The claim is the empty directory that holds the target name until the folder is renamed onto it.
// The observer runs between those two steps, which lets the test act there as another process
// might, without relying on timing.
TEST (PlaceNoReplace, AClaimFilledOrLeftMeanwhileStopsTheFolderAndLosesNothing)
{
    TempFolder tmp;
    const RefusedRenameFlags refusal;
    const auto source = tmp.file ("Kit"), target = tmp.file ("Placed"), elsewhere = tmp.file ("Elsewhere");

    // The observer is shared by the whole process. Clearing it in a destructor also covers an
    // ASSERT that leaves the test early, so later tests don't run this one's callback.
    struct ObserverGuard
    {
        ~ObserverGuard() { fs::folderClaimObserver() = nullptr; }
    } guard;

    // Another writer puts its file into the empty claim before the folder is renamed onto it.
    source.createDirectory();
    source.getChildFile ("kick.wav").replaceWithText ("mine");
    fs::folderClaimObserver() = [] (const juce::File& claim) { claim.getChildFile ("theirs.txt").replaceWithText ("theirs"); };
    // rename() won't replace a directory that has something in it, so the other writer's file
    // stops the move. The caller sees the same EEXIST as for a name that was taken from the start.
    EXPECT_EQ (fs::placeNoReplace (source, target), EEXIST);
    EXPECT_EQ (source.getChildFile ("kick.wav").loadFileAsString(), "mine");
    EXPECT_EQ (treeOf (target), juce::StringArray ("theirs.txt"));

    // The folder goes elsewhere meanwhile: the rename fails and the empty claim goes again.
    target.deleteRecursively();
    // The source is captured by reference and moved away after the claim is made, so the rename
    // that follows finds nothing.
    fs::folderClaimObserver() = [&] (const juce::File&) { ASSERT_TRUE (source.moveFileTo (elsewhere)); };
    // The claim made by this very call is still empty and must be removed, or a failed placement
    // would leave a folder that blocks the name.
    EXPECT_EQ (fs::placeNoReplace (source, target), ENOENT);
    EXPECT_FALSE (fs::entryExists (target));
    EXPECT_EQ (elsewhere.getChildFile ("kick.wav").loadFileAsString(), "mine");

    // Otherwise the folder takes the claim's place.
    fs::folderClaimObserver() = nullptr;
    EXPECT_EQ (fs::placeNoReplace (elsewhere, target), 0);
    // Lists the complete temporary folder, which also shows that "Kit" and "Elsewhere" are gone.
    EXPECT_EQ (treeOf (tmp.get()), juce::StringArray ({ "Placed", "Placed/kick.wav" }));
}

// The queries look at the entry itself and do not follow links, so a link and the file it points
// to count as two items.
TEST (FileSystemQueries, SameItemLinksHiddenAndFreeSpace)
{
    TempFolder tmp;
    const auto a = tmp.file ("a.txt"), twin = tmp.file ("twin.txt"), copy = tmp.file ("copy.txt");
    a.replaceWithText ("same");
    copy.replaceWithText ("same");
    ASSERT_EQ (::link (a.getFullPathName().toRawUTF8(), twin.getFullPathName().toRawUTF8()), 0);
    makeLink (a.getFullPathName(), tmp.file ("to-a"));
    makeLink ("gone/away", tmp.file ("dangling"));

    EXPECT_TRUE (fs::isSameItem (a, a));
    EXPECT_TRUE (fs::isSameItem (a, twin));                // hard link: one inode
    // No folder "x" was ever made, yet the path still names a.txt once "x/.." is taken out of it.
    EXPECT_TRUE (fs::isSameItem (a, tmp.file ("x/../a.txt")));
    EXPECT_FALSE (fs::isSameItem (a, copy));               // equal content, two items
    EXPECT_FALSE (fs::isSameItem (a, tmp.file ("to-a")));  // the link is an item of its own
    // Names that differ only in case are different items, and this one does not exist.
    EXPECT_FALSE (fs::isSameItem (a, tmp.file ("A.txt")));
    // Identity needs an existing item: equal paths alone are not enough.
    EXPECT_FALSE (fs::isSameItem (tmp.file ("missing"), tmp.file ("missing")));

    EXPECT_TRUE (fs::isSymbolicLink (tmp.file ("to-a")));
    EXPECT_TRUE (fs::isSymbolicLink (tmp.file ("dangling")));
    EXPECT_FALSE (fs::isSymbolicLink (a));
    EXPECT_FALSE (fs::isSymbolicLink (tmp.file ("missing")));
    EXPECT_EQ (fs::symbolicLinkTarget (tmp.file ("to-a")), a.getFullPathName());
    // The link's text comes back as stored, relative and unresolved.
    EXPECT_EQ (fs::symbolicLinkTarget (tmp.file ("dangling")), "gone/away");
    // An item that is not a link gives an empty string, not an error.
    EXPECT_EQ (fs::symbolicLinkTarget (a), "");
    EXPECT_TRUE (fs::entryExists (tmp.file ("dangling")));

    EXPECT_TRUE (fs::isHidden (tmp.file (".rmx-tmp-kit")));
    EXPECT_FALSE (fs::isHidden (tmp.file ("Kit.rmkit")));
    // Only a leading dot hides a name, not a trailing one.
    EXPECT_FALSE (fs::isHidden (tmp.file ("Kit.")));

    struct statvfs info {};
    ASSERT_EQ (::statvfs (tmp.get().getFullPathName().toRawUTF8(), &info), 0);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The widening to 64
    // bits comes before the multiplication, so large volumes don't overflow.
    const auto expected = (juce::int64) info.f_frsize * (juce::int64) info.f_bavail;
    const auto free = fs::volumeFreeBytes (tmp.get());
    EXPECT_GT (free, 0);
    // The two readings happen at different moments, so they may differ by up to 64 MiB.
    EXPECT_NEAR ((double) free, (double) expected, 64.0 * 1024 * 1024);   // other writers on the volume
    EXPECT_EQ (fs::volumeFreeBytes (tmp.file ("missing/folder")), 0);
    EXPECT_EQ (fs::volumeFreeBytes (juce::File()), 0);
}

TEST (ReplaceFileContents, AFullDiskLeavesTheOldFileWholeAndSaysWhy)
{
    TempFolder tmp;
    const auto target = tmp.file ("Kit.rmkit");
    target.replaceWithText ("old kit");
    // Zero-filled and longer than the cap below: of 5000 bytes, 904 don't fit.
    const juce::MemoryBlock bytes (5000, true);
    juce::String reason;

    {
        // The last chunk of the write is cut at 4096 bytes, as a disk with 4 KB left would.
        rmx::test::FileSizeLimit limit (4096);
        // If the limit could not be set, the write would succeed and the test would blame the
        // wrong code.
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (fs::replaceFileContents (target, bytes.getData(), bytes.getSize(), reason));
    }

    // This is the system's text for EFBIG. The cause of the failed write has to survive the
    // cleanup that follows it.
    EXPECT_EQ (reason, "File too large");
    EXPECT_EQ (target.loadFileAsString(), "old kit");
    // Only the target is left, so the partly written temporary was removed.
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Without the cap the same bytes replace the file, and no temporary stays.
    EXPECT_TRUE (fs::replaceFileContents (target, bytes.getData(), bytes.getSize(), reason));
    EXPECT_EQ (target.getSize(), 5000);
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (ReplaceFileContents, AFolderAtTheTargetIsRefusedEmptyOrNot)
{
    TempFolder tmp;
    const auto empty = tmp.file ("Empty.rmkit");
    const auto full = tmp.file ("Full.rmkit");
    empty.createDirectory();
    // Creating the file makes the folder around it.
    full.getChildFile ("inside.txt").create();

    for (const auto& target : { empty, full })
    {
        juce::String reason;
        EXPECT_FALSE (fs::replaceFileContents (target, "x", 1, reason)) << target.getFileName();
        // The text for EISDIR, the same for both folders, so the caller can't mistake an empty one
        // for a free name.
        EXPECT_EQ (reason, "Is a directory");
        EXPECT_TRUE (target.isDirectory());
    }

    EXPECT_TRUE (full.getChildFile ("inside.txt").existsAsFile());
    // Two entries are the two folders: the refused writes left no temporary beside them.
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST (ExchangePaths, SwapsTwoItemsInOneStep)
{
    TempFolder tmp;
    const auto file = tmp.file ("Kit.rmkit"), folder = tmp.file ("other");
    file.replaceWithText ("F");
    folder.createDirectory();
    folder.getChildFile ("inner").replaceWithText ("I");

    // The File objects hold paths, not items. After the swap "file" names the former folder, and
    // "folder" names the former file.
    ASSERT_EQ (fs::exchangePaths (file, folder), 0);
    EXPECT_EQ (tmp.file ("other").loadFileAsString(), "F");
    EXPECT_EQ (tmp.file ("Kit.rmkit/inner").loadFileAsString(), "I");

    // Both must exist: nothing moves when one is missing.
    EXPECT_EQ (fs::exchangePaths (file, tmp.file ("missing")), ENOENT);
    EXPECT_TRUE (tmp.file ("Kit.rmkit/inner").existsAsFile());
}

TEST (ItemLock, HeldFromCreationFollowsTheItemAndKeepsSweepsAway)
{
    TempFolder tmp;
    const auto folder = tmp.file ("built");
    fs::ItemLock writer;
    juce::String reason;
    ASSERT_TRUE (fs::createLockedFolder (folder, writer, reason)) << reason;
    EXPECT_TRUE (writer.isHeld());
    EXPECT_TRUE (writer.stillNames (folder));
    EXPECT_FALSE (fs::createLockedFolder (folder, writer, reason));   // never made over an item
    // The refused second call was given the same lock object, which must keep the lock it already
    // holds.
    EXPECT_TRUE (writer.isHeld());

    // A sweep (another holder, even in this process) cannot take it, also once it is renamed.
    fs::ItemLock sweep;
    // Shows that the lock belongs to its holder object and not to the process: a second object in
    // the same process is turned away.
    EXPECT_FALSE (sweep.lockItem (folder, false));
    const auto renamed = tmp.file ("placed");
    ASSERT_TRUE (fs::renameNoReplace (folder, renamed, reason)) << reason;
    // The lock stays with the item through the rename, but the old path no longer leads to it.
    // stillNames tells these two things apart.
    EXPECT_FALSE (writer.stillNames (folder));
    EXPECT_FALSE (sweep.lockItem (renamed, false));
    writer.release();
    // Success after the release proves that the refusals above came from the writer's lock and not
    // from the path.
    EXPECT_TRUE (sweep.lockItem (renamed, false));

    // A new file is written whole and locked; an existing one is never replaced.
    fs::ItemLock fileLock;
    const auto file = tmp.file ("new.bin");
    ASSERT_TRUE (fs::writeNewFile (file, "abc", 3, fileLock, reason)) << reason;
    EXPECT_EQ (file.loadFileAsString(), "abc");
    // A temporary lock object is enough here, as only the answer counts.
    EXPECT_FALSE (fs::ItemLock().lockItem (file, false));
    fs::ItemLock other;
    // A separate lock object is passed, so the refused write can't disturb fileLock.
    EXPECT_FALSE (fs::writeNewFile (file, "xyz", 3, other, reason));
    EXPECT_EQ (file.loadFileAsString(), "abc");

    // Links, FIFOs and missing items are never locked, and asking never blocks.
    const auto fifo = tmp.file ("pipe");
    // Opening a FIFO without a writer for reading would block, so a lock attempt that opened it
    // plainly would hang here.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    makeLink (renamed.getFullPathName(), tmp.file ("link"));
    for (const auto& name : { "pipe", "link", "gone" })
        EXPECT_FALSE (fs::ItemLock().lockItem (tmp.file (name), true)) << name;
}

// Replacement writes its bytes to a temporary file and then moves it into place. If a sweep
// removed that file in between, the replacement would fail, so 100 replacements run against a
// sweeper that loops without pause.
TEST (ItemLock, ASweepRacingReplacementsNeverTakesALiveTemporary)
{
    TempFolder tmp;
    const auto target = tmp.file ("Settings.xml");
    std::atomic<bool> stop { false };
    std::atomic<int> swept { 0 };

    // Removes every ".rmx-tmp-" file it can lock, as the library's sweep does.
    std::thread sweeper ([&]
    {
        while (! stop)
            for (const auto& entry : juce::RangedDirectoryIterator (tmp.get(), false, ".rmx-tmp-*"))
            {
                // Declared inside the loop, so each lock is given up before the next entry is
                // tried.
                fs::ItemLock lock;
                // The order matters: lock first, then check the name, then unlink. Between listing
                // and locking, the name may have passed to another file, and only a check made
                // under the lock shows that the path still leads to the locked one.
                if (lock.lockItem (entry.getFile(), false) && lock.stillNames (entry.getFile())
                    && ::unlink (entry.getFile().getFullPathName().toRawUTF8()) == 0)
                    ++swept;
            }
    });

    // Failures are counted, not asserted, because leaving the test here would destroy a running
    // std::thread, which ends the whole program.
    int failed = 0;
    for (int i = 0; i < 100; ++i)
    {
        juce::String reason;
        const auto text = juce::String (i);
        if (! fs::replaceFileContents (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
            ++failed;
    }

    stop = true;
    // Must come before the checks, and before tmp and the atomics that the thread uses go away.
    sweeper.join();
    EXPECT_EQ (failed, 0);
    // The loop ends at i = 99, so the last text written is the one that stays.
    EXPECT_EQ (target.loadFileAsString(), "99");
}
