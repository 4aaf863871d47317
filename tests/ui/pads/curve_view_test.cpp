// The curve view: axes, the mouse edits of the level and pitch curves with their undo
// steps, the drag label, and what a drawn change does to the pad's sound.

#include "ui/pads/LayerEditorFixture.h"

#include "common/Signals.h"
#include "ui/pads/CurveView.h"

namespace rmx::test
{

namespace
{
    using P = juce::Point<float>;
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
    constexpr int ctrl = juce::ModifierKeys::commandModifier;   // Ctrl on Linux
}

// The view under test shares ctx with the fixture's controller. A test sends mouse events straight
// to the view's handlers and reads the stored curve back through the controller, so a result
// counts once it has reached the pad's data, not just the screen.
class CurveViewTest : public LayerEditorTest
{
protected:
    ui::CurveView view { ctx };

    // The pixel numbers in these tests hold for this size: it gives a plot of 748 by 310 px whose
    // top is at y = 26. A level value v therefore lies at y = 26 + 310 * (1 - v).
    CurveViewTest() { view.setSize (820, 358); }

    // The axes are kept as members of the view, so they are computed again once the pad has its
    // new length and pitch span. Without that, positions a test works out next could rest on the
    // old scale.
    void useLayers (float lengthMs = 300.0f, float pitchAmt = 0.0f)
    {
        makeLayersPad (lengthMs, pitchAmt);
        view.computeAxes();
    }

    // Reads slot 0, with the same numbering as ctx.curve: 1 is pitch, anything else level. The
    // curve is returned by value, so a result held by a test does not follow later edits.
    LayerCurve curve (int kind) const
    {
        return controller.getLayerCurve (pad, 0, kind == 1 ? KitController::CurveKind::pitch : KitController::CurveKind::level);
    }

    /** The point of node i of the edited curve. */
    P node (int i) const { return view.nodePosition (ctx.curve, i); }
};

TEST_F (CurveViewTest, AxesFollowTheSlotLengthAndPitchSpan)
{
    // A pad without a patch: no overview yet, so the shortest axis.
    ctx.selectedPad = 100;
    view.computeAxes();
    EXPECT_EQ (view.axisMs, 20.0);
    EXPECT_TRUE (view.pitchFlat);

    // A pad that plays a 100 ms sample and has no patch: the axis follows its overview.
    juce::String error;
    auto sample = processor->samplePool.loadSync (writeWav (tmp ("hit.wav"), 4800, 48000.0), error);
    ASSERT_NE (sample, nullptr) << error;
    processor->kitModel.setLayerSample (100, 0, sample);
    // The cache has to be updated before computeAxes reads the overview. For a sample the overview
    // is valid right after this call, with no waiting.
    ctx.waveCache.update (100, processor->kitState, processor->kitModel);
    ASSERT_TRUE (ctx.waveCache.overview (100).valid);
    view.computeAxes();
    // 4800 samples at 48 kHz last 100 ms, and the axis adds 4 percent: 104 ms. The 300 ms slot
    // below gives 312 ms by the same rule.
    EXPECT_NEAR (view.axisMs, 104.0, 0.01);

    ctx.selectedPad = pad;
    useLayers (300.0f);
    EXPECT_DOUBLE_EQ (view.axisMs, 312.0);
    EXPECT_EQ (ui::CurveView::gridStepMs (view.axisMs), 50.0);
    EXPECT_FLOAT_EQ (view.plotWidth(), 748.0f);
    EXPECT_FLOAT_EQ (view.plotHeight(), 310.0f);

    // The step grows with the axis to keep the lines apart: 20 ms has 4 steps of 5, 2200 ms nearly
    // 9 steps of 250. The last two rows share a step of 5000, so a 90 s axis simply gets more
    // lines, 18 of them.
    const struct { double axis, step; } grid[] = { { 20.0, 5.0 }, { 9.0, 1.0 }, { 250.0, 50.0 }, { 2200.0, 250.0 },
                                                   { 44000.0, 5000.0 }, { 90000.0, 5000.0 } };
    for (const auto& g : grid)
        EXPECT_EQ (ui::CurveView::gridStepMs (g.axis), g.step) << g.axis;

    // A pitch span of 24 semitones from 100 Hz: the note axis with a margin of 2.
    useLayers (300.0f, 24.0f);
    EXPECT_FALSE (view.pitchFlat);
    // 100 Hz as a fractional note number, about 43.35. With the span of 24 and the margin of 2 the
    // axis runs from about 41.35 to 69.35.
    const double base = 12.0 * std::log2 (100.0 / 440.0) + 69.0;
    EXPECT_NEAR (view.pitchLo, base - 2.0, 1.0e-9);
    EXPECT_NEAR (view.pitchHi, base + 26.0, 1.0e-9);
}

TEST_F (CurveViewTest, ClickOnTheLineAddsANodeThatTheSameDragMovesInOneStep)
{
    useLayers();
    // Halfway along a level line that falls from 1 to 0 the value is 0.5, which puts the point at
    // y = 181.
    const P onLine = view.curvePoint (0, 0.5);
    EXPECT_NEAR (onLine.y, 26.0f + 310.0f * 0.5f, 0.01f);

    // The value follows the pointer's distance from the press, not the sum of the moves: it ends
    // 62 px lower, so 0.5 - 62 / 310 = 0.3. Adding up 40 and 62 would give about 0.17.
    drag (view, onLine, { onLine.translated (0.0f, 40.0f), onLine.translated (0.0f, 62.0f) });
    const auto c = curve (0);
    ASSERT_EQ (c.count, 3);
    EXPECT_NEAR (c.nodes[1].time, 0.5f, 1.0e-4f);
    EXPECT_NEAR (c.nodes[1].value, 0.5f - 62.0f / 310.0f, 1.0e-4f);
    // Adding the node and moving it share one gesture, so a single undo below takes away the node
    // itself and not just its last move.
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (lastStep(), "Add Node (Level Curve)");
    EXPECT_EQ (controller.gestureDepth, 0);

    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (curve (0).count, 2);

    // Further than 7 px from the line, outside the slot's span, a right click or a pad
    // that does not play the synth: nothing.
    view.mouseDown (event (view, onLine.translated (0.0f, 9.0f), left(), onLine));
    // The slot ends at 300 ms but the axis reaches 312 ms, so 305 ms is still inside the plot and
    // yet past the slot's span.
    view.mouseDown (event (view, { view.xForMs (305.0), 300.0f }, left(), {}));
    view.mouseDown (event (view, onLine, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), onLine));
    controller.setPadSource (pad, 0);
    // Cleared after the source change, so that a step recorded by that change is not mistaken for
    // one made by the drag.
    controller.history.clear();
    drag (view, onLine, { onLine.translated (0.0f, 40.0f) });
    EXPECT_EQ (curve (0).count, 2);
    EXPECT_TRUE (controller.history.undoSteps.empty());
    EXPECT_EQ (controller.gestureDepth, 0);
}

