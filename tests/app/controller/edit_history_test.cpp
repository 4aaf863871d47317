// The undo history: gestures, serials, the cap of 100 steps and writing snapshots back.

#include "app/controller/ControllerFixture.h"

namespace rmx::test
{

namespace
{
    /** Counts what the host is told of parameter changes. */
    struct HostSide : juce::AudioProcessorListener
    {
        // Indices in order of arrival, repeats kept, so a test can clear the list and then see
        // just what the next call reported.
        std::vector<int> changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.push_back (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    /** Counts the kit model's notifications by kind. */
    struct ModelSpy : KitModel::Listener
    {
        // Indexed by the numeric value of the change kind, so every kind's value must stay below
        // 6.
        int counts[6] {};
        void kitModelChanged (KitModel&, KitModel::Change change, int, int) override { ++counts[(int) change]; }
    };
}

// The serial names a state of the kit, not a count of edits. Undo and redo move back to serials
// already given, while a new edit or a clear takes a number not used before: 1, 2, back to 1 and
// 0, redo to 1, then 3 and 4.
TEST_F (ControllerTest, SerialsFollowTheDocumentedSequence)
{
    auto& h = controller.history;
    EXPECT_EQ (h.serial, 0);
    EXPECT_EQ (controller.savedSerial, 0);

    controller.setPadParam (40, PadParam::volume, -1.0f);
    EXPECT_EQ (h.serial, 1);
    controller.setPadParam (40, PadParam::volume, -2.0f);
    EXPECT_EQ (h.serial, 2);
    controller.undo();
    EXPECT_EQ (h.serial, 1);
    controller.undo();
    EXPECT_EQ (h.serial, 0);
    EXPECT_FALSE (controller.isModified());
    controller.redo();
    EXPECT_EQ (h.serial, 1);
    EXPECT_EQ (h.redoSteps.size(), 1u);

    // The redo step that led to serial 2 is dropped here, and its number is not given out again.
    // Otherwise a saved serial of 2 could match a kit with different content.
    controller.setPadParam (40, PadParam::pan, 0.5f);
    EXPECT_EQ (h.serial, 3);
    EXPECT_TRUE (h.redoSteps.empty());
    h.clear();
    EXPECT_EQ (h.serial, 4);
    EXPECT_TRUE (h.undoSteps.empty());
}

TEST_F (ControllerTest, SavedStateTellsWhetherTheKitIsModified)
{
    controller.setPadParam (40, PadParam::volume, -1.0f);
    // The saved state is serial 1. The kit counts as unmodified whenever the history stands at
    // that serial again, whichever edits were made and undone in between.
    controller.savedSerial = controller.history.serial;   // saved here

    controller.setPadParam (40, PadParam::volume, -3.0f);
    EXPECT_TRUE (controller.isModified());
    controller.undo();
    EXPECT_FALSE (controller.isModified());

    // This edit branches off the saved state, and so does the pan edit below. Each undo returns to
    // serial 1, so neither abandoned branch leaves the kit marked as modified.
    controller.setPadParam (40, PadParam::volume, -4.0f);
    controller.undo();
    controller.setPadParam (40, PadParam::pan, -0.5f);
    controller.undo();
    EXPECT_FALSE (controller.isModified());
    controller.setPadParam (40, PadParam::pan, -0.25f);
    EXPECT_TRUE (controller.isModified());
}

TEST_F (ControllerTest, TheHistoryKeepsAHundredSteps)
{
    // Neighbouring values must differ, because an edit that changes nothing records no step. The
    // value climbs from -19 to 19, wraps to -20 at i = 40 and goes on at -18.5 for i = 41, the
    // half keeping the second round apart from the first.
    for (int i = 1; i <= 101; ++i)
        controller.setPadParam (40, PadParam::tune, (float) (i % 40) - 20.0f + (i > 40 ? 0.5f : 0.0f));

    ASSERT_EQ (controller.history.undoSteps.size(), 100u);
    // A step carries the serial of the state before its edit. The 101 edits made steps 0 to 100,
    // and the cap drops step 0.
    EXPECT_EQ (controller.history.undoSteps.front().serial, 1);   // the first step fell off

    // Undo returns false once no step is left, which ends the loop at the oldest state still
    // reachable, serial 1. Redoing all 100 steps must then arrive at 101 again.
    while (controller.undo()) {}
    EXPECT_EQ (controller.history.redoSteps.size(), 100u);
    while (controller.redo()) {}
    EXPECT_EQ (controller.history.undoSteps.size(), 100u);
    EXPECT_EQ (controller.history.serial, 101);
}

TEST_F (ControllerTest, ADragBackToItsStartRecordsNothingAndNestedGesturesRecordOnce)
{
    const float start = processor->kitState.getPadValue (40, PadParam::volume);
    controller.openGesture ("Volume");
    for (int i = 0; i < 10; ++i)
        controller.setPadParam (40, PadParam::volume, start - (float) i);
    // Closing the gesture compares the kit with its state at the opening, so the values passed
    // through during the drag don't count.
    controller.setPadParam (40, PadParam::volume, start);
    controller.closeGesture();
    EXPECT_TRUE (controller.history.undoSteps.empty());
    EXPECT_EQ (listener.history, 0);

    // Gestures nest by depth: only the close that brings the depth back to zero records a step,
    // and it takes the outermost name. The volume and the pad name therefore end up in one step
    // called "Outer".
    controller.beginGesture ("Outer");
    controller.openGesture ("Inner");
    controller.setPadParam (40, PadParam::volume, start - 5.0f);
    controller.renamePad (40, "Changed");
    controller.closeGesture();
    EXPECT_TRUE (controller.history.undoSteps.empty());
    controller.closeGesture();
    controller.closeGesture();   // one too many: nothing

    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps[0].name, "Outer");
    EXPECT_EQ (listener.history, 1);
}

TEST_F (ControllerTest, MacroKnobsAreNotUndoneButOtherHostParametersAre)
{
    HostSide host;
    processor->addListener (&host);

    controller.setHostParam (HostParam::macro_3, 0.7f);
    EXPECT_TRUE (controller.history.undoSteps.empty());

    const float volume = param (*processor, HostParam::master_volume);
    controller.setHostParam (HostParam::master_volume, -10.0f);
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps[0].changedHostParams, std::vector<int> { HostParam::master_volume });

