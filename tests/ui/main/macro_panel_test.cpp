// The macro panel: selecting and renaming macros, the title and hint, target rows with
// their chips (drag scale, one undo step, MIN above MAX), removal and the layout.

#include "ui/controls/UiFixture.h"
#include "ui/main/MacroPanel.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/controls/PadLook.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

struct MacroPanelTest : UiFixture
{
    MacroPanel panel { ctx };

    void SetUp() override { showAsTab (panel); }

    /** Drags a chip by (dx, dy) pixels in one press. */
    void dragChip (NormChip& chip, int dx, int dy, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> from { 20.0f, 10.0f };
        chip.mouseDown (mouse (chip, from, mods));
        chip.mouseDrag (mouse (chip, from + juce::Point<float> ((float) dx, (float) dy), mods, from));
        chip.mouseUp (mouse (chip, from + juce::Point<float> ((float) dx, (float) dy), mods, from));
    }

    const MacroTarget& target (int macro, int slot) { return processor.kitModel.macros[macro].targets[slot]; }
};

TEST_F (MacroPanelTest, KnobsSelectTheirMacroOnAnyPress)
{
    EXPECT_EQ (panel.knobs[0]->getComponentID(), "macro.1");
    EXPECT_EQ (panel.knobs[15]->getComponentID(), "macro.16");
    EXPECT_EQ (panel.knobs[15]->ref.index, 49);

    int writes = 0;
    ctx.uiStateChanged = [&] { ++writes; };
    // The knob calls onPress first on every press, right-clicks included (their menu
    // needs a display, so this press is a left one).
    auto& k = *panel.knobs[2];
    k.mouseDown (mouse (k, { 5.0f, 5.0f }));
    k.mouseUp (mouse (k, { 5.0f, 5.0f }));
    EXPECT_EQ (ctx.macro, 2);
    EXPECT_EQ (writes, 1);
    panel.knobs[2]->onPress();
    EXPECT_EQ (writes, 1) << "the same macro again is no change";
    panel.knobs[9]->onPress();
    EXPECT_EQ (ctx.macro, 9);
}

TEST_F (MacroPanelTest, TitleHintAndRowsFollowTheSelectedMacro)
{
    ctx.macro = 2;
    panel.refresh();
    EXPECT_EQ (panel.titleText(), "MACRO 3  -  0/8 TARGETS");
    for (auto& row : panel.rows)
        EXPECT_FALSE (row->isVisible());

    auto& rowCounter = RepaintCounter::install (*panel.rows[0]);
    controller.assignToMacro (2, 40, PadParam::cutoff, 0.2f, 0.9f);
    controller.renameMacro (2, "Filter");
    panel.refresh();
    EXPECT_EQ (panel.titleText(), "FILTER  -  1/8 TARGETS");
    EXPECT_TRUE (panel.rows[0]->isVisible());
    EXPECT_FALSE (panel.rows[1]->isVisible());
    const int repaints = rowCounter.count;
    EXPECT_GE (repaints, 1) << "the rows repaint on a change";
    panel.refresh();
    EXPECT_EQ (rowCounter.count, repaints) << "and not without one";

    EXPECT_EQ (panel.rows[0]->getHelpLine(),
               "MACRO 3 > E1 " + padDisplayName (ctx, 40) + " " + padParamInfo (PadParam::cutoff).name
                   + "  -  MIN is the value at 0 %, MAX at 100 % (MIN above MAX turns the direction round).");
    EXPECT_TRUE (panel.rows[1]->getHelpLine().isEmpty());
}

