// The pad context menu: its items, ticks and enablement, and each result, with the pad
// clipboard shared by two instances of the process.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/SampleFixtures.h"
#include "common/TempEnvironment.h"
#include "ui/main/MainView.h"
#include "ui/main/MainViewFixture.h"
#include "ui/controls/PadLook.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Builds the pad menu and reads its items, and passes item ids to padMenuResult as a click would.
// The outcome is then looked up in the kit model, the parameter state, the status text or the undo
// history. The pad clipboard belongs to the process and not to a view, so the fixture empties it
// before and after each test to keep the tests independent. A built menu keeps its old ticks, so
// tests build a new one after a change.
struct PadMenuTest : test::MainViewFixture
{
    PadMenuTest() { KitController::setPadClipboard (nullptr); }
    ~PadMenuTest() override { KitController::setPadClipboard (nullptr); }

    static juce::PopupMenu::Item item (const juce::PopupMenu& menu, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem();
        ADD_FAILURE() << "no item " << id;
        return {};
    }

    static juce::String title (const juce::PopupMenu& menu)
    {
        // The iterator stays on the top level, and the header has to be the very first entry;
        // otherwise the empty string makes the title checks fail.
        juce::PopupMenu::MenuItemIterator it (menu);
        return it.next() && it.getItem().isSectionHeader ? it.getItem().text : juce::String();
    }

    /** Two loaded sample layers on the pad. */
    void twoSamples (int pad)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        for (int l = 0; l < 2; ++l)
        {
            const auto file = env.root().getChildFile ("hit" + juce::String (l) + ".wav");
            // A failing ASSERT leaves this helper only, not the test that called it, though the
            // failure is still recorded.
            ASSERT_TRUE (rmx::test::writeWav (file, rmx::test::makeSine (1, 4800, 48000.0, 200.0 + 100 * l, 0.3f)));
            juce::String error;
            auto sample = SampleData::loadFromFile (file, formats, error);
            ASSERT_TRUE (sample != nullptr) << error;
            model.setLayerSample (pad, l, sample);
        }
    }

    int steps() const { return (int) controller.history.undoSteps.size(); }
    // back() must not be called on an empty history, so that case gives an empty name.
    juce::String lastStep() const { return controller.history.undoSteps.empty() ? juce::String() : controller.history.undoSteps.back().name; }
};

TEST_F (PadMenuTest, HeaderNamesTheNoteAndTheDisplayName)
{
    PadMeta meta = model.pads[36];
    meta.name = "Kick";
    model.setPad (36, meta);
    EXPECT_EQ (title (view->padMenu (36)), "C1  KICK");

    // With the name gone, the category supplies the text; the title shows it in capitals while
    // padDisplayName keeps "Snare".
    meta.name = {};
    meta.category = Category::Snare;
    model.setPad (36, meta);
    EXPECT_EQ (title (view->padMenu (36)), "C1  SNARE");
    EXPECT_EQ (padDisplayName (view->ctx, 36), "Snare");

    // No name, no category: the default layout slot's category; pad 0 is C-2.
    meta.category = (Category) -1;
    model.setPad (0, meta);
    EXPECT_EQ (padDisplayName (view->ctx, 0), categoryInfo (controller.effectiveCategory (0)).displayName);
    EXPECT_TRUE (title (view->padMenu (0)).startsWith ("C-2  "));
}

