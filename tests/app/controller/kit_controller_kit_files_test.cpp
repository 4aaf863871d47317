// Opening, saving, stepping through kit files and starting a new kit from the controller,
// on real files in a temporary home, with the real processor and engine.

#include "app/controller/KitFileFixture.h"

#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "platform/FileSystem.h"

namespace rmx::test
{

namespace
{
    float sampleAt (const juce::AudioBuffer<float>& b, int channel, int i) { return b.getSample (channel, i); }
}

//==============================================================================
TEST_F (KitFileTest, SavedKitReopensToTheSameSoundAndTheSameBytes)
{
    // The space in the name takes the reference through the kit file with a character that needs
    // care in paths.
    const auto wav = writeWav (tmp ("Samples/Kick One.wav"), 9600);
    putSample (36, 0, wav);
    // These edits cover a pad source, a pad parameter, two host parameters and a pad name, so the
    // round trip below has something to lose in each.
    controller.setPadSource (36, 0);
    controller.setPadParam (36, PadParam::tune, 3.0f);
    controller.setHostParam (HostParam::master_volume, -4.0f);
    controller.setHostParam (HostParam::rev_return, -10.0f);
    controller.renamePad (36, "Boom");

    // The chosen name's extension gives way to ".rmkit"; an "Init Kit" takes the file's name.
    ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Dusty.txt")));
    const auto kitFile = tmp ("Kits/Dusty.rmkit");
    EXPECT_TRUE (kitFile.existsAsFile());
    EXPECT_FALSE (tmp ("Kits/Dusty.txt").exists());
    EXPECT_EQ (processor->kitModel.name, "Dusty");
    EXPECT_EQ (processor->kitModel.kitFile, kitFile);
    EXPECT_EQ (lastStatus(), "Saved \"Dusty.rmkit\"");
    EXPECT_TRUE (logText().contains ("Kit saved: " + kitFile.getFullPathName()));
    // A successful save makes the present state the unmodified one.
    EXPECT_FALSE (controller.isModified());

    // Saving again writes the very same bytes.
    const auto firstBytes = bytesOf (kitFile);
    ASSERT_TRUE (controller.saveKit());
    EXPECT_EQ (bytesOf (kitFile), firstBytes);

    processor->prepareToPlay (48000.0, 512);
    const auto before = render (*processor, 24, noteOn (36));
    // Without this, two silent renders would compare as equal and prove nothing.
    ASSERT_GT (peak (before, 0), 0.01f);

    // A second instance opens the file: same sound, same effects, same bytes when saved.
    auto other = makeProcessor();
    auto& second = *other->controller;
    second.openKit (kitFile);
    // Opening finishes later. Both the kit and the sample pool have to be done before the render,
    // or the note would play without its sample. The second instance's timer is called by hand
    // here, since the condition has to see that instance move on.
    ASSERT_TRUE (pumpUntil ([&]
    {
        other->timerCallback();
        return ! second.kitLoading && ! other->samplePool.isBusy();
    }));

    // Asked of the second controller directly, as the message belongs to that instance.
    EXPECT_EQ (second.getShownText(), "Opened \"Dusty\"");
    EXPECT_EQ (loadedLayers (*other), juce::StringArray ("36/0"));
    EXPECT_NEAR (param (*other, HostParam::master_volume), -4.0f, 1.0e-4f);
    EXPECT_NEAR (param (*other, HostParam::rev_return), -10.0f, 1.0e-4f);
    EXPECT_EQ (other->kitModel.pads[36].name, "Boom");

    other->prepareToPlay (48000.0, 512);
    const auto after = render (*other, 24, noteOn (36));

    // Compares exactly, without a tolerance, and stops at the first sample that differs.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < before.getNumSamples(); ++i)
            ASSERT_EQ (sampleAt (before, c, i), sampleAt (after, c, i)) << "channel " << c << " sample " << i;

    // The second instance writes over the same file. Equal bytes show that reading and writing
    // lost or reordered nothing the file holds.
    ASSERT_TRUE (second.saveKit());
    EXPECT_EQ (bytesOf (kitFile), firstBytes);
}

TEST_F (KitFileTest, OpeningReplacesTheKitClearsHistoryAndTakesTheKitsEffects)
{
    controller.setHostParam (HostParam::rev_size, 0.9f);
    ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Room.rmkit")));

    // Changes made after the save, each with a different fate on opening: rev_size goes back to
    // the saved 0.9, dly_feedback to its default, macro_3 stays, and the pad name goes.
    controller.setHostParam (HostParam::rev_size, 0.2f);
    controller.setHostParam (HostParam::dly_feedback, 0.7f);
    processor->setHostParameter (HostParam::macro_3, 0.6f);
    controller.renamePad (60, "Changed");
    ASSERT_TRUE (controller.isModified());
    // Counted from here because the save above may have sent notices as well.
    const int kitFileNotices = listener.kitFile;

    controller.openKit (tmp ("Kits/Room.rmkit"));

    // Read before anything is pumped: the kit and its effects are in place when openKit returns,
    // only the samples come later.
    EXPECT_NEAR (param (*processor, HostParam::rev_size), 0.9f, 1.0e-4f);
    // It was never changed before the save, so the opened kit brings back the default and not the
    // 0.7 set since.
    EXPECT_FLOAT_EQ (param (*processor, HostParam::dly_feedback), hostParamInfo (HostParam::dly_feedback).defaultValue);
    // Opening a kit leaves this macro where the user put it.
    EXPECT_FLOAT_EQ (param (*processor, HostParam::macro_3), 0.6f);
    EXPECT_TRUE (processor->kitModel.pads[60].name.isEmpty());
    EXPECT_FALSE (controller.isModified());
    // Undo must not lead from the opened kit back into the one it replaced.
    EXPECT_FALSE (controller.undo());
    EXPECT_EQ (listener.kitFile, kitFileNotices + 1);
    // "Opened" is not reported yet: the message waits until the samples are loaded.
    EXPECT_EQ (controller.busyText, "Loading samples");
    EXPECT_TRUE (logText().contains ("Kit opened: " + tmp ("Kits/Room.rmkit").getFullPathName()));

    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "Opened \"Room\"");
}