TEST_F (MacroPanelTest, ChipDragsScaleBy200PxOrWithShift1600PxInOneStep)
{
    controller.assignToMacro (0, 36, PadParam::tune, 0.5f, 0.5f);
    panel.refresh();
    auto& row = *panel.rows[0];

    const struct { int dx, dy; bool shift; float min; } drags[] = {
        { 40, 0, false, 0.7f },    // right: + 40 / 200
        { 0, 20, false, 0.4f },    // down lowers
        { 0, -1000, false, 1.0f }, // held at 1
        { -800, 0, true, 0.0f },   // fine: 1600 px per 1.0
    };
    const float starts[] = { 0.5f, 0.5f, 0.5f, 0.5f };
    for (size_t i = 0; i < 4; ++i)
    {
        controller.assignToMacro (0, 36, PadParam::tune, starts[i], 0.5f);
        const auto steps = controller.history.undoSteps.size();
        dragChip (row.minChip, drags[i].dx, drags[i].dy, drags[i].shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        EXPECT_NEAR (target (0, 0).min, drags[i].min, 1.0e-5f) << i;
        EXPECT_EQ (controller.history.undoSteps.size(), steps + 1) << i;
        EXPECT_EQ (controller.history.undoSteps.back().name, "Macro Range");
        EXPECT_FLOAT_EQ (target (0, 0).max, 0.5f) << "the other bound is kept";
    }

    // MIN may pass MAX: the range turns round.
    controller.assignToMacro (0, 36, PadParam::tune, 0.2f, 0.3f);
    dragChip (row.minChip, 120, 0);
    EXPECT_NEAR (target (0, 0).min, 0.8f, 1.0e-5f);
    EXPECT_FLOAT_EQ (target (0, 0).max, 0.3f);
    // A host restore during a chip drag closed every gesture: the release closes no other.
    row.minChip.mouseDown (mouse (row.minChip, { 20.0f, 10.0f }));
    controller.kitReplacedByHost ({}, false);
    controller.beginGesture ("Other");
    row.minChip.mouseUp (mouse (row.minChip, { 20.0f, 10.0f }));
    EXPECT_EQ (controller.gestureDepth, 1);
    controller.closeGesture();

    EXPECT_EQ (row.minChip.text (0.5f), padParamToText (PadParam::tune, padParamInfo (PadParam::tune).fromNormalised (0.5f),
                                                 (int) processor.kitState.getPadValue (36, PadParam::synthModel)));
}

TEST_F (MacroPanelTest, RemoveAndUnusedRows)
{
    controller.assignToMacro (4, 44, PadParam::volume, 0.0f, 1.0f);
    ctx.macro = 4;
    panel.refresh();
    panel.rows[0]->removeButton.triggerClick();
    pumpUntil ([&] { return ! target (4, 0).isUsed(); });
    for (int m = 0; m < 16; ++m)
        for (int s = 0; s < 8; ++s)
            EXPECT_FALSE (target (m, s).pad == 44 && target (m, s).param == PadParam::volume);

    // A row of an unused slot changes nothing.
    const auto steps = controller.history.undoSteps.size();
    auto& row = *panel.rows[3];
    dragChip (row.maxChip, 100, 0);
    row.removeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
    EXPECT_TRUE (row.minChip.text (0.3f).isEmpty());
}

TEST_F (MacroPanelTest, RenameOpensTheFieldOnlyFromTheTitle)
{
    juce::String shown;
    std::function<void (const juce::String&)> commit;
    juce::Component* over = nullptr;
    ctx.editText = [&] (juce::Component& c, const juce::String& text, std::function<void (const juce::String&)> f) {
        over = &c;
        shown = text;
        commit = std::move (f);
    };
    ctx.macro = 6;

    panel.mouseDoubleClick (mouse (panel, { 100.0f, 100.0f }, {}, {}, 2));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (over, nullptr);

    const auto inTitle = panel.titleArea.getCentre().toFloat();
    panel.mouseDoubleClick (mouse (panel, inTitle, {}, {}, 2));
    ASSERT_TRUE (pumpUntil ([&] { return over != nullptr; }));
    EXPECT_EQ (over, &panel.renameButton);
    EXPECT_EQ (shown, "Macro 7");

    ctx.macro = 1; // the macro of the open field is renamed
    commit ("Wobble");
    EXPECT_EQ (processor.kitModel.macros[6].name, "Wobble");
}

TEST_F (MacroPanelTest, Layout)
{
    // Knobs: 688 px, two rows of eight; targets to the right after an 8 px gap.
    EXPECT_EQ (panel.knobsArea, R (0, 0, 688, 242));
    EXPECT_EQ (panel.targetsArea, R (696, 0, 556, 242));
    EXPECT_EQ (panel.knobs[0]->getBounds(), R (8, 6, 84, 115));
    EXPECT_EQ (panel.knobs[9]->getBounds(), R (92, 121, 84, 115));
    EXPECT_EQ (panel.titleArea, R (706, 6, 452, 24));
    EXPECT_EQ (panel.renameButton.getBounds(), R (1158, 7, 84, 22));
    EXPECT_EQ (panel.headerArea, R (706, 32, 536, 14));
    EXPECT_EQ (panel.rows[0]->getBounds(), R (706, 46, 536, 24));
    EXPECT_EQ (panel.rows[6]->getBounds(), R (706, 46 + 6 * 24, 536, 24));
    EXPECT_EQ (panel.rows[7]->getBounds(), R (706, 46 + 7 * 24, 536, 22)); // what is left

    // A row: the remove square at the right, MAX and MIN chips left of it.
    auto& row = *panel.rows[0];
    EXPECT_EQ (row.removeButton.getBounds(), R (512, 1, 22, 22));
    EXPECT_EQ (row.maxChip.getBounds(), R (430, 1, 78, 22));
    EXPECT_EQ (row.minChip.getBounds(), R (348, 1, 78, 22));

    // A low panel: rows get what is left, never a negative height.
    panel.setSize (400, 100);
    for (auto& r : panel.rows)
        EXPECT_GE (r->getHeight(), 0);
}
}
}
