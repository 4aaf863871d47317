// Duplicating, moving and trashing library kits and banks through the controller.

#include "app/controller/LibraryFixture.h"
#include "common/BoundedWait.h"

#include <optional>

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
}

TEST_F (LibraryTest, DuplicateTakesTheNextFreeName)
{
    const auto bank = root().getChildFile ("Beats");
    const auto techno = makeKitFile (bank.getChildFile ("Techno.rmkit"));
    // With "Techno" and "Techno 2" both taken, the first free number is 3.
    makeKitFile (bank.getChildFile ("Techno 2.rmkit"));

    controller.duplicateLibraryKit (techno);
    // Read before settle, while the duplicate is still under way: the busy text is set by the time
    // the call returns.
    EXPECT_EQ (controller.busyText, "Duplicating \"Techno\"");
    ASSERT_TRUE (settle());

    EXPECT_EQ (lastStatus(), "Duplicated as \"Techno 3\"");
    EXPECT_TRUE (logLines().contains ("Library: Duplicated as \"Techno 3\""));
    juce::String error;
    auto copy = KitFile::read (bank.getChildFile ("Techno 3.rmkit"), error);
    ASSERT_NE (copy, nullptr) << error;
    // The name stored inside the kit has to follow the file name, or the copy would still call
    // itself "Techno".
    EXPECT_EQ (copy->getStringAttribute ("name"), "Techno 3");
}

TEST_F (LibraryTest, ADuplicatedKitFolderOwnsItsSamplesWithRelativePathsForItsPlace)
{
    const auto bank = root().getChildFile ("Beats");
    const auto kitFile = makeKitFolder (bank.getChildFile ("Dusty"));
    const auto wav = writeWav (bank.getChildFile ("Dusty/Samples/kick.wav"));
    // Writes the kit again with the sample's absolute path, which gives the duplicate a file
    // reference to rewrite.
    makeKitFile (kitFile, { wav.getFullPathName() });
    // Kept to prove that the rewriting happens in the copy and leaves the source text as it was.
    const auto before = kitFile.loadFileAsString();

    controller.duplicateLibraryKit (kitFile);
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Duplicated as \"Dusty 2\"");

    const auto copyFile = bank.getChildFile ("Dusty 2/Dusty 2.rmkit");
    juce::String error;
    auto copy = KitFile::read (copyFile, error);
    ASSERT_NE (copy, nullptr) << error;
    const auto elements = KitFile::fileElements (*copy);
    ASSERT_EQ (elements.size(), 1);
    // The reference must lead into the copy's own Samples folder. If it still led to "Dusty",
    // moving or trashing the original would take the copy's sample away.
    EXPECT_EQ (elements[0]->getStringAttribute ("path"), bank.getChildFile ("Dusty 2/Samples/kick.wav").getFullPathName());
    EXPECT_EQ (elements[0]->getStringAttribute ("relative"), "Samples/kick.wav");
    EXPECT_EQ (kitFile.loadFileAsString(), before);
    // The inner kit file is renamed along with its folder, and no temporary entry remains in the
    // bank.
    EXPECT_EQ (treeOf (bank), juce::StringArray ({ "Dusty", "Dusty 2", "Dusty 2/Dusty 2.rmkit", "Dusty 2/Samples",
                                                   "Dusty 2/Samples/kick.wav", "Dusty/Dusty.rmkit", "Dusty/Samples",
                                                   "Dusty/Samples/kick.wav" }));
}

