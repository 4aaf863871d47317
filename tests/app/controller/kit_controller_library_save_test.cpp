// Saving in place of a library kit and saving to a bank, through the controller.

#include "app/controller/LibraryFixture.h"
#include "app/controller/SampleFiles.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
    using IfExists = KitController::IfExists;
}

TEST_F (LibraryTest, SaveInPlaceOfAKitFolderGathersItsSamples)
{
    const auto kitFile = makeKitFolder (root().getChildFile ("Mine/Kit"));
    const auto samples = kitFile.getParentDirectory().getChildFile ("Samples");

    const auto kick = writeWav (tmp ("outside/kick.wav"), 4800);
    const auto snare = writeWav (tmp ("outside/snare.wav"), 4800);
    const auto hat = writeWav (tmp ("outside/hat.wav"), 2400);
    ASSERT_TRUE (kick.copyFileTo (samples.getChildFile ("KICK.wav")));     // the same file: reused
    writeWav (samples.getChildFile ("snare.wav"), 3000);                   // another file of that name
    writeWav (samples.getChildFile ("old.wav"), 1000);                     // no longer used

    putSample (36, 0, kick);
    putSample (37, 0, snare);
    putSample (38, 0, hat);
    putSample (39, 0, hat);
    adopt (kitFile, "Mine");
    processor->kitModel.name = "Kit";

    ASSERT_TRUE (controller.saveCurrentKit());
    EXPECT_EQ (controller.busyText, "Saving \"Kit\"");
    controller.setPadParam (40, PadParam::tune, 3.0f);   // an edit while the job runs
    ASSERT_TRUE (settle());

    EXPECT_EQ (lastStatus(), "Saved \"Kit\" (2 new samples copied in, 2 unused copies moved to the Trash)");
    EXPECT_EQ (treeOf (samples), juce::StringArray ({ "KICK.wav", "hat.wav", "snare 2.wav" }));
    EXPECT_TRUE (trash().getChildFile ("old.wav").existsAsFile());
    EXPECT_TRUE (trash().getChildFile ("snare.wav").existsAsFile());
    EXPECT_TRUE (controller.isModified());
    EXPECT_TRUE (logLines().contains ("Kit saved: " + kitFile.getFullPathName()));

    const auto& layers = processor->kitModel.layers;
    EXPECT_EQ (layers[36][0].file.path, samples.getChildFile ("KICK.wav").getFullPathName());
    EXPECT_EQ (layers[37][0].file.relativePath, "Samples/snare 2.wav");
    EXPECT_EQ (layers[39][0].file.path, samples.getChildFile ("hat.wav").getFullPathName());

    juce::String error;
    auto saved = KitFile::read (kitFile, error);
    ASSERT_NE (saved, nullptr) << error;
    for (auto* element : KitFile::fileElements (*saved))
        EXPECT_TRUE (element->getStringAttribute ("relative").startsWith ("Samples/"));

    // Saved again without edits: nothing to copy or trash, and no longer modified.
    ASSERT_TRUE (controller.saveCurrentKit());
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Saved \"Kit\"");
    EXPECT_FALSE (controller.isModified());
}

TEST_F (LibraryTest, SaveInPlaceCopiesInOnlySampleFilesAndLeavesTheOthersOut)
{
    const auto kitFile = makeKitFolder (root().getChildFile ("Mine/Kit"));
    const auto samples = kitFile.getParentDirectory().getChildFile ("Samples");
    const auto kick = writeWav (tmp ("outside/kick.wav"), 4800);

    const auto key = tmp ("outside/.ssh/id_ed25519");
    key.getParentDirectory().createDirectory();
    key.replaceWithText ("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    tmp ("outside/notes.txt").replaceWithText ("notes");
    tmp ("outside/fake.wav").replaceWithText ("-----BEGIN OPENSSH PRIVATE KEY-----\n");

    putSample (36, 0, kick);
    int pad = 37;
    for (const auto& other : { key, tmp ("outside/notes.txt"), tmp ("outside/fake.wav") })
    {
        FileRef ref;
        ref.path = other.getFullPathName();
        processor->kitModel.setLayerFile (pad++, 0, ref, true);
    }
    adopt (kitFile, "Mine");
    processor->kitModel.name = "Kit";

    ASSERT_TRUE (controller.saveCurrentKit());
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Saved \"Kit\" (1 new sample copied in)");
    EXPECT_EQ (treeOf (samples), juce::StringArray ({ "kick.wav" }));

    controller.openKit (kitFile);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.kitLoading; }));
    EXPECT_TRUE (listener.texts().contains ("Opened \"Kit\": 3 files cannot be read as audio: "
                                            "\"id_ed25519\", \"notes.txt\" and \"fake.wav\""))
        << listener.texts().joinIntoString ("|");
}

