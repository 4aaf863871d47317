// The pad edits of the pad grid and pad editor: removing a sample layer, reversing the
// selected pads, full velocity zones and loading "Layers" base sounds.

#include "app/controller/ControllerFixture.h"
#include "model/BaseSounds.h"

namespace rmx::test
{

// The references give tests direct access to the file model and the parameter state, while the
// edits under test go through the controller. Setup writes to both directly, so tests clear the
// history before the edit when they count its undo steps.
class PadEditsTest : public ControllerTest
{
protected:
    KitModel& model = processor->kitModel;
    KitState& kit = processor->kitState;

    // Gives an empty string when there is no step, so a comparison fails cleanly instead of
    // calling back() on an empty container.
    juce::String lastStep() const
    {
        return controller.history.undoSteps.empty() ? juce::String() : controller.history.undoSteps.back().name;
    }

    /** Layers 0..n-1 of the pad hold files "L0.wav" ... with gain l and the last one missing. */
    void giveLayers (int pad, int n)
    {
        for (int l = 0; l < n; ++l)
        {
            // With n = 4 the pad gets L0 to L3 with gains 0, -1, -2 and -3, and only L3 is
            // missing. Each layer's distinct gain shows whether values travel with their file.
            model.setLayerFile (pad, l, { "/s/L" + juce::String (l) + ".wav", {}, 0, {} }, l == n - 1);
            kit.setLayerValue (pad, l, LayerParam::gain, (float) -l);
        }
    }
};

TEST_F (PadEditsTest, RemovingALayerMovesTheLayersBelowUpAndIsOneUndoStep)
{
    giveLayers (40, 4);
    controller.history.clear();

    // Taking L1 out of L0, L1, L2, L3 must leave L0, L2, L3 without a gap.
    controller.removeLayer (40, 1);
    EXPECT_EQ (lastStep(), "Remove Layer");
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (model.getNumUsedLayers (40), 3);
    EXPECT_EQ (model.layers[40][1].file.path, "/s/L2.wav");
    // L2 brings its own gain of -2 along; -1 here would mean that files moved but parameters did
    // not.
    EXPECT_EQ (kit.getLayerValue (40, 1, LayerParam::gain), -2.0f);
    EXPECT_EQ (model.layers[40][2].file.path, "/s/L3.wav");
    // The missing flag belongs to L3, so it moves from index 3 to 2 and must not linger in the
    // vacated slot.
    EXPECT_TRUE (model.layers[40][2].missing);
    EXPECT_FALSE (model.layers[40][3].isUsed());
    EXPECT_FALSE (model.layers[40][3].missing);
    EXPECT_EQ (kit.getLayerValue (40, 7, LayerParam::gain), PadSnapshot::empty().layerValues[7][LayerParam::gain]);

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (model.getNumUsedLayers (40), 4);
    EXPECT_EQ (model.layers[40][1].file.path, "/s/L1.wav");

    // The last layer only clears itself; bad pads and layers change nothing.
    giveLayers (41, 8);
    // Index 7 is the last slot, so there is nothing below it to move up and L6 has to stay at
    // index 6.
    controller.removeLayer (41, 7);
    EXPECT_EQ (model.getNumUsedLayers (41), 7);
    EXPECT_EQ (model.layers[41][6].file.path, "/s/L6.wav");
    // Counted after the valid removal, so that any step recorded for pad 128 or layer 8, each one
    // past the end, would show.
    const auto steps = controller.history.undoSteps.size();
    controller.removeLayer (128, 0);
    controller.removeLayer (41, 8);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
}

TEST_F (PadEditsTest, ReverseFollowsTheCurrentPadAndCoversTheSelectionInOneStep)
{
    giveLayers (36, 2);
    giveLayers (37, 1);
    // Both used layers of pad 36 are reversed and pad 37 plays forward, so the selection starts
    // out mixed.
    for (int l = 0; l < 2; ++l)
        kit.setLayerValue (36, l, LayerParam::reverse, 1.0f);
    controller.history.clear();

    // The second argument decides the direction: pad 36 is reversed, so the whole selection turns
    // forward instead of each pad flipping. The 300 is no pad and must not stop the others.
    controller.toggleReverse ({ 36, 37, 300 }, 36);
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (lastStep(), "Reverse");
    EXPECT_FALSE (controller.isReversed (36));
    EXPECT_FALSE (controller.isReversed (37));
    EXPECT_EQ (kit.getLayerValue (36, 2, LayerParam::reverse), 0.0f);

    // Now pad 37 leads and plays forward, so both pads become reversed.
    controller.toggleReverse ({ 36, 37 }, 37);
    EXPECT_TRUE (controller.isReversed (36));
    EXPECT_TRUE (controller.isReversed (37));
    EXPECT_EQ (kit.getLayerValue (37, 1, LayerParam::reverse), 0.0f); // unused layers stay
}

TEST_F (PadEditsTest, FullVelocityRangeIsOneStep)
{
    giveLayers (38, 1);
    // Both ends start inside the range, so each has to move, and the two changes must still share
    // one undo step.
    kit.setLayerValue (38, 0, LayerParam::velLo, 40.0f);
    kit.setLayerValue (38, 0, LayerParam::velHi, 90.0f);
    controller.history.clear();
    controller.setFullVelocityRange (38, 0);
    EXPECT_EQ (kit.getLayerValue (38, 0, LayerParam::velLo), 1.0f);
    EXPECT_EQ (kit.getLayerValue (38, 0, LayerParam::velHi), 127.0f);
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (lastStep(), "Velocity Range");
}

TEST_F (PadEditsTest, BaseSoundLoadsIntoEverySelectedPadInOneStep)
{
    controller.settings.loaded = true;
    controller.settings.autoAudition = false;

    // The three pads cover the source cases: 0 must switch to 1 so that the synth is heard, while
    // 2 and 1 already include it and stay.
    kit.setPadValue (40, PadParam::source, 0.0f);   // a sample pad
    kit.setPadValue (41, PadParam::source, 2.0f);   // Both stays Both
    // Pad 42 already uses model 9, so its parameters must be reset even though the model does not
    // change.
    kit.setSynthModel (42, 9);
    kit.setPadValue (42, PadParam::source, 1.0f);
    kit.setPadValue (42, PadParam::synP1, 0.1f);
    kit.setPadValue (42, PadParam::synP8, 0.9f);
    kit.setPadValue (42, PadParam::synthLevel, -7.0f);
    controller.history.clear();

    controller.loadBaseSound ({ 40, 41, 42, -1 }, 1, 40);
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (lastStep(), "Load Snare");

    // The expected patch is sanitised first because the pads hold it in that form; the raw base
    // sound might not compare equal.
    const auto snare = LayerPatch::sanitise (layerBaseSound (1));
    for (int pad : { 40, 41, 42 })
    {
        EXPECT_EQ ((int) kit.getPadValue (pad, PadParam::synthModel), 9) << pad;
        ASSERT_NE (model.patches[pad], nullptr);
        EXPECT_TRUE (LayerPatch::equal (model.patches[pad]->data, snare)) << pad;
    }
    EXPECT_EQ (kit.getPadValue (40, PadParam::source), 1.0f);
    EXPECT_EQ (kit.getPadValue (41, PadParam::source), 2.0f);
    // The eight parameters are consecutive from synP1, and their defaults depend on the model,
    // hence the 9.
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ (kit.getPadValue (42, PadParam::synP1 + k), padParamDefault (PadParam::synP1 + k, 9)) << k;
    // The level is the user's mix setting and not part of the loaded sound, so it survives.
    EXPECT_EQ (kit.getPadValue (42, PadParam::synthLevel), -7.0f);

    // One undo has to bring back several pads at once, both the source of pad 40 and the old
    // parameters of pad 42.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (kit.getPadValue (40, PadParam::source), 0.0f);
    EXPECT_FLOAT_EQ (kit.getPadValue (42, PadParam::synP1), 0.1f);
}

} // namespace rmx::test
