// The sample layer list: rows by layer count, row selection, removal, drops on a row,
// help and tooltips, and the velocity zone's drag and double-click.

#include "PadsFixture.h"

#include "app/controller/SampleFiles.h"
#include "ui/pads/LayerList.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Drives a real LayerList on pad 40 and checks what it shows and what its mouse and drop handlers
// change. The tests fill the pad through layers(), which also refreshes the list, and then call
// the handlers of a row or of its velocity zone directly. Results are read back from ctx, the
// model, the pad state and the controller's undo history. Button clicks and dropped files take
// effect later than the call that starts them, so those tests run the message loop before they
// check.
struct LayerListTest : PadsTest
{
    LayerList list { ctx };

    LayerListTest()
    {
        list.setSize (410, 202);
        // layers() writes to pad 40, so the list must show that same pad.
        ctx.selectedPad = 40;
    }

    void layers (int n)
    {
        // Emptying comes first so that no layer beyond n is left over; layers (0) rests on this
        // step alone.
        makeEmpty (40);
        // The last argument marks a file as missing. With false the rows show the plain name,
        // though these paths need not lead to a file.
        for (int l = 0; l < n; ++l)
            model.setLayerFile (40, l, { "/s/Hit " + juce::String (l) + ".wav", {}, 0, {} }, false);
        list.refresh();
    }

    // Rows exist whatever the layer count: row (0) can be asked for on an empty pad and is then
    // merely invisible.
    LayerRow& row (int i) { return *list.rows[(size_t) i]; }
};

TEST_F (LayerListTest, RowsHeightsAndTheAddButtonFollowTheLayerCount)
{
    EXPECT_EQ (list.getComponentID(), "layerList");
    EXPECT_EQ (list.modeKnob.getBounds(), R (278, 6, 124, 24));

    layers (0);
    EXPECT_TRUE (list.columnArea.isEmpty());
    EXPECT_FALSE (row (0).isVisible());
    EXPECT_EQ (list.addButton.getBounds(), R (8, 34, 150, 22));

    // The row heights match 120 px shared by the rows and held between 20 and 26: 120 / 4 = 30
    // becomes 26, 120 / 5 gives 24, 120 / 7 = 17 becomes 20. Seven rows leave 8 px for the add
    // button; with eight, the last row gets those 8 and the button is hidden, written here as -1.
    const struct { int n; int rowHeight; int lastHeight; int addHeight; } rows[] = {
        { 1, 26, 26, 22 }, { 4, 26, 26, 22 }, { 5, 24, 24, 22 }, { 6, 20, 20, 22 }, { 7, 20, 20, 8 }, { 8, 20, 8, -1 },
    };
    for (const auto& r : rows)
    {
        layers (r.n);
        EXPECT_EQ (list.columnArea, R (8, 32, 394, 16)) << r.n;
        EXPECT_EQ (row (0).getBounds(), R (8, 48, 394, r.rowHeight)) << r.n;
        EXPECT_EQ (row (r.n - 1).getHeight(), r.lastHeight) << r.n;
        // The count is tested first, so row (8) is not looked up when all eight layers are in use.
        EXPECT_FALSE (r.n < 8 && row (r.n).isVisible()) << r.n;
        EXPECT_EQ (list.addButton.isVisible(), r.addHeight >= 0) << r.n;
        if (r.addHeight >= 0)
            EXPECT_EQ (list.addButton.getHeight(), r.addHeight) << r.n;
    }

    // Row columns at this width: a 112 px name column and a 14 px remove button.
    EXPECT_EQ (row (0).nameArea.getWidth(), 112);
    EXPECT_EQ (row (0).removeButton.getWidth(), 14);
}

TEST_F (LayerListTest, ClickSelectsTheLayerAndRemovingMovesTheOthersUp)
{
    layers (4);
    int changes = 0;
    ctx.uiStateChanged = [&] { ++changes; };
    row (2).mouseDown (event (row (2), { 30.0f, 5.0f }));
    EXPECT_EQ (ctx.layer, 2);
    EXPECT_EQ (changes, 1);
    // A second press on the selected row changes nothing and must not call uiStateChanged again.
    row (2).mouseDown (event (row (2), { 30.0f, 5.0f }));
    EXPECT_EQ (changes, 1);

    // Layer 3 is gone once four layers become three, so the selection must move; it lands on 0,
    // not on the new last layer.
    ctx.layer = 3;
    row (1).removeButton.triggerClick();
    // triggerClick only posts the click, and the loop delivers it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (model.getNumUsedLayers (40), 3);
    EXPECT_EQ (model.layers[40][1].file.path, "/s/Hit 2.wav");
    EXPECT_EQ (ctx.layer, 0);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Remove Layer");
}

