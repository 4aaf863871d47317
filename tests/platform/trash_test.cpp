/*
 * Moves files and folders to a Trash inside a temporary environment and checks the two halves it
 * keeps: the item under "files" and its record under "info". XDG_DATA_HOME is set before the
 * moves, so they go to a folder the test controls. The tests cover taken names, a Trash that can't
 * be created or used, and a file system that refuses exclusive renames. On failure the item must
 * still be where it was.
 */
#include "platform/Trash.h"
#include "common/FileTree.h"
#include "common/RefusedRenameFlags.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

using rmx::test::TempEnvironment;

namespace
{
// The record's name is the full trashed name plus a suffix, extension included: "Kit 2.rmkit" has
// its record in "Kit 2.rmkit.trashinfo". A missing record gives an empty string, which fails the
// callers' checks.
juce::String infoOf (const juce::File& trash, const juce::String& name)
{
    return trash.getChildFile ("info").getChildFile (name + ".trashinfo").loadFileAsString();
}
}

TEST (Trash, HomeTrashFollowsXdgDataHome)
{
    TempEnvironment env;
    // Without XDG_DATA_HOME the default below the home folder applies.
    EXPECT_EQ (rmx::Trash::homeTrash(), env.home().getChildFile (".local/share/Trash"));

    env.set ("XDG_DATA_HOME", env.root().getChildFile ("share"));
    EXPECT_EQ (rmx::Trash::homeTrash(), env.root().getChildFile ("share/Trash"));

    env.set ("XDG_DATA_HOME", "relative/share");   // only an absolute value counts
    EXPECT_EQ (rmx::Trash::homeTrash(), env.home().getChildFile (".local/share/Trash"));
}

TEST (Trash, MovesItemsWithTheirInfoAndNumbersTakenNames)
{
    TempEnvironment env;
    env.set ("XDG_DATA_HOME", env.root().getChildFile ("share"));
    const auto trash = rmx::Trash::homeTrash();
    const auto bank = env.root().getChildFile ("Kits/My Bank");
    bank.createDirectory();

    juce::String reason;
    juce::File trashedAs;

    // The same path is filled and trashed three times, so the second and third find their name
    // taken. The number goes before the extension: "Kit.rmkit", "Kit 2.rmkit", "Kit 3.rmkit".
    for (int i = 1; i <= 3; ++i)
    {
        const auto kit = bank.getChildFile ("Kit.rmkit");
        kit.replaceWithText ("kit " + juce::String (i));
        ASSERT_TRUE (rmx::Trash::moveToTrash (kit, reason, &trashedAs)) << reason;
        EXPECT_FALSE (kit.exists());
    }

    EXPECT_EQ (trashedAs, trash.getChildFile ("files/Kit 3.rmkit"));
    EXPECT_EQ (trash.getChildFile ("files/Kit.rmkit").loadFileAsString(), "kit 1");
    EXPECT_EQ (trash.getChildFile ("files/Kit 2.rmkit").loadFileAsString(), "kit 2");
    EXPECT_EQ (trash.getChildFile ("files/Kit 3.rmkit").loadFileAsString(), "kit 3");

    const auto info = infoOf (trash, "Kit 2.rmkit");
    EXPECT_TRUE (info.startsWith ("[Trash Info]\nPath=")) << info;
    // The path is percent-encoded, so the space in "My Bank" becomes %20, but its slashes stay as
    // they are. It names the original "Kit.rmkit", not the numbered name in the Trash.
    EXPECT_TRUE (info.contains ("Path=" + bank.getFullPathName().replace (" ", "%20") + "/Kit.rmkit\n")) << info;

    const auto date = info.fromFirstOccurrenceOf ("DeletionDate=", false, false).trim();
    // A date of 10 characters, a "T" and a time of 8 make 19, which puts the "T" at index 10.
    EXPECT_EQ (date.length(), 19) << date;
    EXPECT_EQ (date[10], 'T');

    // An item put aside first can record the place it came from.
    const auto aside = bank.getChildFile (".rmx-tmp-aside/Kick.rmkit");
    aside.getParentDirectory().createDirectory();
    aside.replaceWithText ("kick");
    // The last argument is the path to record in place of the item's present one, so a restore
    // would lead to the bank and not to the temporary folder.
    ASSERT_TRUE (rmx::Trash::moveToTrash (aside, reason, nullptr, bank.getChildFile ("Kick.rmkit")));
    EXPECT_TRUE (infoOf (trash, "Kick.rmkit").contains ("/My%20Bank/Kick.rmkit\n")) << infoOf (trash, "Kick.rmkit");

    // A folder moves whole, under a numbered name when taken.
    const auto drums = bank.getChildFile ("Drums");
    drums.getChildFile ("Samples").createDirectory();
    drums.getChildFile ("Drums.rmkit").replaceWithText ("x");
    // A name counts as taken when either half has it. Here only "files" does, so a check of "info"
    // alone would miss it.
    trash.getChildFile ("files/Drums").createDirectory();   // left there without its info file
    ASSERT_TRUE (rmx::Trash::moveToTrash (drums, reason, &trashedAs)) << reason;
    EXPECT_FALSE (drums.exists());
    EXPECT_EQ (trashedAs, trash.getChildFile ("files/Drums 2"));
    EXPECT_TRUE (trash.getChildFile ("files/Drums 2/Samples").isDirectory());
    // No record may be left from trying the plain name: it would describe the older folder as if
    // it came from this move.
    EXPECT_FALSE (trash.getChildFile ("info/Drums.trashinfo").exists());
    EXPECT_TRUE (trash.getChildFile ("info/Drums 2.trashinfo").existsAsFile());
}

