// The header's commands, the refresh of the header, and the main and quality menus:
// items, ids, ticks and enablement, and what each result does.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "ui/main/MainView.h"
#include "ui/main/MainViewFixture.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Checks that the header and its menus agree with the processor and controller behind them. The
// tests change state through the view, the controller or the model itself, then read back buttons,
// status text, undo steps or freshly built menus. A menu choice is simulated by passing an item's
// id to the result method, so no popup opens. State changed outside the view reaches the header
// through refreshAll, so such steps call it before they look at a button.
struct MainViewHeaderTest : test::MainViewFixture
{

    struct Item
    {
        int id;
        juce::String text;
        bool enabled, ticked;
    };

    /** Every item of the menu and its submenus, in order; section headers and separators left out. */
    static std::vector<Item> items (const juce::PopupMenu& menu)
    {
        std::vector<Item> out;
        // The second argument makes the iterator descend into submenus, so their items land in the
        // same flat list at the submenu's place.
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& i = it.getItem();
            if (i.itemID != 0)
                out.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked });
        }
        return out;
    }

    static Item find (const juce::PopupMenu& menu, int id)
    {
        for (const auto& i : items (menu))
            if (i.id == id)
                return i;
        // The failure is recorded but the test goes on with a default item whose flags are false.
        // An EXPECT_FALSE on it would pass, yet the test as a whole still fails.
        ADD_FAILURE() << "no item " << id;
        return {};
    }
};

TEST_F (MainViewHeaderTest, NormalizeIsOneUndoStepEachWayAndPlainWhileRestoring)
{
    processor.kitState.setNormalize (false);
    const auto before = undoNames();

    view->toggleNormalize();
    EXPECT_TRUE (processor.kitState.getNormalize());
    EXPECT_TRUE (header.normalizeButton.getToggleState());
    view->toggleNormalize();
    EXPECT_FALSE (processor.kitState.getNormalize());
    EXPECT_FALSE (header.normalizeButton.getToggleState());

    // The names present before the two clicks are cut from the front, which leaves just what the
    // clicks added.
    auto names = undoNames();
    names.removeRange (0, before.size());
    EXPECT_EQ (names, juce::StringArray ({ "Normalize On", "Normalize Off" }));

    // Undo takes back the second click, "Normalize Off", so the flag is on again.
    view->undoClicked();
    EXPECT_TRUE (processor.kitState.getNormalize());
    EXPECT_EQ (view->helpLine.statusText, "Undone");
    EXPECT_FALSE (view->helpLine.statusWarning);

    const auto steps = controller.history.undoSteps.size();
    const auto revision = processor.kitState.kitRevision.load();
    // While restoring is set, the toggle still goes from on to off and raises kitRevision, but the
    // number of undo steps must stay as it was.
    controller.restoring = true;
    view->toggleNormalize();
    controller.restoring = false;
    EXPECT_FALSE (processor.kitState.getNormalize());
    EXPECT_GT (processor.kitState.kitRevision.load(), revision);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
}

TEST_F (MainViewHeaderTest, UndoAndRedoButtonsFollowTheHistory)
{
    // Nothing done yet: both disabled, and no confirmation for a click.
    view->refreshAll (false);
    auto& undo = header.undoButton;
    auto& redo = header.redoButton;
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());
    EXPECT_EQ (undo.getTooltip(), "Nothing to undo");
    EXPECT_EQ (undo.getHelpText(), "Nothing to undo.");
    EXPECT_EQ (redo.getTooltip(), "Nothing to redo");
    EXPECT_EQ (redo.getHelpText(), "Nothing to redo.");
    // This marker text would be replaced if a click on an empty history reported something.
    view->helpLine.setStatus ("before", false);
    view->undoClicked();
    view->redoClicked();
    EXPECT_EQ (view->helpLine.statusText, "before");

    controller.renameKit ("Other");
    view->refreshAll (false);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_EQ (undo.getTooltip(), "Undo Rename Kit");
    EXPECT_EQ (undo.getHelpText(), "Undo: Rename Kit (Ctrl+Z)");

    // No refreshAll follows, so the click itself has to bring both buttons up to date as the
    // single step moves from undo to redo.
    view->undoClicked();
    EXPECT_EQ (view->helpLine.statusText, "Undone"); // the controller's "Undo Rename Kit" came first
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());
    EXPECT_EQ (redo.getTooltip(), "Redo Rename Kit");
    EXPECT_EQ (redo.getHelpText(), "Redo: Rename Kit (Ctrl+Shift+Z)");

    view->redoClicked();
    EXPECT_EQ (processor.kitModel.name, "Other");
    EXPECT_EQ (view->helpLine.statusText, "Redone");
}

