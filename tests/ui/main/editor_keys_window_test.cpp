// The editor's keys in a real window: key presses and clicks come from the display
// (XTEST), so they reach the editor only where the window system and JUCE's focus send
// them, with the characters X11 gives (Ctrl+Z is the text character 0x1A).

#include "ui/main/EditorWindow.h"
#include "app/AppPaths.h"
#include "app/library/KitFile.h"
#include "ui/main/KitBar.h"

namespace rmx::ui::test
{
namespace
{
using rmx::test::pumpUntil;

struct EditorKeysWindowTest : EditorWindowTest
{
    juce::MemoryBlock savedState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    /** A pad key pressed on the real keyboard sounds its pad; it is let go afterwards
        and the voices are left to end. */
    bool padKeySounds (const char* keysym)
    {
        letVoicesEnd();
        input.press (keysym);
        const bool sounded = voicesSoundingWithin() > 0;
        input.release (keysym);
        pumpUntil ([this] { return std::none_of (view().heldKeys.begin(), view().heldKeys.end(), [] (bool h) { return h; }); }, 3000);
        return sounded;
    }

    Knob& glueKnob() { return *view().kitBar.kit.items.front().knob; }

    /** Waits for a pop-up menu on the screen with an item of that text. */
    static juce::Component* waitForMenuItem (const juce::String& text)
    {
        juce::Component* found = nullptr;
        pumpUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* menu = juce::Desktop::getInstance().getComponent (i); menu != nullptr && menu->isShowing())
                    for (auto* item : menu->getChildren())
                        if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                            found = item;
            return found != nullptr;
        });
        return found;
    }

    /** Renames the pad through its menu's "Rename...", typing the name and Return as a
        user would; the name must land in the kit. */
    void renameThroughThePadMenu (PadView& cell, const juce::String& name)
    {
        input.click (cell, 3);
        auto* renameItem = waitForMenuItem ("Rename...");
        ASSERT_NE (renameItem, nullptr) << "the pad menu did not open";
        input.click (*renameItem);
        ASSERT_TRUE (pumpUntil ([this] { return view().inlineEditor != nullptr && view().inlineEditor->hasKeyboardFocus (false); }))
            << "the rename field did not take the keyboard focus";
        rmx::test::pumpFor (300); // a user's pause before typing
        ASSERT_NE (view().inlineEditor, nullptr) << "the rename field closed before anything was typed";
        input.type (name);
        input.tap ("Return");
        const auto& pad = processor->kitModel.pads[(size_t) cell.note()];
        ASSERT_TRUE (pumpUntil ([&] { return pad.name == name; })) << "the typed name did not reach the kit: " << pad.name;
    }

    /** The alert box on the screen, if any. */
    static juce::AlertWindow* shownAlert()
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (alert->isShowing())
                    return alert;
        return nullptr;
    }

    static juce::Button* buttonOf (juce::Component& parent, const juce::String& text)
    {
        for (auto* child : parent.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }
};

TEST_F (EditorKeysWindowTest, PadKeysSoundAfterOpeningAfterClicksAndAfterARename)
{
    openWindow();
    EXPECT_TRUE (padKeySounds ("z")) << "right after the window opened";

    input.click (*view().padGrid.pads[2]);
    pumpUntil ([this] { return view().ctx.selectedPad == view().padGrid.pads[2]->note(); });
    EXPECT_TRUE (padKeySounds ("x")) << "after clicking a pad";

    input.click (view().header.undoButton);
    EXPECT_TRUE (padKeySounds ("c")) << "after clicking a button";

    input.click (glueKnob());
    EXPECT_TRUE (padKeySounds ("v")) << "after clicking a knob";

    // Rename the pad from its menu: the typed name lands in the kit, not on the pads.
    renameThroughThePadMenu (*view().padGrid.pads[0], "Deep Kick");
    if (HasFatalFailure())
        return;
    EXPECT_TRUE (padKeySounds ("z")) << "after committing a rename";

    snapshot (env.root().getChildFile ("editor_window.png"));
}

// The first thing done in a new window: nothing has had the focus before the menu took
// it, so when the window is activated again JUCE hands the focus to the window itself.
TEST_F (EditorKeysWindowTest, ANameTypedIntoRenameStraightAfterOpeningLandsInTheKit)
{
    openWindow();
    renameThroughThePadMenu (*view().padGrid.pads[12], "Deep Kick");
}

TEST_F (EditorKeysWindowTest, ANameTypedIntoSaveToBankFromTheMainMenuLandsInItsField)
{
    openWindow();
    input.click (view().header.menuButton);
    auto* item = waitForMenuItem ("Save to Bank...");
    ASSERT_NE (item, nullptr) << "the main menu did not open";
    // The hand comes onto the item from near it, as a real one does: JUCE's menu does not
    // hear a click from a pointer that jumped from the button straight onto the item.
    input.moveTo (rmx::test::XTestInput::screenPoint (*item, item->getLocalBounds().getCentre() - juce::Point<int> (8, 6)));
    rmx::test::pumpFor (200);
    input.click (*item);
    auto& name = view().saveBankPanel.nameField;
    ASSERT_TRUE (pumpUntil ([&] { return view().saveBankPanel.isShowing() && name.hasKeyboardFocus (false); }))
        << "the kit-name field did not take the keyboard focus; panel showing " << view().saveBankPanel.isShowing()
        << ", menu item still there " << (waitForMenuItem ("Save to Bank...") != nullptr);
    rmx::test::pumpFor (300);
    input.type ("Deep Kit");
    EXPECT_TRUE (pumpUntil ([&] { return name.getText() == "Deep Kit"; })) << "the field shows \"" << name.getText() << "\"";
}

