// The main view's frame: layout of both views, children, tabs, visibility and the view
// state kept in the processor's "UiState" tree.

#include "processor/PluginProcessor.h"
#include "app/AppSettings.h"
#include "common/TempEnvironment.h"
#include "ui/main/MainView.h"
#include "app/controller/KitController.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Builds main views on one processor and checks what they read from stored state, how they lay out
// their children and what they write back. A view reads the "UiState" tree while it is
// constructed, so tests set properties first and then call make. Later changes arrive through
// setView, a tab click, an explicit refreshAll, or a replaced tree that the view notices while the
// message loop runs. The generation counter in the context shows whether a change was really
// carried out.
struct MainViewTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: the temporary environment and JUCE
    // exist before the processor and outlast it, and the look and feel outlives the views, which
    // are locals of the tests.
    test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;

    std::unique_ptr<MainView> make() { return std::make_unique<MainView> (processor, lf); }

    /** Pumps the message loop until the condition holds (or 10 s pass). */
    static bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // The condition is asked once more after the loop, so a timeout reports the final state.
        // It therefore runs at least twice and has to bear repetition.
        return condition();
    }
};

using R = juce::Rectangle<int>;

TEST_F (MainViewTest, ChildrenInOrderWithIdsAndTheEasyLayout)
{
    auto v = make();
    EXPECT_EQ (v->getComponentID(), "main");
    EXPECT_EQ (v->getBounds(), R (0, 0, 1280, 800));
    EXPECT_TRUE (v->isOpaque());

    const char* const order[] = { "tab.mixer", "tab.fx", "tab.macros", "header", "helpLine", "padGrid",
                                  "soundPanel", "kitBar", "padEditor", "mixer", "fx", "macros", "layerEditor",
                                  "library.backdrop", "library", "saveBank", "import", "location" };
    // The 18 ids above and the tooltip window make 19. A different count stops the test before
    // order is indexed past its end.
    ASSERT_EQ (v->getNumChildComponents(), 19); // and the tooltip window
    int i = 0;
    for (auto* c : v->getChildren())
        if (dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
            EXPECT_EQ (c->getComponentID(), order[i++]);

    // The rows fit together: the header ends at 56 and the help line starts at 774, so the
    // backdrop between them is 718 high. The grid ends at 14 + 540 = 554, and 12 further on the
    // sound panel starts at 566. Hidden overlays have their bounds checked too.
    const struct { juce::Component* c; R r; bool visible; } easy[] = {
        { &v->header, { 0, 0, 1280, 56 }, true },          { &v->helpLine, { 0, 774, 1280, 26 }, true },
        { &v->padGrid, { 14, 66, 540, 576 }, true },       { &v->soundPanel, { 566, 66, 700, 576 }, true },
        { &v->kitBar, { 14, 652, 1252, 114 }, true },      { &v->backdrop, { 0, 56, 1280, 718 }, false },
        { &v->libraryBrowser, { 170, 66, 940, 680 }, false }, { &v->saveBankPanel, { 176, 62, 600, 308 }, false },
        { &v->importPanel, { 250, 66, 780, 680 }, false }, { &v->locationPanel, { 270, 170, 740, 372 }, false },
    };
    for (const auto& row : easy)
    {
        EXPECT_EQ (row.c->getBounds(), row.r) << row.c->getComponentID();
        EXPECT_EQ (row.c->isVisible(), row.visible) << row.c->getComponentID();
    }
    for (juce::Component* hidden : { (juce::Component*) &v->padEditor, (juce::Component*) &v->layerEditor,
                                     (juce::Component*) &v->mixerPanel, (juce::Component*) v->tabButtons[0].get() })
        EXPECT_FALSE (hidden->isVisible()) << hidden->getComponentID();
}

TEST_F (MainViewTest, TabsHaveTitlesHelpAndColours)
{
    auto v = make();
    const struct { const char* id; const char* title; const char* help; juce::Colour colour; } tabs[] = {
        { "tab.mixer", "Mixer", "Faders, pan, sends, mute / solo and outputs of the 16 pads of the bank.", col::accent },
        { "tab.fx", "Fx", "Reverb, delay, bus compressor, saturation, limiter and master.", col::accent },
        { "tab.macros", "Macros", "16 macros that move pad controls together; hosts can automate them.", col::gold },
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto& b = *v->tabButtons[(size_t) i];
        EXPECT_EQ (b.getComponentID(), tabs[i].id);
        EXPECT_EQ (b.getTitle(), tabs[i].title);
        EXPECT_EQ (b.getHelpText(), tabs[i].help);
        EXPECT_EQ (b.getDescription(), tabs[i].help);
        EXPECT_EQ (b.colour, tabs[i].colour);
        EXPECT_EQ (b.kind, RmxButton::tab);
        // A click must not flip the button by itself; the toggle state is set from the view's
        // current tab.
        EXPECT_FALSE (b.getClickingTogglesState());
    }
}

TEST_F (MainViewTest, StoredProViewShowsTheProLayoutAtOnce)
{
    processor.uiState.setProperty ("view", "pro", nullptr);
    processor.uiState.setProperty ("proTab", 2, nullptr);
    auto v = make();
    EXPECT_EQ (v->ctx.view, proView);

    // An empty rectangle means that the bounds are not compared, just the visibility.
    const struct { juce::Component* c; R r; bool visible; } pro[] = {
        { &v->padGrid, { 14, 66, 398, 418 }, true },        { &v->padEditor, { 422, 66, 844, 418 }, true },
        { v->tabButtons[0].get(), { 16, 492, 106, 28 }, true }, { v->tabButtons[1].get(), { 126, 492, 106, 28 }, true },
        { v->tabButtons[2].get(), { 236, 492, 106, 28 }, true }, { &v->macroPanel, { 14, 524, 1252, 242 }, true },
        { &v->mixerPanel, { 14, 524, 1252, 242 }, false },  { &v->fxPanel, { 14, 524, 1252, 242 }, false },
        { &v->layerEditor, { 14, 66, 1252, 700 }, false },  { &v->soundPanel, {}, false },
        { &v->kitBar, {}, false },
    };
    for (const auto& row : pro)
    {
        if (! row.r.isEmpty())
            EXPECT_EQ (row.c->getBounds(), row.r) << row.c->getComponentID();
        EXPECT_EQ (row.c->isVisible(), row.visible) << row.c->getComponentID();
    }
    EXPECT_EQ (v->tabStrip, R (14, 492, 1252, 28));
    EXPECT_EQ (v->bottomArea, R (14, 524, 1252, 242));
    EXPECT_TRUE (v->tabButtons[2]->getToggleState());
    EXPECT_FALSE (v->tabButtons[0]->getToggleState());
}

TEST_F (MainViewTest, ReadingClampsAndFallsBack)
{
    // Numbers outside the range go to the nearest end: pad 200 becomes 127, macro 20 becomes 15,
    // bank -1 becomes 0 and layer 9 becomes 7. A stored group of 1 is read as 2. The last row
    // holds text, which is converted, so "41" selects pad 41.
    const struct { juce::var pad, group, proTab, macro, bank, layer; int wantPad, wantGroup, wantTab, wantMacro,
                   wantBank, wantLayer; } cases[] = {
        { 200, 1, 5, 20, -1, 9, 127, 2, 2, 15, 0, 7 },
        { -5, 9, -1, -3, 8, -2, 0, 7, 0, 0, 7, 0 },
        { "41", "0", "1", "3", "2", "4", 41, 0, 1, 3, 2, 4 },
    };
    for (const auto& c : cases)
    {
        auto& t = processor.uiState;
        t.setProperty ("pad", c.pad, nullptr);
        t.setProperty ("group", c.group, nullptr);
        t.setProperty ("proTab", c.proTab, nullptr);
        t.setProperty ("macro", c.macro, nullptr);
        t.setProperty ("bank", c.bank, nullptr);
        t.setProperty ("layer", c.layer, nullptr);
        // The refresh keeps the layer within the pad's used layers: give it all eight.
        for (int l = 0; l < 8; ++l)
            processor.kitModel.setLayerFile (c.wantPad, l, { "/nowhere/hit.wav", {}, 0, {} }, true);
        auto v = make();
        EXPECT_EQ (v->ctx.selectedPad, c.wantPad);
        EXPECT_EQ (v->ctx.selection, juce::Array<int> { c.wantPad });
        EXPECT_EQ (v->ctx.group, c.wantGroup);
        EXPECT_EQ (v->ctx.proTab, c.wantTab);
        EXPECT_EQ (v->ctx.macro, c.wantMacro);
        EXPECT_EQ (v->ctx.bank, c.wantBank);
        EXPECT_EQ (v->ctx.layer, c.wantLayer);
    }
}

TEST_F (MainViewTest, ViewComesFromTheTreeElseLastView)
{
    EXPECT_EQ (make()->ctx.view, easyView);
    EXPECT_FALSE (make()->ctx.keys); // inside a host the computer keyboard starts off

    // The tree still has no "view" property, so the setting decides; before this line, with
    // neither present, the easy view was the result.
    processor.controller->setUiSetting ("lastView", "pro");
    EXPECT_EQ (make()->ctx.view, proView);

    // Once the tree has the property, lastView no longer counts, although it still says "pro". The
    // match is exact, so capitals or a trailing blank lead to the easy view.
    for (const char* text : { "PRO", "easy", "Pro ", "" })
    {
        processor.uiState.setProperty ("view", text, nullptr);
        EXPECT_EQ (make()->ctx.view, easyView) << text;
    }
    processor.uiState.setProperty ("view", "pro", nullptr);
    processor.uiState.setProperty ("keys", true, nullptr);
    auto v = make();
    EXPECT_EQ (v->ctx.view, proView);
    EXPECT_TRUE (v->ctx.keys);
}

TEST_F (MainViewTest, SetViewWritesTheTreeAndLastViewOnlyOnChange)
{
    auto v = make();
    // Changed in the context alone and not yet written. It reaches the tree together with the pad
    // when setView stores the new view below.
    v->ctx.bank = 3;
    const int changes = processor.uiStateChanges.load();
    const int generation = v->ctx.generation;
    // The easy view is already showing, so nothing may be written, not even the missing "view"
    // property.
    v->setView (easyView);
    EXPECT_EQ (processor.uiStateChanges.load(), changes);
    EXPECT_EQ (v->ctx.generation, generation);
    EXPECT_FALSE (processor.uiState.hasProperty ("view"));

    v->setView (proView);
    EXPECT_EQ (v->ctx.generation, generation + 1);
    EXPECT_EQ (processor.uiState["view"].toString(), "pro");
    EXPECT_EQ ((int) processor.uiState["bank"], 3);
    EXPECT_EQ ((int) processor.uiState["pad"], 36);
    EXPECT_EQ (processor.controller->getUiSetting ("lastView", "").toString(), "pro");
    EXPECT_TRUE (v->padEditor.isVisible());
    EXPECT_EQ (v->padGrid.getBounds(), R (14, 66, 398, 418));
}

TEST_F (MainViewTest, TabClickAlwaysWritesAndRefreshes)
{
    processor.uiState.setProperty ("view", "pro", nullptr);
    auto v = make();
    const int generation = v->ctx.generation;
    // The click arrives as a message, so the loop has to run before the context changes.
    v->tabButtons[1]->triggerClick();
    pumpUntil ([&] { return v->ctx.generation == generation + 1; });
    EXPECT_EQ (v->ctx.proTab, 1);
    EXPECT_TRUE (v->fxPanel.isVisible());
    EXPECT_FALSE (v->mixerPanel.isVisible());
    EXPECT_EQ ((int) processor.uiState["proTab"], 1);

    // The tab is already selected, yet the click still has to raise the generation.
    v->tabButtons[1]->triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return v->ctx.generation == generation + 2; }));
}

