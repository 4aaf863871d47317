// The pad grid: cells, bank buttons, layout, clicks, selection, pad drags and drops.

#include "PadsFixture.h"

#include "app/controller/SampleFiles.h"
#include "ui/pads/PadGrid.h"
#include "ui/widgets/ImageDifference.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Works the pad grid inside its real view: it sends mouse, file-drag and timer events to the cells
// and checks the selection, the model, the undo history, the engine's hit counts and the repaints.
// A slot is a cell's place in the shown bank, counted from the bottom left, and ctx.bank decides
// which pad it stands for: slot 2 of the first bank is pad 38. Press, drag and release are
// separate calls in that order, because the cell and the grid hold the drag's state between them.
// Dropped files load later, so those tests pump the message loop first.
struct PadGridTest : PadsTest
{
    PadGrid& grid = view->padGrid;
    PadView& cell (int slot) { return *grid.pads[(size_t) slot]; }

    /** A press and release at the cell's centre with the modifiers. */
    void click (int slot, int mods)
    {
        auto& c = cell (slot);
        const auto centre = c.getLocalBounds().getCentre().toFloat();
        c.mouseDown (event (c, centre, left (mods)));
        c.mouseUp (event (c, centre, left (mods)));
    }

    /** Presses on one cell and drags (in the grid's coordinates) to a point. */
    void press (int slot, int mods = 0)
    {
        auto& c = cell (slot);
        c.mouseDown (event (c, c.getLocalBounds().getCentre().toFloat(), left (mods)));
    }

    // Only builds the event; the caller hands it to mouseDrag or mouseUp. The position is relative
    // to the pressed cell, as JUCE delivers it even outside that cell: the centre of slot 4 at
    // (64, 374), seen from slot 0 at (0, 446), becomes (64, -72). The press point stays at the
    // cell's centre, so the drag distance is measured from there.
    juce::MouseEvent dragTo (int slot, juce::Point<int> gridPos, int mods = 0)
    {
        auto& c = cell (slot);
        const auto local = (gridPos - c.getPosition()).toFloat();
        return event (c, local, left (mods), c.getLocalBounds().getCentre().toFloat());
    }

    // Runs one block without MIDI, so that a click made before it reaches the engine, and returns
    // the pad's running hit count. The count is never reset here, so callers compare it with an
    // earlier one. The processor must be prepared first.
    int hitsAfterBlock (int pad)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return processor.engine.getHitCount (pad);
    }
};

TEST_F (PadGridTest, CellsAndBankButtonsCarryIdsTitlesAndHelp)
{
    EXPECT_EQ (grid.getComponentID(), "padGrid");
    EXPECT_EQ (grid.getTitle(), "Pads");
    EXPECT_EQ (grid.getHelpText(), "Drop a folder on the pads to link it to the kit; files dropped here are spread from the first pad of the bank.");
    EXPECT_EQ (cell (15).getComponentID(), "pad.15");
    EXPECT_EQ (cell (0).getTitle(), "Pad");
    EXPECT_EQ (cell (0).getHelpText(), "Click: play, Alt-click: select, Shift/Ctrl-click: select several, drag: swap, right-click: menu.");

    const auto& a = *grid.bankButtons[0];
    EXPECT_EQ (a.getComponentID(), "bank.A");
    EXPECT_EQ (a.getTitle(), "Bank A");
    EXPECT_EQ (a.getHelpText(), "Shows the 16 pads of bank A (notes C1 to D#2).");
    EXPECT_EQ (grid.bankButtons[5]->getHelpText(), "Shows the 16 pads of bank F (notes G#7 to D#-2).");
    // The button must not toggle itself: its state shows which bank is open and is set by the
    // grid.
    EXPECT_FALSE (a.getClickingTogglesState());

    ctx.bank = 5;
    // A cell's note is (36 + 16 * bank + slot) modulo 128. Bank 5 starts at 116, slot 11 reaches
    // 127, and slot 12 gives 128, which wraps to 0.
    EXPECT_EQ (cell (0).note(), 116);
    EXPECT_EQ (cell (11).note(), 127);
    EXPECT_EQ (cell (12).note(), 0);
    EXPECT_EQ (cell (15).note(), 3);
    EXPECT_EQ (grid.getHelpLine(), "Pads of bank F  -  Drop a folder here to link it to the kit (the samples are placed automatically).");
}

