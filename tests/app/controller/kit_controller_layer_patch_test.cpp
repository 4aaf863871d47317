// Edits of "Layers" patches through the controller: curve nodes, tuning, the layer
// clipboard between instances, and what each edit does to the rendered sound.

#include "app/controller/ControllerFixture.h"

#include "common/Signals.h"
#include "model/BaseSounds.h"

#include <cmath>
#include <limits>

namespace rmx::test
{

namespace
{
    using Kind = KitController::CurveKind;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();

    LayerCurve curveOf (std::initializer_list<LayerCurveNode> nodes) { return makeLayerCurve (nodes); }

    /** The times of a curve's nodes. */
    std::vector<float> times (const LayerCurve& c)
    {
        std::vector<float> t;
        for (int i = 0; i < c.count; ++i)
            t.push_back (c.nodes[i].time);
        return t;
    }
}

class LayerPatchEditTest : public ControllerTest
{
protected:
    static constexpr int pad = 62;

    LayerPatchEditTest()
    {
        controller.selectSynthModel (pad, 9);
        controller.setLayerCurve (pad, 0, Kind::level, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.3f, 0.8f, 0.5f },
                                                                  { 0.7f, 0.4f, 0.0f }, { 1.0f, 0.0f, 0.0f } }));
        controller.history.clear();
    }

    LayerCurve curve (Kind kind = Kind::level, int slot = 0) const { return controller.getLayerCurve (pad, slot, kind); }

    size_t steps() const { return controller.history.undoSteps.size(); }
    juce::String lastStep() const { return steps() > 0 ? controller.history.undoSteps.back().name : juce::String(); }
};

TEST_F (LayerPatchEditTest, AddingANodeSplitsTheSegmentWithItsBendOrRefuses)
{
    const int pitchNodes = curve (Kind::pitch).count;
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, 0.5f, 0.6f), 2);
    EXPECT_EQ (lastStep(), "Add Level Node");
    auto c = curve();
    ASSERT_EQ (c.count, 5);
    EXPECT_EQ (times (c), (std::vector<float> { 0.0f, 0.3f, 0.5f, 0.7f, 1.0f }));
    EXPECT_FLOAT_EQ (c.nodes[2].value, 0.6f);
    EXPECT_FLOAT_EQ (c.nodes[2].bend, 0.5f);   // the bend of the node before it

    // Refusals record nothing: too close to a neighbour, not finite, no such slot or pad.
    const auto before = steps();
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, 0.30005f, 0.5f), -1);
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, 0.69995f, 0.5f), -1);
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, -3.0f, 0.5f), -1);   // clamped onto node 0
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, nan, 0.5f), -1);
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, 0.4f, std::numeric_limits<float>::infinity()), -1);
    EXPECT_EQ (controller.addCurveNode (pad, 4, Kind::level, 0.4f, 0.5f), -1);
    EXPECT_EQ (controller.addCurveNode (128, 0, Kind::level, 0.4f, 0.5f), -1);
    EXPECT_EQ (steps(), before);

    // Up to 16 nodes; the 17th is refused.
    for (int i = 0; curve().count < LayerCurve::maxNodes; ++i)
        ASSERT_GE (controller.addCurveNode (pad, 0, Kind::level, 0.72f + 0.02f * (float) i, 2.0f), 0);
    EXPECT_EQ (curve().nodes[5].value, 1.0f);   // values are clamped
    EXPECT_EQ (controller.addCurveNode (pad, 0, Kind::level, 0.1f, 0.5f), -1);
    EXPECT_EQ (curve().count, LayerCurve::maxNodes);

    // The pitch curve of the same slot is untouched throughout.
    EXPECT_EQ (curve (Kind::pitch).count, pitchNodes);
}