TEST_F (MainViewTest, LayerEditorCoversOnlyTheProView)
{
    processor.uiState.setProperty ("view", "pro", nullptr);
    auto v = make();
    v->ctx.layerEditorOpen = true;
    v->refreshAll (false);
    EXPECT_TRUE (v->layerEditor.isVisible());
    EXPECT_FALSE (v->padEditor.isVisible());
    EXPECT_FALSE (v->tabButtons[0]->isVisible());
    EXPECT_FALSE (v->mixerPanel.isVisible());

    // The easy view hides the layer editor but leaves its flag set, so going back to the pro view
    // shows the editor again in place of the pad editor and tabs.
    v->setView (easyView);
    EXPECT_FALSE (v->layerEditor.isVisible());
    EXPECT_TRUE (v->soundPanel.isVisible());
    EXPECT_TRUE (v->ctx.layerEditorOpen);

    v->setView (proView);
    EXPECT_TRUE (v->layerEditor.isVisible());
    EXPECT_FALSE (v->tabButtons[2]->isVisible());

    // A restore that changes the tab while the layer editor is open shows nothing of it
    // until the layer editor closes.
    juce::ValueTree restored ("UiState");
    restored.setProperty ("view", "pro", nullptr);
    restored.setProperty ("proTab", 2, nullptr);
    // Assigning makes the member refer to another tree, and no refreshAll is called, so the view
    // has to notice the swap by itself while the loop is pumped.
    processor.uiState = restored;
    ASSERT_TRUE (pumpUntil ([&] { return v->ctx.proTab == 2; }));
    EXPECT_FALSE (v->macroPanel.isVisible());
    v->ctx.layerEditorOpen = false;
    v->refreshAll (false);
    EXPECT_TRUE (v->macroPanel.isVisible());
    EXPECT_TRUE (v->tabButtons[2]->getToggleState());
}

