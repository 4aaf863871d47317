/*
 * Shows the plan, the progress and the outcome of moving the kit library to another folder, and
 * lets the user start, stop or leave that move. The controller owns the state of the move; stage()
 * reduces it to 0 for no finished plan, 1 for a plan to decide on, 2 for a running move and 3 for
 * an ended one. refresh() turns that state into stored texts and flags, places the buttons and
 * asks for a repaint, and paint() draws from the stored values alone. A change in the controller
 * therefore shows only after refresh() has run.
 */
#include "ui/library/LocationPanel.h"

#include "app/controller/KitController.h"
#include "app/library/KitLibrary.h"
#include "ui/library/LibraryStyle.h"

namespace rmx::ui
{
namespace
{
    /** The smallest rectangle that holds the non-empty ones. */
    juce::Rectangle<int> unionOf (std::initializer_list<juce::Rectangle<int>> areas)
    {
        // The first non-empty area is taken as it is and later ones extend it; with none the
        // result is empty. Two areas 100 wide and 36 high at y 0 and 38 give one that is 74 high,
        // the gap included.
        juce::Rectangle<int> u;
        for (const auto& a : areas)
            if (! a.isEmpty())
                u = u.isEmpty() ? a : u.getUnion (a);
        return u;
    }

    const auto plural = KitController::plural;
}

LocationPanel::LocationPanel (UiContext& c, LibraryHost& h)
    : moveButton ("MOVE"),
      asIsButton ("USE AS IS"),
      cancelButton ("CANCEL"),
      stopButton ("STOP"),
      showLibraryButton ("SHOW LIBRARY"),
      closeButton ({}, RmxButton::iconOnly),
      ctx (c),
      host (h)
{
    setComponentID ("location");
    closeButton.icon = RmxLookAndFeel::cross;

    describe (moveButton, "location.move", "Move",
              "Brings every bank with the factory bank to the new folder; on another disk copied, checked, then the old "
              "library goes to the Trash. Nothing is overwritten.");
    describe (asIsButton, "location.asIs", "Use as is",
              "Only switches the library to the new folder, as it is; the old library stays where it is.");
    describe (cancelButton, "location.cancel", "Cancel", "Closes without changing anything.");
    describe (stopButton, "location.stop", "Stop", "Stops the move; nothing changes, the library stays where it was.");
    describe (showLibraryButton, "location.show", "Show library", "Opens the kit library at its new place.");
    describe (closeButton, "location.close", "Close", "Closes this field.");

    // All start hidden; layoutButtons() shows those that fit the stage.
    addButtons (*this, { &moveButton, &asIsButton, &cancelButton, &stopButton, &showLibraryButton, &closeButton }, false);

    moveButton.onClick = [this]
    {
        // Clearing the signature makes the refresh() after it rebuild everything, even if the
        // controller's values still match those of the last one.
        ctx.controller->moveLibrary();
        signature.clear();
        refresh();
    };
    asIsButton.onClick = [this]
    {
        // The panel is left only when the controller reports success; otherwise it stays open with
        // its plan, and the user can choose again.
        if (ctx.controller->useLibraryLocationAsIs (juce::File (chosenFolder)))
        {
            ctx.controller->clearLocationFlow();
            host.showLibraryAt ({});
        }
    };
    // Only passes the request on. The panel keeps its running view until a later refresh() finds
    // that the move has ended.
    stopButton.onClick = [this] { ctx.controller->cancelLibraryMove(); };
    cancelButton.onClick = [this] { close(); };
    closeButton.onClick = [this] { close(); };
    showLibraryButton.onClick = [this]
    {
        ctx.controller->clearLocationFlow();
        host.showLibraryAt ({});
    };
}

LocationPanel::~LocationPanel() = default;

// Does nothing during a move, which has to be ended with STOP first. At stage 0 the controller is
// also told to cancel. The stage must be read before clearLocationFlow(), because it is worked out
// from the controller's flow state.
void LocationPanel::close()
{
    if (ctx.controller->isLibraryMoving())
        return;
    if (stage() == 0)
        ctx.controller->cancelLibraryMove();
    ctx.controller->clearLocationFlow();
    host.closeLibraryFields();
}

// The order of the tests decides: a plan may still be held while its move runs or after it has
// ended, so the move is asked first. A plan counts only once no preview is pending. One that
// failed also gives stage 1, where its error is shown.
int LocationPanel::stage() const
{
    const auto move = ctx.controller->getLocationMove();
    if (move.running)
        return 2;
    if (move.done)
        return 3;
    if (ctx.controller->locationPlan != nullptr && ctx.controller->locationPreviewPending == 0)
        return 1;
    return 0;
}

//==============================================================================
void LocationPanel::resized()
{
    // The fixed rows are taken from the top and the bottom, and the middle gets the rest. Besides
    // the margins of 2 * 16 they need 144 above, 48 for the buttons with their gap and 84 for the
    // two explanations. A panel 400 high thus leaves 400 - 32 - 276 = 92 for details; one of 308
    // or less leaves nothing.
    auto area = getLocalBounds().reduced (22, 16);

    auto title = takeTop (area, 32);
    closeButton.setBounds (title.removeFromRight (juce::jmin (34, title.getWidth())).withSizeKeepingCentre (32, 30));
    titleArea = title;

    takeTop (area, 12);
    auto from = takeTop (area, 22);
    fromLabelArea = from.removeFromLeft (juce::jmin (70, from.getWidth()));
    fromArea = from;
    takeTop (area, 4);
    auto to = takeTop (area, 22);
    toLabelArea = to.removeFromLeft (juce::jmin (70, to.getWidth()));
    toArea = to;
    // The trim of 70 equals the width of the FROM and TO labels, so the note lines up with the
    // paths above it.
    noteArea = takeTop (area, 20).withTrimmedLeft (70);
    takeTop (area, 2);
    summaryArea = takeTop (area, 22);
    takeTop (area, 8);

    // The buttons are taken before the explanations, so in a low panel the texts lose their space
    // first.
    buttonRow = takeBottom (area, 36);
    takeBottom (area, 12);
    moveTextArea = takeTop (area, 36);
    takeTop (area, 2);
    asIsTextArea = takeTop (area, 36);
    takeTop (area, 10);
    // These areas overlap on purpose: details, progress and the final message belong to different
    // stages and are not drawn together.
    detailArea = messageArea = area;
    progressArea = area.withHeight (juce::jmin (44, area.getHeight()));

    layoutButtons();
}

// Called from resized() and from refresh(), since the places depend on both the panel's size and
// the stage.
void LocationPanel::layoutButtons()
{
    const int st = stage();
    const auto plan = ctx.controller->locationPlan;
    const auto move = ctx.controller->getLocationMove();
    const auto& choice = ctx.controller->locationChoice;

    moveButton.setVisible (st <= 1);
    asIsButton.setVisible (st <= 1);
    // Conflicts or too little space in the plan disable MOVE only. USE AS IS does not look at the
    // plan's outcome, but it too waits for stage 1 and needs the chosen folder to exist at this
    // moment.
    moveButton.setEnabled (st == 1 && plan != nullptr && plan->ok && ! plan->cancelled && plan->conflicts.isEmpty()
                           && plan->spaceError.isEmpty());
    asIsButton.setEnabled (st == 1 && chosenFolder.isNotEmpty() && juce::File (chosenFolder).isDirectory() && choice.kind != 3);

    cancelButton.setVisible (st != 2);
    // After the move has ended there is nothing left to cancel, so the same button reads CLOSE.
    const juce::String caption = st == 3 ? "CLOSE" : "CANCEL";
    if (cancelButton.getButtonText() != caption)
        cancelButton.setButtonText (caption);
    stopButton.setVisible (st == 2);
    showLibraryButton.setVisible (st == 3 && move.ok);
    closeButton.setVisible (st != 2);

    // Places the visible buttons from the right edge inwards, 10 apart; hidden ones take no space.
    // In a row from 0 to 600 at stage 1, MOVE covers 470 to 600, USE AS IS 320 to 460 and CANCEL
    // 190 to 310.
    int right = buttonRow.getRight();
    const std::pair<RmxButton*, int> order[] = { { &moveButton, 130 }, { &showLibraryButton, 170 }, { &stopButton, 130 },
                                                 { &asIsButton, 140 }, { &cancelButton, 120 } };
    for (const auto& [button, width] : order)
    {
        if (! button->isVisible())
            continue;
        // A button gets at most the space left. Once the row is used up the difference turns
        // negative, and the lower limit makes the width 0.
        const int w = juce::jmax (0, juce::jmin (width, right - buttonRow.getX()));
        button->setBounds (right - w, buttonRow.getY(), w, buttonRow.getHeight());
        right -= w + 10;
    }
}

//==============================================================================
void LocationPanel::refresh()
{
    auto& controller = *ctx.controller;
    const int st = stage();
    const auto plan = controller.locationPlan;
    const auto move = controller.getLocationMove();
    const auto root = controller.getLibraryRoot().getFullPathName();

    // Stands for what the panel last showed, so that repeated calls without news cost no layout or
    // repaint. The bars keep neighbouring numbers apart: 1 file with 23 bytes and 12 files with 3
    // bytes would otherwise both read 123. A new value from the controller that is to update the
    // panel by itself has to be added here.
    const auto sig = juce::String (st) + "|" + juce::String ((juce::int64) (juce::pointer_sized_int) plan.get()) + "|"
                   + juce::String (move.filesDone) + "|" + juce::String (move.bytesDone) + "|" + move.message + "|" + root;
    if (sig == signature && st == lastStage)
        return;
    signature = sig;
    lastStage = st;

    // The paths of the move itself come first, then those of the plan. Before either exists, the
    // present library folder and the chosen folder stand in.
    fromText = move.source.isNotEmpty() ? move.source : plan != nullptr ? plan->from.getFullPathName() : root;
    toText = move.target.isNotEmpty() ? move.target : plan != nullptr ? plan->to.getFullPathName() : chosenFolder;

    const auto& choice = controller.locationChoice;
    // The note explains why the library's folder is not the one the user picked, so it stays empty
    // when both are the same. The comparison with chosenFolder keeps out a choice that belongs to
    // another folder.
    kindNote.clear();
    if (choice.kind != 3 && ! choice.chosen.getFullPathName().equalsIgnoreCase (choice.root.getFullPathName())
        && choice.chosen.getFullPathName().equalsIgnoreCase (chosenFolder))
        kindNote = choice.kind == 0 ? "The folder you chose holds a kit library: it is used."
                                    : "The folder you chose has other content, so the library gets its own folder inside it.";

    // Reset first, because the branches below only ever set a reason; one from an earlier plan
    // would otherwise stay on the panel.
    moveBlocked = false;
    blockedText.clear();
    if (plan != nullptr && plan->ok)
    {
        summaryText = plural (plan->banks, "bank", "banks") + ", " + plural (plan->kits, "kit", "kits") + ", "
                    + plural (plan->files, "file", "files") + ", " + KitLibrary::sizeText (plan->bytes)
                    + "  -  free at the new location: " + KitLibrary::sizeText (plan->freeBytes);
        // One reason is shown at a time: with both conflicts and too little space, the conflicts
        // are named and the space is not mentioned.
        if (! plan->conflicts.isEmpty())
        {
            moveBlocked = true;
            blockedText = "MOVE is not possible: the new folder already has " + plan->conflicts.joinIntoString (", ")
                        + ". Nothing is overwritten; rename or remove those first, or USE AS IS.";
        }
        else if (plan->spaceError.isNotEmpty())
        {
            moveBlocked = true;
            blockedText = "MOVE is not possible: " + plan->spaceError + ".";
        }
    }
    else if (plan != nullptr)
    {
        summaryText.clear();
        moveBlocked = true;
        blockedText = "MOVE is not possible: " + plan->error + ".";
    }
    else
    {
        // Without a plan nothing is known to stand in the way, so no reason is shown, although
        // MOVE is still disabled.
        summaryText = "Reading the library...";
    }

    // The text for the same disk needs a valid plan that says no copy is needed. While the plan is
    // missing or has failed, the text about copying is shown.
    moveText = plan != nullptr && plan->ok && ! plan->needsCopy
                   ? "MOVE brings every bank with the factory bank into the new folder (same disk: renamed, nothing is copied)."
                   : "MOVE brings every bank with the factory bank into the new folder: copied, checked, then the old library "
                     "goes to the Trash.";
    asIsText = "USE AS IS only switches to the new folder, with whatever banks it has; the old library stays where it is. The "
               "factory bank is written there if it is missing.";

    if (st == 2)
    {
        // A total below 1 gives 0 instead of a division by zero; 5 of 20 files give 0.25. The bar
        // follows the number of files, while the bytes appear only in the text, and only when
        // copying.
        progress = move.totalFiles < 1 ? 0.0f : (float) move.filesDone / (float) move.totalFiles;
        progressText = juce::String (move.copying ? "Copying " : "Moving ") + juce::String (move.filesDone) + " of "
                     + plural (move.totalFiles, "file", "files");
        if (move.copying)
            progressText << "  -  " << KitLibrary::sizeText (move.bytesDone) << " of " << KitLibrary::sizeText (move.totalBytes);
    }

    message = move.message;
    // A move that has not ended is not a failed one, so both values are needed.
    moveFailed = move.done && ! move.ok;
    // The buttons come after the texts and flags are set, and the repaint is needed because those
    // texts are drawn by paint(), not by child components.
    layoutButtons();
    repaint();
}

void LocationPanel::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    // The stage of the last refresh(), not a new call of stage(): the controller may have moved on
    // since, and the stored texts would then not belong to the stage drawn.
    const int st = lastStage;
    paintLibraryPanel (g, getLocalBounds());
    paintPanelTitle (g, lf, titleArea, "LIBRARY LOCATION", col::accent);

