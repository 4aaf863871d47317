// The library's folders where the file system refuses renameat2's flags (NFS, and FUSE
// ones without rename2 such as ntfs-3g and sshfs): saving a kit folder to a bank,
// exporting a kit with its samples, renaming and trashing kit folders and banks, each
// through the controller as the user does it.

#include "app/controller/LibraryFixture.h"
#include "common/RefusedRenameFlags.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
    using IfExists = KitController::IfExists;

    // A file that cannot be read yields its error text instead of a name, so the failed comparison
    // shows the reason and no null pointer is used.
    juce::String kitNameIn (const juce::File& kitFile)
    {
        juce::String error;
        auto xml = KitFile::read (kitFile, error);
        return xml != nullptr ? xml->getStringAttribute ("name") : "unreadable: " + error;
    }

    // Searches the whole tree, since a temporary could be left inside a kit folder as well as
    // beside it.
    juce::StringArray temporariesIn (const juce::File& folder)
    {
        return treeOf (folder, [] (const juce::String& item) { return item.contains (".rmx-tmp"); });
    }
}

TEST_F (LibraryTest, KitFoldersAreSavedToABankWhereTheFileSystemRefusesExclusiveRenames)
{
    // The refusal lasts as long as this object, here to the end of the test, so every save below
    // runs under it.
    const RefusedRenameFlags refusal;
    const auto wav = writeWav (tmp ("outside/clap.wav"));
    putSample (36, 0, wav);
    processor->kitModel.name = "A";
    const auto bank = root().getChildFile ("Mine");
    // Taken from the real file, so the expected messages do not depend on how large the fixture's
    // WAV is.
    const auto size = KitLibrary::sizeText (wav.getSize());

    // Into an empty bank, then beside it under the next name, then in its place; each time
    // the new kit stands whole with its own copy.
    const struct { const char* what; IfExists ifExists; const char* name; juce::String status; } saves[] = {
        { "new", IfExists::ask, "A", "Saved \"A\" to \"Mine\" with 1 sample (" + size + ")" },
        { "keep both", IfExists::keepBoth, "A 2", "Saved \"A 2\" to \"Mine\" with 1 sample (" + size + ")" },
        { "replace", IfExists::replace, "A", "Saved \"A\" to \"Mine\" with 1 sample (" + size + "); the old kit is in the Trash" },
    };

    // The order matters, because each save relies on what the previous ones left: the first
    // creates "A", the second finds it taken and becomes "A 2", and the third puts a new "A" in
    // place of the first.
    for (const auto& s : saves)
    {
        SCOPED_TRACE (s.what);
        // The requested name is "A" each time; s.name is the name the kit must end up with.
        ASSERT_TRUE (controller.saveToBank ("A", "Mine", true, s.ifExists)) << lastStatus();
        ASSERT_TRUE (settle());
        EXPECT_EQ (lastStatus(), s.status);
        EXPECT_EQ (controller.getShownKind(), Msg::Info);

        const auto kitFile = bank.getChildFile (juce::String (s.name) + "/" + s.name + ".rmkit");
        // The open kit follows each save, so after "keep both" it is the file in "A 2" and not the
        // one asked for.
        EXPECT_EQ (processor->kitModel.kitFile, kitFile);
        EXPECT_EQ (kitNameIn (kitFile), s.name);
        EXPECT_EQ (bank.getChildFile (juce::String (s.name) + "/Samples/clap.wav").getSize(), wav.getSize());
    }

    // Three saves leave two kits, since the third replaced the first. Each folder has its own copy
    // of the sample.
    EXPECT_EQ (treeOf (bank), juce::StringArray ({ "A", "A 2", "A 2/A 2.rmkit", "A 2/Samples", "A 2/Samples/clap.wav",
                                                   "A/A.rmkit", "A/Samples", "A/Samples/clap.wav" }));
    // The replaced kit must arrive in the Trash complete with its sample, not just as a kit file.
    EXPECT_EQ (treeOf (trash()), juce::StringArray ({ "A", "A/A.rmkit", "A/Samples", "A/Samples/clap.wav" }));
    EXPECT_EQ (temporariesIn (bank), juce::StringArray());
}