TEST_F (PadGridTest, LayoutOfBothViewsPutsSlotZeroBottomLeft)
{
    EXPECT_EQ (grid.bankButtons[0]->getBounds(), R (50, 0, 57, 28));
    EXPECT_EQ (grid.bankButtons[1]->getBounds(), R (111, 0, 57, 28));
    EXPECT_EQ (cell (12).getBounds(), R (0, 38, 129, 128));
    EXPECT_EQ (cell (13).getBounds(), R (137, 38, 129, 128));
    // Slot 0 is in the lowest of four rows. Rows are 128 high with 8 between them, so it lies
    // three steps of 136 below the top row at 38.
    EXPECT_EQ (cell (0).getBounds(), R (0, 38 + 3 * 136, 129, 128));
    EXPECT_EQ (cell (15).getBounds().getRight(), 3 * 137 + 129);

    view->setView (proView);
    EXPECT_TRUE (grid.compact);
    EXPECT_EQ (grid.bankButtons[2]->getBounds(), R (42 + 90, 0, 41, 24));
    EXPECT_EQ (cell (12).getBounds(), R (0, 32, 95, 92));
    // Slot 5 is the second cell of the second row from the bottom, which is two steps of 92 + 6 =
    // 98 below the top row.
    EXPECT_EQ (cell (5).getBounds(), R (101, 32 + 2 * 98, 95, 92));
}

TEST_F (PadGridTest, ClickVelocityFollowsTheHeightOfTheClick)
{
    // Velocity falls from 127 at the top to 32 at the bottom: halfway it is 127 - 95 / 2 = 79.5,
    // expected as 79. Points above or below the cell take the value of the nearer edge.
    const struct { float y; int expected; } rows[] = { { 0.0f, 127 }, { 64.0f, 79 }, { 128.0f, 32 }, { 500.0f, 32 }, { -20.0f, 127 } };
    for (const auto& r : rows)
        EXPECT_EQ (PadView::velocityAt (r.y, 128), r.expected) << r.y;
    // A cell without height has no bottom to measure against and gives full velocity.
    EXPECT_EQ (PadView::velocityAt (0.0f, 0), 127);
}

TEST_F (PadGridTest, PlainClickPlaysAndSelectsAltClickOnlySelects)
{
    processor.prepareToPlay (48000.0, 512);
    // A layer other than the first, to show that selecting another pad goes back to layer 0.
    ctx.layer = 3;
    const int before = hitsAfterBlock (38);

    click (2, 0);
    EXPECT_EQ (ctx.selectedPad, 38);
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 38 }));
    EXPECT_EQ (ctx.layer, 0);
    EXPECT_GT (hitsAfterBlock (38), before);

    // This block runs before the Alt-click, so the comparison below is about that click alone.
    const int afterPlain = hitsAfterBlock (39);
    click (3, juce::ModifierKeys::altModifier);
    EXPECT_EQ (ctx.selectedPad, 39);
    EXPECT_EQ (hitsAfterBlock (39), afterPlain);
}

TEST_F (PadGridTest, ShiftAndCtrlToggleTheSelection)
{
    // The only selected pad stays selected.
    click (0, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 36 }));

    click (1, juce::ModifierKeys::shiftModifier);
    // JUCE's commandModifier is Ctrl on Windows and Linux and Cmd on macOS.
    click (2, juce::ModifierKeys::commandModifier);
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 36, 37, 38 }));
    EXPECT_EQ (ctx.selectedPad, 38);

    // Removing the current pad makes the last one left current.
    click (2, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 36, 37 }));
    EXPECT_EQ (ctx.selectedPad, 37);

    // A plain click selects one pad again.
    click (0, 0);
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 36 }));
}