TEST_F (LibraryTest, ADuplicateNeverTakesANameThatAKitOfTheOtherFormTookMeanwhile)
{
    const auto bank = root().getChildFile ("Beats");
    // Serves twice: as the signal that the copy has begun, and at the end as the check that
    // nothing of it is left behind.
    const auto temporaryInBank = [&]
    {
        return treeOf (bank).joinIntoString ("|").contains (".rmx-tmp-");
    };

    for (const bool folder : { false, true })
    {
        SCOPED_TRACE (folder ? "kit folder" : "kit file");
        // Each pass starts from an empty bank, or the names of the first pass would change the
        // number chosen in the second.
        bank.deleteRecursively();
        const auto kitFile = folder ? makeKitFolder (bank.getChildFile ("Dusty")) : makeKitFile (bank.getChildFile ("Dusty.rmkit"));

        // Another instance holds the bank's names while the duplicate copies the kit, and
        // gives the name the duplicate chose to a kit of the other form.
        std::optional<KitLibrary::NameLock> held;
        // Taken before the duplicate starts. The duplicate can still build its temporary copy, but
        // cannot take its final name until the lock is released.
        held.emplace (bank, 0);
        controller.duplicateLibraryKit (kitFile);
        // By now the duplicate has settled on "Dusty 2". Creating the rival kit earlier would only
        // make it choose another number, and no clash would arise.
        ASSERT_TRUE (spinUntil (temporaryInBank)) << "the duplicate did not begin its copy";

        // A file "Dusty 2.rmkit" and a folder "Dusty 2" are different paths, so both could exist
        // side by side. Only a check of both forms under the lock finds the clash.
        const auto theirs = folder ? makeKitFile (bank.getChildFile ("Dusty 2.rmkit"))
                                   : makeKitFolder (bank.getChildFile ("Dusty 2"));
        // Released only once the rival exists, so the duplicate's last look at the names is
        // certain to meet it.
        held.reset();
        ASSERT_TRUE (settle());

        EXPECT_EQ (controller.getShownKind(), Msg::Error);
        EXPECT_EQ (lastStatus(), "A kit named \"Dusty 2\" already exists in this bank");
        // The two are the original and the rival; the duplicate has added none.
        EXPECT_EQ (KitLibrary::listBank (bank, "Beats").size(), 2u);
        EXPECT_FALSE (temporaryInBank());
        EXPECT_TRUE (theirs.existsAsFile());
    }
}