TEST_F (KitFileTest, AKitWithoutANameTakesTheFileName)
{
    tmp ("Kits").createDirectory();
    // The smallest kit used here: the root element and a version, with no name and no pads.
    tmp ("Kits/Nameless.rmkit").replaceWithText ("<RuskarMaxKit version=\"2\"/>");

    controller.openKit (tmp ("Kits/Nameless.rmkit"));
    EXPECT_EQ (processor->kitModel.name, "Nameless");
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "Opened \"Nameless\"");
}

TEST_F (KitFileTest, AFileThatIsNoKitChangesNothing)
{
    // A folder with a kit's extension is reported as not found, just like a path that does not
    // exist.
    tmp ("Kits/Folder.rmkit").createDirectory();
    tmp ("Kits/Other.rmkit").replaceWithText ("<Something/>");
    tmp ("Kits/Broken.rmkit").replaceWithText ("not xml <<<");

    // The messages are compared as beginnings. The one for Broken.rmkit ends at the bracket
    // because the parser's own reason follows.
    const struct
    {
        const char* file;
        juce::String message;
    } cases[] = {
        { "Kits/Absent.rmkit", "Kit file not found: " + tmp ("Kits/Absent.rmkit").getFullPathName() },
        { "Kits/Folder.rmkit", "Kit file not found: " + tmp ("Kits/Folder.rmkit").getFullPathName() },
        { "Kits/Other.rmkit", "Not a Tamberlo Max kit: Other.rmkit" },
        { "Kits/Broken.rmkit", "Kit file unreadable: Broken.rmkit (" },
    };

    // Gives the kit a difference that a wrongly accepted file would wipe out, and the history a
    // step to undo at the end.
    controller.renamePad (36, "Kept");
    const auto kit = kitXml();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        controller.openKit (tmp (c.file));

        EXPECT_TRUE (lastStatus().startsWith (c.message)) << lastStatus();
        EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
        EXPECT_TRUE (logText().contains ("Open failed: " + c.message));
        EXPECT_EQ (kitXml(), kit);
        // Empties the queue so that the next case is judged by its own message and not by this
        // one.
        controller.clearStatusQueue();
    }

    EXPECT_TRUE (controller.undo());   // the history stayed
}

