// The header bar: its children with ids, help texts and layout; the kit name view's
// lines, clicks and rename; the link-folder zone's drop rule, clicks and help line.

#include "processor/PluginProcessor.h"
#include "common/TempEnvironment.h"
#include "ui/main/MainView.h"
#include "ui/main/MainViewFixture.h"
#include "app/controller/KitController.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Tests the header bar inside a main view from the fixture, by setting the kit model and
// controller fields directly and calling the mouse and drop handlers as JUCE would. The kit name
// view and the link-folder zone work out their texts when asked, so a test can change the model
// and read the result at once. Actions leave the header through callbacks, onClick and
// onDoubleClick on the name and editText and linkFolder in the view's context, which some tests
// replace to count calls or to hold back an edit. Renames and dropped folders end in the
// controller, where history, messages and listeners show the outcome.
struct HeaderBarTest : test::MainViewFixture
{
    const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
};

using R = juce::Rectangle<int>;

TEST_F (HeaderBarTest, ChildrenInOrderWithIdsHelpAndTheLayoutAt1280)
{
    EXPECT_EQ (header.getComponentID(), "header");
    EXPECT_EQ (header.getBounds(), R (0, 0, 1280, 56));

    // The rows follow the child order, not the order on screen: the kit name lies between the two
    // arrow buttons but is the twelfth child. The right-hand end is 12 px from the edge, as 1218 +
    // 50 = 1280 - 12.
    const struct { const char* id; const char* title; R bounds; } rows[] = {
        { "kit.prev", "Previous kit", { 164, 12, 26, 32 } },
        { "kit.next", "Next kit", { 361, 12, 26, 32 } },
        { "save", "Save", { 391, 11, 64, 34 } },
        { "menu", "Menu", { 460, 11, 72, 34 } },
        { "quality", "Quality", { 536, 11, 76, 34 } },
        { "undo", "Undo", { 617, 11, 32, 34 } },
        { "redo", "Redo", { 653, 11, 32, 34 } },
        { "view.easy", "Easy view", { 836, 11, 57, 34 } },
        { "view.pro", "Pro view", { 893, 11, 57, 34 } },
        { "normalize", "Normalize", { 956, 11, 112, 34 } },
        { "keys", "Keys", { 1072, 11, 66, 34 } },
        { "kitName", "Kit", { 193, 8, 165, 40 } },
        { "linkFolder", "Link Folder", { 691, 9, 138, 38 } },
        { "masterMeter", "Master level", { 1144, 28, 68, 14 } },
        { "masterVolume", "Master volume", { 1218, 2, 50, 52 } },
    };
    // Must stop the test on a mismatch, because the loop indexes both the children and the table
    // up to 15.
    ASSERT_EQ (header.getNumChildComponents(), 15);
    for (int i = 0; i < 15; ++i)
    {
        auto* c = header.getChildComponent (i);
        EXPECT_EQ (c->getComponentID(), rows[i].id);
        EXPECT_EQ (c->getTitle(), rows[i].title) << rows[i].id;
        EXPECT_EQ (c->getBounds(), rows[i].bounds) << rows[i].id;
        EXPECT_TRUE (c->isVisible()) << rows[i].id;
        EXPECT_TRUE (c->getHelpText().isNotEmpty()) << rows[i].id;
        if (c != &header.undoButton && c != &header.redoButton) // their help follows the history
            EXPECT_EQ (c->getDescription(), c->getHelpText()) << rows[i].id;
        // A click must not flip a button's toggle state by itself.
        if (auto* b = dynamic_cast<juce::Button*> (c))
            EXPECT_FALSE (b->getClickingTogglesState()) << rows[i].id;
    }
    EXPECT_EQ (header.brandArea, R (12, 8, 148, 40));
    EXPECT_EQ (header.meterLabelArea, R (1144, 10, 68, 14));
    EXPECT_TRUE (header.saveButton.getHelpText().contains ("(Ctrl+S)"));
    EXPECT_FALSE (header.linkFolder.getWantsKeyboardFocus());
    EXPECT_EQ (header.qualityButton.textSize, 13.0f);
    EXPECT_EQ (header.normalizeButton.colour, col::mint);
    EXPECT_EQ (header.keysButton.colour, col::gold);
    EXPECT_EQ (header.masterVolume.getHelpText(), "Overall output level of the main mix.");
    EXPECT_FALSE (header.masterVolume.showLabel);
    EXPECT_EQ (header.masterVolume.ref.kind, ParamRef::hostValue);
    EXPECT_EQ (header.masterVolume.ref.index, 0);
}