    g.setColour (col::textLo);
    lf.drawFitted (g, "FROM", fromLabelArea.toFloat(), juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.14f);
    lf.drawFitted (g, "TO", toLabelArea.toFloat(), juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.14f);
    g.setColour (col::textMid);
    lf.drawName (g, fromText, fromArea.toFloat(), juce::Justification::centredLeft, 13.5f, "Medium", 1);
    g.setColour (col::textHi);
    lf.drawName (g, toText, toArea.toFloat(), juce::Justification::centredLeft, 13.5f, "Demi Bold", 1);

    g.setColour (col::accent);
    lf.drawName (g, kindNote, noteArea.toFloat(), juce::Justification::centredLeft, 12.5f, "Medium", 1);
    g.setColour (col::textMid);
    lf.drawName (g, summaryText, summaryArea.toFloat(), juce::Justification::centredLeft, 13.0f, "Medium", 1);

    if (st <= 1)
    {
        lf.drawName (g, moveText, moveTextArea.toFloat(), juce::Justification::topLeft, 13.0f, "Medium", 2);
        lf.drawName (g, asIsText, asIsTextArea.toFloat(), juce::Justification::topLeft, 13.0f, "Medium", 2);
        if (moveBlocked)
        {
            g.setColour (col::warning);
            lf.drawName (g, blockedText, detailArea.toFloat(), juce::Justification::topLeft, 13.0f, "Medium", 3);
        }
    }
    else if (st == 2)
    {
        auto area = progressArea.toFloat();
        g.setColour (col::textHi);
        lf.drawName (g, progressText, area.removeFromTop (juce::jmin (area.getHeight(), 20.0f)),
                     juce::Justification::centredLeft, 13.5f, "Demi Bold", 1);
        // With the full 44 of height, the text takes 20 and the bar of 6 is centred in the
        // remaining 24, with 9 above and below.
        const auto bar = area.withSizeKeepingCentre (area.getWidth(), 6.0f);
        g.setColour (col::track);
        g.fillRoundedRectangle (bar, 3.0f);
        g.setColour (col::accent);
        // The limit keeps the filled part within the track; a progress of 0.25 on a bar 400 wide
        // fills 100.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, progress)), 3.0f);
        g.setColour (col::textMid);
        lf.drawName (g, "The old library stays valid until the copy is complete and checked. STOP leaves everything as it was.",
                     unionOf ({ moveTextArea, asIsTextArea }).toFloat(), juce::Justification::topLeft, 13.0f, "Medium", 2);
    }
    else
    {
        // The explanations are not drawn at this stage, so the result message may use their space
        // as well as its own. A failed move is told apart by its colour.
        g.setColour (moveFailed ? col::warning : col::textHi);
        lf.drawName (g, message, unionOf ({ moveTextArea, asIsTextArea, messageArea }).toFloat(), juce::Justification::topLeft,
                     14.0f, "Medium", 5);
    }
}
}