    // Forgets the notifications of the edits so far, so that the master volume found below can
    // only come from the undo.
    host.changed.clear();
    // Moves the macro after the step was recorded. Undo must restore the master volume alone and
    // leave this newer macro value in place.
    controller.setHostParam (HostParam::macro_3, 0.2f);
    controller.undo();
    EXPECT_FLOAT_EQ (param (*processor, HostParam::master_volume), volume);
    EXPECT_NEAR (param (*processor, HostParam::macro_3), 0.2f, 1.0e-6);
    EXPECT_NE (std::find (host.changed.begin(), host.changed.end(), (int) HostParam::master_volume), host.changed.end());

    // The listener lives on this function's stack and the processor outlives it, so it has to be
    // removed before returning.
    processor->removeListener (&host);
}

TEST_F (ControllerTest, OnlyAMacroTargetOrTheLevellingSwitchIsStillAStep)
{
    controller.openGesture ("Targets");
    // Written straight into the model, past the controller's setters and without a notification.
    // The step can only come from the comparison made when the gesture closes.
    processor->kitModel.macros[1].targets[2] = MacroTarget { 40, PadParam::cutoff, 0.1f, 0.9f };
    controller.closeGesture();
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);

    controller.openGesture ("Switch");
    processor->kitState.setNormalize (! processor->kitState.getNormalize());
    controller.closeGesture();
    EXPECT_EQ (controller.history.undoSteps.size(), 2u);

    controller.undo();
    controller.undo();
    EXPECT_FALSE (processor->kitModel.macros[1].targets[2].isUsed());
    EXPECT_TRUE (processor->kitState.getNormalize());
}