TEST_F (MainViewHeaderTest, KeysTogglesTheFlagRaisesTheGenerationAndKeepsItInTheProject)
{
    const bool first = view->ctx.keys;
    const int generation = view->ctx.generation;

    view->toggleKeys();
    EXPECT_EQ (view->ctx.keys, ! first);
    EXPECT_EQ ((bool) processor.uiState.getProperty ("keys"), ! first);
    view->refreshAll (false);
    EXPECT_EQ (header.keysButton.getToggleState(), ! first);

    view->toggleKeys();
    EXPECT_EQ (view->ctx.keys, first);
    // Both toggles count, so coming back to the first value still leaves the generation two
    // higher.
    EXPECT_EQ (view->ctx.generation, generation + 2);
    EXPECT_EQ ((bool) processor.uiState.getProperty ("keys"), first);
}

TEST_F (MainViewHeaderTest, ClicksOnToggleButtonsLeaveTheirStateToTheRefresh)
{
    view->setView (easyView);
    view->refreshAll (false);
    EXPECT_TRUE (header.easyButton.getToggleState());

    // triggerClick posts the click as a message, and running the loop below delivers it. Without
    // the loop the view would still be the easy one at the checks.
    header.proButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (view->ctx.view, proView);
    EXPECT_TRUE (header.proButton.getToggleState());
    EXPECT_FALSE (header.easyButton.getToggleState());
}

TEST_F (MainViewHeaderTest, QualityButtonTextFollowsTheProcessorOnce)
{
    const struct { QualityLevel level; const char* text; } cases[] = {
        { QualityLevel::Eco, "ECO" }, { QualityLevel::Studio, "STUDIO" }, { QualityLevel::Standard, "STANDARD" },
    };
    for (const auto& c : cases)
    {
        controller.setQualityLevel (c.level);
        view->refreshAll (false);
        EXPECT_EQ (header.qualityButton.getButtonText(), c.text);
        EXPECT_EQ (header.shownQuality, (int) c.level);
    }
}

TEST_F (MainViewHeaderTest, KitNameTextChangesOnSaveMissingAndLoading)
{
    view->refreshAll (false);
    auto text = header.shownKitText;

    controller.renameKit ("Changed");
    view->refreshAll (false);
    EXPECT_NE (header.shownKitText, text);
    text = header.shownKitText;

    ASSERT_TRUE (controller.saveKitAs (env.root().getChildFile ("Changed.rmkit")));
    view->refreshAll (false);
    EXPECT_NE (header.shownKitText, text) << "the saved serial caught up";
    text = header.shownKitText;

    // Set straight on the model with no controller call to announce it, so refreshAll has to pick
    // the flag up itself.
    processor.kitModel.layers[50][2].missing = true;
    view->refreshAll (false);
    EXPECT_NE (header.shownKitText, text);
    text = header.shownKitText;

    // Just the field is set and no load is started, so the test has to clear it again at the end.
    controller.loadingLibraryKit = env.root().getChildFile ("Other.rmkit");
    view->refreshAll (false);
    EXPECT_NE (header.shownKitText, text);
    text = header.shownKitText;
    view->refreshAll (false);
    EXPECT_EQ (header.shownKitText, text);
    controller.loadingLibraryKit = juce::File();
}

//==============================================================================
TEST_F (MainViewHeaderTest, MainMenuItemsAndTheirEnablement)
{
    auto& model = processor.kitModel;
    model.sourceFolder = {};
    lf.scale = 1.0f;

    const auto all = items (view->mainMenu());
    const int order[] = { 1, 2, 3, 4, 5, 20, 21, 22, 23, 24, 25, 6, 7, 8, 9, 100, 101, 102, 103, 104, 105, 106,
                          200, 201, 202, 203, 204, 10 };
    // A different count stops the test here, since the loop below could otherwise index past the
    // end of order.
    ASSERT_EQ (all.size(), std::size (order));
    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ (all[i].id, order[i]);
    EXPECT_EQ (find (view->mainMenu(), 10).text, "About Tamberlo Max");
    EXPECT_EQ (find (view->mainMenu(), 104).text, "150 %");

    ASSERT_TRUE (controller.isLibraryRootDefault());
    EXPECT_FALSE (find (view->mainMenu(), 25).enabled);
    EXPECT_FALSE (find (view->mainMenu(), 7).enabled);
    EXPECT_FALSE (find (view->mainMenu(), 9).enabled);

    model.sourceFolder = env.root().getFullPathName();
    // This is the highest pad and layer, so a search for missing samples that ended early would
    // not find it.
    model.layers[127][7].missing = true;
    EXPECT_TRUE (find (view->mainMenu(), 7).enabled);
    EXPECT_TRUE (find (view->mainMenu(), 9).enabled);
}

