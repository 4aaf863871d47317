#include "platform/FileSystem.h"
#include "common/FileSizeLimit.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = rmx::FileSystem;
using rmx::test::TempFolder;

namespace
{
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

    EXPECT_TRUE (fs::renameNoReplace (a, b, reason));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (b.loadFileAsString(), "A");

    // A file, a folder and a dangling link at the target all refuse the move.
    const auto folder = tmp.file ("folder");
    folder.createDirectory();
    makeLink ("/nonexistent/place", tmp.file ("dangling"));

    for (const auto& target : { taken, folder, tmp.file ("dangling") })
    {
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

    EXPECT_FALSE (fs::renameNoReplace (tmp.file ("missing"), tmp.file ("other"), reason));
    EXPECT_FALSE (fs::renameNoReplace (juce::File(), tmp.file ("other"), reason));
}

TEST (RenameNoReplace, ExclusiveLinkAndRenameGiveTheSystemErrorAndNeverReplace)
{
    TempFolder tmp;
    const auto source = tmp.file ("source"), taken = tmp.file ("taken");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (taken.replaceWithText ("old"));

    EXPECT_EQ (fs::exclusiveLink (source, taken), EEXIST);
    EXPECT_EQ (fs::exclusiveRename (source, taken), EEXIST);
    EXPECT_EQ (taken.loadFileAsString(), "old");
    EXPECT_TRUE (source.existsAsFile());

    EXPECT_EQ (fs::exclusiveLink (source, tmp.file ("linked")), 0);
    EXPECT_EQ (tmp.file ("linked").loadFileAsString(), "new");
    EXPECT_TRUE (source.existsAsFile());

    EXPECT_EQ (fs::exclusiveRename (source, tmp.file ("renamed")), 0);
    EXPECT_EQ (tmp.file ("renamed").loadFileAsString(), "new");
    EXPECT_FALSE (source.exists());

    EXPECT_EQ (fs::exclusiveRename (tmp.file ("missing"), tmp.file ("elsewhere")), ENOENT);
    EXPECT_EQ (fs::exclusiveLink (tmp.file ("missing"), tmp.file ("elsewhere")), ENOENT);
    EXPECT_EQ (fs::exclusiveRename (juce::File(), tmp.file ("elsewhere")), ENOENT);
}

TEST (RenameNoReplace, OfManyRacersForOneNameExactlyOneWinsAndTheRestStay)
{
    TempFolder tmp;
    constexpr int racers = 16;

    for (int round = 0; round < 20; ++round)
    {
        const auto target = tmp.file ("target-" + juce::String (round));
        std::vector<juce::File> sources;

        for (int i = 0; i < racers; ++i)
        {
            sources.push_back (tmp.file ("src-" + juce::String (round) + "-" + juce::String (i)));
            sources.back().replaceWithText (juce::String (i));
        }

        std::atomic<int> wins { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;

        for (int i = 0; i < racers; ++i)
            threads.emplace_back ([&, i]
            {
                while (! go.load())
                    std::this_thread::yield();

                juce::String reason;

                if (fs::renameNoReplace (sources[(size_t) i], target, reason))
                    ++wins;
            });

        go = true;

        for (auto& t : threads)
            t.join();

        EXPECT_EQ (wins.load(), 1);

        int left = 0;
        for (const auto& s : sources)
            left += s.existsAsFile() ? 1 : 0;

        EXPECT_EQ (left, racers - 1);
    }
}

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
    EXPECT_TRUE (fs::isSameItem (a, tmp.file ("x/../a.txt")));
    EXPECT_FALSE (fs::isSameItem (a, copy));               // equal content, two items
    EXPECT_FALSE (fs::isSameItem (a, tmp.file ("to-a")));  // the link is an item of its own
    EXPECT_FALSE (fs::isSameItem (a, tmp.file ("A.txt")));
    EXPECT_FALSE (fs::isSameItem (tmp.file ("missing"), tmp.file ("missing")));

    EXPECT_TRUE (fs::isSymbolicLink (tmp.file ("to-a")));
    EXPECT_TRUE (fs::isSymbolicLink (tmp.file ("dangling")));
    EXPECT_FALSE (fs::isSymbolicLink (a));
    EXPECT_FALSE (fs::isSymbolicLink (tmp.file ("missing")));
    EXPECT_EQ (fs::symbolicLinkTarget (tmp.file ("to-a")), a.getFullPathName());
    EXPECT_EQ (fs::symbolicLinkTarget (tmp.file ("dangling")), "gone/away");
    EXPECT_EQ (fs::symbolicLinkTarget (a), "");
    EXPECT_TRUE (fs::entryExists (tmp.file ("dangling")));

    EXPECT_TRUE (fs::isHidden (tmp.file (".rmx-tmp-kit")));
    EXPECT_FALSE (fs::isHidden (tmp.file ("Kit.rmkit")));
    EXPECT_FALSE (fs::isHidden (tmp.file ("Kit.")));

    struct statvfs info {};
    ASSERT_EQ (::statvfs (tmp.get().getFullPathName().toRawUTF8(), &info), 0);
    const auto expected = (juce::int64) info.f_frsize * (juce::int64) info.f_bavail;
    const auto free = fs::volumeFreeBytes (tmp.get());
    EXPECT_GT (free, 0);
    EXPECT_NEAR ((double) free, (double) expected, 64.0 * 1024 * 1024);   // other writers on the volume
    EXPECT_EQ (fs::volumeFreeBytes (tmp.file ("missing/folder")), 0);
    EXPECT_EQ (fs::volumeFreeBytes (juce::File()), 0);
}

TEST (ReplaceFileContents, AFullDiskLeavesTheOldFileWholeAndSaysWhy)
{
    TempFolder tmp;
    const auto target = tmp.file ("Kit.rmkit");
    target.replaceWithText ("old kit");
    const juce::MemoryBlock bytes (5000, true);
    juce::String reason;

    {
        // The last chunk of the write is cut at 4096 bytes, as a disk with 4 KB left would.
        rmx::test::FileSizeLimit limit (4096);
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (fs::replaceFileContents (target, bytes.getData(), bytes.getSize(), reason));
    }

    EXPECT_EQ (reason, "File too large");
    EXPECT_EQ (target.loadFileAsString(), "old kit");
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
    full.getChildFile ("inside.txt").create();

    for (const auto& target : { empty, full })
    {
        juce::String reason;
        EXPECT_FALSE (fs::replaceFileContents (target, "x", 1, reason)) << target.getFileName();
        EXPECT_EQ (reason, "Is a directory");
        EXPECT_TRUE (target.isDirectory());
    }

    EXPECT_TRUE (full.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST (ExchangePaths, SwapsTwoItemsInOneStep)
{
    TempFolder tmp;
    const auto file = tmp.file ("Kit.rmkit"), folder = tmp.file ("other");
    file.replaceWithText ("F");
    folder.createDirectory();
    folder.getChildFile ("inner").replaceWithText ("I");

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
    EXPECT_TRUE (writer.isHeld());

    // A sweep (another holder, even in this process) cannot take it, also once it is renamed.
    fs::ItemLock sweep;
    EXPECT_FALSE (sweep.lockItem (folder, false));
    const auto renamed = tmp.file ("placed");
    ASSERT_TRUE (fs::renameNoReplace (folder, renamed, reason)) << reason;
    EXPECT_FALSE (writer.stillNames (folder));
    EXPECT_FALSE (sweep.lockItem (renamed, false));
    writer.release();
    EXPECT_TRUE (sweep.lockItem (renamed, false));

    // A new file is written whole and locked; an existing one is never replaced.
    fs::ItemLock fileLock;
    const auto file = tmp.file ("new.bin");
    ASSERT_TRUE (fs::writeNewFile (file, "abc", 3, fileLock, reason)) << reason;
    EXPECT_EQ (file.loadFileAsString(), "abc");
    EXPECT_FALSE (fs::ItemLock().lockItem (file, false));
    fs::ItemLock other;
    EXPECT_FALSE (fs::writeNewFile (file, "xyz", 3, other, reason));
    EXPECT_EQ (file.loadFileAsString(), "abc");

    // Links, FIFOs and missing items are never locked, and asking never blocks.
    const auto fifo = tmp.file ("pipe");
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    makeLink (renamed.getFullPathName(), tmp.file ("link"));
    for (const auto& name : { "pipe", "link", "gone" })
        EXPECT_FALSE (fs::ItemLock().lockItem (tmp.file (name), true)) << name;
}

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
                fs::ItemLock lock;
                if (lock.lockItem (entry.getFile(), false) && lock.stillNames (entry.getFile())
                    && ::unlink (entry.getFile().getFullPathName().toRawUTF8()) == 0)
                    ++swept;
            }
    });

    int failed = 0;
    for (int i = 0; i < 100; ++i)
    {
        juce::String reason;
        const auto text = juce::String (i);
        if (! fs::replaceFileContents (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
            ++failed;
    }

    stop = true;
    sweeper.join();
    EXPECT_EQ (failed, 0);
    EXPECT_EQ (target.loadFileAsString(), "99");
}
