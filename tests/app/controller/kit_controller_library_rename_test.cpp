// Making banks and renaming kits and banks of the library through the controller.

#include "app/controller/LibraryFixture.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;

    juce::String kitNameIn (const juce::File& kitFile)
    {
        juce::String error;
        auto xml = KitFile::read (kitFile, error);
        return xml != nullptr ? xml->getStringAttribute ("name") : "unreadable: " + error;
    }
}

/** The open kit is a kit folder of the bank with one sample of its own on pad 36. */
class OpenKitFolderTest : public LibraryTest
{
protected:
    juce::File openKitFolder (const juce::String& bankName, const juce::String& name)
    {
        const auto bank = root().getChildFile (bankName);
        const auto kitFile = makeKitFolder (bank.getChildFile (name));
        const auto wav = writeWav (bank.getChildFile (name + "/Samples/kick.wav"));
        makeKitFile (kitFile, { wav.getFullPathName() });
        putSample (36, 0, wav);
        adopt (kitFile, bankName);
        return kitFile;
    }
};

TEST_F (LibraryTest, CreateBankMakesTheFolderAndRefusesTakenAndReservedNames)
{
    root().createDirectory();

    EXPECT_TRUE (controller.createBank ("New Bank"));
    EXPECT_EQ (lastStatus(), "New bank \"New Bank\"");
    EXPECT_TRUE (logLines().contains ("Library: New bank \"New Bank\""));
    EXPECT_TRUE (root().getChildFile ("New Bank").isDirectory());

    const struct { const char* name; const char* message; } refusals[] = {
        { "New Bank", "A bank named \"New Bank\" already exists" },
        { "uNsOrTeD", "\"Unsorted\" is reserved for kits outside banks" },
    };
    for (const auto& r : refusals)
    {
        EXPECT_FALSE (controller.createBank (r.name)) << r.name;
        EXPECT_EQ (controller.getShownKind(), Msg::Error);
        EXPECT_EQ (lastStatus(), r.message);
    }

    // A file of that name counts as taken: nothing is made beside or over it.
    root().getChildFile ("Loose").replaceWithText ("x");
    EXPECT_FALSE (controller.createBank ("Loose"));
    EXPECT_EQ (lastStatus(), "A bank named \"Loose\" already exists");
    EXPECT_TRUE (root().getChildFile ("Loose").existsAsFile());

    moveRunning (true);
    EXPECT_FALSE (controller.createBank ("Other"));
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_FALSE (root().getChildFile ("Other").exists());
    moveRunning (false);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, RenamingAKitFileMovesItAndWritesTheName)
{
    const auto bank = root().getChildFile ("Beats");
    const auto kit = makeKitFile (bank.getChildFile ("Techno.rmkit"));
    makeKitFile (bank.getChildFile ("House.rmkit"));
    adopt (kit, "Beats");

    // The present name: nothing moves, the message all the same.
    controller.renameLibraryKit (kit, "Techno");
    EXPECT_EQ (lastStatus(), "Kit renamed to \"Techno\"");
    EXPECT_TRUE (kit.existsAsFile());

    controller.renameLibraryKit (kit, "house");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (lastStatus(), "A kit named \"house\" already exists in this bank");

    controller.renameLibraryKit (kit, "Dark/Techno");
    const auto renamed = bank.getChildFile (KitLibrary::legalName ("Dark/Techno") + ".rmkit");
    EXPECT_EQ (lastStatus(), "Kit renamed to \"" + renamed.getFileNameWithoutExtension() + "\"");
    EXPECT_TRUE (logLines().contains ("Library: " + lastStatus()));
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_FALSE (kit.exists());
    EXPECT_EQ (kitNameIn (renamed), renamed.getFileNameWithoutExtension());
    EXPECT_EQ (processor->kitModel.kitFile, renamed);
    EXPECT_EQ (processor->kitModel.name, renamed.getFileNameWithoutExtension());
    EXPECT_EQ (processor->kitModel.libraryBank, "Beats");

    // Letter case only: the kit's own file is no clash.
    const auto lower = bank.getChildFile ("techno.rmkit");
    controller.renameLibraryKit (bank.getChildFile ("House.rmkit"), "HOUSE");
    EXPECT_EQ (lastStatus(), "Kit renamed to \"HOUSE\"");
    EXPECT_TRUE (bank.getChildFile ("HOUSE.rmkit").existsAsFile());
    EXPECT_FALSE (bank.getChildFile ("House.rmkit").exists());
    juce::ignoreUnused (lower);

    controller.renameLibraryKit (bank.getChildFile ("Gone.rmkit"), "X");
    EXPECT_EQ (lastStatus(), "Kit not found");
    ASSERT_TRUE (settle());
}