TEST_F (ControllerTest, UndoClosesAnOpenDragAndUndoesExactlyThat)
{
    // An earlier step has to exist, so that an undo that skipped the open drag and took back the
    // pan instead would show in the XML.
    controller.setPadParam (40, PadParam::pan, 0.3f);
    const auto beforeDrag = kitXml();

    controller.openGesture ("Volume");                     // a knob's mouse down
    controller.setPadParam (40, PadParam::volume, -12.0f);

    // Undo first closes the open gesture, which records the "Volume" step, and then takes that
    // step back. The depth is zero afterwards.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (lastStatus(), "Undo Volume");
    EXPECT_EQ (kitXml(), beforeDrag);
    EXPECT_EQ (controller.gestureDepth, 0);

    // Arrives with no gesture open and must do nothing. Recording a step here would also throw
    // away the redo step just made.
    controller.closeGesture();                             // the knob's mouse up
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.redoSteps.size(), 1u);
}

TEST_F (ControllerTest, UndoWithNothingToUndoEndsTheOperationSilently)
{
    controller.beginOperation ("Link Folder", false);
    controller.setStatus (KitController::StatusMessage::Error, "held");
    controller.setStatus (KitController::StatusMessage::Warning, "waiting");
    // Drops what the setup reported, so the empty list below speaks for undo and redo alone.
    listener.statuses.clear();

    // Even a call that returns false ends the running operation and empties the queue of waiting
    // messages, but it posts no status and announces no history change.
    EXPECT_FALSE (controller.undo());
    EXPECT_FALSE (controller.redo());
    EXPECT_FALSE (controller.operation.active);
    EXPECT_TRUE (controller.getStatusQueue().empty());
    EXPECT_TRUE (listener.statuses.empty());
    EXPECT_EQ (listener.history, 0);
}

TEST_F (ControllerTest, UndoBringsBackSamplesPatchesTextsAndMacrosExactly)
{
    const auto wav = writeWav (tmp ("kit/snare.wav"));
    juce::String error;
    auto sample = processor->samplePool.loadSync (wav, error);
    ASSERT_NE (sample, nullptr) << error;

    auto& model = processor->kitModel;
    const auto before = kitXml();

    controller.beginGesture ("Big Edit");
    model.setLayerSample (40, 0, sample);
    model.setLayerFile (40, 1, FileRef { "/gone/hat.wav", "hat.wav", 1234, "0123456789abcdef" }, true);
    controller.selectSynthModel (41, 9);
    controller.renameMacro (0, "Tone");
    controller.assignToMacro (0, 40, PadParam::drive, 0.0f, 1.0f);
    model.description = "late night";
    // The description is a plain field with no setter to announce it, so the notification is sent
    // by hand.
    model.notify (KitModel::Change::kitInfo, -1, -1);
    controller.setHostParam (HostParam::rev_size, 0.9f);
    controller.closeGesture();
    const auto after = kitXml();
    ASSERT_NE (after, before);

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (kitXml(), before);
    EXPECT_EQ (model.layers[40][0].sample, nullptr);
    EXPECT_EQ (model.patches[41], nullptr);

    ASSERT_TRUE (controller.redo());
    EXPECT_EQ (kitXml(), after);
    // Compares pointers: the history holds on to the sample object, so redo needs no second load
    // from disk.
    EXPECT_EQ (model.layers[40][0].sample, sample);          // the very sample, not a copy
    EXPECT_TRUE (model.layers[40][1].missing);               // written back missing, not loaded
    EXPECT_EQ (model.layers[40][1].sample, nullptr);
}