TEST_F (CurveViewTest, DraggedNodesStopShortOfNeighboursAndTheEndsStay)
{
    useLayers();
    // The return value is the index of the new node: it goes in between the two ends, which become
    // nodes 0 and 2. The history is then cleared so that the steps checked later come from the
    // drags.
    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);
    controller.history.clear();

    // x = 810 lies to the right of the end node, so the pointer asks for a time past 1. The node
    // is held 0.0001 short of its neighbour, at 0.9999, which keeps the node times in rising
    // order.
    drag (view, node (1), { P (810.0f, 100.0f) });
    EXPECT_NEAR (curve (0).nodes[1].time, 1.0f - 1.0e-4f, 1.0e-6f);
    EXPECT_EQ (lastStep(), "Move Node (Level Curve)");

    // The first node takes the vertical part of the drag and ignores the horizontal one: its value
    // becomes 1 - 50 / 310, about 0.84, while its time stays 0.
    drag (view, node (0), { node (0).translated (200.0f, 50.0f) });
    EXPECT_EQ (curve (0).nodes[0].time, 0.0f);
    EXPECT_NEAR (curve (0).nodes[0].value, 1.0f - 50.0f / 310.0f, 1.0e-4f);

    const auto steps = controller.history.undoSteps.size();
    // The last node is fixed in both directions, so the curve still ends at time 1 with the value
    // 0.
    drag (view, node (2), { node (2).translated (-100.0f, -150.0f) });
    EXPECT_EQ (curve (0).nodes[2].time, 1.0f);
    EXPECT_EQ (curve (0).nodes[2].value, 0.0f);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);   // nothing changed, nothing recorded
}

TEST_F (CurveViewTest, ShiftMovesAnEighthAndReleasingItJumpsToThePointer)
{
    useLayers();
    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);
    controller.history.clear();
    const P start = node (1);
    // With Shift the node moves an eighth of the pointer's way, so 80 px count as 10. The targets
    // are worked out before the drag from the node's starting point: the value goes from 0.5 to
    // 0.5 + 10 / 310, about 0.532.
    const double t10 = view.timeAt (start.x + 10.0f), v10 = view.valueAt (0, start.y - 10.0f);

    view.mouseDown (event (view, start, left (shift), start));
    view.mouseDrag (event (view, start.translated (80.0f, -80.0f), left (shift), start));
    EXPECT_NEAR (curve (0).nodes[1].time, t10, 1.0e-4);
    EXPECT_NEAR (curve (0).nodes[1].value, v10, 1.0e-4);

    // The pointer has not moved since the last event; just Shift is gone. The node now takes the
    // full 80 px, so its time goes from about 0.514 to about 0.611, with no offset left over from
    // the fine part.
    view.mouseDrag (event (view, start.translated (80.0f, -80.0f), left(), start));
    EXPECT_NEAR (curve (0).nodes[1].time, view.timeAt (start.x + 80.0f), 1.0e-4);
    view.mouseUp (event (view, start, {}, start));
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
}