TEST_F (OpenKitFolderTest, RenamingAKitFolderRebasesItsSamplesAndTheOpenKitFollows)
{
    const auto bank = root().getChildFile ("Beats");
    const auto kitFile = openKitFolder ("Beats", "Dusty");

    controller.renameLibraryKit (kitFile, "Crisp");
    EXPECT_EQ (lastStatus(), "Kit renamed to \"Crisp\"");

    const auto moved = bank.getChildFile ("Crisp/Crisp.rmkit");
    ASSERT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (bank.getChildFile ("Dusty").exists());
    juce::String error;
    auto xml = KitFile::read (moved, error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (xml->getStringAttribute ("name"), "Crisp");
    EXPECT_EQ (KitFile::fileElements (*xml)[0]->getStringAttribute ("path"),
               bank.getChildFile ("Crisp/Samples/kick.wav").getFullPathName());

    EXPECT_EQ (processor->kitModel.kitFile, moved);
    EXPECT_EQ (processor->kitModel.name, "Crisp");
    EXPECT_EQ (processor->kitModel.layers[36][0].file.path, bank.getChildFile ("Crisp/Samples/kick.wav").getFullPathName());

    // The folder cannot move (a file stands at the new name): the inner file goes back.
    bank.getChildFile ("Taken").replaceWithText ("x");
    controller.renameLibraryKit (moved, "Taken");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (processor->kitModel.kitFile, moved);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, AKitRenamedOnDiskWhoseFileCannotBeRewrittenIsFollowedWithAWarning)
{
    const auto bank = root().getChildFile ("Beats");
    const auto bad = bank.getChildFile ("Bad.rmkit");
    bank.createDirectory();
    bad.replaceWithText ("not a kit");
    adopt (bad, "Beats");

    controller.renameLibraryKit (bad, "Good");
    const auto now = bank.getChildFile ("Good.rmkit");
    EXPECT_TRUE (now.existsAsFile());
    EXPECT_FALSE (bad.exists());
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_TRUE (lastStatus().startsWith ("Kit renamed to \"Good\", but its file could not be updated: ")) << lastStatus();
    EXPECT_EQ (processor->kitModel.kitFile, now);   // never a file that is gone
    ASSERT_TRUE (settle());
}

TEST_F (OpenKitFolderTest, RenamingABankRebasesItsKitsAndReportsTheOnesItCouldNotUpdate)
{
    openKitFolder ("Beats", "Dusty");
    makeKitFolder (root().getChildFile ("Other"));

    EXPECT_TRUE (controller.renameBank ("Beats", "Grooves"));
    EXPECT_EQ (controller.getShownKind(), Msg::Info);
    EXPECT_EQ (lastStatus(), "Bank \"Beats\" renamed to \"Grooves\"");
    const auto moved = root().getChildFile ("Grooves/Dusty/Dusty.rmkit");
    juce::String error;
    auto xml = KitFile::read (moved, error);
    ASSERT_NE (xml, nullptr) << error;
    EXPECT_EQ (KitFile::fileElements (*xml)[0]->getStringAttribute ("path"),
               root().getChildFile ("Grooves/Dusty/Samples/kick.wav").getFullPathName());
    EXPECT_EQ (processor->kitModel.kitFile, moved);
    EXPECT_EQ (processor->kitModel.libraryBank, "Grooves");
    EXPECT_EQ (processor->kitModel.layers[36][0].file.path, root().getChildFile ("Grooves/Dusty/Samples/kick.wav").getFullPathName());

    const struct { const char* bank; const char* name; const char* message; } refusals[] = {
        { "Unsorted", "X", "The bank \"Unsorted\" cannot be renamed" },
        { "Grooves", "unsorted", "A bank named \"unsorted\" already exists" },
        { "Grooves", "Other", "A bank named \"Other\" already exists" },
        { "Missing", "Y", "Cannot rename the bank \"Missing\"" },
        { "../Kits", "Y", "Cannot rename the bank \"../Kits\"" },
    };
    for (const auto& r : refusals)
    {
        EXPECT_FALSE (controller.renameBank (r.bank, r.name)) << r.bank;
        EXPECT_EQ (controller.getShownKind(), Msg::Error);
        EXPECT_EQ (lastStatus(), r.message);
    }

    // Letter case only moves it; a kit file that cannot be rewritten is reported.
    root().getChildFile ("Grooves/Broken.rmkit").replaceWithText ("not a kit");
    EXPECT_TRUE (controller.renameBank ("Grooves", "GROOVES"));
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (lastStatus(), "Bank \"Grooves\" renamed to \"GROOVES\"; 1 kit could not be updated");
    EXPECT_TRUE (logLines().contains ("Library: " + lastStatus()));
    EXPECT_TRUE (root().getChildFile ("GROOVES/Dusty/Dusty.rmkit").existsAsFile());
    EXPECT_EQ (processor->kitModel.kitFile, root().getChildFile ("GROOVES/Dusty/Dusty.rmkit"));
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, ARenameGivesUpOnABankWhoseNamesAnotherInstanceHoldsTooLong)
{
    const auto bank = root().getChildFile ("Beats");
    const auto kit = makeKitFolder (bank.getChildFile ("Dusty"));
    const auto before = treeOf (bank);

    const KitLibrary::NameLock held (bank, 0);
    controller.renameLibraryKit (kit, "Other");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (lastStatus(), "The bank is busy (another instance is naming a kit in it): " + bank.getFullPathName());
    EXPECT_EQ (treeOf (bank), before);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, RenamesRefuseWhileTheLibraryMoves)
{
    const auto kit = makeKitFile (root().getChildFile ("Beats/Techno.rmkit"));
    moveRunning (true);

    controller.renameLibraryKit (kit, "Other");
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (lastStatus(), KitController::libraryMovingText);
    EXPECT_FALSE (controller.renameBank ("Beats", "Grooves"));
    EXPECT_EQ (lastStatus(), KitController::libraryMovingText);
    EXPECT_TRUE (kit.existsAsFile());
    moveRunning (false);
    ASSERT_TRUE (settle());
}

} // namespace rmx::test