TEST_F (LibraryTest, SaveInPlaceKeepsASampleThatAKitOfAnotherBankUses)
{
    const auto kitFile = makeKitFolder (root().getChildFile ("One/Kit"));
    const auto samples = kitFile.getParentDirectory().getChildFile ("Samples");
    putSample (36, 0, writeWav (samples.getChildFile ("kick.wav"), 4800));
    putSample (37, 0, writeWav (samples.getChildFile ("snare.wav"), 3000));
    adopt (kitFile, "One");
    processor->kitModel.name = "Kit";
    ASSERT_TRUE (controller.saveCurrentKit());
    ASSERT_TRUE (settle());

    // Saved to another bank without copies: that kit file points into this kit's "Samples".
    ASSERT_TRUE (controller.saveToBank ("Other", "Two", false, IfExists::ask));
    ASSERT_TRUE (settle());
    const auto other = root().getChildFile ("Two/Other.rmkit");
    ASSERT_TRUE (other.existsAsFile());

    controller.openKit (kitFile);
    ASSERT_TRUE (pumpUntilIdle());
    writeWav (samples.getChildFile ("old.wav"), 1000); // a copy nothing uses
    processor->kitModel.clearLayer (37, 0);            // the snare pad emptied

    ASSERT_TRUE (controller.saveCurrentKit());
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Saved \"Kit\" (1 unused copy moved to the Trash)");
    EXPECT_EQ (treeOf (samples), juce::StringArray ({ "kick.wav", "snare.wav" }));
    EXPECT_TRUE (trash().getChildFile ("old.wav").existsAsFile());

    controller.openKit (other);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.kitLoading; }));
    EXPECT_EQ (lastStatus(), "Opened \"Other\"");
}

TEST_F (LibraryTest, SaveInPlaceOutsideTheLibraryIsLeftToTheCaller)
{
    EXPECT_FALSE (controller.saveCurrentKit());   // no file

    adopt (makeKitFile (tmp ("elsewhere/Kit.rmkit")), {});
    EXPECT_FALSE (controller.saveCurrentKit());

    // A library kit whose file vanished with the library away: its problem, no panel.
    const auto chosen = env.root().getChildFile ("Disk");
    chosen.createDirectory();
    ASSERT_TRUE (controller.useLibraryLocationAsIs (chosen));
    ASSERT_TRUE (settle());
    adopt (chosen.getChildFile ("Mine/Kit.rmkit"), "Mine");
    ASSERT_TRUE (chosen.deleteRecursively());
    EXPECT_TRUE (controller.saveCurrentKit());
    EXPECT_TRUE (lastStatus().startsWith ("The kit library is not reachable")) << lastStatus();
}

TEST_F (LibraryTest, SaveToBankNamesClashesAsTheCallerAsks)
{
    const auto wav = writeWav (tmp ("outside/clap.wav"));
    putSample (36, 0, wav);
    processor->kitModel.name = "Snare Kit";
    const auto bank = root().getChildFile ("Mine");
    makeKitFile (bank.getChildFile ("Snare Kit.rmkit"));

    EXPECT_FALSE (controller.saveToBank ("Snare Kit", "Mine", false, IfExists::ask));
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (lastStatus(), "A kit named \"Snare Kit\" already exists in \"Mine\": replace it or keep both");

    ASSERT_TRUE (controller.saveToBank ("Snare Kit", "Mine", false, IfExists::keepBoth));
    EXPECT_EQ (lastStatus(), "Saving \"Snare Kit 2\" to \"Mine\"...");
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Saved \"Snare Kit 2\" to \"Mine\" (kit file only: the samples stay where they are)");
    EXPECT_EQ (processor->kitModel.kitFile, bank.getChildFile ("Snare Kit 2.rmkit"));
    EXPECT_EQ (processor->kitModel.libraryBank, "Mine");
    EXPECT_FALSE (controller.isModified());
    EXPECT_TRUE (logLines().contains ("Kit saved to bank: " + bank.getChildFile ("Snare Kit 2.rmkit").getFullPathName()));

    ASSERT_TRUE (controller.saveToBank ("Snare Kit", "Mine", true, IfExists::replace));
    ASSERT_TRUE (settle());
    EXPECT_EQ (lastStatus(), "Saved \"Snare Kit\" to \"Mine\" with 1 sample (" + KitLibrary::sizeText (wav.getSize())
                                 + "); the old kit is in the Trash");
    EXPECT_TRUE (bank.getChildFile ("Snare Kit/Samples/clap.wav").existsAsFile());
    EXPECT_FALSE (bank.getChildFile ("Snare Kit.rmkit").exists());
    EXPECT_TRUE (trash().getChildFile ("Snare Kit.rmkit").existsAsFile());
    EXPECT_EQ (processor->kitModel.layers[36][0].file.relativePath, "Samples/clap.wav");
    EXPECT_EQ (controller.settings.lastBank, "Mine");

    // Replacing that kit folder without copies would lose the samples the kit now uses.
    EXPECT_FALSE (controller.saveToBank ("Snare Kit", "Mine", false, IfExists::replace));
    EXPECT_EQ (lastStatus(), "The kit uses samples inside the kit \"Snare Kit\" it would replace: switch on "
                             "\"Copy samples into the bank\"");
    EXPECT_TRUE (controller.settings.libraryCopySamples);   // not stored by a refused save
}