TEST_F (PadGridTest, RightClickKeepsASelectionHoldingThePadAndOpensItsMenu)
{
    std::vector<int> menus;
    ctx.padMenu = [&] (int pad, juce::Component&) { menus.push_back (pad); };
    ctx.selection = { 36, 37, 38 };
    ctx.selectedPad = 38;

    // Pad 37 is part of the selection, so all three pads stay selected for the menu, and 38 stays
    // current although 37 was clicked.
    auto& c = cell (1);
    c.mouseDown (event (c, { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (ctx.selection.size(), 3);
    EXPECT_EQ (ctx.selectedPad, 38);
    // A right-click opens the menu and leaves no pressed state behind.
    EXPECT_FALSE (c.pressed);

    // Pad 41 is outside the selection, so it replaces the selection before its menu opens.
    auto& other = cell (5);
    other.mouseDown (event (other, { 10.0f, 10.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 41 }));
    EXPECT_EQ (menus, (std::vector<int> { 37, 41 }));
}

TEST_F (PadGridTest, DragStartsAtSevenPixelsAndSwapsOnRelease)
{
    // A macro target on pad 36, to see that the swap takes it along to pad 40.
    model.macros[1].targets[0] = { 36, PadParam::volume, 0.2f, 0.8f };
    const float tune36 = 3.0f;
    state.setPadValue (36, PadParam::tune, tune36);
    auto& from = cell (0);
    const auto start = from.getBounds().getCentre();

    press (0);
    // Both moves are purely horizontal, so the distance from the press is exactly 6 and then 7
    // pixels.
    from.mouseDrag (dragTo (0, start + juce::Point<int> (6, 0)));
    EXPECT_FALSE (from.dragging);
    from.mouseDrag (dragTo (0, start + juce::Point<int> (7, 0)));
    EXPECT_TRUE (from.dragging);
    // The grid keeps the pad number here, not the slot; -1 means that no drag is under way.
    EXPECT_EQ (grid.dragFrom, 36);

    const auto over = cell (4).getBounds().getCentre();
    from.mouseDrag (dragTo (0, over));
    // dragTarget is 0 for none, 1 for a swap and 2 for a copy. Alt is read again at each move, so
    // the mark can change during the drag.
    EXPECT_EQ (cell (4).dragTarget, 1);
    from.mouseDrag (dragTo (0, over, juce::ModifierKeys::altModifier));
    EXPECT_EQ (cell (4).dragTarget, 2);
    EXPECT_TRUE (grid.dragCopy);

    // The last move had Alt held but the release has not, and the result is a swap: the modifiers
    // at the release decide.
    from.mouseUp (dragTo (0, over));
    EXPECT_EQ (grid.dragFrom, -1);
    EXPECT_EQ (cell (4).dragTarget, 0);
    EXPECT_EQ (lastStep(), "Swap Pads");
    EXPECT_EQ (state.getPadValue (40, PadParam::tune), tune36);
    EXPECT_EQ (model.macros[1].targets[0].pad, 40);
    // The selection goes with the dragged pad to its new place.
    EXPECT_EQ (ctx.selection, juce::Array<int> ({ 40 }));
    EXPECT_EQ (ctx.selectedPad, 40);
}

TEST_F (PadGridTest, AltReleaseCopiesAndEmptyPadsNeverDrag)
{
    model.macros[0].targets[0] = { 36, PadParam::volume, 0.0f, 1.0f };
    state.setPadValue (36, PadParam::tune, 5.0f);
    press (0);
    const auto target = cell (4).getBounds().getCentre();
    // One jump past the threshold is enough: the same event starts the drag and finds the target.
    cell (0).mouseDrag (dragTo (0, target));
    cell (0).mouseUp (dragTo (0, target, juce::ModifierKeys::altModifier));
    EXPECT_EQ (lastStep(), "Copy Pad");
    EXPECT_EQ (state.getPadValue (40, PadParam::tune), 5.0f);
    EXPECT_EQ (state.getPadValue (36, PadParam::tune), 5.0f);
    // A copy duplicates the pad's values, but the macro stays with the pad it was set on.
    EXPECT_EQ (model.macros[0].targets[0].pad, 36);

    // An empty pad shows neither target nor label; a release on itself only ends a drag.
    makeEmpty (37);
    const auto steps = controller.history.undoSteps.size();
    press (1);
    cell (1).mouseDrag (dragTo (1, target));
    EXPECT_FALSE (cell (1).dragging);
    EXPECT_EQ (cell (4).dragTarget, 0);
    EXPECT_EQ (grid.dragFrom, -1);
    cell (1).mouseUp (dragTo (1, target));

    press (0);
    cell (0).mouseDrag (dragTo (0, target));
    // Source and target are the same pad here, so there is nothing to swap and no undo step.
    cell (0).mouseUp (dragTo (0, cell (0).getBounds().getCentre()));
    EXPECT_EQ (controller.history.undoSteps.size(), steps);

    // The host replaced the kit during the drag: the release only ends it.
    press (0);
    cell (0).mouseDrag (dragTo (0, target));
    // Once the count has gone up, the pads may no longer be those the drag began with, so a swap
    // would mix up the new kit.
    ++controller.hostReplaceCount;
    cell (0).mouseUp (dragTo (0, target));
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
    EXPECT_EQ (grid.dragFrom, -1);
}

TEST_F (PadGridTest, SwapMovesMacroTargetsAndEmptiesTargetsWithoutAPadValue)
{
    model.macros[2].targets[0] = { 36, PadParam::volume, 0.1f, 0.9f };
    model.macros[2].targets[1] = { 40, PadParam::pan, 0.0f, 1.0f };
    // 99 is not a pad parameter, so this target has no value that could move with the pad.
    model.macros[3].targets[0] = { 40, 99, 0.0f, 1.0f };
    controller.swapPads (36, 40);
    EXPECT_EQ (model.macros[2].targets[0].pad, 40);
    // The target's range travels with it; only the pad number changes.
    EXPECT_EQ (model.macros[2].targets[0].min, 0.1f);
    EXPECT_EQ (model.macros[2].targets[1].pad, 36);
    // The target is emptied, with pad and param both -1, and not carried over to pad 36.
    EXPECT_EQ (model.macros[3].targets[0].pad, -1);
    EXPECT_EQ (model.macros[3].targets[0].param, -1);

    // The macro targets belong to the swap's undo step, so one undo brings them back along with
    // the pads.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (model.macros[2].targets[0].pad, 36);
}

TEST_F (PadGridTest, DropHintsNameWhatADropWillDo)
{
    const auto folder = env.root().getChildFile ("Drums");
    ASSERT_TRUE (folder.createDirectory());
    const auto a = rmx::test::sampleFile (folder.getChildFile ("kick.wav"));
    const auto b = rmx::test::sampleFile (folder.getChildFile ("snare.wav"));
    bool alt = false;
    // JUCE's file-drag callbacks carry no modifier keys, so the grid asks this function; replacing
    // it lets the test hold Alt.
    grid.altHeld = [&] { return alt; };

    // Alt makes a difference only for several files, which it turns from one per pad into layers
    // of one pad. A folder gives the same hint either way.
    const struct { juce::StringArray paths; bool alt; const char* hint; } rows[] = {
        { { folder.getFullPathName() }, false, "Link folder to pad" },
        { { folder.getFullPathName() }, true, "Link folder to pad" },
        { { a.getFullPathName() }, false, "Replace sample" },
        { { a.getFullPathName(), b.getFullPathName() }, false, "Spread from here" },
        { { a.getFullPathName(), b.getFullPathName() }, true, "Add as layers" },
        { { "relative/kick.wav" }, false, "Replace sample" },
    };
    for (const auto& r : rows)
    {
        alt = r.alt;
        EXPECT_EQ (cell (0).dropHintFor (r.paths), r.hint) << r.paths.joinIntoString (",");
    }

    cell (0).fileDragEnter ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    EXPECT_EQ (cell (0).dropHint, "Spread from here");
    alt = true;
    // Alt went down while the files hovered, so the move has to work out the hint again rather
    // than keep the one from the enter event.
    cell (0).fileDragMove ({ a.getFullPathName(), b.getFullPathName() }, 0, 0);
    EXPECT_EQ (cell (0).dropHint, "Add as layers");
    cell (0).fileDragExit ({});
    EXPECT_TRUE (cell (0).dropHint.isEmpty());
}

TEST_F (PadGridTest, FilesDroppedOnTheGridSpreadFromTheBankOrBecomeLayers)
{
    const auto folder = env.root().getChildFile ("Drop");
    ASSERT_TRUE (folder.createDirectory());
    juce::StringArray paths;
    for (auto name : { "one.wav", "two.wav", "three.wav" })
        paths.add (rmx::test::sampleFile (folder.getChildFile (name)).getFullPathName());
    // Empty pads make the layer counts below come from the dropped files alone.
    for (int p = 36; p < 40; ++p)
        makeEmpty (p);

    bool alt = false;
    grid.altHeld = [&] { return alt; };
    grid.fileDragEnter (paths, 0, 0);
    EXPECT_TRUE (grid.fileDragOver);
    grid.filesDropped (paths, 0, 0);
    EXPECT_FALSE (grid.fileDragOver);
    // Pad 38 takes the last of the three files. Once it has its layer, 36 and 37 are expected to
    // have theirs and are checked without another wait.
    ASSERT_TRUE (pumpUntil ([&] { return model.getNumUsedLayers (38) == 1; }));
    EXPECT_EQ (model.getNumUsedLayers (36), 1);
    EXPECT_EQ (model.getNumUsedLayers (37), 1);
    EXPECT_EQ (ctx.selectedPad, 36); // the grid's drop leaves the selection

    // With Alt the same three files all go to pad 36, the first of the bank, as three layers.
    alt = true;
    makeEmpty (36);
    grid.filesDropped (paths, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return model.getNumUsedLayers (36) == 3; }));

    // Two folders, or nothing absolute: nothing happens.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.operation.active; }));
    const auto steps = controller.history.undoSteps.size();
    const auto other = env.root().getChildFile ("Other");
    ASSERT_TRUE (other.createDirectory());
    grid.filesDropped ({ folder.getFullPathName(), other.getFullPathName() }, 0, 0);
    grid.filesDropped ({ "kick.wav" }, 0, 0);
    // Nothing should happen, so there is no condition to wait for: up to 20 turns of 5 ms give a
    // load started by mistake time to record its step.
    for (int i = 0; i < 20; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
}

TEST_F (PadGridTest, AFileDroppedOnACellSelectsItAndReplacesItsSample)
{
    const auto file = rmx::test::sampleFile (env.root().getChildFile ("Hit One.wav"));
    // Fixed to false so that the keyboard's real state cannot change the result.
    grid.altHeld = [] { return false; };
    cell (5).fileDragEnter ({ file.getFullPathName() }, 0, 0);
    cell (5).filesDropped ({ file.getFullPathName() }, 0, 0);
    EXPECT_TRUE (cell (5).dropHint.isEmpty());
    // The pad is selected as soon as the drop returns, before the file has loaded. A drop on the
    // grid itself leaves the selection alone.
    EXPECT_EQ (ctx.selectedPad, 41);
    ASSERT_TRUE (pumpUntil ([&] { return model.layers[41][0].file.path == file.getFullPathName(); }));
}

TEST_F (PadGridTest, HelpLinesOfEmptySynthAndSamplePads)
{
    makeEmpty (36);
    EXPECT_EQ (cell (0).getHelpLine(), "C1  Kick  (empty, place of Kick)  -  Drop a sample or a folder here.  -  Click: play "
                                       "(higher = harder), Alt: select, Shift/Ctrl: several, drag: swap (Alt: copy), right-click: menu.");

    state.setPadValue (38, PadParam::source, 1.0f);
    state.setSynthModel (38, 2);
    EXPECT_TRUE (cell (2).getHelpLine().startsWith ("D1  " + model.pads[38].name + "  -  Drum synth "
                                                    + padParamToText (PadParam::synthModel, 2.0f, 2) + "  -  Click"));

    makeEmpty (40);
    state.setPadValue (40, PadParam::source, 0.0f);
    // The first layer is the one marked missing. Its name is shown, and the other two are counted
    // as "+ 2 layers".
    model.setLayerFile (40, 0, { "/x/Big Kick.wav", {}, 0, {} }, true);
    model.setLayerFile (40, 1, { "/x/b.wav", {}, 0, {} }, false);
    model.setLayerFile (40, 2, { "/x/c.wav", {}, 0, {} }, false);
    EXPECT_TRUE (cell (4).getHelpLine().contains ("  -  Sample Big Kick.wav + 2 layers  MISSING (Menu: Find Missing Samples...)  -  Click"));
}

TEST_F (PadGridTest, RefreshMarksUsedBanksAndTheShownBank)
{
    makeEmpty (60);
    // A synth pad without any sample is enough to make its bank count as used. Bank B holds pads
    // 52 to 67, so 60 is one of them.
    state.setPadValue (60, PadParam::source, 1.0f); // bank B
    grid.refresh (true);
    EXPECT_TRUE (grid.bankButtons[0]->getToggleState());
    EXPECT_TRUE ((bool) grid.bankButtons[1]->getProperties()["used"]);
    EXPECT_EQ (grid.bankButtons[1]->colour, col::accent);
    EXPECT_FALSE ((bool) grid.bankButtons[2]->getProperties()["used"]);
    EXPECT_EQ (grid.bankButtons[2]->colour, col::textLo);

    grid.bankButtons[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (ctx.bank, 1);
    // Changing the bank leaves the selected pad as it was, even though its cell is no longer
    // shown.
    EXPECT_EQ (ctx.selectedPad, 36);
    EXPECT_EQ (grid.shownBank, 1);
    EXPECT_TRUE (grid.bankButtons[1]->getToggleState());
}

TEST_F (PadGridTest, MetersRepaintOnlyInVisibleStepsAndKeysShowInTheSignature)
{
    using R = PadGrid::MeterRepaint;
    auto& c = cell (0);
    // Takes the cell's present look as the baseline that repaintIfChanged() compares with below.
    c.repaintWithSignature();
    const auto quiet = c.lastSignature;

    // Each tick: flash, meter, what it repaints, the flash the cell keeps.
    const struct { float flash, meter; R repaint; float kept; } ticks[] = {
        { 0.0f, 0.0f, R::none, 0.0f },         // silence draws nothing
        { 1.0f, 0.5f, R::wholeCell, 1.0f },    // a hit tints the whole cell
        { 1.0f, 0.51f, R::none, 1.0f },        // below one step of the meter
        { 0.78f, 0.45f, R::wholeCell, 0.78f },
        { 0.78f, 0.40f, R::meterOnly, 0.78f }, // the meter alone: only its bar
        { 0.22f, 0.40f, R::wholeCell, 0.22f },
        { 0.18f, 0.35f, R::meterOnly, 0.22f }, // same flash step: the tint drawn stays
        { 0.0f, 0.0f, R::wholeCell, 0.0f },
        { 0.0f, 0.0f, R::none, 0.0f },
    };
    for (size_t i = 0; i < std::size (ticks); ++i)
    {
        EXPECT_EQ (grid.showMeter (0, ticks[i].flash, ticks[i].meter), ticks[i].repaint) << i;
        // The cell keeps the flash it last drew, not the last one it was given. The step from 0.22
        // to 0.18 draws no new tint, so 0.22 stays and the next tick is compared with what is on
        // screen.
        EXPECT_EQ (c.flash, ticks[i].kept) << i;
    }

    // The tick repaints the meter and flash itself: they build no signature change.
    EXPECT_EQ (c.signature(), quiet);
    // With the meter or flash in the signature, this check would repaint the whole cell even where
    // the tick needs just the meter's bar.
    EXPECT_FALSE (c.repaintIfChanged());

    // The meter's bar lies inside the cell, at its right edge.
    const auto bar = c.meterArea();
    EXPECT_TRUE (c.getLocalBounds().contains (bar));
    EXPECT_LT (bar.getWidth(), 10);
    EXPECT_GT (bar.getX(), c.getWidth() / 2);

    const auto before = c.signature();
    // The setting lives in ctx and not in the cell, yet it changes what the cell draws, so the
    // signature has to include it.
    ctx.keys = true;
    EXPECT_NE (c.signature(), before);
}

TEST_F (PadGridTest, ACellDrawsWhatItShowsNowNotAPictureKeptFromBefore)
{
    processor.prepareToPlay (48000.0, 512);
    // The scale is not a whole number, so the cells' edges need not fall on whole pixels of the
    // picture.
    auto snapshot = [this] { return grid.createComponentSnapshot (grid.getLocalBounds(), true, 0.8333f); };
    auto& c = cell (0);
    const auto quiet = snapshot();

    // A flash tints the tile under the face; when it has died away the cell is as before.
    grid.showMeter (0, 1.0f, 0.0f);
    const auto flashed = snapshot();
    grid.showMeter (0, 0.0f, 0.0f);
    EXPECT_EQ (c.flash, 0.0f);
    const auto after = snapshot();

    // An edit that the signature sees (the mute badge) shows at once, and is gone again
    // when undone.
    state.setPadValue (36, PadParam::mute, 1.0f);
    // The test calls neither refresh nor repaintIfChanged between the edit and the snapshot, so
    // painting itself must pick up the change.
    const auto muted = snapshot();
    state.setPadValue (36, PadParam::mute, 0.0f);
    const auto unmuted = snapshot();

    // Compares each pixel exactly. The pictures share one area and one scale, so the size of the
    // first serves for both.
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_FALSE (same (quiet, flashed));
    EXPECT_TRUE (same (quiet, after));
    EXPECT_FALSE (same (quiet, muted));
    EXPECT_TRUE (same (quiet, unmuted));
}

TEST_F (PadGridTest, TheCellUnderTheMouseFollowsItsEnterExitAndDragEvents)
{
    auto& c = cell (0);
    const auto quiet = c.signature();
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseEnter (event (c, centre, {}));
    const auto over = c.signature();
    EXPECT_NE (over, quiet);

    // Pressed and dragged out, the cell is no longer under the mouse though its events
    // still come to it; back in, it is again.
    press (0);
    // JUCE keeps sending drags to the pressed component wherever the mouse goes, and no exit event
    // is sent here, so the cell must judge by the position: x = -30 is left of it.
    c.mouseDrag (event (c, { -30.0f, centre.y }, left (0), centre));
    EXPECT_EQ (c.signature(), quiet);
    c.mouseDrag (event (c, centre, left (0), centre));
    // The signature is the same as before the press, so it shows the mouse over the cell but not
    // the button being down.
    EXPECT_EQ (c.signature(), over);
    c.mouseUp (event (c, centre, left (0)));
    c.mouseExit (event (c, { -30.0f, centre.y }, {}));
    EXPECT_EQ (c.signature(), quiet);
}

TEST_F (PadGridTest, AFadingFlashAndAFallingMeterLookAsPaintedDirectly)
{
    processor.prepareToPlay (48000.0, 512);
    auto& c = cell (0);
    // The cell alone, through its pictures or (over a file drag) painted directly, on
    // the tile between its rounded corners (the direct painting leaves the rest unpainted).
    auto paint = [&c] (bool direct)
    {
        c.grid.fileDragOver = direct;
        auto image = c.createComponentSnapshot (c.getLocalBounds(), false, 1.0f);
        c.grid.fileDragOver = false;
        return image;
    };
    // Cuts 2 px off the sides and 12 off the top and bottom, which keeps the rounded corners out
    // of the comparison.
    const auto tile = c.getLocalBounds().reduced (2, 12);
    // A hit and the steps of its fade to none, the meter falling beside it to none: a
    // mix of the cell at rest and fully lit, rounded once, against the renderer's blends
    // of the tint and then of the face over it: two steps of 255 apart at most, the same
    // at rest.
    const float flashes[] = { 1.0f, 0.78f, 0.6084f, 0.4746f, 0.3702f, 0.2887f, 0.2252f, 0.1757f, 0.137f, 0.1069f,
                              0.0834f, 0.065f, 0.0507f, 0.0396f, 0.0f, 0.0f };
    for (size_t i = 0; i < std::size (flashes); ++i)
    {
        // Set directly and not through showMeter(), which would keep an older flash where the
        // change is less than a step.
        c.flash = flashes[i];
        // The meter reaches 0.95 - 0.07 * 13 = 0.04 and is held at 0 from the next round on. The
        // flash is 0 there too, so the last two rounds compare the cell at rest, where no
        // difference is allowed.
        c.meter = std::max (0.0f, 0.95f - 0.07f * (float) i);
        const int most = largestDifference (paint (false), paint (true), tile);
        EXPECT_LE (most, c.flash > 0.0f ? 2 : 0) << c.flash << " " << c.meter;
    }
    EXPECT_EQ (c.meter, 0.0f);
}

TEST_F (PadGridTest, TheTimerFeedsTheCellsFromTheEngine)
{
    processor.prepareToPlay (48000.0, 512);
    // One tick at rest, so that the next one is about the click alone.
    view->timerCallback();
    click (0, 0);
    // The click becomes a hit in the engine when a block is processed; without this block the
    // second tick would find nothing new. The returned count is not needed.
    hitsAfterBlock (36);
    view->timerCallback();
    EXPECT_EQ (cell (0).flash, 1.0f);
    EXPECT_GT (cell (0).meter, 0.0f);
    // The levels in ctx are indexed by slot, so pad 36 is entry 0 in the first bank.
    EXPECT_EQ (ctx.padLevels[0], cell (0).meter);
}
}
}
