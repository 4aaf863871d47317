// The import and library location panels through the main view: their stages with the
// controller's real preview, import and move, their texts, buttons and the overlays
// that stay open while a job runs.

#include "ui/library/LibraryUiFixture.h"

#include "common/SampleFixtures.h"
#include "ui/main/PluginEditor.h"

namespace rmx::ui::test
{
namespace
{
// Takes the import and location flows from the folder chooser to their end and checks what the
// panels show on the way. stage() tells how far a flow is: 1 when the preview or plan is ready, 3
// when the job is done, and for the import also 0 while the folder is read and 2 while it runs.
// The work happens in the background, so the tests wait in loops that pump the controller first
// and then refresh the panel. Where a running job must hold still, a test sets the shared running
// flag under its lock instead of starting one.
struct LibraryPanelsTest : LibraryUiFixture
{
    // The factory bank must be installed before a test starts, as later checks count on it: 1 bank
    // with 16 kits.
    void SetUp() override { ASSERT_TRUE (settle()); }

    juce::File wav (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so fits only void
        // functions.
        EXPECT_TRUE (rmx::test::writeWav (file, rmx::test::makeBuffer (1, 480, [] (int i, int) { return i % 40 < 20 ? 0.4f : -0.4f; })));
        return file;
    }

    /** A folder of kit folders: "Alpha" and "Beta" with two samples each. */
    juce::File kitFolders()
    {
        // The folder's name matters: the panel offers it as the name of the new bank.
        const auto folder = env.root().getChildFile ("incoming/Old Kits");
        for (auto kit : { "Alpha", "Beta" })
            for (auto s : { "kick.wav", "snare.wav" })
                wav (folder.getChildFile (kit).getChildFile (s));
        return folder;
    }

    // Opens the chooser and answers it with the folder; the preview is still to be waited for. A
    // failed ASSERT in here ends only this helper, not the test that called it.
    void startImport (const juce::File& folder)
    {
        view->startImportFlow();
        ASSERT_FALSE (requests.empty());
        EXPECT_EQ (requests.back().title, "Choose a folder of kit folders to import as a bank");
        answerFolder (folder);
    }

