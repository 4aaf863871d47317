// A host restore seen from the controller: gestures closed, history cleared, the
// restored kit reported as opened, messages shown and the candidate lists checked.

#include "app/controller/ControllerFixture.h"

#include <thread>

namespace rmx::test
{

// The cases feed kit XML through the fixture's restore() and then look at the controller, the
// listener and the processor's model. What a kit leaves out matters as much as what it holds,
// because several cases compare against defaults.
class HostRestoreTest : public ControllerTest
{
protected:
    // The kit text is pasted in as it stands, without escaping or a check, so it has to be one
    // well-formed element with its attribute values already escaped.
    static juce::MemoryBlock stateWithKit (const juce::String& kit)
    {
        return stateBlock ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RuskarMaxState quality=\"Standard\">"
                           + kit + "</RuskarMaxState>");
    }
};

namespace
{
    // Only pad 40 is described. The edit tests use pad 41, whose tune after a restore is therefore
    // the parameter's default, which differs from the values they set.
    const juce::String plainKit = "<RuskarMaxKit formatVersion=\"1\" name=\"Restored\"><Pad note=\"40\" name=\"Snare\"/></RuskarMaxKit>";
}

TEST_F (HostRestoreTest, ARestoreDuringADragClosesItClearsTheHistoryAndCountsTheReplacement)
{
    // This edit is finished before the knob goes down, so the restore meets both a completed undo
    // step and a gesture that is still open.
    controller.setPadParam (40, PadParam::pan, 0.25f);
    controller.openGesture ("Volume");                    // a knob held down
    controller.setPadParam (40, PadParam::volume, -20.0f);
    // The operation is left open with one load counted and no end call, so it is the restore that
    // has to make operation.active false.
    controller.beginOperation ("Add Layer", true);
    controller.countOperationLoad();

    const int replaced = controller.hostReplaceCount;
    const int historyCalls = listener.history;
    // Called on the test's own thread, which is the message thread here, the restore is applied
    // before the call returns. That is why the checks below need no pumping.
    restore (*processor, stateWithKit (plainKit));

    EXPECT_EQ (controller.hostReplaceCount, replaced + 1);
    EXPECT_EQ (controller.gestureDepth, 0);
    EXPECT_FALSE (controller.operation.active);
    EXPECT_TRUE (controller.history.undoSteps.empty());
    EXPECT_TRUE (controller.history.redoSteps.empty());
    EXPECT_TRUE (controller.isModified());                 // a kit without a file, not the initial kit
    EXPECT_GT (listener.history, historyCalls);
    // Exactly one notification: a restore that announced the new kit twice would fail here, while
    // the history count above may rise by more than one.
    EXPECT_EQ (listener.kitFile, 1);
    EXPECT_EQ (processor->kitModel.name, "Restored");

    // The knob is released after its gesture has already been closed by the restore. This late
    // close must not record a step, since undoing it would bring values of the replaced kit into
    // the restored one.
    controller.closeGesture();                             // the knob's mouse up
    EXPECT_TRUE (controller.history.undoSteps.empty());
    EXPECT_FALSE (controller.undo());

    // The kit is in the model at once, but its samples load in the background. The "Opened"
    // message is checked after loading has ended, because its text also depends on what the load
    // found.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.kitLoading; }));
    EXPECT_EQ (lastStatus(), "Opened \"Restored\"");
}

// An edit applies a pending restore first and is then a step of its own on the restored
// kit: undoing it gives the kit as restored, never the kit from before the restore.
TEST_F (HostRestoreTest, AnEditAppliesAPendingRestoreFirstAndIsAStepOfTheRestoredKit)
{
    const auto restoredTune = padParamInfo (PadParam::tune).defaultValue;
    controller.setPadParam (41, PadParam::tune, 5.0f);
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    const int replaced = controller.hostReplaceCount;

    // Joining without running the dispatch loop makes the order certain: the host thread has
    // delivered its state, and the message thread has had no chance to apply it.
    std::thread host ([this] { restore (*processor, stateWithKit (plainKit)); });
    host.join();
    ASSERT_TRUE (processor->hasPendingHostState()); // the message thread has not run meanwhile

    controller.setPadParam (41, PadParam::tune, 3.0f);

    EXPECT_FALSE (processor->hasPendingHostState());
    EXPECT_EQ (controller.hostReplaceCount, replaced + 1);
    EXPECT_EQ (processor->kitModel.name, "Restored");
    // The step made with 5.0 was cleared and the one made with 3.0 recorded after it. A count of 2
    // would mean the old history survived, 0 that the edit was recorded before the clearing.
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_TRUE (controller.isModified());

    // Undo has to give the default tune and not 5.0. The step must take its "before" value after
    // the pending restore is applied, or it would carry the old kit's value.
    EXPECT_TRUE (controller.undo());
    EXPECT_EQ (processor->kitState.getPadValue (41, PadParam::tune), restoredTune);
    EXPECT_EQ (processor->kitModel.name, "Restored");
    EXPECT_TRUE (controller.isModified());                 // as restored: saved nowhere
    EXPECT_FALSE (controller.undo());
}