TEST_F (LayerPatchEditTest, MovedNodesKeepTheirOrderAndTheEndsStayPut)
{
    struct Case
    {
        Kind kind;
        int node;
        float time, value;
        float expectTime, expectValue;
    };
    controller.setLayerCurve (pad, 0, Kind::pitch, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.3f, 0.5f, 0.0f },
                                                              { 0.7f, 0.2f, 0.0f }, { 1.0f, 0.0f, 0.0f } }));
    const Case cases[] = {
        { Kind::level, 1, 0.9f, 0.5f, 0.7f - 1.0e-4f, 0.5f },   // stops short of the next node
        { Kind::level, 1, 0.0f, 0.5f, 1.0e-4f, 0.5f },          // and of the one before
        { Kind::level, 0, 0.4f, 0.2f, 0.0f, 0.2f },             // the first node keeps time 0
        { Kind::level, 3, 0.5f, 0.9f, 1.0f, 0.0f },             // the last level node: time 1, value 0
        { Kind::pitch, 3, 0.5f, 0.9f, 1.0f, 0.9f },             // the last pitch node takes the value
        { Kind::pitch, 2, 0.5f, 7.0f, 0.5f, 1.0f },             // values clamped
    };

    for (const auto& c : cases)
    {
        controller.moveCurveNode (pad, 0, c.kind, c.node, c.time, c.value);
        const auto n = curve (c.kind).nodes[c.node];
        EXPECT_NEAR (n.time, c.expectTime, 1.0e-6f) << c.node;
        EXPECT_FLOAT_EQ (n.value, c.expectValue) << c.node;
    }
    EXPECT_EQ (lastStep(), "Move Pitch Node");

    const auto before = steps();
    controller.moveCurveNode (pad, 0, Kind::level, 1, nan, 0.5f);
    controller.moveCurveNode (pad, 0, Kind::level, 4, 0.5f, 0.5f);
    controller.moveCurveNode (pad, 0, Kind::level, -1, 0.5f, 0.5f);
    controller.moveCurveNode (pad, 5, Kind::level, 1, 0.5f, 0.5f);
    controller.moveCurveNode (pad, 0, Kind::level, 3, 0.2f, 0.7f);   // the last level node cannot move
    EXPECT_EQ (steps(), before);
}

TEST_F (LayerPatchEditTest, DeletingAndBendingTouchOnlyInnerNodesAndRealSegments)
{
    const float pitchBend = curve (Kind::pitch).nodes[0].bend;
    const auto before = steps();
    controller.deleteCurveNode (pad, 0, Kind::level, 0);
    controller.deleteCurveNode (pad, 0, Kind::level, 3);
    controller.deleteCurveNode (pad, 0, Kind::level, 9);
    controller.deleteCurveNode (pad, -1, Kind::level, 1);
    controller.bendCurveSegment (pad, 0, Kind::level, 3, 0.5f);   // the last node starts no segment
    controller.bendCurveSegment (pad, 0, Kind::level, 0, nan);
    EXPECT_EQ (steps(), before);

    controller.deleteCurveNode (pad, 0, Kind::level, 1);
    EXPECT_EQ (lastStep(), "Delete Level Node");
    EXPECT_EQ (times (curve()), (std::vector<float> { 0.0f, 0.7f, 1.0f }));
    controller.deleteCurveNode (pad, 0, Kind::level, 1);
    controller.deleteCurveNode (pad, 0, Kind::level, 1);   // two nodes left: nothing more goes
    EXPECT_EQ (curve().count, 2);

    controller.bendCurveSegment (pad, 0, Kind::level, 0, 3.0f);
    EXPECT_EQ (curve().nodes[0].bend, 1.0f);
    controller.bendCurveSegment (pad, 0, Kind::level, 0, -0.25f);
    EXPECT_EQ (curve().nodes[0].bend, -0.25f);
    EXPECT_EQ (lastStep(), "Bend Level Curve");
    controller.bendCurveSegment (pad, 0, Kind::pitch, 0, 0.5f);
    EXPECT_EQ (lastStep(), "Bend Pitch Curve");

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (curve (Kind::pitch).nodes[0].bend, pitchBend);
}