TEST_F (MainViewTest, HostRestoreIsReadByTheTimerWithItsScale)
{
    auto v = make();
    float chosen = 0.0f;
    v->onScaleChosen = [&] (float s) { chosen = s; };

    juce::ValueTree restored ("UiState");
    restored.setProperty ("view", "pro", nullptr);
    restored.setProperty ("pad", 50, nullptr);
    restored.setProperty ("scale", 1.25, nullptr);
    processor.uiState = restored;
    // chosen starts at 0 and changes when the callback runs. The condition is tested between runs
    // of the message loop, so the pass that chose the scale has finished, and view, pad and layout
    // have to be in place as well.
    ASSERT_TRUE (pumpUntil ([&] { return chosen > 0.0f; }));
    EXPECT_FLOAT_EQ (chosen, 1.25f);
    EXPECT_EQ (v->ctx.view, proView);
    EXPECT_EQ (v->ctx.selectedPad, 50);
    EXPECT_TRUE (v->padEditor.isVisible());
}

TEST_F (MainViewTest, AuditionFollowsTheProjectOnlyWhenStoredAndDifferent)
{
    auto& c = *processor.controller;
    // The counter is compared before and after building a view, which shows whether the
    // construction led to a settings write.
    const int writes = writeGeneration.load();
    make();
    EXPECT_EQ (writeGeneration.load(), writes); // absent: the setting is left alone

    processor.uiState.setProperty ("audition", true, nullptr); // equal to the default
    make();
    EXPECT_EQ (writeGeneration.load(), writes);

    processor.uiState.setProperty ("audition", false, nullptr);
    auto v = make();
    EXPECT_FALSE (c.settings.autoAudition);
    // Storing the view's state again must keep the project's false and not put the default back.
    v->ctx.uiStateChanged();
    EXPECT_FALSE ((bool) processor.uiState["audition"]);
}

