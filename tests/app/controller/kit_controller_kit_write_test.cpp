// Kit writes through the controller on a disk that fills up, into a library that cannot be
// written, and onto a folder: the old kit stays and the user reads why.

#include "app/controller/LibraryFixture.h"
#include "common/FileSizeLimit.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
    using IfExists = KitController::IfExists;

    // The kit file bytes are far more than this: the write is cut as on a nearly full disk.
    constexpr rlim_t nearlyFull = 1024;
}

// Compares bytes and folder trees from before and after a write that fails, since a message alone
// would not show that the old kit survived.
class KitWriteTest : public LibraryTest
{
protected:
    juce::MemoryBlock bytesOf (const juce::File& f) const
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }

    /** The newest status message: the hold of an earlier error is let pass first. */
    juce::String newestStatus()
    {
        // Moves the clock on for the rest of the test as well. Without the jump, an error still
        // being held would hide the message that came after it.
        now += 60000.0;
        pumpUntil ([] { return true; });
        processor->timerCallback();
        return lastStatus();
    }
};

TEST_F (KitWriteTest, AFullDiskNeverTurnsASaveIntoASavedMessage)
{
    // Save in place: the kit's own file.
    const auto kitFile = tmp ("Kits/A.rmkit");
    ASSERT_TRUE (controller.saveKitAs (kitFile));
    const auto old = bytesOf (kitFile);
    // The old kit is over twice the limit, so writing it again with one name changed is sure to be
    // cut short.
    ASSERT_GT (old.getSize(), (size_t) nearlyFull * 2);
    controller.renamePad (36, "Edited");

    {
        // The limit holds to the end of this block only, so the checks below run without it.
        FileSizeLimit limit (nearlyFull);
        // Without this, a limit that could not be set would show up as a puzzling successful save.
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (controller.saveKit());
    }

    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (lastStatus(), "Cannot write kit file: " + kitFile.getFullPathName() + ": File too large");
    EXPECT_EQ (bytesOf (kitFile), old);
    EXPECT_TRUE (controller.isModified());
    // Only the kit itself is left: the partly written file was removed.
    EXPECT_EQ (kitFile.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // Save to a bank, replacing the kit of that name in either form.
    for (const bool copySamples : { false, true })
    {
        SCOPED_TRACE (copySamples ? "kit folder" : "kit file");
        const auto bank = root().getChildFile ("Mine");
        // The second round needs a bank that holds the folder form alone, not the file from the
        // first.
        bank.deleteRecursively();
        const auto oldKit = bank.getChildFile (copySamples ? "Kit/Kit.rmkit" : "Kit.rmkit");
        ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Kit.rmkit")));
        oldKit.getParentDirectory().createDirectory();
        ASSERT_TRUE (tmp ("Kits/Kit.rmkit").copyFileTo (oldKit));
        const auto before = treeOf (bank);
        // The Trash is compared too, because a replacement that fails must not have moved the old
        // kit there.
        const auto trashBefore = treeOf (trash());

        {
            FileSizeLimit limit (nearlyFull);
            // True means that the save was accepted. The write comes later, so settle has to run
            // inside the limit and the failure arrives as a status.
            ASSERT_TRUE (controller.saveToBank ("Kit", "Mine", copySamples, IfExists::replace));
            ASSERT_TRUE (settle());
        }

        EXPECT_EQ (newestStatus(), "Not saved: Cannot write " + oldKit.getFullPathName() + ": File too large");
        EXPECT_EQ (controller.getShownKind(), Msg::Error);
        EXPECT_EQ (treeOf (bank), before);
        EXPECT_EQ (bytesOf (oldKit), bytesOf (tmp ("Kits/Kit.rmkit")));
        EXPECT_EQ (treeOf (trash()), trashBefore);
        // The open kit stays tied to its own file, not to the bank kit that could not be written.
        EXPECT_EQ (processor->kitModel.kitFile, tmp ("Kits/Kit.rmkit"));
    }

    // Export with samples: a new folder, removed again when its kit file is cut short.
    const auto exports = tmp ("Exports");
    exports.createDirectory();

    {
        FileSizeLimit limit (nearlyFull);
        controller.exportKitWithSamples (exports, "Techno");
        ASSERT_TRUE (pumpUntilIdle());
    }

    EXPECT_EQ (newestStatus(), "Cannot write kit file: " + exports.getChildFile ("Techno/Techno.rmkit").getFullPathName()
                                 + ": File too large");
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (treeOf (exports), juce::StringArray());
}

TEST_F (KitWriteTest, AReadOnlyBankNamesTheKitAndTheReasonNeverATemporary)
{
    const auto bank = root().getChildFile ("Bank");
    // Creates the bank with a kit in it before the folder is frozen, since nothing can be added
    // afterwards.
    makeKitFile (bank.getChildFile ("Other.rmkit"));
    FrozenFolder frozen (bank);

    // A user who may write anywhere, such as root, is not stopped by a read-only folder, and the
    // checks would then mean nothing.
    if (! frozen.works())
        GTEST_SKIP() << "the folder cannot be made read-only here";

    // The folder form fails when its folder is made, the single file when it is written, so each
    // has a message of its own. Both are beginnings only.
    const struct { bool copySamples; juce::String expected; } cases[] = {
        { true, "Not saved: Cannot create folder " + bank.getChildFile ("RO Test Kit").getFullPathName() + ": " },
        { false, "Not saved: Cannot write " + bank.getChildFile ("RO Test Kit.rmkit").getFullPathName() + ": " },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (controller.saveToBank ("RO Test Kit", "Bank", c.copySamples, IfExists::ask));
        ASSERT_TRUE (settle());
        const auto status = newestStatus();
        EXPECT_TRUE (status.startsWith (c.expected)) << status;
        EXPECT_GT (status.length(), c.expected.length());   // the system's reason follows
        EXPECT_FALSE (status.contains (".rmx-tmp")) << status;
        EXPECT_EQ (controller.getShownKind(), Msg::Error);
    }
}

TEST_F (KitWriteTest, ATrashThatRefusesSaysWhy)
{
    const auto kitFile = makeKitFile (root().getChildFile ("Mine/Old.rmkit"));
    trash().createDirectory();
    // The Trash itself is frozen. The folder the kit lies in stays writable, so the refusal can
    // come from the destination alone.
    FrozenFolder frozen (trash());

    if (! frozen.works())
        GTEST_SKIP() << "the folder cannot be made read-only here";

    juce::String error;
    EXPECT_FALSE (KitLibrary::moveToTrash (kitFile, error));
    EXPECT_TRUE (error.startsWith ("Cannot move to the Trash: " + kitFile.getFullPathName() + ": ")) << error;
    // Something has to follow the colon: the reason given by the system.
    EXPECT_GT (error.length(), ("Cannot move to the Trash: " + kitFile.getFullPathName() + ": ").length());
    EXPECT_TRUE (kitFile.existsAsFile());
}

TEST_F (KitWriteTest, SavingOntoAFolderNamedLikeAKitRefusesAndKeepsTheFolder)
{
    // The empty folder matters as much as the full one: clearing the path before writing could
    // delete it, while a folder with content would resist.
    for (const bool withContent : { false, true })
    {
        const auto folder = tmp (withContent ? "Kits/Full.rmkit" : "Kits/Empty.rmkit");
        folder.createDirectory();
        if (withContent)
            folder.getChildFile ("notes.txt").replaceWithText ("mine");

        // Agreeing to replace covers files only, so true does not help here.
        EXPECT_EQ (controller.saveKitTo (folder, true), KitController::SaveOutcome::failed);
        EXPECT_EQ (newestStatus(), "Cannot write kit file: " + folder.getFullPathName() + ": Is a directory");
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.getChildFile ("notes.txt").existsAsFile(), withContent);
    }
}

} // namespace rmx::test
