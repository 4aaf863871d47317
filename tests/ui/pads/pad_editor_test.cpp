// The pro view's pad editor: layout at its base size, modes, tabs, group rows and the
// selected layer.

#include "PadsFixture.h"

#include "ui/pads/PadEditor.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Checks where a PadEditor puts its parts and which of them it shows for a pad's source, synth
// model and control group. The tests change the pad or ctx, refresh the editor, directly or
// through show(), and then read bounds and visibility. The refresh also writes back: it moves
// ctx.group off a group the pad has no tab for, so the group is both input and result. One test
// watches repaints through a cached image that records the areas asked for.
struct PadEditorTest : PadsTest
{
    PadEditor editor { ctx };

    PadEditorTest() { editor.setSize (844, 418); }

    void show (int pad)
    {
        // The current pad and the selection change together, as a plain click on the grid leaves
        // them.
        ctx.selectedPad = pad;
        ctx.selection = { pad };
        editor.refresh();
    }

    void samplePad (int pad, int layers)
    {
        makeEmpty (pad);
        for (int l = 0; l < layers; ++l)
            model.setLayerFile (pad, l, { "/s/x" + juce::String (l) + ".wav", {}, 0, {} }, false);
    }
};

TEST_F (PadEditorTest, LayoutAtTheBaseSize)
{
    samplePad (36, 1);
    ctx.group = 2;
    show (36);
    EXPECT_EQ (editor.header.getBounds(), R (12, 10, 820, 40));
    EXPECT_EQ (editor.mainArea, R (12, 58, 820, 202));
    EXPECT_EQ (editor.tabArea, R (12, 266, 820, 28));
    EXPECT_EQ (editor.groupArea, R (12, 294, 820, 114));
    EXPECT_EQ (editor.layerList.getBounds(), R (422, 58, 410, 202));
    // The synth area overlaps the layer list, which is possible because a synth pad hides the
    // list. The synth pad's waveform is 302 wide, and 12 + 302 + 10 gives the 324 here.
    EXPECT_EQ (editor.synthArea, R (324, 58, 508, 202));
    EXPECT_EQ (editor.waveform.getBounds(), R (12, 58, 400, 202));
    EXPECT_EQ (editor.levelKnob->getBounds(), R (740, 62, 84, 16));
    EXPECT_EQ (editor.editButton.getBounds(), R (610, 61, 64, 18));
    EXPECT_EQ (editor.synthKnobs[0]->getBounds(), R (332, 79, 123, 89));
    EXPECT_EQ (editor.exportButton.getBounds(), R (694, 266, 136, 28));
    EXPECT_EQ (editor.tabs[0]->getBounds(), R (14, 266, 92, 28));
    // The third tab follows the first directly, 14 + 92 + 4 = 110, as there is no tab for group 1.
    EXPECT_EQ (editor.tabs[2]->getBounds(), R (110, 266, 92, 28));

    // PITCH: six cells 86 wide from 149; OUT fills the row, MUTE and SOLO centred 34 high.
    EXPECT_EQ (editor.cells[2][0].knob->getBounds(), R (149, 300, 86, 102));
    ctx.group = 7;
    editor.refresh();
    const auto& mute = *editor.cells[7][8].knob;
    EXPECT_EQ (mute.getHeight(), 34);
    // The cell row starts at 300 and is 102 high, so a 34 px button is centred at 300 + (102 - 34)
    // / 2 = 334.
    EXPECT_EQ (mute.getY(), 334);
    EXPECT_EQ (mute.getWidth(), 65);
    ctx.group = 0;
    editor.refresh();
    EXPECT_EQ (editor.cells[0][0].knob->getBounds(), R (19, 300, 68, 102));
}

