/*
 * Builds real folder trees in a temporary place and checks how a chosen folder becomes a library
 * root, how folders are made and taken back, and what a planned move reports. In the tests with a
 * table of cases the whole tree stands before the loop and the rows share it, so a row must not
 * change what a later one reads. Refusal texts are compared in full, which ties these rows to the
 * exact wording. The plan tests only measure and judge; moving items is not exercised here.
 */
#include "app/library/KitLibrary.h"
#include "app/library/LibraryLocation.h"
#include "app/library/LocationFixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace Location = rmx::LibraryLocation;
using namespace rmx::test;

TEST (LibraryLocation, ResolveGivesEachKind)
{
    TempEnvironment env;
    const auto defaultRoot = env.root().getChildFile ("Default/Kits");
    // Has to be set before the loop. The first row and "missing" both name a folder that does not
    // exist; only this variable makes one of them kind 0 and the other kind 3.
    env.set ("RMX_KIT_DIR", defaultRoot);

    const auto x = [&env] (const char* name) { return env.root().getChildFile (name); };

    makeLibraryMarker (x ("lib"));
    makeLibraryMarker (x ("withKits/Kits"));
    // A library below RuskarMax/Kits is found as well, while the kind 2 rows put a new one below
    // TamberloMax/Kits.
    makeLibraryMarker (x ("oldName/RuskarMax/Kits"));
    // A hidden file alone leaves the folder empty for this purpose, so it becomes the root itself
    // (kind 1). The visible letter in "docs" is enough to push the root into a subfolder (kind 2).
    writeFile (x ("dotOnly/.DS_Store"), "x");
    writeFile (x ("docs/letter.txt"), "x");
    writeFile (x ("fileInWay/letter.txt"), "x");
    // A plain file sits where the folder TamberloMax would have to be made, so no path below it
    // can exist.
    writeFile (x ("fileInWay/TamberloMax"), "x");
    writeFile (x ("taken/letter.txt"), "x");
    // A file three levels down counts as content, so this place is refused. "emptyKits" below has
    // the same layout with folders only and is accepted.
    writeFile (x ("taken/TamberloMax/Kits/Old/song.txt"), "x");
    writeFile (x ("emptyKits/letter.txt"), "x");
    x ("emptyKits/TamberloMax/Kits/a/b").createDirectory();
    x ("emptySub/Old").createDirectory();   // a visible entry, though it holds nothing

    // The kinds as the rows use them: 0 is a root to use as it stands, 1 the chosen folder itself
    // as a new root, 2 a new root in a subfolder of it, 3 a refusal with an empty root and an
    // error text.
    struct Case { juce::File chosen; int kind; juce::File root; juce::String error; };
    const Case cases[] = {
        { defaultRoot, 0, defaultRoot, {} },   // even while it does not exist
        { x ("missing"), 3, {}, "Folder not found: " + x ("missing").getFullPathName() },
        { x ("lib"), 0, x ("lib"), {} },
        { x ("withKits"), 0, x ("withKits/Kits"), {} },
        { x ("oldName"), 0, x ("oldName/RuskarMax/Kits"), {} },
        { x ("dotOnly"), 1, x ("dotOnly"), {} },
        { x ("docs"), 2, x ("docs/TamberloMax/Kits"), {} },
        { x ("fileInWay"), 3, {}, "The library cannot go into " + x ("fileInWay/TamberloMax/Kits").getFullPathName()
                                      + ": a file has that name" },
        { x ("taken"), 3, {}, x ("taken/TamberloMax/Kits").getFullPathName()
                                  + " already exists with other content (it is no library): nothing changed" },
        { x ("emptyKits"), 2, x ("emptyKits/TamberloMax/Kits"), {} },
        { x ("emptySub"), 2, x ("emptySub/TamberloMax/Kits"), {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen.getFullPathName());
        const auto r = Location::resolve (c.chosen);
        EXPECT_EQ (r.kind, c.kind);
        // The chosen folder comes back unchanged in refusals too, although the root is then empty.
        EXPECT_EQ (r.chosen, c.chosen);
        EXPECT_EQ (r.root, c.root);
        EXPECT_EQ (r.error, c.error);
    }
}

// A root is acceptable when it is the default one, carries the library marker, does not exist, or
// holds nothing but hidden entries and empty folders.
TEST (LibraryLocation, AcceptableRootsAndEmptyFolders)
{
    TempEnvironment env;
    const auto defaultRoot = env.root().getChildFile ("Default");
    env.set ("RMX_KIT_DIR", defaultRoot);
    const auto x = [&env] (const juce::String& name) { return env.root().getChildFile (name); };

    // A visible file without a marker would rule out another folder, as "deepFile" shows; the
    // default root is accepted whatever it holds.
    writeFile (defaultRoot.getChildFile ("anything.txt"), "x");
    makeLibraryMarker (x ("lib"));
    writeFile (x ("lib/Techno/kick.wav"), "x");
    writeFile (x ("plainFile"), "x");
    writeFile (x ("hiddenOnly/.cache/thumbs.db"), "x");
    x ("nested/a/b/c").createDirectory();
    writeFile (x ("deepFile/a/b/c/d.txt"), "x");
    x ("linked").createDirectory();
    // The link leads to a tree that counts as empty, yet "linked" is refused: the link itself is
    // content and is not looked through.
    ASSERT_TRUE (makeSymlink (x ("nested"), x ("linked/toFolder")));
    writeFile (x ("fakeMarker/x.txt"), "x");
    x ("fakeMarker/Factory/.factory-version").createDirectory();   // a folder is no marker

    // The loop gives 17 folders below "tooDeep" and no file in them, so depth alone decides.
    // "nested" has three such levels and passes.
    juce::String deep ("tooDeep");
    for (int i = 0; i < 17; ++i)
        deep << "/d";
    x (deep).createDirectory();

    struct Case { juce::String name; bool acceptable; };
    const Case cases[] = {
        { "Default", true }, { "lib", true }, { "missing", true }, { "plainFile", false }, { "hiddenOnly", true },
        { "nested", true }, { "deepFile", false }, { "linked", false }, { "fakeMarker", false },
        { "tooDeep", false },   // past 16 levels a folder counts as content
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (Location::isAcceptableRoot (x (c.name)), c.acceptable);
    }

    // An empty path is accepted by both functions, so a caller that needs a real folder has to
    // test for that separately.
    EXPECT_TRUE (Location::isAcceptableRoot (juce::File()));
    EXPECT_TRUE (Location::isEmptyFolder (juce::File()));
    EXPECT_TRUE (Location::isEmptyFolder (x ("nested")));
    EXPECT_FALSE (Location::isEmptyFolder (x ("plainFile")));
    EXPECT_FALSE (Location::isLibrary (x ("fakeMarker")));
    EXPECT_TRUE (Location::isLibrary (x ("lib")));
}

// The list of created folders is what makes taking them back possible: it holds only folders this
// call made, deepest first, so each one is already empty when its turn comes.
TEST (LibraryLocation, CreatedFoldersAreTakenBackOnlyWhileEmpty)
{
    TempFolder temp;
    const auto a = temp / "a";
    a.createDirectory();

    const auto created = Location::createFolders (temp / "a/b/c");
    // "a" existed before, so only b and c are listed. A fatal check, because the next lines index
    // into the list.
    ASSERT_EQ (created.size(), 2);
    EXPECT_EQ (created[0], temp / "a/b/c");
    EXPECT_EQ (created[1], temp / "a/b");
    EXPECT_TRUE ((temp / "a/b/c").isDirectory());

    Location::removeCreatedFolders (created);
    EXPECT_FALSE ((temp / "a/b").exists());
    EXPECT_TRUE (a.isDirectory());

    // Something inside, visible or hidden: nothing is deleted.
    for (const char* name : { "sample.wav", ".DS_Store" })
    {
        SCOPED_TRACE (name);
        const auto again = Location::createFolders (temp / "a/b/c");
        // Two again in each round, because the round before ends by deleting a/b with its content.
        ASSERT_EQ (again.size(), 2);
        writeFile (temp / ("a/b/c/" + juce::String (name)), "x");
        Location::removeCreatedFolders (again);
        EXPECT_TRUE ((temp / ("a/b/c/" + juce::String (name))).existsAsFile());
        (temp / "a/b").deleteRecursively();
    }

    // A file in the way: nothing can be made.
    writeFile (temp / "file", "x");
    EXPECT_TRUE (Location::createFolders (temp / "file/x/y").isEmpty());
    // A folder that already exists gives an empty list too, so an empty list alone does not tell
    // failure from nothing to do.
    EXPECT_TRUE (Location::createFolders (temp / "a").isEmpty());
}

// The inventory maps a path, starting with the item's own name, to a size. That prefix lets
// several items share one inventory without their entries colliding.
TEST (LibraryLocation, InventoryListsFilesBelowAnItem)
{
    TempFolder temp;
    writeFile (temp / "Bank/kick.wav", "12345");
    writeFile (temp / "Bank/.notes", "ab");
    writeFile (temp / "Bank/Kit/Samples/snare.wav", "123");
    (temp / "Bank/Empty").createDirectory();
    writeFile (temp / "outside/big.wav", "1234567");
    // A linked folder gets no entry and is not entered. The linked file in the next line is listed
    // with the size of its target, 7.
    makeSymlink (temp / "outside", temp / "Bank/LinkedFolder");
    makeSymlink (temp / "outside/big.wav", temp / "Bank/linked.wav");
    writeFile (temp / "Loose.rmkit", "xy");

    Location::Inventory inventory;
    ASSERT_TRUE (Location::filesOf (temp / "Bank", inventory, nullptr));
    ASSERT_TRUE (Location::filesOf (temp / "Loose.rmkit", inventory, nullptr));

    // "Bank/" stands for the item folder itself with size 0. The subfolder Empty leaves no trace,
    // and the hidden .notes is counted like other files.
    const Location::Inventory expected {
        { "Bank/", 0 }, { "Bank/.notes", 2 }, { "Bank/Kit/Samples/snare.wav", 3 }, { "Bank/kick.wav", 5 },
        { "Bank/linked.wav", 7 }, { "Loose.rmkit", 2 },
    };
    EXPECT_EQ (inventory, expected);

    std::atomic<bool> cancel { true };
    Location::Inventory stopped;
    // The flag is already up, so the call returns false before adding an entry. A null pointer, as
    // above, means the listing cannot be stopped.
    EXPECT_FALSE (Location::filesOf (temp / "Bank", stopped, &cancel));
    EXPECT_TRUE (stopped.empty());
}

TEST (LibraryLocation, PlanMeasuresTheLibrary)
{
    TempEnvironment env;
    SmallLibrary lib (env.root().getChildFile ("Old/Kits"), env.root().getChildFile ("Elsewhere"));
    const auto to = env.root().getChildFile ("New/Kits");   // not made yet

    const auto p = Location::plan (lib.root, to, nullptr);
    ASSERT_TRUE (p.ok) << p.error;
    EXPECT_FALSE (p.cancelled);
    EXPECT_EQ (p.from, lib.root);
    EXPECT_EQ (p.to, to);

    juce::StringArray names;
    for (const auto& item : p.items)
        names.add (item.getFileName());
    EXPECT_EQ (names, juce::StringArray ({ "Factory", "House", "Techno", "Zed.rmkit" }));

    EXPECT_TRUE (p.conflicts.isEmpty());
    EXPECT_EQ (p.banks, 3);
    EXPECT_EQ (p.kits, 4);
    EXPECT_EQ (p.files, SmallLibrary::files);
    // The 9 is the length of "KICK KICK", the text of the kick sample. The hidden version file
    // counts because it lies inside an item.
    EXPECT_EQ (p.bytes, lib.root.getChildFile ("Factory/.factory-version").getSize() + lib.deepKit.getSize()
                        + lib.zedKit.getSize() + lib.outsideKit.getSize() + 9 + 1
                        + lib.root.getChildFile ("Factory/606.rmkit").getSize());
    // The target does not exist at this point, so volume and free space have to be worked out
    // without it.
    EXPECT_TRUE (p.sameVolume);
    EXPECT_FALSE (p.needsCopy);
    EXPECT_GT (p.freeBytes, 0);
    EXPECT_TRUE (p.spaceError.isEmpty());
    EXPECT_FALSE (to.exists());   // planning changes nothing

    // Names that already exist at the new place are listed, in item order.
    (to.getChildFile ("Zed.rmkit")).createDirectory();
    (to.getChildFile ("House")).createDirectory();
    // Conflicts leave the plan ok; it is the move that refuses them. The two folders are empty, so
    // the target still passes as an acceptable root.
    const auto withConflicts = Location::plan (lib.root, to, nullptr);
    EXPECT_TRUE (withConflicts.ok);
    EXPECT_EQ (withConflicts.conflicts, juce::StringArray ({ "House", "Zed.rmkit" }));

    std::atomic<bool> cancel { true };
    const auto stopped = Location::plan (lib.root, to, &cancel);
    EXPECT_TRUE (stopped.cancelled);
    EXPECT_FALSE (stopped.ok);
    // A stopped plan is neither ok nor has an error text, so a caller must look at the cancelled
    // flag before showing the error.
    EXPECT_TRUE (stopped.error.isEmpty());
}

TEST (LibraryLocation, PlanRefusals)
{
    TempEnvironment env;
    SmallLibrary lib (env.root().getChildFile ("Old/Kits"), env.root().getChildFile ("Elsewhere"));
    const auto x = [&env] (const juce::String& name) { return env.root().getChildFile (name); };

    makeSymlink (lib.root, x ("LinkToLibrary"));
    writeFile (x ("Full/letter.txt"), "x");
    writeFile (x ("AFile"), "x");

    struct Case { juce::File from, to; juce::String error; };
    // "old/KITS" differs from the root only in case and is refused even where the file system
    // tells the two apart. Links are resolved before comparing, so LinkToLibrary is the root and
    // LinkToLibrary/Inside lies within it. A file as the target counts as other content, a path
    // below a file as no folder.
    const Case cases[] = {
        { lib.root, lib.root, "That is the current location of the library" },
        { lib.root, x ("old/KITS"), "That is the current location of the library" },
        { lib.root, x ("LinkToLibrary"), "That is the current location of the library" },
        { lib.root, lib.root.getChildFile ("Techno/New"),
          "The new location must not be inside the library (or the library inside it): choose a folder next to it" },
        { lib.root, x ("LinkToLibrary/Inside"),
          "The new location must not be inside the library (or the library inside it): choose a folder next to it" },
        { lib.root, x ("Old"),
          "The new location must not be inside the library (or the library inside it): choose a folder next to it" },
        { lib.root, x ("Full"), "The new location has other content and is no library: " + x ("Full").getFullPathName() },
        { lib.root, x ("AFile"), "The new location has other content and is no library: " + x ("AFile").getFullPathName() },
        { lib.root, x ("AFile/Kits"), "The new location is not a folder: " + x ("AFile/Kits").getFullPathName() },
        { x ("Gone"), x ("New"), "The library is not reachable: " + x ("Gone").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.to.getFullPathName());
        const auto p = Location::plan (c.from, c.to, nullptr);
        EXPECT_FALSE (p.ok);
        EXPECT_EQ (p.error, c.error);
        EXPECT_TRUE (p.items.empty());
    }
}

TEST (LibraryLocation, PlanOnAnotherVolumeChecksSpaceWithTheMargin)
{
    TempEnvironment env;
    OtherVolumeFolder other (env.root());

    if (! other.available())
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as the temporary folder: no second volume";

    const auto root = env.root().getChildFile ("Kits");
    makeLibraryMarker (root);
    const auto to = other.folder.getChildFile ("New/Kits");

    // Planned with the marker alone to learn the bytes the library has without the big file; the
    // size worked out below subtracts them.
    const auto small = Location::plan (root, to, nullptr);
    ASSERT_TRUE (small.ok) << small.error;
    EXPECT_FALSE (small.sameVolume);
    EXPECT_TRUE (small.needsCopy);
    EXPECT_TRUE (small.spaceError.isEmpty());

    // A sparse file claims its full size without taking room, so the check can be
    // pushed just past and just short of the margin. 64 MB either side absorbs what
    // others write to /dev/shm meanwhile.
    const auto sparse = root.getChildFile ("Big/huge.wav");
    sparse.getParentDirectory().createDirectory();
    const auto margin = rmx::KitLibrary::spaceMargin;
    const juce::int64 slack = 64 * 1048576;

    for (const bool fits : { true, false })
    {
        SCOPED_TRACE (fits ? "fits" : "too big");
        // Read anew in each round, since the free space may have changed. Example: with 1000 MB
        // free, a margin of 200 MB and a negligible small.bytes, the file gets 736 or 864 MB, so
        // the need including the margin is 936 or 1064 MB.
        const auto free = rmx::KitLibrary::freeBytes (other.folder);
        const auto size = free - margin - small.bytes + (fits ? -slack : slack);
        ASSERT_GT (size, 0);
        // Creates the file, since truncate does not, and empties it of the size set in the round
        // before.
        sparse.replaceWithText ({});
        ASSERT_EQ (::truncate (sparse.getFullPathName().toRawUTF8(), (off_t) size), 0);

        const auto p = Location::plan (root, to, nullptr);
        ASSERT_TRUE (p.ok) << p.error;   // short space is for the caller to weigh
        EXPECT_EQ (p.bytes, small.bytes + size);
        EXPECT_EQ (p.spaceError.isEmpty(), fits) << p.spaceError;

        if (! fits)
            EXPECT_TRUE (p.spaceError.startsWith ("Not enough space: the samples need ")) << p.spaceError;
    }
}