TEST_F (HeaderBarTest, ANarrowBarShrinksTheLinkZoneFirstThenCutsLaterElements)
{
    // The bar is 280 px narrower but the link zone has only 138 px to give, so elements after it
    // must shrink too. The left-hand group keeps its place, as the unchanged redo button shows.
    header.setSize (1000, 56);
    EXPECT_EQ (header.linkFolder.getWidth(), 0);
    EXPECT_EQ (header.redoButton.getBounds(), R (653, 11, 32, 34));
    // 12 px margin, 124 px for meter, gap and volume knob (68 + 6 + 50) and another 6 px gap put
    // the right edge at 858.
    EXPECT_EQ (header.keysButton.getRight(), 1000 - 12 - 124 - 6);

    header.setSize (500, 56); // the right-hand groups get what is left, down to nothing
    EXPECT_EQ (header.linkFolder.getWidth(), 0);
    EXPECT_EQ (header.masterVolume.getWidth(), 0);
    EXPECT_EQ (header.keysButton.getWidth(), 0);
    // 488 is the bar's width less the 12 px margin; the save button, ending at 455 in the full
    // layout, still fits before it.
    EXPECT_LE (header.saveButton.getRight(), 488);
}

TEST_F (HeaderBarTest, KitNameLinesFollowBankFileChangesMissingAndLoading)
{
    auto& v = header.kitName;
    const auto kitFile = env.root().getChildFile ("Kits/Dusty.rmkit");

    struct Case
    {
        const char* name;
        const char* bank;
        bool withFile, modified;
        int missing;
        bool loading;
        const char* shownName;
        const char* status;
    };
    // The status names where the kit lives: nowhere, the project, the library when there is a
    // bank, or else the file name. Missing samples and unsaved changes go in front of it, in that
    // order, and a running load replaces the whole line, even for a modified kit.
    const Case cases[] = {
        { "", "", false, false, 0, false, "Untitled Kit", "not saved" },
        { "Dusty", "Vinyl", false, false, 0, false, "Dusty", "from the project" },
        { "Dusty", "Vinyl", true, false, 0, false, "Dusty", "saved in the library" },
        { "Dusty", "", true, false, 0, false, "Dusty", "Dusty.rmkit" },
        { "Dusty", "", true, true, 2, false, "Dusty", "2 missing  -  unsaved changes  -  Dusty.rmkit" },
        { "Dusty", "", true, true, 0, true, "Dusty", "loading Next One ..." },
    };
    for (const auto& c : cases)
    {
        model.name = c.name;
        model.libraryBank = c.bank;
        model.kitFile = c.withFile ? kitFile : juce::File();
        // Writes all eight layers each time, so the two marked missing in one case are cleared
        // again for the next.
        for (int l = 0; l < 8; ++l)
            model.layers[40][l].missing = l < c.missing;
        // The kit counts as modified when the saved serial differs from the history's, so being
        // one off is enough.
        controller.savedSerial = c.modified ? controller.history.serial - 1 : controller.history.serial;
        // Only the path matters here: the file is never created, and the status shows its name
        // without the extension.
        controller.loadingLibraryKit = c.loading ? env.root().getChildFile ("Lib/Bank/Next One.rmkit") : juce::File();

        EXPECT_EQ (v.shownName(), c.shownName);
        EXPECT_EQ (v.statusText(), c.status) << c.status;
        EXPECT_EQ (v.isModified(), c.modified);
    }
    // The last case leaves a load marked as running, which is taken back before the fixture is
    // torn down.
    controller.loadingLibraryKit = juce::File();
}