TEST_F (MainViewTest, BankCaptions)
{
    // Bank b starts at note (36 + 16 * b) modulo 128, and note 0 is C-2. Bank 0 covers 36 to 51.
    // Bank 5 starts at 116, G#7, and its last note, 131, wraps to 3, D#-2. Bank 7 starts at 148 -
    // 128 = 20, G#-1, and ends at 35, B0.
    EXPECT_EQ (MainView::bankCaption (0), "BANK A  -  C1 TO D#2");
    EXPECT_EQ (MainView::bankCaption (5), "BANK F  -  G#7 TO D#-2");
    EXPECT_EQ (MainView::bankCaption (7), "BANK H  -  G#-1 TO B0");
}

TEST_F (MainViewTest, EasyViewPaintsOnlyTheBackground)
{
    auto v = make();
    juce::Image img (juce::Image::ARGB, 1280, 800, true, juce::SoftwareImageType());
    {
        juce::Graphics g (img);
        // paint is called directly, so the image gets what the view draws itself and none of its
        // children, which would otherwise cover these points.
        v->paint (g);
    }
    // Where the pro view has its caption and separator, the easy view has background.
    EXPECT_EQ (img.getPixelAt (1200, 506), col::bg);
    // In the pro view the tab strip ends at 492 + 28 = 520 and the bottom area starts at 524, so
    // row 521 lies in the gap that holds the separator.
    EXPECT_EQ (img.getPixelAt (600, 521), col::bg);

    v->setView (proView);
    {
        juce::Graphics g (img);
        // Painted over the same image, so the pixel checked next must have changed from background
        // to panelEdge.
        v->paint (g);
    }
    EXPECT_EQ (img.getPixelAt (600, 521), col::panelEdge);
}
}
}