TEST_F (PadEditorTest, ModesShowTheHintTheListOrTheSynthPanel)
{
    makeEmpty (40);
    ctx.group = 3;
    show (40);
    EXPECT_TRUE (editor.emptyHint.isVisible());
    EXPECT_EQ (editor.emptyHint.getBounds(), editor.mainArea);
    EXPECT_FALSE (editor.waveform.isVisible());
    EXPECT_FALSE (editor.exportButton.isVisible());
    EXPECT_FALSE (editor.layerList.isVisible());
    EXPECT_TRUE (editor.tabs[3]->isVisible());
    EXPECT_TRUE (editor.cells[3][0].knob->isVisible());

    // Sample source with a model but no layers is not empty.
    state.setSynthModel (40, 3);
    state.setPadValue (40, PadParam::source, 0.0f);
    show (40);
    EXPECT_TRUE (editor.layerList.isVisible());
    EXPECT_TRUE (editor.exportButton.isVisible());

    // Both is a synth pad: LAYER goes, PITCH replaces it, tabs move left.
    ctx.group = 0;
    // Source 2 means both, 1 the synth alone and 0 samples.
    state.setPadValue (40, PadParam::source, 2.0f);
    show (40);
    EXPECT_EQ (ctx.group, 2);
    EXPECT_FALSE (editor.tabs[0]->isVisible());
    EXPECT_EQ (editor.tabs[2]->getX(), 14);
    EXPECT_FALSE (editor.layerList.isVisible());
    EXPECT_TRUE (editor.levelKnob->isVisible());
    EXPECT_EQ (editor.waveform.getWidth(), 302);
    EXPECT_FALSE (editor.editButton.isVisible());

    state.setSynthModel (40, 9);
    state.setPadValue (40, PadParam::source, 1.0f);
    editor.refresh();
    EXPECT_TRUE (editor.editButton.isVisible());
    editor.editButton.triggerClick();
    // The click arrives through the message loop; it only sets a flag in ctx.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (ctx.layerEditorOpen);

    // Group 1 never stays selected.
    ctx.group = 1;
    editor.refresh();
    EXPECT_EQ (ctx.group, 2);
}

TEST_F (PadEditorTest, TabsSelectGroupsAndLayerCellsFollowTheSelectedLayer)
{
    samplePad (36, 3);
    show (36);
    EXPECT_EQ (editor.tabs[4]->getComponentID(), "group.FILTER");
    EXPECT_EQ (editor.tabs[4]->getTitle(), "FILTER controls");
    EXPECT_EQ (editor.tabs[4]->getHelpText(), "Shows the filter controls of the selected pad.");
    // Tabs are indexed by group number and slot 1 is null, so code that walks them has to check
    // each pointer.
    EXPECT_EQ (editor.tabs[1], nullptr);
    editor.tabs[4]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (ctx.group, 4);
    // The click changes ctx.group; the refresh brings the tab's toggle state and the visible cells
    // into line with it.
    editor.refresh();
    EXPECT_TRUE (editor.tabs[4]->getToggleState());
    EXPECT_TRUE (editor.cells[4][0].knob->isVisible());
    EXPECT_FALSE (editor.cells[2][0].knob->isVisible());
    EXPECT_EQ (editor.cells[4][0].knob->getComponentID(), "pro.filterType");
    EXPECT_EQ (editor.cells[0][0].knob->getComponentID(), "pro.layer.gain");

    ctx.layer = 2;
    editor.refresh();
    // The layer knobs are not rebuilt for each layer: the refresh points their ref at the selected
    // one.
    EXPECT_EQ (editor.cells[0][5].knob->ref.layerOrSlot, 2);
    EXPECT_EQ (editor.waveform.layer, 2);
}
/** Records which parts of a visible component were asked to repaint. */
struct RepaintAreas : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // Returning true lets the repaint go on to the parent as usual, after it has been noted here.
    bool invalidateAll() override { all = true; return true; }
    bool invalidate (const juce::Rectangle<int>& r) override { areas.add (r); return true; }
    void releaseResources() override {}
    // A repaint of the whole component covers any rectangle, so it counts as touching.
    bool touches (R r) const { return all || areas.intersectsRectangle (r); }

    bool all = false;
    juce::RectangleList<int> areas;
};

TEST_F (PadEditorTest, TheSynthPanelTitleFollowsTheModel)
{
    makeEmpty (36);
    state.setPadValue (36, PadParam::source, 1.0f);
    state.setSynthModel (36, 7); // FM Perc
    // JUCE drops repaints of an invisible component before they reach its cached image.
    editor.setVisible (true);
    show (36);
    auto* repaints = new RepaintAreas();
    editor.setCachedComponentImage (repaints); // the editor owns it
    repaints->all = false;                     // installing it repaints once

    // The title ("FM PERC SYNTH") sits at the top left of the synth panel, clear of the
    // knobs, the LEVEL knob and the EDIT button.
    const R title (editor.synthArea.getX(), editor.synthArea.getY(), 270, 20);
    state.setSynthModel (36, 1); // Kick
    editor.refresh();
    EXPECT_TRUE (repaints->touches (title));

    // Starting from an empty record, a refresh with the same model must leave the title alone.
    repaints->all = false;
    repaints->areas.clear();
    editor.refresh();
    EXPECT_FALSE (repaints->touches (title)) << "nothing changed";
}
}
}