TEST_F (LayerPatchEditTest, ReadersFallBackToTheDefaultsWithoutAPatch)
{
    ASSERT_EQ (processor->kitModel.patches[100], nullptr);
    EXPECT_EQ (controller.getLayerValue (100, 0, LayerValue::freq), 100.0f);
    EXPECT_EQ (controller.getLayerValue (100, 0, LayerValue::type), 0.0f);
    EXPECT_EQ (controller.getLayerValue (pad, 7, LayerValue::cutoff), 20000.0f);
    EXPECT_EQ (controller.getLayerValue (-1, 0, LayerValue::length), 300.0f);
    EXPECT_EQ (controller.getLayerValue (pad, 0, (LayerValue) 22), 0.0f);

    controller.setLayerValue (pad, 1, LayerValue::solo, 1.0f);
    controller.setLayerValue (pad, 1, LayerValue::filterType, 3.0f);
    EXPECT_EQ (controller.getLayerValue (pad, 1, LayerValue::solo), 1.0f);
    EXPECT_EQ (controller.getLayerValue (pad, 1, LayerValue::filterType), 3.0f);

    const auto expected = LayerPatch::defaultSlot (2).pitch;
    const auto read = controller.getLayerCurve (100, 2, Kind::pitch);
    EXPECT_EQ (read.count, expected.count);
    EXPECT_EQ (read.nodes[0].value, expected.nodes[0].value);
    EXPECT_EQ (controller.getLayerCurve (pad, 9, Kind::level).count, LayerPatch::defaultSlot (3).amp.count);
}

TEST_F (LayerPatchEditTest, TuningPutsBodyOnTheNearestOctaveOfTheNoteWithinTheRange)
{
    struct Case
    {
        float freq;
        int note;
        double expectedNote;
    };
    const Case cases[] = {
        { 100.0f, 0, 48.0 },     // C: m 43.35 rounds up to the octave above
        { 100.0f, 7, 43.0 },     // G
        { 20.0f, 0, 24.0 },      // note 12 lies below 20 Hz: one octave up
        { 20000.0f, 4, 124.0 },  // note 136 lies above 20 kHz: one octave down
        { 440.0f, 9, 69.0 },     // already there
    };

    controller.selectSynthModel (pad, 9);
    controller.setLayerValue (pad, 1, LayerValue::freq, 777.0f);
    for (const auto& c : cases)
    {
        controller.setLayerValue (pad, 0, LayerValue::freq, c.freq);
        controller.tuneBodyToNote (pad, c.note);
        const double f = controller.getLayerValue (pad, 0, LayerValue::freq);
        EXPECT_NEAR (12.0 * std::log2 (f / 440.0) + 69.0, c.expectedNote, 1.0e-4) << c.freq << " to " << c.note;
        EXPECT_GE (f, 20.0);
        EXPECT_LE (f, 20000.0);
    }
    EXPECT_EQ (lastStep(), "BODY Pitch");   // 440 Hz to A changed nothing
    controller.setLayerValue (pad, 0, LayerValue::freq, 100.0f);
    controller.tuneBodyToNote (pad, 0);
    EXPECT_EQ (lastStep(), "Tune");
    EXPECT_EQ (controller.getLayerValue (pad, 1, LayerValue::freq), 777.0f);   // only BODY
}

TEST_F (LayerPatchEditTest, ACopiedSlotPastesInAnotherInstanceAndReplacesTheWholeSlot)
{
    if (! KitController::hasCopiedLayer())
    {
        controller.pasteLayer (pad, 3);   // nothing copied yet in this process
        EXPECT_EQ (steps(), 0u);
    }

    controller.setLayerValue (pad, 0, LayerValue::mute, 1.0f);
    controller.setLayerValue (pad, 0, LayerValue::drive, 0.7f);
    const auto body = processor->kitModel.patches[pad]->data.slots[0];
    controller.copyLayer (pad, 0);
    EXPECT_EQ (lastStatus(), "Copied layer BODY");
    EXPECT_TRUE (KitController::hasCopiedLayer());

    auto other = makeProcessor();
    auto& second = *other->controller;
    second.selectSynthModel (40, 9);
    const auto before = other->kitModel.patches[40]->data;
    second.history.clear();

    second.pasteLayer (40, 3);
    ASSERT_EQ (second.history.undoSteps.size(), 1u);
    EXPECT_EQ (second.history.undoSteps.back().name, "Paste Layer");
    const auto after = other->kitModel.patches[40]->data;
    EXPECT_TRUE (LayerPatch::equal (after.slots[3], body));
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE (LayerPatch::equal (after.slots[s], before.slots[s])) << s;

    second.pasteLayer (40, 3);   // the same again: no step
    second.pasteLayer (40, 4);
    second.pasteLayer (128, 0);
    EXPECT_EQ (second.history.undoSteps.size(), 1u);

    // A pad without a patch hands over the default slot; copying records no step.
    const auto stepsBefore = steps();
    controller.copyLayer (100, 1);
    EXPECT_EQ (lastStatus(), "Copied layer TONE");
    EXPECT_EQ (steps(), stepsBefore);
    second.pasteLayer (40, 0);
    EXPECT_TRUE (LayerPatch::equal (other->kitModel.patches[40]->data.slots[0],
                                    LayerPatch::sanitise ({ { LayerPatch::defaultSlot (1) } }).slots[0]));
}