TEST_F (CurveViewTest, CtrlSnapsPitchNodesToWholeSemitonesOnlyWithASpan)
{
    useLayers (300.0f, 24.0f);
    ctx.curve = 1;
    const P onLine = view.curvePoint (1, 0.5);
    // The base is about 43.35 and not a whole note, so snapping has to work on the note that is
    // heard and not on steps of the curve value. Note 54, for example, is the value (54 - 43.35) /
    // 24, about 0.444.
    const double base = 12.0 * std::log2 (100.0 / 440.0) + 69.0;

    for (float y : { 200.0f, 123.0f, 77.0f })
    {
        drag (view, onLine, { P (onLine.x, y) }, ctrl);
        const auto c = curve (1);
        ASSERT_EQ (c.count, 3);
        const double note = base + 24.0 * c.nodes[1].value;
        EXPECT_NEAR (note, std::round (note), 1.0e-3) << y;
        // Rounding moves a note by at most half a semitone, so the snapped note stays within 0.5
        // of the pointer's; the rest is slack for float error.
        EXPECT_NEAR (note, view.valueAt (1, y) * 24.0 + base, 0.51) << y;
        // Taking the node away again lets the next round start from two nodes. Otherwise onLine
        // would no longer lie on the line, and the count of 3 would not show that a node was
        // added.
        ASSERT_TRUE (controller.undo());
    }
    EXPECT_EQ (lastStep(), "");

    // Under half a semitone the axis is a plain 0..1 scale and Ctrl changes nothing.
    useLayers (300.0f, 0.3f);
    ctx.curve = 1;
    EXPECT_TRUE (view.pitchFlat);
    const P flat = view.curvePoint (1, 0.5);
    // y = 181 is the value 0.5. The span runs from about 43.35 to 43.65 and holds no whole note,
    // so there is nothing sensible to snap to and the value must stay as drawn.
    drag (view, flat, { P (flat.x, 181.0f) }, ctrl);
    EXPECT_NEAR (curve (1).nodes[1].value, 0.5f, 1.0e-4f);
    EXPECT_EQ (lastStep(), "Add Node (Pitch Curve)");
}

TEST_F (CurveViewTest, AltDragUpBendsTheSegmentUpwardsWhicheverWayItRuns)
{
    struct Case
    {
        int kind;
        int modifiers;
        float expected;
        const char* step;
    };
    // Dragging up 120 px gives a bend of 1, and with Shift an eighth of that, 0.125. The sign
    // depends on the segment: a positive bend lifts a falling one and a negative bend lifts a
    // rising one, so the same movement has to give opposite signs for the line to follow the
    // pointer.
    const Case cases[] = {
        { 0, alt, 1.0f, "Bend (Level Curve)" },          // falling segment
        { 0, alt | shift, 0.125f, "Bend (Level Curve)" },
        { 1, alt, -1.0f, "Bend (Pitch Curve)" },         // rising segment
    };

    for (const auto& c : cases)
    {
        useLayers (300.0f, 24.0f);
        // Sets a pitch curve that rises from 0 to 1, the opposite direction to the level curve, so
        // that both signs are covered.
        controller.setLayerCurve (pad, 0, KitController::CurveKind::pitch,
                                  makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } }));
        controller.history.clear();
        ctx.curve = c.kind;
        view.computeAxes();

        // The middle of the line is at y = 181 for both curves, so this press is 19 px away, well
        // beyond the 7 px that count as on the line. With Alt the segment is picked by its time
        // alone.
        const P press (view.xForMs (150.0), 200.0f);   // anywhere within the span
        drag (view, press, { press.translated (0.0f, -60.0f), press.translated (0.0f, -120.0f) }, c.modifiers);
        EXPECT_NEAR (curve (c.kind).nodes[0].bend, c.expected, 1.0e-5f) << c.kind;
        EXPECT_EQ (lastStep(), c.step);
        EXPECT_EQ (controller.history.undoSteps.size(), 1u);
        EXPECT_TRUE (view.dragLabel.isEmpty());
    }
}

TEST_F (CurveViewTest, DoubleClickDeletesOnlyInnerNodes)
{
    useLayers();
    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);
    controller.history.clear();

    for (int i : { 0, 2 })
        view.mouseDoubleClick (event (view, node (i), left(), node (i), 2));
    EXPECT_EQ (curve (0).count, 3);
    EXPECT_TRUE (controller.history.undoSteps.empty());

    // The double click is sent without the presses and releases that come with a real one, so the
    // single step counted here comes from the deletion.
    view.mouseDoubleClick (event (view, node (1), left(), node (1), 2));
    EXPECT_EQ (curve (0).count, 2);
    EXPECT_EQ (lastStep(), "Delete Level Node");
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
}

