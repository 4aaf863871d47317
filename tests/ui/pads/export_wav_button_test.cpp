// The Export WAV button: click and cancel, the busy caption, and the drag of a pad's hit
// with its messages (still computing, silent pad, written, the same file again).

#include "PadsFixture.h"

#include "app/AppPaths.h"
#include "ui/pads/ExportWavButton.h"

namespace rmx::ui::test
{
namespace
{
// The hooks for messages, the save dialog and the system's file drag are replaced by ones that
// write to lists. A test can then check what the button asked for without a window opening or a
// real drag starting.
struct ExportWavButtonTest : PadsTest
{
    ExportWavButton button { ctx };
    std::vector<std::pair<juce::String, bool>> shown;
    juce::Array<juce::File> dragged;
    std::vector<int> dialogs;

    ExportWavButtonTest()
    {
        button.setBounds (0, 0, 136, 28);
        ctx.status = [this] (const juce::String& text, bool warning) { shown.emplace_back (text, warning); };
        ctx.exportWav = [this] (int pad) { dialogs.push_back (pad); };
        button.startDrag = [this] (const juce::File& f) { dragged.add (f); };
    }

    // The press is at (20, 10) and no move is sent in between, so the distance to the release
    // point decides whether this still counts as a click.
    void clickAt (juce::Point<float> release, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        button.mouseDown (event (button, { 20.0f, 10.0f }, mods));
        button.mouseUp (event (button, release, mods, { 20.0f, 10.0f }));
    }

    void drag (float distance)
    {
        button.mouseDown (event (button, { 20.0f, 10.0f }, left()));
        button.mouseDrag (event (button, { 20.0f + distance, 10.0f }, left(), { 20.0f, 10.0f }));
        button.mouseUp (event (button, { 20.0f + distance, 10.0f }, left(), { 20.0f, 10.0f }));
    }

    /** A drag whose press asked for no render (the sound changed after the press). */
    void dragWithoutPress (float distance)
    {
        // No mouseDown is sent here to reset the flag, so it is reset by hand. Left over from an
        // earlier drag, it could make the button treat this move as one it has already dealt with.
        button.dragStarted = false;
        button.mouseDrag (event (button, { 20.0f + distance, 10.0f }, left(), { 20.0f, 10.0f }));
        button.mouseUp (event (button, { 20.0f + distance, 10.0f }, left(), { 20.0f, 10.0f }));
    }

    bool renderReady (int pad)
    {
        // The key is taken from the pad's present sound at each check, so a finished render of an
        // earlier setting does not count as ready. Gives up after the 10 s of pumpUntil.
        return pumpUntil ([&] { return controller.padExporter->findPrepared (pad, processor.capturePadForExport (pad).key()) != nullptr; });
    }

    // Reads the text the controller shows, which is separate from the list filled by ctx.status.
    // The tests look here for the messages about a written file, and in shown for the warnings.
    juce::String lastStatus() const { return controller.getShownText(); }
};

TEST_F (ExportWavButtonTest, IdTitleAndHelp)
{
    EXPECT_EQ (button.getComponentID(), "exportWav");
    EXPECT_EQ (button.getTitle(), "Export WAV");
    EXPECT_EQ (button.getHelpText(), "Saves the hit of this pad as a 24-bit WAV; drag it into your DAW.");
    EXPECT_EQ (button.getHelpLine(), "EXPORT WAV  -  Click: save this pad's hit as a 24-bit WAV (Studio, velocity 127, "
                                     "inserts, no sends or master). Drag: drop it into your DAW.");
}

TEST_F (ExportWavButtonTest, ClickOpensTheSaveDialogAndCancelsARunningExport)
{
    ctx.selectedPad = 38;
    // The release is 3 px across and 2 px down from the press, about 3.6 px away.
    clickAt ({ 23.0f, 12.0f }); // moved less than 6 px: still a click
    EXPECT_EQ (dialogs, std::vector<int> { 38 });

    clickAt ({ 20.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (dialogs.size(), 1u);

    controller.startWavExport (38, env.root().getChildFile ("Out/Snare"));
    // The button learns of the running export through refresh, here and again after it has ended.
    // While it is busy, a click opens no second dialog.
    button.refresh();
    EXPECT_TRUE (button.busy);
    clickAt ({ 20.0f, 10.0f });
    EXPECT_EQ (dialogs.size(), 1u);
    EXPECT_TRUE (pumpUntil ([&] { return ! controller.padExporter->isExporting(); }));
    button.refresh();
    EXPECT_FALSE (button.busy);
}

TEST_F (ExportWavButtonTest, DragWaitsForTheRenderThenWritesAndReusesTheFile)
{
    ctx.selectedPad = 36;
    drag (5.0f); // under 6 px the release is a click
    EXPECT_TRUE (shown.empty());
    EXPECT_EQ (dialogs.size(), 1u);

    // A sound that changed since the last render: nothing is ready for it yet.
    state.setPadValue (36, PadParam::tune, 2.0f);
    dragWithoutPress (8.0f);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].first, "The WAV is still being computed - drag again in a moment");
    EXPECT_TRUE (shown[0].second);
    EXPECT_TRUE (dragged.isEmpty());
    EXPECT_EQ (dialogs.size(), 1u); // a drag is never a click

    // No press has been sent since the tuning changed, yet the render turns up: the failed drag is
    // enough for a later one to succeed.
    ASSERT_TRUE (renderReady (36));
    drag (8.0f);
    ASSERT_EQ (dragged.size(), 1);
    const auto file = dragged[0];
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory(), AppPaths::exportDirectory());
    EXPECT_TRUE (lastStatus().startsWith ("Dragged \"" + file.getFileName() + "\" (in ")) << lastStatus();

    // The sound is unchanged, so no second file is written: the drag hands over the same path
    // again and says so.
    drag (8.0f);
    ASSERT_EQ (dragged.size(), 2);
    EXPECT_EQ (dragged[1], file);
    EXPECT_EQ (lastStatus(), "Dragged \"" + file.getFileName() + "\" again (same sound, same file)");

    // A changed sound renders again and gets a new file.
    state.setPadValue (36, PadParam::tune, 7.0f);
    // Nothing is dragged while the new sound is not ready. The old file is not offered in its
    // place, since it no longer matches the pad.
    dragWithoutPress (8.0f);
    EXPECT_EQ (dragged.size(), 2);
    ASSERT_TRUE (renderReady (36));
    drag (8.0f);
    ASSERT_EQ (dragged.size(), 3);
    EXPECT_NE (dragged[2], file);
}

TEST_F (ExportWavButtonTest, ASilentPadGivesNoFile)
{
    makeEmpty (45);
    ctx.selectedPad = 45;
    drag (8.0f);
    // A silent result counts as a finished render too, so the wait ends. The first drag's message
    // is then cleared, which leaves the one about silence as the sole entry.
    ASSERT_TRUE (renderReady (45));
    shown.clear();
    drag (8.0f);
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].first, "The pad makes no sound: nothing to export");
    EXPECT_TRUE (dragged.isEmpty());
}
}
}