//==============================================================================
// Every edit is heard: the pad rendered through the processor before and after.

class LayerPatchSoundTest : public LayerPatchEditTest
{
protected:
    static constexpr double rate = 48000.0;

    LayerPatchSoundTest()
    {
        processor->prepareToPlay (rate, 512);
        // One sine on BODY, 400 ms, no pitch movement, held level until it fades at the end.
        controller.editLayerPatch (pad, "Set up", [] (LayerPatchData& d)
        {
            for (int s = 1; s < 4; ++s)
                d.slots[s].type = (int) LayerType::Off;
            auto& b = d.slots[0];
            b.type = (int) LayerType::Sine;
            b.freq = 100.0f;
            b.pitchAmt = 0.0f;
            b.length = 400.0f;
            b.level = -12.0f;
            b.delay = 0.0f;
            b.filterType = 0;
            b.drive = 0.0f;
            b.amp = makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.9f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
        });
        controller.history.clear();
    }

    /** The pad's hit, the left channel of Main, 0.5 s. */
    std::vector<float> hit()
    {
        processor->timerCallback();
        const auto audio = render (*processor, (int) (0.5 * rate) / 512, noteOn (pad, 100));
        return { audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples() };
    }

    static size_t at (double seconds) { return (size_t) (seconds * rate); }

    static int crossings (const std::vector<float>& x, size_t from, size_t to)
    {
        int n = 0;
        for (size_t i = from + 1; i < to && i < x.size(); ++i)
            n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
        return n;
    }
};

TEST_F (LayerPatchSoundTest, ALoweredLevelNodeLowersThatSpanOnly)
{
    const auto before = hit();
    ASSERT_GT (rmsOf (before, at (0.05), at (0.15)), 1.0e-3);

    // A node at the middle of the hit, lowered to a quarter: -12 dB around 200 ms.
    const int node = controller.addCurveNode (pad, 0, Kind::level, 0.5f, 1.0f);
    ASSERT_EQ (node, 1);
    controller.moveCurveNode (pad, 0, Kind::level, node, 0.5f, 0.25f);
    const auto after = hit();

    const double early = toDb (rmsOf (after, at (0.005), at (0.02))) - toDb (rmsOf (before, at (0.005), at (0.02)));
    const double middle = toDb (rmsOf (after, at (0.19), at (0.21))) - toDb (rmsOf (before, at (0.19), at (0.21)));
    EXPECT_NEAR (early, 0.0, 1.5);
    EXPECT_NEAR (middle, -12.0, 2.0);
}

TEST_F (LayerPatchSoundTest, TuningPastingAndShapesChangeWhatIsHeard)
{
    const auto before = hit();
    const int cycles = crossings (before, at (0.05), at (0.25)) / 2;   // 100 Hz over 0.2 s
    EXPECT_NEAR (cycles, 20, 1);

    controller.tuneBodyToNote (pad, 0);   // C3: 130.8 Hz
    const auto tuned = hit();
    EXPECT_NEAR (crossings (tuned, at (0.05), at (0.25)) / 2, 26, 1);

    // A pitch template: the pitch moves once the slot has a pitch amount.
    controller.setLayerValue (pad, 0, LayerValue::pitchAmt, 24.0f);
    controller.setLayerCurve (pad, 0, Kind::pitch, pitchTable()[0].curve);   // "Drop"
    const auto dropped = hit();
    EXPECT_GT (crossings (dropped, at (0.0), at (0.05)), crossings (tuned, at (0.0), at (0.05)) + 4);

    // A muted slot copied over BODY: the pad falls silent.
    controller.setLayerValue (pad, 2, LayerValue::mute, 1.0f);
    controller.setLayerValue (pad, 2, LayerValue::type, (float) LayerType::Sine);
    controller.copyLayer (pad, 2);
    controller.pasteLayer (pad, 0);
    EXPECT_LT (peakOf (hit()), 1.0e-4f);
}

} // namespace rmx::test