//==============================================================================
TEST_F (KitFileTest, SaveAsReplacesOnlyTheFileTheUserChose)
{
    const auto chosen = tmp ("Kits/Chosen.rmkit");
    chosen.getParentDirectory().createDirectory();
    chosen.replaceWithText ("old");
    // The path already ends in ".rmkit", so the file written is the very one that was chosen and
    // no further question is needed.
    ASSERT_TRUE (controller.saveKitAs (chosen));
    EXPECT_NE (chosen.loadFileAsString(), "old");

    // "Other.wav" typed: "Other.rmkit" exists and was never offered for replacing.
    const auto adjusted = tmp ("Kits/Other.rmkit");
    adjusted.replaceWithText ("keep me");
    // The extension changes the target from "Other.wav" to "Other.rmkit". With false for
    // replacing, the existing file is reported back instead of overwritten.
    EXPECT_EQ (controller.saveKitTo (tmp ("Kits/Other.wav"), false), KitController::SaveOutcome::targetExists);
    EXPECT_EQ (adjusted.loadFileAsString(), "keep me");
    // A refused save does not move the kit to the new file.
    EXPECT_EQ (processor->kitModel.kitFile, chosen);
    // saveKitAs cannot ask, so it refuses in the same case and returns just false.
    EXPECT_FALSE (controller.saveKitAs (tmp ("Kits/Other.wav")));
    EXPECT_EQ (adjusted.loadFileAsString(), "keep me");

    // Once the user agreed, it is replaced.
    EXPECT_EQ (controller.saveKitTo (tmp ("Kits/Other.wav"), true), KitController::SaveOutcome::saved);
    EXPECT_NE (adjusted.loadFileAsString(), "keep me");
    EXPECT_EQ (processor->kitModel.kitFile, adjusted);
}

TEST_F (KitFileTest, SaveNamesOnlyAnUnnamedKitAndReportsFailures)
{
    controller.renameKit ("Funk");
    // A name without an extension gets ".rmkit" added. The kit is already called "Funk", so it
    // does not take the file's name as an "Init Kit" would.
    ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Other Name")));
    EXPECT_EQ (processor->kitModel.name, "Funk");
    EXPECT_TRUE (tmp ("Kits/Other Name.rmkit").existsAsFile());

    // A plain file in the place of the parent folder makes creating that folder fail.
    tmp ("Blocked").replaceWithText ("a file where a folder should be");
    // Read after the successful save. With the edit that follows, a failed save has to leave both
    // this number and the modified state alone.
    const int serial = controller.savedSerial;
    controller.renamePad (36, "Edited");

    EXPECT_EQ (controller.saveKitTo (tmp ("Blocked/Kit.rmkit"), false), KitController::SaveOutcome::failed);
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_TRUE (lastStatus().startsWith ("Cannot create folder")) << lastStatus();
    EXPECT_TRUE (logText().contains ("Save failed: " + lastStatus()));
    EXPECT_EQ (controller.savedSerial, serial);
    EXPECT_TRUE (controller.isModified());
}

TEST_F (KitFileTest, SaveWithoutAFileAsksForOne)
{
    // Without a file the call returns false and leaves it to the caller to ask for a place.
    EXPECT_FALSE (controller.saveKit());

    // The factory kits of the library may be installing meanwhile; nothing else is written.
    const auto library = AppPaths::kitDirectory();
    for (const auto& f : tmp ("").findChildFiles (juce::File::findFiles, true, "*.rmkit"))
        EXPECT_TRUE (f.isAChildOf (library)) << f.getFullPathName();
}

//==============================================================================
TEST_F (KitFileTest, NewKitStartsCleanWithoutAFile)
{
    ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Before.rmkit")));
    controller.renamePad (60, "Edited");
    // Candidates and bank are put in place directly, so that there is something for newKit to
    // clear.
    controller.kitCandidates[0].add (tmp ("x.wav"));
    processor->kitModel.libraryBank = "Bank";
    const int generation = controller.openGeneration;
    const int kitFileNotices = listener.kitFile, candidateNotices = listener.candidates;

    controller.newKit();

    EXPECT_EQ (processor->kitModel.name, "Init Kit");
    EXPECT_EQ (processor->kitModel.kitFile, juce::File());
    EXPECT_TRUE (processor->kitModel.libraryBank.isEmpty());
    EXPECT_TRUE (processor->kitModel.pads[60].name.isEmpty());
    EXPECT_TRUE (controller.kitCandidates[0].isEmpty());
    EXPECT_FALSE (controller.isModified());
    EXPECT_FALSE (controller.undo());
    EXPECT_FALSE (controller.redo());
    // Only the growth matters here, not by how much.
    EXPECT_GT (controller.openGeneration, generation);
    EXPECT_EQ (listener.kitFile, kitFileNotices + 1);
    EXPECT_EQ (listener.candidates, candidateNotices + 1);
    EXPECT_EQ (lastStatus(), "New kit");
    EXPECT_TRUE (logText().contains ("Kit: new (Init Kit)"));
    // The kit is no longer tied to Before.rmkit, so saving cannot overwrite it with the empty kit.
    EXPECT_FALSE (controller.saveKit());
}