    // Imitates an import that runs, with no worker behind it, so the test has to clear the flag
    // itself. The lock guards the state that a real import shares with its thread.
    void setImportRunning (bool running)
    {
        const juce::ScopedLock sl (controller.importShared->lock);
        controller.importShared->running = running;
    }
};

TEST_F (LibraryPanelsTest, ImportPreviewsThenImportsAndReports)
{
    auto& panel = view->importPanel;
    const auto folder = kitFolders();
    startImport (folder);

    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (view->backdrop.isVisible());
    EXPECT_EQ (panel.folderText, folder.getFullPathName());
    EXPECT_EQ (panel.bankField.getText(), "Old Kits");
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 1; }));

    // Mode 0 makes a kit of each subfolder, mode 1 one kit of the whole folder.
    EXPECT_EQ (panel.mode, 0);
    EXPECT_TRUE (panel.countText.startsWith ("2 kits, 4 samples, ")) << panel.countText;
    EXPECT_EQ (panel.explanation, "Every subfolder with samples becomes a kit, spread like Link Folder and normalized; loose "
                                  "files make one more kit.");
    EXPECT_EQ (panel.importButton.getButtonText(), "IMPORT 2 KITS");
    EXPECT_TRUE (panel.importButton.isEnabled());
    EXPECT_EQ (names (panel.kitList), juce::StringArray ({ "# KITS 2", "Alpha", "Beta" }));
    // Row 0 is the header, so the first kit is row 1.
    EXPECT_TRUE (panel.kitList.rows[1].detail.startsWith ("2 samples, ")) << panel.kitList.rows[1].detail;

    using R = juce::Rectangle<int>;
    EXPECT_EQ (panel.kitList.getBounds(), R (22, 212, 736, 364));
    // The right edges meet: 568 + 190 = 758 = 22 + 736. The cancel button ends at 558, a gap of 10
    // before this one.
    EXPECT_EQ (panel.importButton.getBounds(), R (568, 628, 190, 36));
    EXPECT_EQ (panel.cancelButton.getBounds(), R (438, 628, 120, 36));

    // The whole folder as one kit, chosen by the user, stays chosen.
    panel.wholeFolderButton.triggerClick();
    // triggerClick only posts the click to the message loop, so the result has to be waited for.
    ASSERT_TRUE (pumpUntil ([&] { return panel.mode == 1; }));
    EXPECT_TRUE (panel.modeChosen);
    EXPECT_EQ (panel.importButton.getButtonText(), "IMPORT 1 KIT");
    panel.perSubfolderButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel.mode == 0; }));

    panel.bankField.setText ("Imported", false);
    panel.importButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 3; }));
    EXPECT_EQ (names (panel.kitList), juce::StringArray ({ "# IMPORTED 2", "Alpha", "Beta" }));
    EXPECT_TRUE (panel.explanation.startsWith ("Imported 2 kits into \"Imported\", 4 samples, ")) << panel.explanation;
    EXPECT_TRUE (panel.explanation.endsWith ("."));
    EXPECT_EQ (panel.cancelButton.getButtonText(), "CLOSE");
    EXPECT_TRUE (panel.showBankButton.isVisible());
    EXPECT_FALSE (panel.importButton.isVisible());
    // Without the .rmkit ending: a kit with samples is stored as a folder of its own name.
    EXPECT_TRUE (root().getChildFile ("Imported/Alpha").exists());

    panel.showBankButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return view->libraryBrowser.isVisible(); }));
    EXPECT_EQ (view->libraryBrowser.selectedBank, "Imported");
    EXPECT_FALSE (panel.isVisible());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryPanelsTest, CancelWhileTheFolderIsReadStopsTheReadingAndCloses)
{
    auto& panel = view->importPanel;
    startImport (kitFolders());
    // No pump has run since the chooser was answered, so the preview cannot have been taken in
    // yet. The direct onClick below keeps it so, where triggerClick would need the message loop.
    ASSERT_EQ (panel.stage(), 0);
    EXPECT_EQ (panel.explanation, "");
    panel.cancelButton.onClick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (view->backdrop.isVisible());
    // Only after the reader has stopped can the checks below show that no late preview was
    // accepted.
    ASSERT_TRUE (settle());
    EXPECT_EQ (controller.importPreview, nullptr);
    EXPECT_EQ (controller.importPreviewPending, 0);

    // A cancelled chooser shows nothing.
    view->startImportFlow();
    ASSERT_FALSE (replies.empty());
    // An answer with no file in it is how a cancelled chooser looks.
    replies.back() (Dialogs::Answer {});
    EXPECT_FALSE (panel.isVisible());
}

TEST_F (LibraryPanelsTest, ACollectionSuggestsOneKitAndAnOverfullKitWarns)
{
    auto& panel = view->importPanel;
    const auto folder = env.root().getChildFile ("incoming/Collection");
    for (auto sub : { "Kick", "Snare", "Hats" })
        wav (folder.getChildFile (sub).getChildFile (juce::String (sub) + " 1.wav"));
    // 130 files beside the three make 133 samples. A kit has 128 pads, so 5 stay out; the row
    // shows all 133 with the warning, the count text the 128 that fit.
    for (int i = 0; i < 130; ++i)
        wav (folder.getChildFile ("Kick").getChildFile ("k" + juce::String (i) + ".wav"));

    startImport (folder);
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 1; }));
    // Suggested by the folder names alone; nobody has pressed a mode button.
    EXPECT_EQ (panel.mode, 1);
    EXPECT_TRUE (panel.explanation.startsWith ("The subfolders are named after instruments (3 of 3)")) << panel.explanation;
    ASSERT_EQ (panel.kitList.rows.size(), 2u);
    EXPECT_TRUE (panel.kitList.rows[1].detail.startsWith ("5 do not fit on 128 pads  -  133 samples, ")) << panel.kitList.rows[1].detail;
    EXPECT_TRUE (panel.kitList.rows[1].warning);
    EXPECT_TRUE (panel.countText.startsWith ("1 kit, 128 samples, ")) << panel.countText;
    ASSERT_TRUE (settle());
}