TEST_F (LibraryTest, SaveToBankWithoutABankGoesToTheRootAndCountsMissingSamples)
{
    processor->kitModel.name = "My Kit";
    FileRef gone;
    gone.path = tmp ("outside/gone.wav").getFullPathName();
    processor->kitModel.setLayerFile (36, 0, gone, true);
    processor->kitModel.setLayerFile (37, 0, gone, true);

    ASSERT_TRUE (controller.saveToBank ("My Kit", "  ", true, IfExists::ask));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (root().getChildFile ("My Kit/My Kit.rmkit").existsAsFile());
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (lastStatus(), "Saved \"My Kit\" to \"Unsorted\" with 0 samples (0.0 MB); 2 missing samples not included");
    EXPECT_EQ (controller.settings.lastBank, "");
}

TEST_F (LibraryTest, SaveToBankLeavesFilesThatAreNotAudioOutAndNamesThem)
{
    processor->kitModel.name = "Mixed";
    const auto kick = sampleFile (tmp ("outside/kick.wav"));
    putSample (36, 0, kick);

    // Files that open like a sample but no decoder reads, or not even that: the Library
    // Worker asks, as no layer plays them.
    const auto broken = tmp ("outside/broken.wav");
    juce::MemoryOutputStream bytes;
    bytes.write ("RIFF", 4);
    bytes.writeInt (64);
    bytes.write ("WAVEjunkjunkjunkjunkjunkjunkjunk", 32);
    broken.replaceWithData (bytes.getData(), bytes.getDataSize());
    const auto text = tmp ("outside/notes.wav");
    text.replaceWithText ("a text named like a sample");

    const auto refer = [this] (int pad, const juce::File& file, bool missing)
    {
        FileRef ref;
        ref.path = file.getFullPathName();
        processor->kitModel.setLayerFile (pad, 0, ref, missing);
    };
    refer (37, broken, false);
    refer (38, text, false);
    refer (39, tmp ("outside/gone.wav"), true);

    ASSERT_TRUE (controller.saveToBank ("Mixed", "Mine", true, IfExists::ask));
    ASSERT_TRUE (settle());

    const auto folder = root().getChildFile ("Mine/Mixed");
    EXPECT_EQ (folder.getChildFile ("Samples").findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
    EXPECT_TRUE (folder.getChildFile ("Samples/kick.wav").existsAsFile());
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (lastStatus(), "Saved \"Mixed\" to \"Mine\" with 1 sample (" + KitLibrary::sizeText (kick.getSize())
                                 + "); 1 missing sample not included; 2 not-audio files not included: "
                                   "\"broken.wav\" and \"notes.wav\"");
    EXPECT_TRUE (logText().contains ("Kit saved to bank: " + folder.getChildFile ("Mixed.rmkit").getFullPathName()
                                     + "; 2 not-audio files not included: \"" + broken.getFullPathName() + "\" and \""
                                     + text.getFullPathName() + "\"\n"));
}

// A file that is there but no audio the engine reads (no decoder opens it, or its data
// stops short of what its header promises) is told apart from a missing one at open, is
// not searched for, keeps its mark through undo, and the save leaves it out by the same
// rule the loader refused it by.
TEST_F (LibraryTest, FilesThatAreThereButNotAudioAreNeitherMissingNorCopied)
{
    const auto kick = sampleFile (tmp ("outside/kick.wav"));
    const auto broken = writeBrokenWav (tmp ("outside/broken.wav"));
    const auto cut = tmp ("outside/cut.wav");
    writeWavHeader (cut, 1, 48000, 16, 4800, 2000);   // the header promises more than the file holds
    const auto gone = tmp ("outside/gone.wav");

    juce::String text ("<RuskarMaxKit formatVersion=\"1\" name=\"Mixed\">");
    int note = 36;
    for (const auto& file : { kick, broken, cut, cut, gone })
        text << "<Pad note=\"" << note++ << "\"><Layer index=\"0\"><File path=\"" << file.getFullPathName()
             << "\"/></Layer></Pad>";
    const auto kitFile = tmp ("kits/Mixed.rmkit");
    kitFile.getParentDirectory().createDirectory();
    kitFile.replaceWithText (text + "</RuskarMaxKit>");

    controller.openKit (kitFile);
    ASSERT_TRUE (pumpUntil ([this] { return ! controller.kitLoading; }));

    const auto& layers = processor->kitModel.layers;
    const struct { int pad; bool loaded, missing, unreadable; } expected[] = {
        { 36, true, false, false }, { 37, false, false, true }, { 38, false, false, true },
        { 39, false, false, true }, { 40, false, true, false },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.pad);
        EXPECT_EQ (layers[e.pad][0].sample != nullptr, e.loaded);
        EXPECT_EQ (layers[e.pad][0].missing, e.missing);
        EXPECT_EQ (layers[e.pad][0].unreadable, e.unreadable);
        EXPECT_FALSE (layers[e.pad][0].awaitsSample());
    }

    EXPECT_EQ (lastStatus(), "Opened \"Mixed\": 1 sample is missing (Find Missing Samples...); "
                             "2 files cannot be read as audio: \"broken.wav\" and \"cut.wav\"");
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_TRUE (logLines().contains ("Opened \"Mixed\": 2 files cannot be read as audio: \"" + broken.getFullPathName()
                                      + "\" and \"" + cut.getFullPathName() + "\"")) << logText();

    // Files of all three names wait in the chosen folder: only the missing one is looked for.
    const auto found = tmp ("found");
    for (const auto* name : { "gone.wav", "broken.wav", "cut.wav" })
        sampleFile (found.getChildFile (name));
    now += KitController::holdMs;
    controller.resolveMissing ({ found }, true, "Searching found");
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "Found 1 of 1 missing sample");
    EXPECT_NE (layers[40][0].sample, nullptr);
    EXPECT_EQ (layers[37][0].file.path, broken.getFullPathName());
    EXPECT_EQ (layers[38][0].file.path, cut.getFullPathName());

    // Removing the layer and undoing brings it back with its mark, not as a sample to load.
    controller.removeLayer (37, 0);
    EXPECT_FALSE (layers[37][0].unreadable);
    ASSERT_TRUE (controller.undo());
    EXPECT_TRUE (layers[37][0].unreadable);
    EXPECT_FALSE (layers[37][0].awaitsSample());

    // Saved with copies: the two samples go along, the two files the loader refused do not.
    now += KitController::holdMs;
    ASSERT_TRUE (controller.saveToBank ("Mixed", "Mine", true, IfExists::ask));
    ASSERT_TRUE (settle());
    const auto folder = root().getChildFile ("Mine/Mixed");
    EXPECT_EQ (treeOf (folder.getChildFile ("Samples")), juce::StringArray ({ "gone.wav", "kick.wav" }));
    const auto bytes = kick.getSize() + found.getChildFile ("gone.wav").getSize();
    EXPECT_EQ (lastStatus(), "Saved \"Mixed\" to \"Mine\" with 2 samples (" + KitLibrary::sizeText (bytes)
                                 + "); 2 not-audio files not included: \"broken.wav\" and \"cut.wav\"");
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
}