TEST_F (EditorKeysWindowTest, CtrlZUndoesAKnobDragAndCtrlShiftZRedoesIt)
{
    openWindow();
    const auto before = savedState();

    auto& knob = glueKnob();
    const auto centre = rmx::test::XTestInput::screenPoint (knob, knob.getLocalBounds().getCentre());
    input.drag (centre, centre - juce::Point<int> (0, 60));
    ASSERT_TRUE (pumpUntil ([&] { return savedState() != before; })) << "the drag changed nothing";
    pumpUntil ([this] { return ! processor->controller->history.undoSteps.empty(); });
    const auto dragged = savedState();

    input.tap ("z", { "Control_L" });
    EXPECT_TRUE (pumpUntil ([&] { return savedState() == before; })) << "Ctrl+Z did not undo the drag";

    input.tap ("z", { "Control_L", "Shift_L" });
    EXPECT_TRUE (pumpUntil ([&] { return savedState() == dragged; })) << "Ctrl+Shift+Z did not redo the drag";
}

TEST_F (EditorKeysWindowTest, CtrlSSavesALibraryKitInPlaceAndOffersABankForOthers)
{
    openWindow();
    auto& controller = *processor->controller;

    // The Init Kit is in no bank: Ctrl+S opens the save-to-bank panel.
    input.tap ("s", { "Control_L" });
    EXPECT_TRUE (pumpUntil ([this] { return view().saveBankPanel.isVisible(); })) << "no save-to-bank panel for the Init Kit";
    input.tap ("Escape");
    EXPECT_TRUE (pumpUntil ([this] { return ! view().saveBankPanel.isVisible(); }));

    // A kit of the library is saved where it is.
    const auto kitFile = AppPaths::kitDirectory().getChildFile ("Mine").getChildFile ("Saved.rmkit");
    // The library's own folder may be coming into being on the factory kits' thread
    // meanwhile, which JUCE's folder creation takes for a failure.
    juce::String folderError;
    ASSERT_TRUE (AppPaths::ensureDirectory (kitFile.getParentDirectory(), folderError)) << folderError;
    juce::String error;
    ASSERT_TRUE (KitFile::write (*processor->createKitXml (kitFile), kitFile, error)) << error;
    controller.openKit (kitFile);
    controller.renamePad (36, "Saved by keys");
    ASSERT_TRUE (controller.isModified());

    input.tap ("s", { "Control_L" });
    EXPECT_TRUE (pumpUntil ([&] { return kitFile.loadFileAsString().contains ("Saved by keys"); })) << "the kit file did not change";
    EXPECT_FALSE (controller.isModified());
    EXPECT_FALSE (view().saveBankPanel.isVisible());
}

TEST_F (EditorKeysWindowTest, EscapeClosesTheLayerEditor)
{
    processor->uiState.setProperty ("view", "pro", nullptr);
    openWindow();
    auto& ctx = view().ctx;
    ctx.layerEditorOpen = true;
    view().refreshAll (false);

    input.tap ("Escape");
    EXPECT_TRUE (pumpUntil ([&] { return ! ctx.layerEditorOpen; })) << "Escape did not close the layer editor";
}

TEST_F (EditorKeysWindowTest, LibraryArrowKeysWorkAfterAnUnsavedChangesBox)
{
    // A bank of two kits to step through.
    for (auto name : { "First", "Second" })
    {
        const auto kitFile = AppPaths::kitDirectory().getChildFile ("Mine").getChildFile (juce::String (name) + ".rmkit");
        juce::String folderError;
        ASSERT_TRUE (AppPaths::ensureDirectory (kitFile.getParentDirectory(), folderError)) << folderError;
        juce::String error;
        ASSERT_TRUE (KitFile::write (*processor->createKitXml (kitFile), kitFile, error)) << error;
    }

    openWindow();
    processor->controller->renamePad (36, "Changed");
    ASSERT_TRUE (processor->controller->isModified());
    view().showLibraryAt ("Mine");
    ASSERT_TRUE (pumpUntil ([this] { return view().libraryBrowser.isShowing() && view().libraryBrowser.kitList.rows.size() >= 2; }));

    // Down loads the next kit, which asks first; Cancel keeps the kit.
    input.tap ("Down");
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; })) << "Down did not step the kit list";
    auto* cancel = buttonOf (*shownAlert(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    input.click (*cancel);
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() == nullptr; })) << "Cancel did not close the box";

    // The focus comes back to the editor once the box has gone, and the arrows work.
    EXPECT_TRUE (pumpUntil ([this] { return juce::Component::getCurrentlyModalComponent() == nullptr
                                            && editor->hasKeyboardFocus (true) && window->getPeer()->isFocused(); }))
        << "the focus did not come back to the editor";
    rmx::test::pumpFor (300); // a user's pause before the next key
    input.tap ("Down");
    EXPECT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; })) << "Down did nothing after the box closed";
    if (auto* alert = shownAlert())
        if (auto* b = buttonOf (*alert, "Cancel"))
            input.click (*b);
    pumpUntil ([] { return shownAlert() == nullptr; });
}
}
}