TEST_F (LibraryPanelsTest, WhileAnImportRunsTheOverlaysStayOpenAndAStopIsReported)
{
    auto& panel = view->importPanel;
    startImport (kitFolders());
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 1; }));

    setImportRunning (true);
    panel.refresh();
    EXPECT_EQ (panel.stage(), 2);
    EXPECT_TRUE (panel.stopButton.isVisible());
    EXPECT_FALSE (panel.cancelButton.isVisible());
    EXPECT_FALSE (panel.closeButton.isVisible());
    // Three ways out are tried while the import runs: the backdrop, Escape and the hidden cancel
    // button's handler. escapeLibrary() returns true although nothing closes, so the key counts as
    // used and goes no further.
    view->backdrop.onClick();
    EXPECT_TRUE (view->escapeLibrary());
    panel.cancelButton.onClick();
    EXPECT_TRUE (panel.isVisible());

    {
        // The flag and the summary change under one lock, so a reader that takes it cannot meet an
        // import that has ended without its result.
        const juce::ScopedLock sl (controller.importShared->lock);
        controller.importShared->running = false;
        auto& s = controller.importShared->summary;
        s.done = s.cancelled = true;
        s.bank = "Old Kits";
        s.kits = 1;
        s.kitNames = { "Alpha" };
    }
    panel.refresh();
    EXPECT_EQ (names (panel.kitList), juce::StringArray ({ "# STOPPED  -  IMPORTED 1", "Alpha" }));
    EXPECT_TRUE (panel.explanation.startsWith ("Import cancelled: 1 kit into \"Old Kits\"")) << panel.explanation;

    view->backdrop.onClick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (view->backdrop.isVisible());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryPanelsTest, LocationPlansTheMoveAndFollowsIt)
{
    auto& panel = view->locationPanel;
    ASSERT_TRUE (reread());

    // The present folder: only the message, no panel.
    view->chooseLibraryLocation();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().title, "Choose the folder for the kit library (it will hold the banks)");
    EXPECT_EQ (requests.back().startAt, root().getParentDirectory());
    answerFolder (root());
    EXPECT_EQ (status(), "That is the current location of the library");
    EXPECT_FALSE (panel.isVisible());

    const auto target = env.root().getChildFile ("ssd/Library");
    target.createDirectory();
    view->chooseLibraryLocation();
    answerFolder (target);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.chosenFolder, target.getFullPathName());
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 1; }));

    EXPECT_TRUE (panel.summaryText.startsWith ("1 bank, 16 kits, ")) << panel.summaryText;
    EXPECT_TRUE (panel.summaryText.contains ("  -  free at the new location: "));
    // Library and target both lie in the temporary environment, so on one disk, which is why a
    // rename will do.
    EXPECT_EQ (panel.moveText, "MOVE brings every bank with the factory bank into the new folder (same disk: renamed, nothing is copied).");
    EXPECT_TRUE (panel.moveButton.isEnabled());
    EXPECT_TRUE (panel.asIsButton.isEnabled());
    EXPECT_EQ (panel.cancelButton.getX(), 308);
    EXPECT_EQ (panel.asIsButton.getX(), 438);
    EXPECT_EQ (panel.moveButton.getX(), 588);

    panel.moveButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 3; }));
    EXPECT_TRUE (panel.message.startsWith ("The kit library is now at ")) << panel.message;
    EXPECT_FALSE (panel.moveFailed);
    EXPECT_TRUE (panel.showLibraryButton.isVisible());
    // The right edge is 22 + 696 = 718: the library button starts at 548, and the cancel button,
    // 120 wide with a gap of 10, at 418.
    EXPECT_EQ (panel.showLibraryButton.getX(), 22 + 696 - 170);
    EXPECT_EQ (panel.cancelButton.getX(), 22 + 696 - 170 - 10 - 120);
    EXPECT_EQ (panel.cancelButton.getButtonText(), "CLOSE");

    panel.showLibraryButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return view->libraryBrowser.isVisible(); }));
    EXPECT_FALSE (panel.isVisible());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryPanelsTest, TheLocationChooserStartsBesideTheLibraryElseInMedia)
{
    {
        const juce::ScopedLock sl (controller.rootSettingLock);
        // Puts a library path in place whose folder and parent do not exist. The flag marks the
        // setting as already read, so the path below is the one that counts.
        controller.rootSettingRead = true;
        controller.rootSetting = env.root().getChildFile ("gone/away/Kits").getFullPathName();
    }
    view->chooseLibraryLocation();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().startAt, juce::File ("/media"));
    answer (0);   // cancelled: nothing shows
    EXPECT_FALSE (view->locationPanel.isVisible());
}

