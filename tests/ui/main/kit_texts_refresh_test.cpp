// Texts of the kit shown by widgets that keep no copy of them (macro names on knobs,
// the linked folder, the pads named in the macro tab, the empty pad's note): after a
// change that leaves every value alone, the refresh timer's next tick shows the new
// texts and repaints them.

#include "app/AppPaths.h"
#include "common/SampleFixtures.h"
#include "ui/main/MainViewFixture.h"

namespace rmx::ui::test
{
namespace
{
struct KitTextsRefreshTest : MainViewFixture
{
    void SetUp() override
    {
        view->setBounds (0, 0, MainView::width, MainView::height);
        view->timerCallback();
    }

    /** Lets the controller's work come to its end (samples loaded), then ticks once. */
    void settle()
    {
        ASSERT_TRUE (pumpUntil ([this] {
            return ! controller.isBusyWithOtherWork() && ! controller.libraryWorker->isActive()
                   && MainView::samplesLoading (model) == 0;
        })) << "the controller's work did not end";
        view->timerCallback();
    }

    /** The factory kit "Techno", opened from the library (its macros are named). */
    void openTechno()
    {
        settle(); // the factory bank is installed at start
        const auto techno = AppPaths::kitDirectory().getChildFile ("Factory").getChildFile ("Techno.rmkit");
        ASSERT_TRUE (techno.existsAsFile()) << techno.getFullPathName();
        controller.openKit (techno);
        settle();
        ASSERT_EQ (model.macros[0].name, "Kick Length");
    }

    /** A folder of three real WAV samples that linking places on kick, snare and hat pads. */
    juce::File sampleFolder (const juce::String& name)
    {
        const auto folder = env.root().getChildFile (name);
        folder.createDirectory();
        const auto hit = rmx::test::makeSine (1, 4800, 48000.0, 80.0);
        for (const char* file : { "Kick.wav", "Snare.wav", "Hat.wav" })
            EXPECT_TRUE (rmx::test::writeWav (folder.getChildFile (file), hit));
        return folder;
    }

    void link (const juce::File& folder)
    {
        controller.linkFolder (folder);
        ASSERT_TRUE (pumpUntil ([&] { return model.sourceFolder == folder.getFullPathName(); })) << "the folder was not linked";
        settle();
    }

    Knob& stripKnob (int m) { return *view->kitBar.macros.items[(size_t) m].knob; }
};

TEST_F (KitTextsRefreshTest, TheMacroStripShowsTheLinkedKitsMacroNames)
{
    openTechno();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (view->ctx.view, easyView);
    const char* techno[] = { "Kick Length", "Hat Length", "Snare Snap", "Room" };
    for (int m = 0; m < 8; ++m)
        EXPECT_EQ (stripKnob (m).getTitle(), m < 4 ? juce::String (techno[m]) : "Macro " + juce::String (m + 1)) << m;

    std::vector<RepaintCounter*> counters;
    for (int m = 0; m < 8; ++m)
        counters.push_back (&RepaintCounter::install (stripKnob (m)));

    // Linking leaves the macro values where they were: only the names change.
    link (sampleFolder ("Drums"));
    ASSERT_FALSE (HasFatalFailure());
    for (int m = 0; m < 8; ++m)
    {
        EXPECT_EQ (stripKnob (m).getTitle(), "Macro " + juce::String (m + 1)) << "macro " << m + 1 << " shows a stale name";
        if (m < 4)
            EXPECT_GE (counters[(size_t) m]->count, 1) << "macro " << m + 1 << " was not repainted with its new name";
    }

    // A rename, undone: both show on the next tick; an idle tick repaints nothing.
    controller.renameMacro (2, "Crunch");
    view->timerCallback();
    EXPECT_EQ (stripKnob (2).getTitle(), "Crunch");
    controller.undo();
    view->timerCallback();
    EXPECT_EQ (stripKnob (2).getTitle(), "Macro 3");
    const int repaints = counters[2]->count;
    view->timerCallback();
    EXPECT_EQ (counters[2]->count, repaints);
}

TEST_F (KitTextsRefreshTest, TheMacroTabsKnobsAndTargetRowsFollowTheKit)
{
    processor.uiState.setProperty ("view", "pro", nullptr);
    processor.uiState.setProperty ("proTab", 2, nullptr);
    openTechno();
    ASSERT_FALSE (HasFatalFailure());
    view->readUiState();
    view->updateVisibility();
    view->refreshAll (true);
    auto& panel = view->macroPanel;
    ASSERT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.knobs[0]->getTitle(), "Kick Length");

