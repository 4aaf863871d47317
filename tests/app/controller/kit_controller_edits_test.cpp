// Single edits: each records one undo step with its name, and undo and redo bring the
// kit back exactly.

#include "app/controller/ControllerFixture.h"

#include "model/BaseSounds.h"

namespace rmx::test
{

namespace
{
    // One row of the table below: the name the undo step must get and the call that makes the
    // edit.
    struct Edit
    {
        juce::String step;
        std::function<void (KitController&)> run;
    };
}

TEST_F (ControllerTest, EverySingleEditIsOneNamedStepThatUndoesAndRedoesExactly)
{
    // The rows run in order on one kit, and some need the rows before them: the source goes from
    // synth to both and back to sample, a macro target is removed only after it was assigned, and
    // pad 62 gets model 9 before its layers are edited. Each row must really change the kit, or no
    // step is recorded.
    const std::vector<Edit> edits = {
        { "Rename Pad", [] (KitController& c) { c.renamePad (40, "  Snare X  "); } },
        { "Pad Colour", [] (KitController& c) { c.setPadColour (40, 0xff112233); } },
        { "Pad Category", [] (KitController& c) { c.setPadCategory (40, 2); } },
        { "Source Synth", [] (KitController& c) { c.setPadSource (60, 1); } },
        { "Source Both", [] (KitController& c) { c.setPadSource (60, 2); } },
        { "Source Sample", [] (KitController& c) { c.setPadSource (60, 0); } },
        { "Synth Model", [] (KitController& c) { c.selectSynthModel (61, 3); } },
        { padParamInfo (PadParam::volume).name, [] (KitController& c) { c.setPadParam (40, PadParam::volume, -6.5f); } },
        { padParamInfo (PadParam::tune).name, [] (KitController& c) { c.setPadParam (40, PadParam::tune, 3.4f); } },
        { layerParamInfo (LayerParam::gain).name, [] (KitController& c) { c.setLayerParam (40, 2, LayerParam::gain, -3.0f); } },
        { hostParamInfo (HostParam::master_volume).name, [] (KitController& c) { c.setHostParam (HostParam::master_volume, -9.0f); } },
        { hostParamInfo (HostParam::rev_mode).name, [] (KitController& c) { c.setHostParam (HostParam::rev_mode, 2.0f); } },
        { "Assign to Macro", [] (KitController& c) { c.assignToMacro (2, 40, PadParam::cutoff, 0.25f, 0.75f); } },
        { "Remove from Macro", [] (KitController& c) { c.removeFromMacro (40, PadParam::cutoff); } },
        { "Rename Macro", [] (KitController& c) { c.renameMacro (5, "  Punch "); } },
        { "Rename Kit", [] (KitController& c) { c.renameKit ("Night Drums"); } },
        { "Normalize Off", [] (KitController& c) { c.setNormalize (false); } },
        { "Normalize On", [] (KitController& c) { c.setNormalize (true); } },
        { "Synth Model", [] (KitController& c) { c.selectSynthModel (62, 9); } },
        { "BODY Pitch", [] (KitController& c) { c.setLayerValue (62, 0, LayerValue::freq, 210.0f); } },
        { "NOISE Vel > Level", [] (KitController& c) { c.setLayerValue (62, 3, LayerValue::velLevel, 0.5f); } },
    };

    // Entry i is the kit before edit i and entry i + 1 the kit after it, so the list ends up one
    // longer than the table.
    std::vector<juce::String> states { kitXml() };

    for (const auto& e : edits)
    {
        const auto steps = controller.history.undoSteps.size();
        e.run (controller);
        ASSERT_EQ (controller.history.undoSteps.size(), steps + 1) << e.step;
        EXPECT_EQ (controller.history.undoSteps.back().name, e.step);
        // An edit without visible effect would let the undo and redo comparisons pass without
        // proving anything.
        EXPECT_NE (kitXml(), states.back()) << e.step;
        states.push_back (kitXml());
    }

    // Names are trimmed before they are stored: "  Snare X  " becomes "Snare X".
    EXPECT_EQ (processor->kitModel.pads[40].name, "Snare X");
    EXPECT_EQ (processor->kitModel.macros[5].name, "Punch");

    // Undoing edit i has to give back entry i. With the 21 rows here, the first undo takes back
    // edit 20 and is compared with entry 20, the kit before the last edit.
    for (int i = (int) edits.size() - 1; i >= 0; --i)
    {
        ASSERT_TRUE (controller.undo());
        EXPECT_EQ (lastStatus(), "Undo " + edits[(size_t) i].step);
        EXPECT_EQ (kitXml(), states[(size_t) i]) << edits[(size_t) i].step;
    }
    // With every step undone the history is back at the saved point, so the kit counts as
    // unmodified although it was edited.
    EXPECT_FALSE (controller.isModified());

    for (size_t i = 0; i < edits.size(); ++i)
    {
        ASSERT_TRUE (controller.redo());
        EXPECT_EQ (lastStatus(), "Redo " + edits[i].step);
        EXPECT_EQ (kitXml(), states[i + 1]) << edits[i].step;
    }
}

TEST_F (ControllerTest, EditsOutOfRangeOrWithoutChangeRecordNothing)
{
    // Gives pad 62 its layers first, so that the layer calls below are refused for their value or
    // slot and not for want of a patch. This edit records a step itself, so the history and the
    // listener's counter are cleared afterwards.
    controller.selectSynthModel (62, 9);
    controller.history.clear();
    listener.history = 0;

    controller.renamePad (128, "x");
    controller.setPadColour (-1, 0xff000000);
    controller.setPadCategory (200, 3);
    controller.setPadSource (-1, 1);
    controller.selectSynthModel (128, 2);
    controller.setPadParam (40, 52, 1.0f);
    // Valid pad, but a ninth layer; the next call has a valid layer and a parameter index out of
    // range. Each index is checked by itself.
    controller.setLayerParam (40, 8, 0, 1.0f);
    controller.setLayerParam (40, 0, 13, 1.0f);
    controller.setHostParam (50, 1.0f);
    controller.renameMacro (16, "x");
    // Only spaces are added, and trimming removes them, so the name is unchanged.
    controller.renamePad (40, processor->kitModel.pads[40].name + "   ");
    controller.setPadParam (40, PadParam::volume, processor->kitState.getPadValue (40, PadParam::volume));
    // NaN compares unequal to every number, so a check for an unchanged value alone would let it
    // through; it has to be refused explicitly.
    controller.setLayerValue (62, 0, LayerValue::freq, std::numeric_limits<float>::quiet_NaN());
    controller.setLayerValue (62, 4, LayerValue::freq, 300.0f);
    controller.editLayerPatch (128, "Edit", [] (LayerPatchData&) {});
    EXPECT_TRUE (controller.history.undoSteps.empty());
    EXPECT_EQ (listener.history, 0);

    // Renaming the kit to its own name records nothing but still tells the listeners.
    controller.renameKit (processor->kitModel.name);
    EXPECT_TRUE (controller.history.undoSteps.empty());
    // The counter is not reset in this test, so 1 also shows that none of the calls before raised
    // it.
    EXPECT_EQ (listener.kitFile, 1);
}

TEST_F (ControllerTest, PadCategoryFollowsTheGroupColourOnlyWhereItWasAutomatic)
{
    auto& model = processor->kitModel;
    // Writes the model directly and so bypasses the controller and its undo steps. The candidate
    // of 4 is there to show that choosing a category clears it to -1.
    auto setMeta = [&] (int pad, int category, juce::uint32 colour)
    {
        PadMeta m;
        m.category = (Category) category;
        m.colour = colour;
        m.candidate = 4;
        model.setPad (pad, m);
    };

    setMeta (70, (int) Category::Kick, 0xffe5484du);   // kick group colour
    setMeta (71, (int) Category::Kick, 0xff123456u);   // a colour of its own
    setMeta (72, (int) Category::Kick, 0);             // no colour
    setMeta (73, -1, 0xff123456u);                     // no category yet

    for (int pad = 70; pad <= 73; ++pad)
        controller.setPadCategory (pad, -1);

    EXPECT_EQ ((int) model.pads[70].category, (int) Category::Unknown);
    EXPECT_EQ (model.pads[70].colour, 0xff8b8d98u);
    // Pads 71 and 73 start with the same colour but end differently: 71 had a category and a
    // colour other than its group's, so the colour is kept as chosen. 73 had no category yet, so
    // its colour is replaced.
    EXPECT_EQ (model.pads[71].colour, 0xff123456u);
    EXPECT_EQ (model.pads[72].colour, 0u);
    EXPECT_EQ (model.pads[73].colour, 0xff8b8d98u);
    EXPECT_EQ (model.pads[70].candidate, -1);

    // Pad 70 now wears the colour of Unknown, which again counts as automatic, so it follows to
    // the colour of Ride.
    controller.setPadCategory (70, (int) Category::Ride);
    EXPECT_EQ (model.pads[70].colour, 0xff3e9be9u);
    controller.setPadCategory (70, (int) Category::Vox);
    EXPECT_EQ ((int) model.pads[70].category, (int) Category::Vox);
}

TEST_F (ControllerTest, SynthSourceGivesAPadTheDrumSynthOfItsCategory)
{
    auto& state = processor->kitState;
    auto& model = processor->kitModel;

    PadMeta hat;
    hat.category = Category::HatOpen;
    model.setPad (70, hat);
    controller.setPadSource (70, 1);
    // The synth is picked from the pad's category: an open hi-hat gets model 4, a kick below model
    // 1.
    EXPECT_EQ (state.getPadValue (70, PadParam::synthModel), 4.0f);
    EXPECT_EQ (state.getPadValue (70, PadParam::source), 1.0f);

    // Pad 36 emptied: it takes the default layout's category, name and colour.
    state.resetPad (36);
    model.setPad (36, PadMeta());
    controller.setPadSource (36, 2);
    EXPECT_EQ (state.getPadValue (36, PadParam::synthModel), 1.0f);
    EXPECT_EQ ((int) model.pads[36].category, (int) Category::Kick);
    EXPECT_EQ (model.pads[36].name, "Kick");
    EXPECT_EQ (model.pads[36].colour, 0xffe5484du);

    // A pad with a synth keeps it.
    controller.selectSynthModel (71, 6);
    controller.setPadSource (71, 1);
    EXPECT_EQ (state.getPadValue (71, PadParam::synthModel), 6.0f);
}

TEST_F (ControllerTest, SynthModelChoiceSwitchesASamplePadToTheSynthButKeepsBoth)
{
    auto& state = processor->kitState;

    // Sources are numbered 0 for sample, 1 for synth and 2 for both.
    controller.setPadSource (80, 2);
    const float before = state.getPadValue (80, PadParam::source);
    // Model 0 means no drum synth. Choosing it takes the synth away but leaves the source as it
    // was.
    controller.selectSynthModel (80, 0);
    EXPECT_EQ (state.getPadValue (80, PadParam::synthModel), 0.0f);
    EXPECT_EQ (state.getPadValue (80, PadParam::source), before);

    controller.selectSynthModel (80, 3);
    EXPECT_EQ (state.getPadValue (80, PadParam::source), 2.0f);

    // With the sample as only source, a newly chosen synth would not be heard, so the source moves
    // to 1. Pad 80 above already plays both and stays at 2.
    controller.setPadSource (81, 0);
    controller.selectSynthModel (81, 3);
    EXPECT_EQ (state.getPadValue (81, PadParam::source), 1.0f);
    EXPECT_EQ (state.getPadValue (81, PadParam::synthModel), 3.0f);
}

TEST_F (ControllerTest, LayersModelGetsTheBaseSoundOfItsCategoryOnce)
{
    auto& model = processor->kitModel;
    PadMeta ride;
    ride.category = Category::Ride;
    model.setPad (90, ride);

    // Model 9 is the one built from layers. Its first choice fills the pad's patch with the base
    // sound for the category, here number 7 for a ride.
    controller.selectSynthModel (90, 9);
    ASSERT_NE (model.patches[90], nullptr);
    EXPECT_TRUE (LayerPatch::equal (model.patches[90]->data, layerBaseSound (7)));

    controller.setLayerValue (90, 0, LayerValue::type, 2.6f);
    EXPECT_EQ (model.patches[90]->data.slots[0].type, 3);
    // Types are rounded to whole numbers: 2.6 gives 3, but exactly 2.5 gives 2. Rounding halves
    // upwards would break this.
    controller.setLayerValue (90, 0, LayerValue::type, 2.5f);
    EXPECT_EQ (model.patches[90]->data.slots[0].type, 2);
    // Switches are on from 0.5 upwards, the limit included.
    controller.setLayerValue (90, 1, LayerValue::mute, 0.5f);
    EXPECT_TRUE (model.patches[90]->data.slots[1].mute);

    // The address is compared, not the content: choosing model 9 again must leave the edited patch
    // in place and not build a new one from the base sound.
    const auto* edited = model.patches[90].get();
    controller.selectSynthModel (90, 9);
    EXPECT_EQ (model.patches[90].get(), edited);

    // A pad without patch edited directly starts from the default patch with TONE and NOISE off.
    controller.setLayerValue (91, 2, LayerValue::level, -6.0f);
    ASSERT_NE (model.patches[91], nullptr);
    EXPECT_EQ (model.patches[91]->data.slots[1].type, 0);
    EXPECT_EQ (model.patches[91]->data.slots[3].type, 0);
    EXPECT_EQ (model.patches[91]->data.slots[2].level, -6.0f);
}

TEST_F (ControllerTest, MacroAssignmentsAreClampedAndAFullMacroWarns)
{
    controller.assignToMacro (3, 40, PadParam::cutoff, -0.2f, 1.5f);
    const auto& t = processor->kitModel.macros[3].targets[0];
    EXPECT_EQ (t.min, 0.0f);
    EXPECT_EQ (t.max, 1.0f);

    // Together with the cutoff of pad 40 these seven fill the macro's eight places, so the next
    // assignment is the ninth and is refused.
    for (int param = 0; param < 7; ++param)
        controller.assignToMacro (3, 41, param, 0.0f, 1.0f);

    const auto steps = controller.history.undoSteps.size();
    controller.assignToMacro (3, 42, PadParam::volume, 0.0f, 1.0f);
    // Macros are counted from 0 in code and from 1 in messages, so index 3 is shown as "Macro 4".
    EXPECT_EQ (lastStatus(), "Macro 4 already controls 8 parameters");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
}

TEST_F (ControllerTest, NormalizeKitOfDrumSynthsReportsNothingLevelled)
{
    controller.normalizeKit();
    // No pad plays a sample here, so nothing is levelled, but the result is still reported.
    EXPECT_EQ (lastStatus(), "Normalized 0 samples on 0 pads");
}

TEST_F (ControllerTest, ReversedMeansEveryUsedLayerPlaysBackwards)
{
    auto& state = processor->kitState;
    auto& model = processor->kitModel;

    // A pad without any sample layer is not reversed, although "every used layer" would hold
    // trivially for it. An index out of range also gives false.
    EXPECT_FALSE (controller.isReversed (100));
    EXPECT_FALSE (controller.isReversed (128));

    model.setLayerFile (100, 0, FileRef { "/a.wav", {}, 0, {} }, true);
    model.setLayerFile (100, 3, FileRef { {}, "b.wav", 0, {} }, false);
    state.setLayerValue (100, 0, LayerParam::reverse, 1.0f);
    // Layer 3 still plays forwards, so one reversed layer out of two is not enough. The unused
    // layers between them do not count.
    EXPECT_FALSE (controller.isReversed (100));
    state.setLayerValue (100, 3, LayerParam::reverse, 1.0f);
    EXPECT_TRUE (controller.isReversed (100));
}

TEST_F (ControllerTest, SampleRegionReturnsToItsDefaults)
{
    auto& state = processor->kitState;
    // Each value is set to the middle of its range plus 0.1, for example 0.6 in a range from 0 to
    // 1, so that the reset has something to change. The gain is moved as well, to show that the
    // reset leaves it alone.
    for (int index : { (int) LayerParam::start, (int) LayerParam::end, (int) LayerParam::fadeIn,
                       (int) LayerParam::fadeOut, (int) LayerParam::normGain, (int) LayerParam::gain })
        state.setLayerValue (100, 1, index, layerParamInfo (index).maxValue * 0.5f + layerParamInfo (index).minValue * 0.5f + 0.1f);

    // Read back from the state, since the stored value may differ from the one that was set.
    const float gain = state.getLayerValue (100, 1, LayerParam::gain);
    const int revision = state.getPadRevision (100);
    controller.resetSampleRegion (100, 1);
    // The revision has to rise so that users of the pad's state can tell that it changed.
    EXPECT_GT (state.getPadRevision (100), revision);

    for (int index : { (int) LayerParam::start, (int) LayerParam::end, (int) LayerParam::fadeIn,
                       (int) LayerParam::fadeOut, (int) LayerParam::normGain })
        EXPECT_EQ (state.getLayerValue (100, 1, index), layerParamInfo (index).defaultValue) << index;
    EXPECT_EQ (state.getLayerValue (100, 1, LayerParam::gain), gain);
}

} // namespace rmx::test