TEST_F (LibraryPanelsTest, AFolderWithOtherContentGetsItsOwnLibraryFolderNoted)
{
    auto& panel = view->locationPanel;
    ASSERT_TRUE (reread());
    const auto target = env.root().getChildFile ("ssd/Stuff");
    // create() also makes the missing parent folders; the one file is enough to count as other
    // content.
    target.getChildFile ("notes.txt").create();

    view->chooseLibraryLocation();
    answerFolder (target);
    ASSERT_TRUE (pumpUntil ([&] { controller.pump(); panel.refresh(); return panel.stage() == 1; }));
    EXPECT_EQ (panel.kindNote, "The folder you chose has other content, so the library gets its own folder inside it.");

    // A move that runs keeps Escape and the backdrop from closing; Escape then clears the flow.
    {
        const juce::ScopedLock sl (controller.moveShared->lock);
        // No move is started: the flag alone swaps the buttons and blocks Escape.
        controller.moveShared->running = true;
    }
    panel.refresh();
    EXPECT_TRUE (panel.stopButton.isVisible());
    EXPECT_FALSE (panel.moveButton.isVisible());
    EXPECT_FALSE (panel.closeButton.isVisible());
    EXPECT_TRUE (view->escapeLibrary());
    EXPECT_TRUE (panel.isVisible());
    {
        const juce::ScopedLock sl (controller.moveShared->lock);
        controller.moveShared->running = false;
    }
    EXPECT_TRUE (view->escapeLibrary());
    EXPECT_FALSE (panel.isVisible());
    // The plan has to go with the panel, or the next opening would find the old one.
    EXPECT_EQ (controller.locationPlan, nullptr);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryPanelsTest, OnlyOneOverlayAtATime)
{
    view->showLibraryAt ({});
    view->showSaveToBank ({});
    EXPECT_FALSE (view->libraryBrowser.isVisible());
    EXPECT_TRUE (view->saveBankPanel.isVisible());
    EXPECT_FALSE (view->headerLibraryMark);
    view->showLibraryAt ({});
    EXPECT_FALSE (view->saveBankPanel.isVisible());
    EXPECT_TRUE (view->headerLibraryMark);

    int shown = 0;
    for (auto* c : view->getChildren())
        if (c->isVisible() && (c == &view->libraryBrowser || c == &view->saveBankPanel || c == &view->importPanel
                               || c == &view->locationPanel))
            ++shown;
    EXPECT_EQ (shown, 1);
    // Children are drawn in index order, so the backdrop right below the browser covers what lies
    // under it and leaves the browser free.
    EXPECT_EQ (view->getIndexOfChildComponent (&view->libraryBrowser), view->getIndexOfChildComponent (&view->backdrop) + 1);

    view->backdrop.onClick();
    EXPECT_FALSE (view->isLibraryShowing());
    EXPECT_FALSE (view->headerLibraryMark);
    ASSERT_TRUE (settle());
}
TEST_F (LibraryPanelsTest, TheEditorsEscapeClosesTheOverlaysUnlessAnImportRuns)
{
    // The editor brings a MainView of its own; the fixture's goes first, so that one view alone
    // works on the controller.
    view.reset();
    RuskarEditor editor (processor);
    auto& main = *editor.mainView;
    main.showLibraryAt ({});

    setImportRunning (true);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (main.libraryBrowser.isVisible());
    setImportRunning (false);
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main.isLibraryShowing());
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));   // nothing shows: not the browser's
    ASSERT_TRUE (settle());
}
}
}