// However the edits fall around the restore, it replaces the kit once, and what the history
// holds afterwards leads back to the kit as restored.
TEST_F (HostRestoreTest, ARestoreOnAHostThreadIsAppliedByTheMessageThreadWhileEditsGoOn)
{
    const auto restoredTune = padParamInfo (PadParam::tune).defaultValue;
    const auto block = stateWithKit (plainKit);
    const int replaced = controller.hostReplaceCount;
    // Set after restore() has returned, so the loop below goes on editing for the whole length of
    // the call and ends only when the state has been handed over.
    std::atomic<bool> restored { false };

    std::thread host ([&] { restore (*processor, block); restored = true; });
    // The values run 1, 2 ... 10 and then 1 again, so neighbouring edits differ. The short
    // dispatch run after each one lets the restore also be applied between edits and not just by
    // an edit.
    for (int i = 0; ! restored; ++i)
    {
        controller.setPadParam (41, PadParam::tune, (float) (1 + i % 10));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    host.join();

    controller.setPadParam (41, PadParam::tune, 7.0f); // applies the restore when still pending
    EXPECT_FALSE (processor->hasPendingHostState());
    EXPECT_EQ (controller.hostReplaceCount, replaced + 1);
    EXPECT_EQ (processor->kitModel.name, "Restored");
    EXPECT_FALSE (controller.history.undoSteps.empty());

    // The number of steps depends on thread timing, so the loop undoes until nothing is left. The
    // name is checked at each step because a single step from before the restore would lead out of
    // the restored kit.
    while (controller.undo())
        EXPECT_EQ (processor->kitModel.name, "Restored");

    EXPECT_EQ (processor->kitState.getPadValue (41, PadParam::tune), restoredTune);
    EXPECT_TRUE (controller.isModified());                 // as restored: saved nowhere

    ASSERT_TRUE (pumpUntil ([&] { return ! controller.kitLoading; }));
    // Counted again after pumping: a message still queued for a restore that an edit has already
    // applied must not replace the kit a second time.
    EXPECT_EQ (controller.hostReplaceCount, replaced + 1);
}

TEST_F (HostRestoreTest, RestoreMessagesAreLoggedAndShownAndMissingSamplesReported)
{
    // This file exists but holds no audio, while the second layer's path leads nowhere. The two
    // together show that unreadable and missing samples are told apart.
    const auto damaged = tmp ("damaged.wav");
    damaged.replaceWithText ("RIFF not really a wave file");

    const auto kit = "<RuskarMaxKit formatVersion=\"1\" name=\"Broken\"><Pad note=\"40\" name=\"Snare\">"
                     "<Layer index=\"0\"><File path=\"" + damaged.getFullPathName() + "\"/></Layer>"
                     "<Layer index=\"1\"><File path=\"/nowhere/gone.wav\"/></Layer></Pad></RuskarMaxKit>";
    restore (*processor, stateWithKit (kit));

    // The warning is already there before any pumping, so it comes from the restore itself and
    // precedes the report made when loading ends.
    ASSERT_FALSE (listener.statuses.empty());
    const auto first = listener.statuses.front();
    EXPECT_EQ (first.kind, KitController::StatusMessage::Warning);
    EXPECT_TRUE (first.text.contains ("damaged.wav")) << first.text;
    EXPECT_TRUE (logText().contains ("Host state: " + first.text));

    ASSERT_TRUE (pumpUntil ([&] { return ! controller.kitLoading; }));
    // Shown messages give way to later ones with time, so the test moves its clock by hand: 60000
    // and then 4 x 6000, 84000 ms in all, with a pump after each small step.
    now += 60000.0;
    for (int i = 0; i < 4; ++i)
    {
        now += 6000.0;
        controller.pump();
    }
    EXPECT_EQ (lastStatus(), "Opened \"Broken\": 1 sample is missing (Find Missing Samples...); "
                             "1 file cannot be read as audio: \"damaged.wav\"");
    EXPECT_TRUE (processor->kitModel.layers[40][0].unreadable);
    EXPECT_FALSE (processor->kitModel.layers[40][0].missing);
    EXPECT_TRUE (processor->kitModel.layers[40][1].missing);
}

TEST_F (HostRestoreTest, CandidateListsStayOnlyWhileTheyStillFitTheRestoredKit)
{
    const auto kitWithFolders = "<RuskarMaxKit formatVersion=\"1\" name=\"Linked\" sourceFolder=\"/samples/drums\">"
                                "<Pad note=\"40\" name=\"Snare\" folder=\"/samples/snares\"/></RuskarMaxKit>";
    // This first restore proves that both folders are read from the XML. Otherwise a list dropped
    // in the cases below could simply mean that the kit had no folders.
    restore (*processor, stateWithKit (kitWithFolders));
    ASSERT_EQ (processor->kitModel.sourceFolder, "/samples/drums");
    ASSERT_EQ (processor->kitModel.pads[40].folder, "/samples/snares");

    struct Case { juce::String kitFolder; juce::String padFolder; bool kept; };
    const Case cases[] = {
        { "/SAMPLES/Drums", "/samples/snares", true },    // the kit folder ignores case
        { "/samples/other", "/samples/snares", false },
        { "/samples/drums", "/samples/SNARES", false },   // a pad's folder does not
        { "/samples/drums", {}, false },                  // a linked pad without its list
    };

    for (const auto& c : cases)
    {
        // The lists are filled afresh in each round, since a round that does not fit empties them
        // and would leave nothing for the next one to lose.
        controller.kitCandidates[(int) Category::Snare] = { juce::File ("/samples/drums/snare.wav") };
        controller.kitCandidateFolder = c.kitFolder;
        controller.padCandidates.clear();
        if (c.padFolder.isNotEmpty())
            controller.padCandidates[40] = { c.padFolder, { juce::File ("/samples/snares/a.wav") } };
        // Flag and counter are reset last, so what is read after the restore was caused by that
        // restore and not by the setup or an earlier case.
        controller.candidatesStale = false;
        listener.candidates = 0;

        restore (*processor, stateWithKit (kitWithFolders));

        // Lists that fit stay without a notification; otherwise the listener hears of it once,
        // although both the kit's and the pads' lists go. One wrong folder is enough to drop them
        // all.
        EXPECT_EQ (listener.candidates, c.kept ? 0 : 1) << c.kitFolder << " " << c.padFolder;
        EXPECT_EQ (controller.candidatesStale, ! c.kept);
        EXPECT_EQ (controller.kitCandidates[(int) Category::Snare].isEmpty(), ! c.kept);
        EXPECT_EQ (controller.padCandidates.empty(), ! c.kept);
    }
}

TEST_F (HostRestoreTest, TheRestoredKitCanBeEditedAndUndoneAgain)
{
    restore (*processor, stateWithKit (plainKit));
    // The whole kit is taken as text, so the comparison after the undo also catches a side effect
    // of the rename on something other than the pad's name.
    const auto restoredXml = kitXml();

    controller.renamePad (40, "Rim");
    EXPECT_TRUE (controller.isModified());
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (kitXml(), restoredXml);
    EXPECT_TRUE (controller.isModified());                 // as restored: saved nowhere

    // Saved, the same steps lead back to the saved kit.
    ASSERT_TRUE (controller.saveKitAs (tmp ("kits/Restored.rmkit")));
    EXPECT_FALSE (controller.isModified());
    controller.renamePad (40, "Rim");
    EXPECT_TRUE (controller.isModified());
    ASSERT_TRUE (controller.undo());
    EXPECT_FALSE (controller.isModified());
}

} // namespace rmx::test