TEST (Trash, WhereNoTrashCanBeMadeNothingMovesAndNothingIsDeleted)
{
    TempEnvironment env;
    const auto blocker = env.root().getChildFile ("blocker");
    blocker.replaceWithText ("a file where the Trash's parent should be");
    // The path runs through a regular file, so no folder can be created below it, whatever the
    // user's permissions.
    env.set ("XDG_DATA_HOME", blocker.getChildFile ("share"));

    const auto kit = env.root().getChildFile ("Kit.rmkit");
    kit.replaceWithText ("keep me");
    juce::String reason;

    EXPECT_FALSE (rmx::Trash::moveToTrash (kit, reason));
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_EQ (kit.loadFileAsString(), "keep me");

    // A Trash whose "files" is a file cannot take anything either.
    env.set ("XDG_DATA_HOME", env.root().getChildFile ("share"));
    const auto trash = rmx::Trash::homeTrash();
    trash.createDirectory();
    trash.getChildFile ("files").replaceWithText ("not a folder");
    // Emptied between attempts, so a reason from the failed move before can't be taken for a new
    // one.
    reason.clear();
    EXPECT_FALSE (rmx::Trash::moveToTrash (kit, reason));
    EXPECT_EQ (kit.loadFileAsString(), "keep me");
    // The record made for the attempt must go again, or the Trash would list an item it does not
    // hold.
    EXPECT_EQ (trash.getChildFile ("info").getNumberOfChildFiles (juce::File::findFiles), 0);

    reason.clear();
    EXPECT_FALSE (rmx::Trash::moveToTrash (env.root().getChildFile ("missing"), reason));
    EXPECT_TRUE (reason.isNotEmpty());
}

TEST (Trash, WhereTheFileSystemRefusesExclusiveRenamesItemsStillMoveWhole)
{
    TempEnvironment env;
    env.set ("XDG_DATA_HOME", env.root().getChildFile ("share"));
    const auto files = rmx::Trash::homeTrash().getChildFile ("files");
    const auto bank = env.root().getChildFile ("Kits/Bank");
    const auto drums = bank.getChildFile ("Drums");
    drums.getChildFile ("Samples").createDirectory();
    drums.getChildFile ("Samples/kick.wav").replaceWithText ("kick");
    drums.getChildFile ("Drums.rmkit").replaceWithText ("kit");
    bank.getChildFile ("Kit.rmkit").replaceWithText ("file");
    files.getChildFile ("Drums").createDirectory();   // left there without its info file

    // Created after the folders are set up and kept until the test ends, so both moves below run
    // without the exclusive rename.
    const rmx::test::RefusedRenameFlags refusal;
    juce::String reason;
    juce::File trashedAs;

    ASSERT_TRUE (rmx::Trash::moveToTrash (drums, reason, &trashedAs)) << reason;
    // The empty "Drums" in the Trash is the trap: a plain rename would replace it, so the name has
    // to be recognised as taken.
    EXPECT_EQ (trashedAs, files.getChildFile ("Drums 2"));
    ASSERT_TRUE (rmx::Trash::moveToTrash (bank.getChildFile ("Kit.rmkit"), reason, &trashedAs)) << reason;
    EXPECT_EQ (trashedAs, files.getChildFile ("Kit.rmkit"));

    // An empty tree shows that both items left the bank, with no temporary names behind.
    EXPECT_EQ (rmx::test::treeOf (bank), juce::StringArray());
    // The older "Drums" is still there and still empty, and the moved folder arrived with
    // everything in it.
    EXPECT_EQ (rmx::test::treeOf (files), juce::StringArray ({ "Drums", "Drums 2", "Drums 2/Drums.rmkit", "Drums 2/Samples",
                                                               "Drums 2/Samples/kick.wav", "Kit.rmkit" }));
    EXPECT_EQ (files.getChildFile ("Drums 2/Samples/kick.wav").loadFileAsString(), "kick");
    // The record keeps the original name, although the folder now stands under a numbered one.
    EXPECT_TRUE (infoOf (rmx::Trash::homeTrash(), "Drums 2").contains ("/Kits/Bank/Drums\n"));
}