TEST_F (MainViewHeaderTest, UiSizeTicksOnlyTheItemWithinTwoPercent)
{
    // Items 100 to 106 stand for 0.7, 0.85, 1.0, 1.25, 1.5, 1.75 and 2.0. A scale of 1.01 is 0.01
    // from 1.0 and ticks 102; 1.1 is 0.1 from its nearest size, so nothing is ticked, and -1
    // matches no id.
    const struct { float scale; int ticked; } cases[] = {
        { 1.0f, 102 }, { 1.1f, -1 }, { 1.01f, 102 }, { 0.7f, 100 }, { 2.0f, 106 }, { 1.75f, 105 },
    };
    for (const auto& c : cases)
    {
        lf.scale = c.scale;
        for (const auto& i : items (view->mainMenu()))
            if (i.id >= 100 && i.id <= 106)
                EXPECT_EQ (i.ticked, i.id == c.ticked) << c.scale << " " << i.id;
    }
}

TEST_F (MainViewHeaderTest, UiSizesLargerThanTheScreenAreDisabled)
{
    // A size is enabled when it is no larger than the limit: 1.4125 admits 1.25 (103) but not 1.5
    // (104), and a limit of exactly 1.25 still admits 103. With 0.3 no size fits, yet the
    // smallest, 100, stays enabled.
    const struct { float largest; int lastEnabled; } cases[] = {
        { 2.4f, 106 }, { 2.0f, 106 }, { 1.4125f, 103 }, { 1.25f, 103 }, { 0.9f, 101 }, { 0.3f, 100 },
    };
    for (const auto& c : cases)
    {
        // The lambda refers to c and is valid for this pass alone. The next pass, or the reset
        // after the loop, replaces it before another menu is built.
        view->largestFittingScale = [&] { return c.largest; };
        for (const auto& i : items (view->mainMenu()))
            if (i.id >= 100 && i.id <= 106)
                EXPECT_EQ (i.enabled, i.id <= c.lastEnabled) << c.largest << " " << i.id;
    }

    // Without a screen to measure every size is offered.
    view->largestFittingScale = nullptr;
    for (const auto& i : items (view->mainMenu()))
        if (i.id >= 100 && i.id <= 106)
            EXPECT_TRUE (i.enabled) << i.id;
}

TEST_F (MainViewHeaderTest, MainMenuResults)
{
    std::vector<float> scales;
    view->onScaleChosen = [&] (float s) { scales.push_back (s); };
    for (int id = 100; id <= 106; ++id)
        view->mainMenuResult (id);
    EXPECT_EQ (scales, (std::vector<float> { 0.7f, 0.85f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f }));

    view->mainMenuResult (202);
    EXPECT_EQ (processor.qualityLevel.load(), 2);

    processor.kitModel.sourceFolder = {};
    // The call goes around the menu, where item 7 is disabled without a source folder, so the
    // handler itself has to answer with something other than an Info.
    view->mainMenuResult (7);
    EXPECT_NE (controller.getShownKind(), KitController::StatusMessage::Info);

    const auto gone = env.root().getChildFile ("nowhere");
    controller.clearStatusQueue();
    view->findMissingIn (gone);
    EXPECT_EQ (controller.getShownText(), "Folder not found: " + gone.getFullPathName());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);

    // New Kit of an unmodified kit runs at once.
    controller.renameKit ("Before");
    // The rename left the kit modified; making the saved serial equal to the current one lets it
    // count as saved again.
    controller.savedSerial = controller.history.serial;
    view->mainMenuResult (1);
    EXPECT_NE (processor.kitModel.name, "Before");

    // JUCE gives 0 when a menu is dismissed, and 999 belongs to no item. Both calls just have to
    // return without a failure.
    view->mainMenuResult (0);
    view->mainMenuResult (999);
}