TEST_F (PadMenuTest, TicksAndEnablementFollowThePad)
{
    const int pad = 40;
    // Ids are a base plus the value: choke group 3 ticks 403, output 0 ticks 500 and category 4
    // ticks 304. Outputs are labelled from 1, so 515 is "Out 16", while "Group 16" is 416.
    state.setPadValue (pad, PadParam::chokeGroup, 3.0f);
    state.setPadValue (pad, PadParam::output, 0.0f);
    state.setPadValue (pad, PadParam::source, 0.0f);
    state.setPadValue (pad, PadParam::synthModel, 0.0f);
    PadMeta meta = model.pads[pad];
    meta.colour = 0xff3e9be9;
    meta.category = (Category) 4;
    model.setPad (pad, meta);

    auto m = view->padMenu (pad);
    EXPECT_TRUE (item (m, 403).isTicked);
    EXPECT_FALSE (item (m, 400).isTicked);
    EXPECT_TRUE (item (m, 500).isTicked);
    EXPECT_EQ (item (m, 515).text, "Out 16");
    EXPECT_EQ (item (m, 416).text, "Group 16");
    EXPECT_TRUE (item (m, 205).isTicked);
    EXPECT_FALSE (item (m, 200).isTicked);
    EXPECT_EQ (item (m, 211).text, "Pink");
    EXPECT_TRUE (item (m, 304).isTicked);
    EXPECT_EQ (item (m, 304).text, "Clap");
    EXPECT_EQ (item (m, 323).text, "Unknown");
    EXPECT_FALSE (item (m, 3).isEnabled);  // empty clipboard
    EXPECT_FALSE (item (m, 4).isEnabled);  // plays nothing
    EXPECT_FALSE (item (m, 5).isEnabled);
    EXPECT_FALSE (item (m, 6).isEnabled);
    EXPECT_TRUE (item (m, 7).isEnabled);

    state.setPadValue (pad, PadParam::synthModel, 2.0f);
    EXPECT_TRUE (item (view->padMenu (pad), 4).isEnabled);
    // The synth is taken away again, so the two sample layers alone have to enable item 4.
    state.setPadValue (pad, PadParam::synthModel, 0.0f);
    twoSamples (pad);
    m = view->padMenu (pad);
    EXPECT_TRUE (item (m, 4).isEnabled);
    EXPECT_TRUE (item (m, 5).isEnabled);
}

TEST_F (PadMenuTest, ColourCategoryChokeAndOutputResultsAreUndoSteps)
{
    const int pad = 37;
    // The order matters: 200 resets a colour that the rows before it have set, and 500 returns an
    // output that 503 has moved to 3. A null step means that just the value is checked, not the
    // step's name.
    const struct { int id; const char* step; std::function<bool()> holds; } cases[] = {
        { 205, "Pad Colour", [&] { return model.pads[pad].colour == 0xff3e9be9u; } },
        { 212, "Pad Colour", [&] { return model.pads[pad].colour == 0xffc0c7d1u; } },
        { 200, "Pad Colour", [&] { return model.pads[pad].colour == 0u; } },
        { 311, "Pad Category", [&] { return (int) model.pads[pad].category == 11; } },
        { 407, nullptr, [&] { return state.getPadValue (pad, PadParam::chokeGroup) == 7.0f; } },
        { 503, nullptr, [&] { return state.getPadValue (pad, PadParam::output) == 3.0f; } },
        { 500, nullptr, [&] { return state.getPadValue (pad, PadParam::output) == 0.0f; } },
    };
    for (const auto& c : cases)
    {
        view->padMenuResult (pad, c.id);
        EXPECT_TRUE (c.holds()) << c.id;
        if (c.step != nullptr)
            EXPECT_EQ (lastStep(), c.step) << c.id;
    }
}

TEST_F (PadMenuTest, CopyInOneInstancePasteInAnother)
{
    RuskarProcessor other;
    // Declared before the view that uses it, so that it is destroyed after that view.
    RmxLookAndFeel otherLf;
    MainView otherView (other, otherLf);

    PadMeta meta = model.pads[36];
    meta.name = "Boom";
    model.setPad (36, meta);
    state.setPadValue (36, PadParam::tune, 5.0f);

    EXPECT_FALSE (item (otherView.padMenu (40), 3).isEnabled);
    view->padMenuResult (36, 2);
    EXPECT_EQ (controller.getShownText(), "Copied C1");
    ASSERT_TRUE (item (otherView.padMenu (40), 3).isEnabled);

    // The step has to appear in the history of the instance that receives the pad, not the one
    // copied from.
    const int before = (int) other.controller->history.undoSteps.size();
    otherView.padMenuResult (40, 3);
    EXPECT_EQ (other.kitModel.pads[40].name, "Boom");
    EXPECT_EQ (other.kitState.getPadValue (40, PadParam::tune), 5.0f);
    ASSERT_EQ ((int) other.controller->history.undoSteps.size(), before + 1);
    EXPECT_EQ (other.controller->history.undoSteps.back().name, "Paste Pad");

    // Paste onto the copied pad itself restores the copied state in one step.
    meta.name = "Changed";
    model.setPad (36, meta);
    // Counted after the direct setPad, so the paste alone must account for the one further step.
    const int mine = steps();
    view->padMenuResult (36, 3);
    EXPECT_EQ (model.pads[36].name, "Boom");
    EXPECT_EQ (steps(), mine + 1);
}