TEST_F (LibraryTest, SaveToBankKeepingBothTakesTheNextNameWhenAnotherSaveTookItMeanwhile)
{
    const auto wav = writeWav (tmp ("outside/clap.wav"));
    putSample (36, 0, wav);
    const auto bank = root().getChildFile ("Mine");
    makeKitFile (bank.getChildFile ("Shared.rmkit"));

    // The Library Worker is busy while another save takes the name this one chose.
    juce::WaitableEvent started, release;
    controller.libraryWorker->post ([&] (KitController::Worker&)
    {
        started.signal();
        release.wait (20000);
    });
    ASSERT_TRUE (started.wait (10000)) << "the Library Worker never started the blocking job";

    ASSERT_TRUE (controller.saveToBank ("Shared", "Mine", true, IfExists::keepBoth));
    EXPECT_EQ (lastStatus(), "Saving \"Shared 2\" to \"Mine\"...");
    makeKitFolder (bank.getChildFile ("Shared 2"));
    release.signal();
    ASSERT_TRUE (settle());

    EXPECT_EQ (lastStatus(), "Saved \"Shared 3\" to \"Mine\" with 1 sample (" + KitLibrary::sizeText (wav.getSize()) + ")");
    EXPECT_EQ (processor->kitModel.name, "Shared 3");
    EXPECT_EQ (processor->kitModel.kitFile, bank.getChildFile ("Shared 3/Shared 3.rmkit"));
    EXPECT_EQ (processor->kitModel.layers[36][0].file.path, bank.getChildFile ("Shared 3/Samples/clap.wav").getFullPathName());
    EXPECT_FALSE (controller.isModified());
}

} // namespace rmx::test