TEST_F (ControllerTest, APadSnapshotComparesContentNotSampleObjects)
{
    const auto wav = writeWav (tmp ("a.wav"));
    juce::String error;
    auto first = processor->samplePool.loadSync (wav, error);
    ASSERT_NE (first, nullptr);

    auto& model = processor->kitModel;
    model.setLayerSample (50, 0, first);
    auto a = PadSnapshot::capture (processor->kitState, model, 50);
    auto b = a;
    // A separate pool is needed to get a second object for the same file, as the checks below
    // require two different pointers with equal content.
    SamplePool otherPool;
    b.samples[0] = otherPool.loadSync (wav, error);
    ASSERT_NE (b.samples[0], nullptr);
    ASSERT_NE (b.samples[0], first);
    EXPECT_TRUE (a.sameAs (b));

    b.values[PadParam::tune] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (b.sameAs (b));                              // NaN differs from itself

    // An equal patch in another object is left in place and not announced.
    controller.selectSynthModel (51, 9);
    auto withPatch = PadSnapshot::capture (processor->kitState, model, 51);
    withPatch.patch = new LayerPatch (model.patches[51]->data);
    // Kept only to compare addresses after the snapshot is applied.
    const auto* kept = model.patches[51].get();

    ModelSpy spy;
    model.addListener (&spy);
    controller.applyPadSnapshot (51, withPatch);
    EXPECT_EQ (model.patches[51].get(), kept);
    EXPECT_EQ (spy.counts[(int) KitModel::Change::layerPatch], 0);
    EXPECT_EQ (spy.counts[(int) KitModel::Change::layer], 0);
    model.removeListener (&spy);
}

TEST_F (ControllerTest, TheEmptyPadSnapshotClearsAPad)
{
    auto& model = processor->kitModel;
    model.setLayerFile (38, 2, FileRef { "/x/y.wav", {}, 0, {} }, true);
    controller.selectSynthModel (38, 9);
    ASSERT_NE (model.patches[38], nullptr);

    {
        // Opens a step that is recorded when the object leaves its scope, so the inner braces must
        // end before the history is checked.
        const KitController::ScopedStep step (controller, "Clear Pad");
        controller.applyPadSnapshot (38, PadSnapshot::empty());
    }

    EXPECT_EQ (model.getNumUsedLayers (38), 0);
    EXPECT_TRUE (model.pads[38].name.isEmpty());
    EXPECT_EQ (model.patches[38], nullptr);
    for (int i = 0; i < numPadParams; ++i)
        EXPECT_EQ (processor->kitState.getPadValue (38, i), padParamDefault (i, 0)) << i;
    EXPECT_EQ (controller.history.undoSteps.back().name, "Clear Pad");

    // Values written back are made valid.
    auto damaged = PadSnapshot::empty();
    // A value that is not finite falls back to the parameter's default, while the stepped output
    // parameter is rounded to a whole number, 3.6 to 4.
    damaged.values[PadParam::volume] = std::numeric_limits<float>::infinity();
    damaged.values[PadParam::output] = 3.6f;
    controller.applyPadSnapshot (39, damaged);
    EXPECT_EQ (processor->kitState.getPadValue (39, PadParam::volume), padParamInfo (PadParam::volume).defaultValue);
    EXPECT_EQ (processor->kitState.getPadValue (39, PadParam::output), 4.0f);
}

TEST_F (ControllerTest, EditsDuringARestoreOpenNoStep)
{
    controller.setPadParam (40, PadParam::volume, -2.0f);
    struct Reacting : KitModel::Listener
    {
        KitController& c;
        explicit Reacting (KitController& k) : c (k) {}
        // Edits another pad from inside the notification, which outside a restore would record a
        // step of its own.
        void kitModelChanged (KitModel&, KitModel::Change, int, int) override { c.renamePad (41, "During"); }
    } reacting (controller);

    controller.renamePad (40, "Named");
    // Added only after the rename above, so that the listener first reacts during the undo.
    processor->kitModel.addListener (&reacting);
    const auto steps = controller.history.undoSteps.size();
    controller.undo();
    processor->kitModel.removeListener (&reacting);

    // Of two steps one remains and one can be redone. A step opened during the restore would have
    // raised the first count and emptied the redo list.
    EXPECT_EQ (controller.history.undoSteps.size(), steps - 1);
    EXPECT_EQ (controller.history.redoSteps.size(), 1u);
}

} // namespace rmx::test