TEST_F (LibraryTest, AKitIsExportedWithItsSamplesWhereTheFileSystemRefusesExclusiveRenames)
{
    const RefusedRenameFlags refusal;
    const auto wav = writeWav (tmp ("outside/kick.wav"));
    putSample (36, 0, wav);
    const auto target = tmp ("Exports");

    // The same export runs twice. The second finds "Ex" taken and must go to "Ex 2" without
    // touching the first.
    for (const auto* folder : { "Ex", "Ex 2" })
    {
        SCOPED_TRACE (folder);
        controller.exportKitWithSamples (target, "Ex");
        ASSERT_TRUE (pumpUntilIdle());
        EXPECT_EQ (lastStatus(), "Exported to \"" + target.getChildFile (folder).getFullPathName() + "\": 1 sample copied");
        now += 60000.0;   // past the hold of the message
    }

    // Only the folder gets the number: the kit file inside "Ex 2" is still Ex.rmkit, unlike a save
    // to a bank, where folder and file share the new name.
    EXPECT_EQ (treeOf (target), juce::StringArray ({ "Ex", "Ex 2", "Ex 2/Ex.rmkit", "Ex 2/Samples", "Ex 2/Samples/kick.wav",
                                                     "Ex/Ex.rmkit", "Ex/Samples", "Ex/Samples/kick.wav" }));
}

TEST_F (LibraryTest, KitFoldersAndBanksAreRenamedAndTrashedWhereTheFileSystemRefusesExclusiveRenames)
{
    // The sample lies in the kit's own folder and the kit file names it by its absolute path, so
    // each rename of a parent folder makes that path stale unless it is rewritten.
    const auto wav = writeWav (root().getChildFile ("Beats/Dusty/Samples/kick.wav"));
    const auto kitFile = makeKitFile (root().getChildFile ("Beats/Dusty/Dusty.rmkit"), { wav.getFullPathName() });
    makeKitFolder (root().getChildFile ("Beats/Other"));
    makeKitFolder (root().getChildFile ("Keep/Kit"));
    // Created after the setup, so only the renames and moves to the Trash below meet the refusal.
    const RefusedRenameFlags refusal;

    // Renames folder and file together: Beats/Dusty/Dusty.rmkit becomes Beats/Crisp/Crisp.rmkit,
    // the path used by the next call.
    controller.renameLibraryKit (kitFile, "Crisp");
    EXPECT_EQ (lastStatus(), "Kit renamed to \"Crisp\"");

    // A name that is taken stays refused, and nothing moves.
    controller.renameLibraryKit (root().getChildFile ("Beats/Crisp/Crisp.rmkit"), "Other");
    EXPECT_EQ (lastStatus(), "A kit named \"Other\" already exists in this bank");
    EXPECT_FALSE (controller.renameBank ("Beats", "Keep"));
    EXPECT_EQ (lastStatus(), "A bank named \"Keep\" already exists");

    EXPECT_TRUE (controller.renameBank ("Beats", "Grooves"));
    EXPECT_EQ (lastStatus(), "Bank \"Beats\" renamed to \"Grooves\"");
    // The same kit after both renames, first its own and then its bank's.
    const auto moved = root().getChildFile ("Grooves/Crisp/Crisp.rmkit");
    EXPECT_EQ (kitNameIn (moved), "Crisp");
    juce::String error;
    auto xml = KitFile::read (moved, error);
    ASSERT_NE (xml, nullptr) << error;
    // The stored path must follow both moves; a path left at Beats/Dusty or Beats/Crisp would lead
    // to no file.
    EXPECT_EQ (KitFile::fileElements (*xml)[0]->getStringAttribute ("path"),
               root().getChildFile ("Grooves/Crisp/Samples/kick.wav").getFullPathName());

    controller.trashLibraryKit (root().getChildFile ("Grooves/Other/Other.rmkit"));
    EXPECT_EQ (lastStatus(), "\"Other\" moved to the Trash");
    controller.trashBank ("Keep");
    EXPECT_EQ (lastStatus(), "Bank \"Keep\" moved to the Trash");

    EXPECT_EQ (treeOf (root().getChildFile ("Grooves")),
               juce::StringArray ({ "Crisp", "Crisp/Crisp.rmkit", "Crisp/Samples", "Crisp/Samples/kick.wav" }));
    EXPECT_FALSE (root().getChildFile ("Beats").exists());
    EXPECT_FALSE (root().getChildFile ("Keep").exists());
    // A trashed bank keeps its folder with the kits inside, while a kit trashed alone lies at the
    // top level without its bank's name.
    EXPECT_EQ (treeOf (trash()), juce::StringArray ({ "Keep", "Keep/Kit", "Keep/Kit/Kit.rmkit", "Keep/Kit/Samples",
                                                      "Other", "Other/Other.rmkit", "Other/Samples" }));
    EXPECT_EQ (temporariesIn (root()), juce::StringArray());
    ASSERT_TRUE (settle());
}

} // namespace rmx::test