//==============================================================================
class StepKitTest : public KitFileTest
{
protected:
    // Saves the open kit once under each name. Afterwards the last name in the list is the kit on
    // show, with its file as the current one. A failed ASSERT leaves this helper only, the calling
    // test goes on.
    void makeKits (const juce::String& folder, const juce::StringArray& names)
    {
        for (const auto& name : names)
        {
            controller.renameKit (name);
            ASSERT_TRUE (controller.saveKitAs (tmp (folder + "/" + name + ".rmkit")));
        }
    }

    /** Steps and waits until the kit on show is the named file's. */
    void stepTo (int delta, const juce::String& expectedName)
    {
        // The step may finish later, so the name is awaited. This needs a target whose name
        // differs from the kit on show, otherwise the wait could end before the step has happened.
        controller.stepKit (delta);
        EXPECT_TRUE (pumpUntil ([&] { return processor->kitModel.name == expectedName && ! controller.isBusyWithOtherWork(); }))
            << "wanted " << expectedName << ", shows " << processor->kitModel.name;
    }
};

TEST_F (StepKitTest, StepsThroughTheFolderInNameOrderAndWraps)
{
    // Saved out of order on purpose. Numbers are compared by value, which gives Alpha, Kit 2, Kit
    // 10, where plain text order would put Kit 10 before Kit 2.
    makeKits ("Elsewhere", { "Kit 10", "Kit 2", "Alpha" });
    controller.openKit (tmp ("Elsewhere/Kit 2.rmkit"));

    // From Kit 2 forward to Kit 10, then past the end to Alpha. Backwards from Alpha wraps to Kit
    // 10, then come Kit 2 and Alpha.
    stepTo (+1, "Kit 10");
    stepTo (+1, "Alpha");
    stepTo (-1, "Kit 10");
    stepTo (-1, "Kit 2");
    stepTo (-1, "Alpha");

    // While a library kit is still being opened, the step starts from that one.
    controller.loadingLibraryKit = tmp ("Elsewhere/Kit 2.rmkit");
    stepTo (+1, "Kit 10");

    // A kit whose file is gone from the list: the last one backwards, the first forwards.
    controller.renameKit ("Gone");
    ASSERT_TRUE (controller.saveKitAs (tmp ("Elsewhere/Gone.rmkit")));
    ASSERT_TRUE (tmp ("Elsewhere/Gone.rmkit").deleteFile());
    stepTo (-1, "Kit 10");
    // The step before has opened Kit 10, so the kit is saved and its file deleted once more to be
    // off the list again.
    ASSERT_TRUE (controller.saveKitAs (tmp ("Elsewhere/Gone.rmkit")));
    ASSERT_TRUE (tmp ("Elsewhere/Gone.rmkit").deleteFile());
    stepTo (+1, "Alpha");
}

TEST_F (StepKitTest, StepsInsideALibraryBank)
{
    const auto root = AppPaths::kitDirectory();
    // makeKits resolves its folder inside the temporary home, so the library's absolute path is
    // made relative to that first.
    makeKits (root.getChildFile ("Rock").getRelativePathFrom (env.root()), { "B", "A" });
    tmp ("Elsewhere").createDirectory();

    controller.openKit (root.getChildFile ("Rock/A.rmkit"));
    // Rock holds A and B. The second step forward wraps to A and does not leave the bank.
    stepTo (+1, "B");
    stepTo (+1, "A");
}

TEST_F (StepKitTest, ABankOfOneKitOpensItAgain)
{
    const auto root = AppPaths::kitDirectory();
    makeKits (root.getChildFile ("Solo").getRelativePathFrom (env.root()), { "Only" });
    const auto savedName = processor->kitModel.pads[36].name;

    for (int delta : { +1, -1 })
    {
        // The edit is what makes the reopening visible, as both directions lead to the same file.
        // It has to be gone afterwards.
        controller.renamePad (36, "Edited");
        listener.statuses.clear();
        controller.stepKit (delta);

        // stepTo would not do here: the kit is called "Only" before and after, so its condition
        // says nothing about the reopening.
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                return processor->kitModel.pads[36].name == savedName && ! controller.isBusyWithOtherWork()
                       && ! controller.kitLoading;
            }))
            << delta;
        EXPECT_FALSE (controller.isModified());
        EXPECT_EQ (lastStatus(), "Opened \"Only\"");
    }
}