//==============================================================================
TEST_F (MainViewHeaderTest, QualityMenuItemsTicksAndResults)
{
    // With level and default both at Studio, item 203 would change nothing and is expected to be
    // disabled.
    controller.setDefaultQuality (QualityLevel::Studio);
    controller.setQualityLevel (QualityLevel::Studio);

    auto m = view->qualityMenu();
    const auto all = items (m);
    ASSERT_EQ (all.size(), 5u);
    EXPECT_EQ (all[0].text, "Eco");
    EXPECT_EQ (all[2].text, "Studio");
    EXPECT_TRUE (all[2].ticked);
    EXPECT_FALSE (all[0].ticked || all[1].ticked);
    EXPECT_EQ (all[3].text, "Use Studio for New Instances");
    EXPECT_FALSE (all[3].enabled);

    // The level becomes Eco while the default stays Studio, so the rebuilt item names Eco and can
    // be chosen.
    view->qualityMenuResult (200);
    EXPECT_EQ (processor.qualityLevel.load(), 0);
    m = view->qualityMenu();
    EXPECT_EQ (find (m, 203).text, "Use Eco for New Instances");
    EXPECT_TRUE (find (m, 203).enabled);
    view->qualityMenuResult (203);
    EXPECT_EQ (controller.getDefaultQuality(), QualityLevel::Eco);
    EXPECT_FALSE (find (view->qualityMenu(), 203).enabled);

    // The same level again is reported again.
    controller.clearStatusQueue();
    // The queue has just been emptied, so a text found now comes from this choice although the
    // level does not change.
    view->qualityMenuResult (200);
    EXPECT_TRUE (controller.getShownText().isNotEmpty());

    const bool studio = processor.renderInStudio.load();
    view->qualityMenuResult (204);
    EXPECT_EQ (find (view->qualityMenu(), 204).ticked, ! studio);
    view->qualityMenuResult (204);
    EXPECT_EQ (find (view->qualityMenu(), 204).ticked, studio);
}
TEST_F (MainViewHeaderTest, AClickOnTheKitNameClosesTheOpenLibrary)
{
    // While the browser shows: every overlay and the text field close.
    view->backdrop.setVisible (true);
    view->libraryBrowser.setVisible (true);
    // The callback fails the test, so closing the field this way has to drop its text instead of
    // handing it over.
    view->openTextEditorArea ({ 300, 300, 200, 30 }, "Bank", [] (const juce::String&) { ADD_FAILURE(); });
    header.kitName.onClick();
    EXPECT_FALSE (view->libraryBrowser.isVisible());
    EXPECT_FALSE (view->backdrop.isVisible());
    EXPECT_EQ (view->inlineEditor, nullptr);
}
TEST_F (MainViewHeaderTest, TheTimerGivesTheLinkZoneTheBusyDisplayAndFeedsTheMasterMeter)
{
    auto& zone = header.linkFolder;
    view->showLinkFolderBusy ({ true, 0.5f, "Scanning" });
    EXPECT_TRUE (zone.busy);
    EXPECT_EQ (zone.progress, 0.5f);
    EXPECT_EQ (zone.busyText, "Scanning");

    view->showLinkFolderBusy ({ true, 0.503f, "Scanning" }); // below the threshold: kept
    EXPECT_EQ (zone.progress, 0.5f);
    // 0.503 was 0.003 away from the shown 0.5 and was ignored; 0.51 is 0.01 away and replaces it.
    view->showLinkFolderBusy ({ true, 0.51f, "Scanning" });
    EXPECT_EQ (zone.progress, 0.51f);

    // Once the start-up work is done, the timer shows the zone idle again.
    EXPECT_TRUE (pumpUntil ([&] { view->timerCallback(); return ! zone.busy; }));

    // A loud block on the main output reaches the meter on the next tick.
    processor.kitState.setPadValue (36, PadParam::source, 1.0f);
    processor.prepareToPlay (48000.0, 512);
    // The note is queued before the blocks are processed. The four blocks of 512 samples below,
    // about 43 ms at 48 kHz, give it time to sound.
    processor.engine.postUiNote (36, 127, true);
    juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
        processor.processBlock (buffer, midi);
    view->timerCallback();
    EXPECT_GT (header.masterMeter.level[0], 0.0f);
}
}
}