TEST_F (LayerListTest, AFileThatIsThereButNotAudioIsMarkedUnreadableNotMissing)
{
    layers (2);
    // No list.refresh() follows, so the help line and tooltip have to be current without one.
    model.setLayerUnreadable (40, 1, { "/s/Noise.wav", {}, 0, {} });
    EXPECT_EQ (row (1).getHelpLine(), "LAYER 2  Noise.wav  (unreadable)  -  Click: show this layer in the waveform; drop a file here to replace it.");
    EXPECT_EQ (row (1).getTooltip(), "Noise.wav (unreadable)");
    EXPECT_EQ (row (0).getTooltip(), "Hit 0.wav");
}

TEST_F (LayerListTest, HelpTooltipAndDrops)
{
    layers (2);
    model.setLayerFile (40, 1, { "/s/Gone.wav", {}, 0, {} }, true);
    EXPECT_EQ (row (1).getHelpLine(), "LAYER 2  Gone.wav  (missing)  -  Click: show this layer in the waveform; drop a file here to replace it.");
    EXPECT_EQ (row (1).getTooltip(), "Gone.wav (missing)");
    EXPECT_EQ (row (0).getTooltip(), "Hit 0.wav");
    EXPECT_EQ (row (1).getComponentID(), "layer.1");
    EXPECT_EQ (row (1).getTitle(), "Layer 2");

    const auto a = rmx::test::sampleFile (env.root().getChildFile ("New A.wav"));
    const auto b = rmx::test::sampleFile (env.root().getChildFile ("New B.wav"));
    row (1).fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (row (1).dragHover);
    // The folder and the relative path are passed over; the first usable file, A, replaces this
    // row's layer.
    row (1).filesDropped ({ env.root().getFullPathName(), "rel.wav", a.getFullPathName(), b.getFullPathName() }, 0, 0);
    EXPECT_FALSE (row (1).dragHover);
    ASSERT_TRUE (pumpUntil ([&] { return model.layers[40][1].file.path == a.getFullPathName(); }));
}

TEST_F (LayerListTest, VelocityZoneDragsAnEndAndDoubleClickSetsTheFullRange)
{
    layers (1);
    state.setLayerValue (40, 0, LayerParam::velLo, 20.0f);
    state.setLayerValue (40, 0, LayerParam::velHi, 100.0f);
    auto& v = row (0).velocity;
    v.setSize (52, 24);
    // Drops any steps the set-up recorded, so the counts below are those of the mouse gestures.
    controller.history.clear();

    // Track from 5 to 47: velocity 1 at 5, 127 at 47.
    EXPECT_FLOAT_EQ (v.xOf (1.0f), 5.0f);
    EXPECT_FLOAT_EQ (v.xOf (127.0f), 47.0f);

    // The track's 42 px cover 126 velocities, three to a pixel: the ends lie at about 11.3 and 38,
    // so 45 picks the high one.
    v.mouseDown (event (v, { 45.0f, 10.0f }));
    EXPECT_EQ (v.dragEnd, 1);
    v.mouseDrag (event (v, { 2.0f, 10.0f }, left(), { 45.0f, 10.0f }));
    EXPECT_EQ (state.getLayerValue (40, 0, LayerParam::velHi), 20.0f); // stops at the low end
    v.mouseUp (event (v, { 2.0f, 10.0f }, left(), { 45.0f, 10.0f }));
    EXPECT_EQ (v.dragEnd, -1);
    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Velocity Range");
    EXPECT_EQ (v.getHelpLine(), "VELOCITY 20 - 20  -  This layer plays only for hits in this range. Drag the ends, double-click: full range.");

    // Both ends equal: at or right of them takes the high end.
    v.mouseDown (event (v, { v.xOf (20.0f), 10.0f }));
    EXPECT_EQ (v.dragEnd, 1);
    v.mouseUp (event (v, { v.xOf (20.0f), 10.0f }));
    v.mouseDown (event (v, { v.xOf (20.0f) - 1.0f, 10.0f }));
    EXPECT_EQ (v.dragEnd, 0);
    // The release lies elsewhere, but without a mouseDrag it moves no end.
    v.mouseUp (event (v, { 0.0f, 10.0f }));
    EXPECT_EQ (controller.history.undoSteps.size(), 1u); // presses without moves record nothing

    v.mouseDown (event (v, { 10.0f, 10.0f }));
    v.mouseDoubleClick (event (v, { 10.0f, 10.0f }));
    // The release after the double-click adds no step of its own: both ends change in one step.
    v.mouseUp (event (v, { 10.0f, 10.0f }));
    EXPECT_EQ (state.getLayerValue (40, 0, LayerParam::velLo), 1.0f);
    EXPECT_EQ (state.getLayerValue (40, 0, LayerParam::velHi), 127.0f);
    EXPECT_EQ (controller.history.undoSteps.size(), 2u);
}
}
}