    // Macro 1 moves the tune of pad 36; its row names the pad.
    view->ctx.macro = 0;
    controller.assignToMacro (0, 36, PadParam::tune, 0.2f, 0.8f);
    view->timerCallback();
    auto& row = *panel.rows[0];
    ASSERT_TRUE (row.isVisible());
    auto& rowRepaints = RepaintCounter::install (row);

    // Renaming or recolouring the pad changes no value of the macro.
    const struct { const char* what; std::function<void()> change; } changes[] = {
        { "rename", [&] { controller.renamePad (36, "Big Kick"); } },
        { "colour", [&] { controller.setPadColour (36, 0xff3366ccu); } },
    };
    for (const auto& c : changes)
    {
        const int before = rowRepaints.count;
        c.change();
        view->timerCallback();
        EXPECT_GT (rowRepaints.count, before) << "the target row was not repainted after the pad's " << c.what;
    }
    EXPECT_TRUE (row.getHelpLine().contains ("Big Kick")) << row.getHelpLine();

    link (sampleFolder ("Drums"));
    ASSERT_FALSE (HasFatalFailure());
    for (int m = 0; m < 16; ++m)
        EXPECT_EQ (panel.knobs[(size_t) m]->getTitle(), "Macro " + juce::String (m + 1)) << m;
    EXPECT_FALSE (row.isVisible()) << "the linked kit's macros have no targets";
}

TEST_F (KitTextsRefreshTest, TheEmptyPadHintNamesTheSelectedPad)
{
    // Pads 60 and 62 of the Init Kit are empty: selecting one after the other leaves the
    // views as they are but for the note the hint names ("Single files go on the pad D3").
    for (const char* shown : { "easy", "pro" })
    {
        processor.uiState.setProperty ("view", shown, nullptr);
        view->readUiState();
        view->updateVisibility();
        const auto select = [this] (int pad) {
            view->ctx.selectedPad = pad;
            view->ctx.selection = { pad };
            ++view->ctx.generation;
            view->timerCallback();
        };
        select (60);
        auto& hint = view->ctx.view == easyView ? view->soundPanel.emptyHint : view->padEditor.emptyHint;
        ASSERT_TRUE (hint.isVisible()) << shown;
        auto& repaints = RepaintCounter::install (hint);
        select (62);
        EXPECT_GE (repaints.count, 1) << shown << ": the hint still names the pad before";
        const int settled = repaints.count;
        view->timerCallback();
        EXPECT_EQ (repaints.count, settled) << shown << ": an idle tick repainted the hint";
    }
}

TEST_F (KitTextsRefreshTest, TheLinkZoneShowsTheFolderOfTheKitAfterAnUndo)
{
    auto& zone = view->header.linkFolder;
    link (sampleFolder ("Drums"));
    ASSERT_FALSE (HasFatalFailure());
    EXPECT_TRUE (zone.getHelpLine().endsWith ("Linked: Drums"));
    auto& repaints = RepaintCounter::install (zone);

    // Undoing the link brings back the kit without a folder; nothing is loaded or busy.
    ASSERT_TRUE (controller.undo());
    ASSERT_TRUE (model.sourceFolder.isEmpty());
    view->timerCallback();
    EXPECT_GE (repaints.count, 1) << "the zone still shows the folder \"Drums\"";
    EXPECT_FALSE (zone.busy);

    const int settled = repaints.count;
    view->timerCallback();
    EXPECT_EQ (repaints.count, settled) << "an idle tick repainted the zone";
}
}
}