TEST_F (CurveViewTest, TheDragLabelShowsTimeAndDecibelsAndTheHelpNamesTheCurve)
{
    useLayers();
    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);

    view.mouseDown (event (view, node (1), left(), node (1)));
    // Half of 300 ms is 150 ms, and a level of 0.5 is 20 * log10 (0.5), about -6.0 dB.
    EXPECT_EQ (view.dragLabel, "150 ms   -6.0 dB");
    // The plot ends at y = 336, so a pointer at 400 is held to the value 0, which has no finite
    // decibel value and is shown as -inf.
    view.mouseDrag (event (view, P (node (1).x, 400.0f), left(), node (1)));
    EXPECT_EQ (view.dragLabel, "150 ms   -inf dB");
    view.mouseUp (event (view, P (node (1).x, 400.0f), {}, node (1)));
    EXPECT_TRUE (view.dragLabel.isEmpty());

    EXPECT_EQ (view.getHelpLine(), "LEVEL CURVE of BODY  -  Click the line: new node, drag: move (Shift: fine), "
                                   "double-click: delete, Alt-drag a segment: bend.");
    ctx.curve = 1;
    ctx.synthSlot = 2;
    EXPECT_EQ (view.getHelpLine(), "PITCH CURVE of CLICK  -  Click the line: new node, drag: move (Shift: fine, "
                                   "Ctrl: whole semitones), double-click: delete, Alt-drag a segment: bend.");

    const struct { double ms; const char* text; } times[] = {
        { 0.0, "0 ms" }, { 4.56, "4.6 ms" }, { 123.4567, "123.457 ms" }, { 50.0, "50 ms" },
        { 1250.0, "1.25 s" }, { 12500.0, "12.5 s" },
    };
    for (const auto& t : times)
        EXPECT_EQ (ui::msText (t.ms), t.text);
}

TEST_F (CurveViewTest, AHostRestoreEndsTheDragAndItsGestureForGood)
{
    useLayers();
    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);
    // Saved with the node at 0.5, before the drag moves it, so the restored curve can be told
    // apart from the dragged one.
    const auto saved = save (*processor);
    const P start = node (1);

    view.mouseDown (event (view, start, left(), start));
    view.mouseDrag (event (view, start.translated (0.0f, 30.0f), left(), start));
    restore (*processor, saved);
    // The button is still down as far as the view knows. The curve it took hold of has been
    // replaced, so this move must neither write to the new one nor open another gesture.
    view.mouseDrag (event (view, start.translated (0.0f, 90.0f), left(), start));
    EXPECT_EQ (view.dragMode, 0);
    EXPECT_NEAR (curve (0).nodes[1].value, 0.5f, 1.0e-5f);   // the restored curve, untouched
    EXPECT_EQ (controller.gestureDepth, 0);                   // the restore closed the gesture

    // The release closes nothing more: a gesture opened since is not ended by it.
    controller.beginGesture ("Other");
    view.mouseUp (event (view, start, {}, start));
    EXPECT_EQ (controller.gestureDepth, 1);
    controller.closeGesture();
}

TEST_F (CurveViewTest, ALevelNodeDrawnDownIsHeardQuieterInItsSpan)
{
    processor->prepareToPlay (48000.0, 512);
    useLayers (400.0f);
    const auto before = hit();

    ASSERT_EQ (controller.addCurveNode (pad, 0, KitController::CurveKind::level, 0.5f, 0.5f), 1);
    const auto withNode = hit();   // on the line: the same sound
    // y = 305 is nine tenths of the way down the plot, so the node at half of the 400 ms slot, 200
    // ms, goes from 0.5 to 0.1.
    drag (view, node (1), { P (node (1).x, 26.0f + 310.0f * 0.9f) });   // down to 0.1
    const auto after = hit();

    const auto window = [] (const std::vector<float>& x) { return toDb (rmsOf (x, 9120, 10080)); };   // 190..210 ms
    EXPECT_NEAR (window (withNode), window (before), 0.5);
    // From 0.5 to 0.1 is about -14 dB. The window also takes in 10 ms on either side of the node,
    // where the ratio differs a little, hence the wide tolerance.
    EXPECT_NEAR (window (after) - window (before), toDb (0.1 / 0.5), 2.0);
    // Near the start the two lines have hardly parted: at 20 ms the level is 0.91 instead of 0.95,
    // about 0.4 dB.
    EXPECT_NEAR (toDb (rmsOf (after, 240, 960)), toDb (rmsOf (before, 240, 960)), 1.5);   // 5..20 ms: as before
}

} // namespace rmx::test