TEST_F (LibraryTest, MovingTheOpenKitFolderRepointsItsLayers)
{
    const auto kitFile = makeKitFolder (root().getChildFile ("Beats/Dusty"));
    const auto wav = writeWav (root().getChildFile ("Beats/Dusty/Samples/kick.wav"));
    makeKitFile (kitFile, { wav.getFullPathName() });
    makeKitFolder (root().getChildFile ("Keep/Dusty"));   // the name is taken there
    putSample (36, 0, wav);
    // The moved kit must be the open one, with its sample on a layer, for there to be paths in the
    // model to repoint.
    adopt (kitFile, "Beats");

    controller.moveLibraryKit (kitFile, "Keep");
    // Checked without settle: the move is finished when the call returns.
    EXPECT_EQ (lastStatus(), "Moved \"Dusty\" to \"Keep\" as \"Dusty 2\"");
    EXPECT_TRUE (logLines().contains ("Library: Moved \"Dusty\" to \"Keep\" as \"Dusty 2\""));

    const auto moved = root().getChildFile ("Keep/Dusty 2/Dusty 2.rmkit");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_FALSE (kitFile.getParentDirectory().exists());
    EXPECT_EQ (processor->kitModel.kitFile, moved);
    EXPECT_EQ (processor->kitModel.libraryBank, "Keep");
    // Both forms of the reference matter: the absolute path follows the move, while the relative
    // one is counted from the kit's own folder.
    EXPECT_EQ (processor->kitModel.layers[36][0].file.path, root().getChildFile ("Keep/Dusty 2/Samples/kick.wav").getFullPathName());
    EXPECT_EQ (processor->kitModel.layers[36][0].file.relativePath, "Samples/kick.wav");

    // To the bank it is in: nothing moves, the message all the same.
    controller.moveLibraryKit (moved, "Keep");
    // The kit kept its name, so the message has no "as" part.
    EXPECT_EQ (lastStatus(), "Moved \"Dusty 2\" to \"Keep\"");
    EXPECT_TRUE (moved.existsAsFile());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, AKitFolderMovesWhollyOrNotAtAll)
{
    const auto kitFile = makeKitFolder (root().getChildFile ("Beats/Dusty"));
    // The inner kit file cannot take the new name: something of that name is inside.
    root().getChildFile ("Beats/Dusty/Dusty 2.rmkit").create();
    // Takes "Dusty" in the target bank, though as a kit file and not a folder. The move therefore
    // has to use "Dusty 2", which collides with the entry created inside the folder above.
    makeKitFile (root().getChildFile ("Keep/Dusty.rmkit"));
    adopt (kitFile, "Beats");
    const auto before = treeOf (root().getChildFile ("Beats"));

    controller.moveLibraryKit (kitFile, "Keep");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (lastStatus(), "Cannot move " + kitFile.getParentDirectory().getFullPathName());
    // The whole tree is compared, so a folder moved back with its inner file renamed or lost would
    // show.
    EXPECT_EQ (treeOf (root().getChildFile ("Beats")), before);
    EXPECT_FALSE (root().getChildFile ("Keep/Dusty 2").exists());
    // The model must not be repointed by a move that failed.
    EXPECT_EQ (processor->kitModel.kitFile, kitFile);

    // A kit file that cannot be rewritten for its new place goes back where it was.
    const auto bad = root().getChildFile ("Beats/Bad.rmkit");
    bad.replaceWithText ("not a kit");
    controller.moveLibraryKit (bad, "Keep");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_TRUE (lastStatus().contains ("Bad.rmkit")) << lastStatus();
    EXPECT_TRUE (bad.existsAsFile());
    EXPECT_FALSE (root().getChildFile ("Keep/Bad.rmkit").exists());

    controller.moveLibraryKit (root().getChildFile ("Beats/None.rmkit"), "Keep");
    EXPECT_EQ (lastStatus(), "Kit not found");
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, TrashingTheOpenKitOrItsBankDetachesIt)
{
    for (bool wholeBank : { false, true })
    {
        // Made anew in each pass, since the first pass moves it to the trash.
        const auto kitFile = makeKitFolder (root().getChildFile ("Beats/Dusty"));
        adopt (kitFile, "Beats");
        // Marks the present state as saved. The kit then counts as unmodified, so isModified
        // turning true below comes from the detaching.
        controller.savedSerial = controller.history.serial;
        // Reset so that the check below proves exactly one notification per pass.
        listener.kitFile = 0;

        if (wholeBank)
        {
            controller.trashBank ("Beats");
            EXPECT_EQ (lastStatus(), "Bank \"Beats\" moved to the Trash");
            // A trashed bank keeps its structure, whereas a single kit folder lands directly in
            // the trash without its bank's name.
            EXPECT_TRUE (trash().getChildFile ("Beats/Dusty/Dusty.rmkit").existsAsFile());
        }
        else
        {
            controller.trashLibraryKit (kitFile);
            EXPECT_EQ (lastStatus(), "\"Dusty\" moved to the Trash");
            EXPECT_TRUE (trash().getChildFile ("Dusty/Dusty.rmkit").existsAsFile());
            EXPECT_TRUE (logLines().contains ("Library: \"Dusty\" moved to the Trash"));
        }

        EXPECT_EQ (processor->kitModel.kitFile, juce::File());
        EXPECT_EQ (processor->kitModel.libraryBank, "");
        EXPECT_TRUE (controller.isModified());
        EXPECT_EQ (listener.kitFile, 1);
        ASSERT_TRUE (settle());
        // Empties the trash for the next pass, so that its check cannot be met by what this pass
        // left.
        trash().deleteRecursively();
    }
}

