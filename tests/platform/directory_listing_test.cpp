/*
 * Fills a temporary folder with files, folders, links, a FIFO and an oddly encoded name, then
 * checks what the directory lister hands to its callback. The first pass gathers name, kind and
 * size into a map and compares it whole. Later passes over the same folder count the hidden file
 * in, stop early, and try a folder that is missing.
 */
#include <gtest/gtest.h>

#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"
#include "platform/DirectoryListing.h"

#include <cstdio>
#include <map>

#include <sys/stat.h>

using rmx::platform::DirectoryEntry;
using rmx::test::TempFolder;

TEST (DirectoryListing, KindsSizesAndHiddenNames)
{
    TempFolder temp;
    const auto dir = temp / "dir";
    dir.createDirectory();
    (dir.getChildFile ("Kick.wav")).replaceWithText ("12345");
    (dir.getChildFile (".hidden")).replaceWithText ("x");
    (dir.getChildFile ("Folder")).createDirectory();
    (temp / "outside").createDirectory();
    (temp / "target.wav").replaceWithText ("1234567");
    // The link targets live beside the listed folder, not in it, so they can't turn up as entries
    // of their own.
    ASSERT_TRUE ((temp / "outside").createSymbolicLink (dir.getChildFile ("Folder Link"), true));
    ASSERT_TRUE ((temp / "target.wav").createSymbolicLink (dir.getChildFile ("File Link.wav"), true));
    ASSERT_TRUE ((temp / "missing").createSymbolicLink (dir.getChildFile ("Broken.wav"), true));
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (dir.getChildFile ("Pipe.wav"), 0600));
    // A Latin-1 name from an old archive: not valid UTF-8.
    const std::string latin1 = dir.getFullPathName().toStdString() + "/Caf\xe9.wav";
    std::fclose (std::fopen (latin1.c_str(), "w"));

    // Keyed by name, so the comparison does not depend on the order in which entries arrive.
    std::map<juce::String, std::pair<DirectoryEntry::Kind, juce::int64>> seen;
    ASSERT_TRUE (rmx::platform::listDirectory (dir, true, [&] (const DirectoryEntry& e) {
        seen[e.name] = { e.kind, e.size };
        return true;
    }));

    using K = DirectoryEntry::Kind;
    // A link to a file reports its target's size, 7 bytes for "1234567", while a link to a folder
    // keeps a kind of its own. A broken link still counts as a file, of size 0.
    const std::map<juce::String, std::pair<K, juce::int64>> expected {
        { "Kick.wav", { K::file, 5 } },      { "Folder", { K::folder, 0 } },
        { "Folder Link", { K::folderLink, 0 } }, { "File Link.wav", { K::file, 7 } },
        { "Broken.wav", { K::file, 0 } },    { "Pipe.wav", { K::file, 0 } },
    };
    EXPECT_EQ (seen, expected);

    int withHidden = 0;
    rmx::platform::listDirectory (dir, false, [&] (const DirectoryEntry&) { ++withHidden; return true; });
    // The six entries expected above plus ".hidden" make seven.
    EXPECT_EQ (withHidden, 7);  // the Latin-1 name is never listed

    int calls = 0;
    // The callback's return value decides whether to go on: the first call gives 1 < 2, the second
    // 2 < 2, so no third call may follow.
    rmx::platform::listDirectory (dir, true, [&] (const DirectoryEntry&) { return ++calls < 2; });
    EXPECT_EQ (calls, 2);

    EXPECT_FALSE (rmx::platform::listDirectory (temp / "nothing", true, [] (const DirectoryEntry&) { return true; }));
}