TEST_F (PadMenuTest, PasteWithAnEmptyClipboardDoesNothing)
{
    const int before = steps();
    // Item 3 is disabled in this state, but the direct call gets past the menu, so the handler has
    // to check for itself.
    view->padMenuResult (36, 3);
    EXPECT_EQ (steps(), before);
}

TEST_F (PadMenuTest, ClearTakesTheMacroTargetsInTheSameStep)
{
    const int pad = 38;
    // Pad 38 gets targets in macros 2 and 5, and pad 39 gets one in macro 5. Clearing pad 38 must
    // remove the first two and leave the third, even inside the shared macro.
    controller.assignToMacro (2, pad, PadParam::volume, 0.0f, 1.0f);
    controller.assignToMacro (5, pad, PadParam::tune, 0.2f, 0.8f);
    controller.assignToMacro (5, 39, PadParam::tune, 0.2f, 0.8f);
    state.setPadValue (pad, PadParam::synthModel, 3.0f);

    // Read after the set-up, so steps made by the assignments are not counted.
    const int before = steps();
    view->padMenuResult (pad, 4);
    EXPECT_EQ (steps(), before + 1);
    EXPECT_EQ (lastStep(), "Clear Pad");
    EXPECT_EQ (state.getPadValue (pad, PadParam::synthModel), 0.0f);
    int others = 0;
    for (const auto& macro : model.macros)
        for (const auto& t : macro.targets)
        {
            EXPECT_NE (t.pad, pad);
            others += t.pad == 39 ? 1 : 0;
        }
    EXPECT_EQ (others, 1); // another pad's target stays

    // A single undo has to bring back the synth model and both targets, because one step took them
    // all.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (state.getPadValue (pad, PadParam::synthModel), 3.0f);
    int targets = 0;
    for (const auto& macro : model.macros)
        for (const auto& t : macro.targets)
            targets += t.pad == pad ? 1 : 0;
    EXPECT_EQ (targets, 2);
}

TEST_F (PadMenuTest, NormalizeAndResetThePadsSamples)
{
    twoSamples (36);
    // Kept so that the reset can be compared with the gain before normalizing instead of a fixed
    // number.
    const float gain = state.getLayerValue (36, 0, LayerParam::normGain);

    view->padMenuResult (36, 5);
    EXPECT_EQ (controller.getShownText(), "C1: 2 samples normalized");
    EXPECT_EQ (lastStep(), "Normalize Pad");
    EXPECT_NE (state.getLayerValue (36, 0, LayerParam::normGain), gain);

    view->padMenuResult (36, 6);
    EXPECT_EQ (lastStep(), "Reset Normalization");
    EXPECT_EQ (state.getLayerValue (36, 0, LayerParam::normGain), gain);
}
TEST_F (PadMenuTest, RenameOpensTheFieldOverTheGridWhenTheBankDoesNotShowThePad)
{
    // Bank 0 shows notes 36 to 51, while pad 100 is 36 + 4 * 16, the first of bank 4. With no cell
    // of its own on show, the field takes the grid's full width, 34 high and centred.
    view->ctx.bank = 0;
    view->padMenuResult (100, 1); // bank 4
    ASSERT_TRUE (view->inlineEditor != nullptr);
    EXPECT_EQ (view->inlineEditor->getText(), padDisplayName (view->ctx, 100));
    const auto grid = view->padGrid.getBounds();
    EXPECT_EQ (view->inlineEditor->getBounds(), grid.withSizeKeepingCentre (grid.getWidth(), 34));

    view->inlineEditor->setText ("Low Boom");
    // Passing true keeps the typed text, which makes the rename an undo step.
    view->closeTextEditor (true);
    EXPECT_EQ (model.pads[100].name, "Low Boom");
    EXPECT_EQ (lastStep(), "Rename Pad");
}
}
}