TEST_F (StepKitTest, PassesOverUnreadableKitsWithTheirMessages)
{
    makeKits ("Elsewhere", { "A", "D" });
    // B is not XML and C has a foreign root element. Both are listed by their extension, but
    // neither can be opened.
    tmp ("Elsewhere/B.rmkit").replaceWithText ("not xml <<<");
    tmp ("Elsewhere/C.rmkit").replaceWithText ("<Other/>");

    controller.openKit (tmp ("Elsewhere/A.rmkit"));
    ASSERT_TRUE (pumpUntilIdle());
    listener.statuses.clear();

    stepTo (+1, "D");
    // Searches all messages since the list was cleared, because the one about B need not be the
    // last.
    const auto texts = listener.texts().joinIntoString ("|");
    EXPECT_TRUE (texts.contains ("Kit file unreadable: B.rmkit (")) << texts;
    EXPECT_TRUE (logText().contains ("Kit opened: " + tmp ("Elsewhere/D.rmkit").getFullPathName()));

    // Backwards from D the same two are passed over to reach A.
    stepTo (-1, "A");
}

TEST_F (StepKitTest, NoKitsGivesInformation)
{
    // The library exists but is empty, so there is neither a kit to open nor a missing folder to
    // report.
    AppPaths::kitDirectory().createDirectory();
    controller.stepKit (+1);

    EXPECT_EQ (lastStatus(), "No kits in " + AppPaths::kitDirectory().getFullPathName());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
    EXPECT_EQ (processor->kitModel.name, "Init Kit");
}

TEST_F (StepKitTest, AKitWithoutAFileStepsThroughTheLibraryRoot)
{
    makeKits (AppPaths::kitDirectory().getRelativePathFrom (env.root()), { "One", "Two" });
    controller.newKit();

    // With no current file there is no starting point: backwards begins at the last kit, forwards
    // at the first.
    stepTo (-1, "Two");
    controller.newKit();
    stepTo (+1, "One");
}

//==============================================================================
class AdoptKitFileTest : public KitFileTest
{
protected:
    /** Restores the instance's own state with "kitFile" set to path. */
    void restoreNaming (const juce::String& path)
    {
        // Takes the state this instance would save, changes it and restores it, so everything but
        // the changed parts is what the processor itself writes.
        auto document = documentOf (save (*processor));
        // Leaves this helper only. The state is then not restored and the checks of the caller
        // fail.
        ASSERT_NE (document, nullptr);
        document->setAttribute ("kitFile", path);
        document->deleteAllChildElementsWithTagName ("Params");
        restore (*processor, stateBlock (document->toString()));
    }
};

TEST_F (AdoptKitFileTest, ARestoredKitFileIsTakenOnlyWhenItIsAnExistingKitFile)
{
    const auto kit = tmp ("Kits/Real.rmkit");
    ASSERT_TRUE (controller.saveKitAs (kit));
    tmp ("Kits/Folder.rmkit").createDirectory();
    tmp ("Kits/notes.txt").replaceWithText ("user's notes");
    ASSERT_TRUE (tmp ("Kits/Link.rmkit").getFullPathName().isNotEmpty());
    // Link.rmkit points to the real kit, so it exists and would open. It is refused for being a
    // link.
    ASSERT_TRUE (kit.createSymbolicLink (tmp ("Kits/Link.rmkit"), true));

    // One path that qualifies and one for each reason not to: absent, a folder, another extension,
    // a symbolic link.
    const struct
    {
        juce::String path;
        bool adopted;
    } cases[] = {
        { kit.getFullPathName(), true },
        { tmp ("Kits/Gone.rmkit").getFullPathName(), false },
        { tmp ("Kits/Folder.rmkit").getFullPathName(), false },
        { tmp ("Kits/notes.txt").getFullPathName(), false },
        { tmp ("Kits/Link.rmkit").getFullPathName(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        restoreNaming (c.path);

        // The project keeps naming the file either way; only Save treats it differently.
        EXPECT_EQ (processor->kitModel.kitFile, juce::File (c.path));
        // The result of Save shows whether the file was taken: it writes to an adopted one and
        // returns false for the others, as for a kit without a file.
        EXPECT_EQ (controller.saveKit(), c.adopted);
        EXPECT_EQ (documentOf (save (*processor))->getStringAttribute ("kitFile"), c.path);
    }

    // The refused Save calls must have left each of these paths as it was: no text overwritten, no
    // file created, no folder or link replaced.
    EXPECT_EQ (tmp ("Kits/notes.txt").loadFileAsString(), "user's notes");
    EXPECT_FALSE (tmp ("Kits/Gone.rmkit").exists());
    EXPECT_TRUE (tmp ("Kits/Folder.rmkit").isDirectory());
    EXPECT_TRUE (FileSystem::isSymbolicLink (tmp ("Kits/Link.rmkit")));

    // Save As to a chosen file makes Save work again.
    ASSERT_TRUE (controller.saveKitAs (tmp ("Kits/Chosen.rmkit")));
    EXPECT_TRUE (controller.saveKit());
}

} // namespace rmx::test