TEST_F (LibraryTest, TrashBankTakesOnlyADirectChildOfTheRoot)
{
    makeKitFile (root().getChildFile ("Beats/Kit.rmkit"));
    const auto rootBefore = treeOf (root());

    // An empty name means the Unsorted bank as well, and case makes no difference. The refusal is
    // a warning, not an error.
    for (auto name : { "", "unsorted", "UNSORTED" })
    {
        controller.trashBank (name);
        EXPECT_EQ (controller.getShownKind(), Msg::Warning);
        EXPECT_EQ (lastStatus(), "The bank \"Unsorted\" cannot be deleted (delete its kits one by one)");
    }

    // Names that lead to the root, above it, or deeper than one level, and one with no folder
    // behind it. "Beats/.." resolves to the root itself, so trashing it would take the whole
    // library.
    for (auto name : { ".", "..", "Beats/..", "../Kits", "Beats/Kit.rmkit", "/", "Missing" })
    {
        controller.trashBank (name);
        EXPECT_EQ (controller.getShownKind(), Msg::Error) << name;
        EXPECT_EQ (lastStatus(), "Bank not found: " + juce::String (name));
    }

    EXPECT_EQ (treeOf (root()), rootBefore);
    // A trash folder that exists but is empty is accepted; only something inside it would fail the
    // check.
    EXPECT_FALSE (trash().exists() && trash().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, EveryLibraryWriteDuringAMoveIsRefused)
{
    const auto kitFile = makeKitFile (root().getChildFile ("Beats/Kit.rmkit"));
    const auto before = treeOf (root());
    moveRunning (true);

    // Each entry tries one kind of write. saveToBank returns false when refused but saveCurrentKit
    // returns true, so for the latter the status text tells of the refusal, not the result.
    const std::function<void()> writes[] = {
        [&] { controller.duplicateLibraryKit (kitFile); },
        [&] { controller.moveLibraryKit (kitFile, "Other"); },
        [&] { controller.trashLibraryKit (kitFile); },
        [&] { controller.trashBank ("Beats"); },
        [&] { EXPECT_FALSE (controller.saveToBank ("New", "Beats", false, KitController::IfExists::ask)); },
        [&] { adopt (kitFile, "Beats"); EXPECT_TRUE (controller.saveCurrentKit()); },
    };

    for (const auto& write : writes)
    {
        // Read again for each write, so a refresh started by one of them is pinned to that one.
        const int generation = controller.libraryGeneration;
        write();
        EXPECT_EQ (lastStatus(), "The kit library is being moved: wait until it is done (or stop it)");
        EXPECT_EQ (controller.libraryGeneration, generation);   // no refresh
    }

    moveRunning (false);
    ASSERT_TRUE (settle());
    // Compared after the move has ended and the work has settled, so a write that was merely put
    // off instead of refused would show here.
    EXPECT_EQ (treeOf (root()), before);
}

TEST_F (LibraryTest, AStartRemovesWhatKilledWritesLeftWithoutAListing)
{
    // A library this process has not started on yet, left by a save killed in an earlier
    // run: a kit half built and a half-written file.
    const auto library = env.root().getChildFile ("Other Kits");
    // Set before the second processor is made, so that it starts on this library and not on the
    // one the fixture already uses.
    env.set ("RMX_KIT_DIR", library);
    const auto bank = library.getChildFile ("Bank");
    const auto built = bank.getChildFile (".rmx-tmp-Kit-4a5b");
    // One leftover of each form, a folder and a file, both with the prefix of temporary names.
    // "Kept.rmkit" lacks it and has to survive.
    const auto half = bank.getChildFile (".rmx-tmp-Other-6c.rmkit");
    built.getChildFile ("Samples/kick.wav").create();
    half.replaceWithText ("<RuskarMax");
    makeKitFile (bank.getChildFile ("Kept.rmkit"));

    // A second instance starting on this library, never asked for a listing.
    auto started = makeProcessor();
    ASSERT_EQ (started->controller->getLibraryRoot(), library);
    // Waits for the second instance's own worker, as the clean-up runs there and not in the
    // fixture's controller.
    ASSERT_TRUE (pumpUntil ([&] { return ! started->controller->libraryWorker->isActive(); }));
    EXPECT_FALSE (built.exists());
    EXPECT_FALSE (half.exists());
    EXPECT_TRUE (bank.getChildFile ("Kept.rmkit").existsAsFile());
}

} // namespace rmx::test