TEST_F (HeaderBarTest, KitNameHelpLineAndClicks)
{
    auto& v = header.kitName;
    model.name = "Dusty";
    model.libraryBank = "Vinyl";
    model.description = "Warm and slow";
    // The bank goes before the name with a slash and the description after it with a colon.
    // Without a description the name is closed by a full stop instead.
    EXPECT_EQ (v.getHelpLine(), "KIT  -  Vinyl / Dusty: Warm and slow Click to open the kit library; double-click to "
                                "rename the kit.");
    model.libraryBank = {};
    model.description = {};
    EXPECT_EQ (v.getHelpLine(), "KIT  -  Dusty. Click to open the kit library; double-click to rename the kit.");

    int clicks = 0, doubles = 0;
    v.onClick = [&] { ++clicks; };
    v.onDoubleClick = [&] { ++doubles; };

    // A double-click: the first release clicks, the double-click renames, the second release does nothing.
    v.mouseUp (mouse (v, { 20, 20 }, left, { -1, -1 }, 1));
    v.mouseDoubleClick (mouse (v, { 20, 20 }, left, { -1, -1 }, 2));
    // The click count of 2 is what tells this release from the first one; without that check a
    // double-click would also count as two clicks.
    v.mouseUp (mouse (v, { 20, 20 }, left, { -1, -1 }, 2));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (doubles, 1);

    // None of these three releases may count: the right button, the left button with Ctrl, and a
    // left release at x = 500, outside the 165 px wide view.
    v.mouseUp (mouse (v, { 20, 20 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    v.mouseUp (mouse (v, { 20, 20 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                               | juce::ModifierKeys::ctrlModifier)));
    v.mouseUp (mouse (v, { 500, 20 }, left, { -1, -1 }, 1));
    EXPECT_EQ (clicks, 1);
}

TEST_F (HeaderBarTest, DoubleClickRenamesTheKitAsOneUndoStep)
{
    model.name = "Old";
    std::function<void (const juce::String&)> pending;
    juce::Component* over = nullptr;
    juce::String start;
    // Stands in for the text field: it keeps the arguments and the commit callback, so the test
    // can commit a name when it likes, and more than once.
    view->ctx.editText = [&] (juce::Component& c, const juce::String& text, std::function<void (const juce::String&)> done)
    {
        over = &c;
        start = text;
        pending = std::move (done);
    };
    int fileChanges = 0;
    // Counts kit-file notifications into the caller's variable, which it holds by reference.
    struct Counter : KitController::Listener
    {
        int& n;
        explicit Counter (int& count) : n (count) {}
        void statusChanged (const KitController::StatusMessage&) override {}
        void busyChanged (bool, const juce::String&) override {}
        void historyChanged() override {}
        void candidatesChanged() override {}
        void kitFileChanged() override { ++n; }
        void libraryChanged() override {}
    } counter (fileChanges);
    // The counter is a local object, so it has to be removed from the listeners before the test
    // ends.
    controller.listeners.add (&counter);

    header.kitName.onDoubleClick();
    // Calling an empty std::function throws, so the test must not go on without the callback.
    ASSERT_TRUE (pending != nullptr);
    EXPECT_EQ (over, &header);
    EXPECT_EQ (start, "Old");

    const auto steps = controller.history.undoSteps.size();
    pending ("Old"); // the same name: nothing recorded, still told
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
    EXPECT_EQ (fileChanges, 1);

    // The name is stored as typed, with its outer spaces, and makes exactly one undo step.
    pending (" New ");
    EXPECT_EQ (model.name, " New ");
    ASSERT_EQ (controller.history.undoSteps.size(), steps + 1);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Rename Kit");
    EXPECT_EQ (fileChanges, 2);

    EXPECT_TRUE (controller.undo());
    EXPECT_EQ (model.name, "Old");
    controller.listeners.remove (&counter);
}

TEST_F (HeaderBarTest, LinkZoneDropRule)
{
    const auto folderA = env.root().getChildFile ("A");
    const auto folderB = env.root().getChildFile ("B");
    // The rule looks at the disk to tell folders from files, so these paths must really exist; the
    // one under "Gone" is deliberately never created.
    ASSERT_TRUE (folderA.createDirectory() && folderB.createDirectory());
    const auto fileInA = folderA.getChildFile ("kick.wav");
    ASSERT_TRUE (fileInA.create());
    const auto gone = env.root().getChildFile ("Gone/snare.wav");

    // An existing folder at any position is taken first. Failing that, the first path alone
    // decides: its parent if it is absolute, otherwise nothing, even when a later path would do.
    const struct { juce::StringArray paths; juce::File want; } cases[] = {
        { { folderA.getFullPathName(), folderB.getFullPathName() }, folderA },       // first of two folders
        { { fileInA.getFullPathName(), folderB.getFullPathName() }, folderB },       // a folder anywhere wins
        { { fileInA.getFullPathName(), gone.getFullPathName() }, folderA },          // only files: the first's folder
        { { gone.getFullPathName() }, gone.getParentDirectory() },                   // even when it is not there
        { { "relative/kick.wav", fileInA.getFullPathName() }, juce::File() },        // first not absolute: nothing
        { { "/kick.wav" }, juce::File ("/") },
        { {}, juce::File() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LinkFolderZone::folderToLink (c.paths), c.want) << c.paths.joinIntoString (", ");
}

TEST_F (HeaderBarTest, LinkZoneDropLinksThroughTheControllerAndClearsTheDrag)
{
    auto& zone = header.linkFolder;
    const auto folder = env.root().getChildFile ("808 Set");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("kick.wav");
    ASSERT_TRUE (file.create());

    EXPECT_TRUE (zone.isInterestedInFileDrag ({ file.getFullPathName() }));
    EXPECT_FALSE (zone.isInterestedInFileDrag ({}));

    zone.fileDragEnter ({ file.getFullPathName() }, 1, 1);
    EXPECT_TRUE (zone.dragOver);
    // JUCE sends no drag-exit after a drop, so filesDropped() has to clear the drag state itself
    // or the zone would stay highlighted.
    zone.filesDropped ({ file.getFullPathName() }, 1, 1);
    EXPECT_FALSE (zone.dragOver);
    EXPECT_EQ (controller.getLastFolder(), folder);

    zone.fileDragEnter ({ "x" }, 1, 1);
    zone.filesDropped ({ "relative/kick.wav" }, 1, 1); // nothing linked, drag state still cleared
    EXPECT_FALSE (zone.dragOver);

    const auto gone = env.root().getChildFile ("Gone");
    zone.filesDropped ({ gone.getChildFile ("a.wav").getFullPathName() }, 1, 1);
    // The drop rule returns the parent without asking whether it exists; the controller is the one
    // that finds it missing and says so.
    EXPECT_EQ (controller.getShownText(), "Folder not found: " + gone.getFullPathName());
}

TEST_F (HeaderBarTest, LinkZoneClicksAndHelpLine)
{
    auto& zone = header.linkFolder;
    int chooser = 0;
    // Replaces the folder chooser with a counter, so no dialog opens. Of the four releases below
    // only the plain left one inside the zone counts; y = 200 is far below its 38 px height.
    view->ctx.linkFolder = [&] { ++chooser; };

    zone.mouseUp (mouse (zone, { 10, 10 }, left, { -1, -1 }, 1));
    zone.mouseUp (mouse (zone, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    zone.mouseUp (mouse (zone, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier
                                                                     | juce::ModifierKeys::ctrlModifier)));
    zone.mouseUp (mouse (zone, { 10, 200 }, left, { -1, -1 }, 1));
    EXPECT_EQ (chooser, 1);

    const juce::String base ("LINK FOLDER  -  Drop a folder here or click to choose one; the samples are placed by the "
                             "standard layout (Kick C1, Snare D1, Hats F#1 / A#1 ...).");
    model.sourceFolder = {};
    EXPECT_EQ (zone.getHelpLine(), base);
    // Only the last part of the path is shown, and the folder need not exist for that.
    model.sourceFolder = "/home/me/Samples/808 Set";
    EXPECT_EQ (zone.getHelpLine(), base + "  Linked: 808 Set");
}
TEST_F (HeaderBarTest, TheRenameFieldOpensOverTheKitName)
{
    model.name = "Dusty";
    header.kitName.onDoubleClick();
    ASSERT_TRUE (view->inlineEditor != nullptr);
    // The field takes the name's x and width but is 3 px shorter at top and bottom: 8 + 3 = 11 and
    // 40 - 6 = 34. The header sits at the view's origin, so its coordinates hold for the view as
    // well.
    EXPECT_EQ (view->inlineEditor->getBounds(), R (193, 11, 165, 34));
    EXPECT_EQ (view->inlineEditor->getText(), "Dusty");
    view->inlineEditor->setText ("Dustier");
    // Passing true commits the text to the model.
    view->closeTextEditor (true);
    EXPECT_EQ (model.name, "Dustier");
}
}
}
