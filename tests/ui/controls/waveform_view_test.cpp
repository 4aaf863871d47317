// The waveform view on a real processor: handle drags with their limits and undo steps,
// mirrored reversed layers, wheel zoom, the outline's source, clicks and file drops.

#include "ui/controls/UiFixture.h"
#include "ui/controls/WaveformView.h"
#include "common/SampleFixtures.h"
#include "model/KitModel.h"
#include "model/KitState.h"

namespace rmx::ui::test
{
namespace
{
// Drives a WaveformView by calling its mouse, wheel and drop handlers directly, then reads the
// result from the kit state, the undo history or the view's own fields. SetUp puts a sample on the
// pad before it creates the view. The helpers join both sides: drag sends a press, a move and a
// release, xOf gives the x of a fraction, and layerValue reads what a drag wrote. What is painted
// (outline, playhead, repaints) is read after refresh(), since kit changes made behind the view
// reach the picture there.
constexpr int pad = 36;

struct WaveformViewTest : UiFixture
{
    std::unique_ptr<WaveformView> view;

    /** A sample pad of 48,000 frames at 48 kHz (one second) on layer 0, shown 420 x 200:
        the wave area is x 10..410 and y 24..192. */
    void SetUp() override
    {
        ctx.selectedPad = pad;
        // Source 0 plays the layers' samples and source 1 the synth; model 0 means no model, so
        // the sample is all this pad can sound.
        processor.kitState.setPadValue (pad, PadParam::source, 0.0f);
        processor.kitState.setPadValue (pad, PadParam::synthModel, 0.0f);
        processor.kitModel.setLayerSample (pad, 0, makeSample (48000, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; }));
        view = std::make_unique<WaveformView> (ctx);
        view->setSize (420, 200);
    }

    // Builds a mono sample in memory from fn, called once per frame with the frame's index. The
    // path only serves to recognise the sample by.
    static SampleData::Ptr makeSample (int frames, const std::function<float (int)>& fn)
    {
        SampleData::Ptr s (new SampleData());
        s->numFrames = frames;
        s->sampleRate = 48000.0;
        s->name = "hit";
        s->path = "/samples/hit.wav";
        // Frame i lies at i + guardSamples, so the buffer needs the extra samples; those the loop
        // does not write stay zero.
        s->channels[0].assign ((size_t) frames + 32, 0.0f);
        for (int i = 0; i < frames; ++i)
            s->channels[0][(size_t) i + SampleData::guardSamples] = fn (i);
        s->finishCreation();
        return s;
    }

    float layerValue (int index) { return processor.kitState.getLayerValue (pad, 0, index); }

    /** Presses at from, drags to to and releases there. */
    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        view->mouseDown (mouse (*view, from));
        view->mouseDrag (mouse (*view, to, {}, from));
        view->mouseUp (mouse (*view, to, {}, from));
    }

    // Maps a fraction of the visible width to x: 0.25 gives 110, 1.0 gives 410. It equals a
    // position in the sample only while the view shows all of it and the layer is not reversed.
    float xOf (double fraction) const { return 10.0f + 400.0f * (float) fraction; }
};

TEST_F (WaveformViewTest, HandlesKeepTheirLimitsAndEachDragIsOneUndoStep)
{
    processor.kitState.setLayerValue (pad, 0, LayerParam::start, 0.2f);
    processor.kitState.setLayerValue (pad, 0, LayerParam::end, 0.6f);
    view->refresh();

    // The cases run in this order on one layer, each pressing where the ones before left the
    // handle. Start goes from 0.2 to 0.598 and back to 0, end from 0.6 to 1.0, and only then do
    // the fades use the full width.
    const struct
    {
        // The height picks the handle: y 100 grabs the start or end line, y 30 the fade square at
        // the top of it.
        float fromFraction, y, toX;
        int index;
        float expected;
        const char* step;
    } cases[] = {
        { 0.2f, 100.0f, 400.0f, LayerParam::start, 0.6f - 0.002f, "Sample Start" }, // never past end - 0.002
        { 0.6f - 0.002f, 100.0f, -50.0f, LayerParam::start, 0.0f, "Sample Start" }, // not below 0
        { 0.6f, 100.0f, 600.0f, LayerParam::end, 1.0f, "Sample End" },
        { 0.0f, 30.0f, 410.0f, LayerParam::fadeIn, 500.0f, "Fade In" },             // fade in at most 500 ms
        { 1.0f, 30.0f, 10.0f, LayerParam::fadeOut, 1000.0f, "Fade Out" },           // the whole second
        { 1.0f, 100.0f, 10.0f, LayerParam::end, 0.0f + 0.002f, "Sample End" },      // never before start + 0.002
    };
    for (const auto& c : cases)
    {
        const int before = (int) controller.history.undoSteps.size();
        drag ({ xOf (c.fromFraction), c.y }, { c.toX, c.y });
        EXPECT_NEAR (layerValue (c.index), c.expected, 1.0e-4f) << c.step;
        EXPECT_EQ ((int) controller.history.undoSteps.size(), before + 1) << c.step;
        EXPECT_EQ (controller.history.undoSteps.back().name, c.step);
        EXPECT_FALSE (view->gestureOpen);
    }

    // Fade out of a 10 s sample stops at 2000 ms.
    processor.kitModel.setLayerSample (pad, 0, makeSample (480000, [] (int) { return 0.25f; }));
    // The last case left the end at 0.002 and the fade at 1000 ms. Both are reset so that the
    // fade-out handle is back at the right edge, where the press expects it. The full width then
    // asks for 10,000 ms.
    processor.kitState.setLayerValue (pad, 0, LayerParam::end, 1.0f);
    processor.kitState.setLayerValue (pad, 0, LayerParam::fadeOut, 0.0f);
    drag ({ xOf (1.0), 30.0f }, { 10.0f, 30.0f });
    EXPECT_FLOAT_EQ (layerValue (LayerParam::fadeOut), 2000.0f);
}

// The smallest gap between start and end is 0.002 of the length or one frame, whichever is larger.
// With 200 frames 0.002 would be 0.4 of a frame, so one frame, 1/200 = 0.005, decides and start
// stops at 0.995.
TEST_F (WaveformViewTest, AOneFrameSampleKeepsStartAndEndOneFrameApart)
{
    processor.kitModel.setLayerSample (pad, 0, makeSample (200, [] (int) { return 0.5f; }));
    view->refresh();
    drag ({ xOf (0.0), 100.0f }, { 500.0f, 100.0f });
    EXPECT_NEAR (layerValue (LayerParam::start), 1.0f - 1.0f / 200.0f, 1.0e-5f);
}

// Handles have the numbers 0 start, 1 end, 2 fade in, 3 fade out, and -1 for none. Reversed, a
// position p is drawn at 1 - p, while the stored values keep their unmirrored meaning.
TEST_F (WaveformViewTest, AReversedLayerMirrorsHandlesDragsAndHelp)
{
    processor.kitState.setLayerValue (pad, 0, LayerParam::reverse, 1.0f);
    processor.kitState.setLayerValue (pad, 0, LayerParam::start, 0.25f);
    view->refresh();

    // Start at 0.25 is drawn at 1 - 0.25; the end (1.0) sits at the left edge.
    EXPECT_EQ (view->handleAt ({ xOf (0.75), 100.0f }), 0);
    EXPECT_EQ (view->handleAt ({ xOf (0.25), 100.0f }), -1);
    EXPECT_EQ (view->handleAt ({ xOf (0.0), 100.0f }), 1);
    EXPECT_EQ (view->handleAt ({ xOf (0.75), 30.0f }), 2); // the fade-in square above the start
    EXPECT_EQ (view->handleAt ({ xOf (0.0), 30.0f }), 3);

    // Moving left from 0.75 to 0.6 raises the stored start from 0.25 to 1 - 0.6 = 0.4. The
    // tolerance is below one pixel, 1/400 = 0.0025.
    drag ({ xOf (0.75), 100.0f }, { xOf (0.6), 100.0f });
    EXPECT_NEAR (layerValue (LayerParam::start), 0.4f, 1.0e-3f);

    view->mouseMove (mouse (*view, { xOf (0.6), 30.0f }));
    EXPECT_EQ (view->hoverHandle, 2);
    EXPECT_TRUE (view->getHelpLine().startsWith ("FADE IN  "));
    EXPECT_TRUE (view->getHelpLine().endsWith ("  Reversed: the start edge plays last, so this fade fades out."));
    view->mouseMove (mouse (*view, { xOf (0.0), 30.0f }));
    EXPECT_TRUE (view->getHelpLine().endsWith ("  Reversed: the end edge plays first, so this fade fades in."));
}

TEST_F (WaveformViewTest, WheelZoomKeepsTheFractionUnderTheMouseAndDoubleClickShowsAll)
{
    view->refresh();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 1.0f;
    const juce::Point<float> at { xOf (0.3), 100.0f };
    view->mouseWheelMove (mouse (*view, at), wheel);
    // One notch keeps 0.8 of the span around the mouse: with 0.3 fixed, the view goes from 0..1 to
    // 0.06..0.86.
    EXPECT_NEAR (view->viewEnd - view->viewStart, 0.8, 1.0e-9);
    const double under = view->viewStart + 0.3 * (view->viewEnd - view->viewStart);
    EXPECT_NEAR (under, 0.3, 1.0e-9);

    // At 0.8 per notch 28 notches pass below 0.002, since 0.8^28 is about 0.0019; 60 make sure
    // that the limit is what stops the zoom.
    for (int i = 0; i < 60; ++i)
        view->mouseWheelMove (mouse (*view, at), wheel);
    EXPECT_NEAR (view->viewEnd - view->viewStart, 0.002, 1.0e-9); // the smallest span

    wheel.deltaY = -1.0f;
    for (int i = 0; i < 60; ++i)
        view->mouseWheelMove (mouse (*view, at), wheel);
    EXPECT_DOUBLE_EQ (view->viewStart, 0.0);
    EXPECT_DOUBLE_EQ (view->viewEnd, 1.0);

    wheel.deltaY = 1.0f;
    view->mouseWheelMove (mouse (*view, at), wheel);
    // The signature stands for what was last drawn. No refresh() comes between, so the comparison
    // below holds only if the wheel and the double click both bring it up to date themselves.
    const auto zoomedSignature = view->signature;
    view->mouseDoubleClick (mouse (*view, at));
    EXPECT_DOUBLE_EQ (view->viewStart, 0.0);
    EXPECT_DOUBLE_EQ (view->viewEnd, 1.0);
    EXPECT_NE (view->signature, zoomedSignature);

    // A synth pad and an empty layer ignore the wheel.
    processor.kitState.setPadValue (pad, PadParam::source, 1.0f);
    view->mouseWheelMove (mouse (*view, at), wheel);
    EXPECT_DOUBLE_EQ (view->viewEnd, 1.0);
    processor.kitState.setPadValue (pad, PadParam::source, 0.0f);
    view->setLayer (3);
    view->mouseWheelMove (mouse (*view, at), wheel);
    EXPECT_DOUBLE_EQ (view->viewEnd, 1.0);
    EXPECT_EQ (view->handleAt ({ xOf (0.0), 100.0f }), -1);
}

TEST_F (WaveformViewTest, WideColumnsReadTheStoredOutlineNarrowOnesTheFrames)
{
    // The stored outline says silence, the frames say full scale: which one a column
    // reads shows in the outline's height.
    auto s = makeSample (48000, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; });
    std::fill (s->overviewMin.begin(), s->overviewMin.end(), 0.0f);
    std::fill (s->overviewMax.begin(), s->overviewMax.end(), 0.0f);
    processor.kitModel.setLayerSample (pad, 0, s);

    view->refresh(); // 120 frames per column... 48000 / 400
    EXPECT_GT (view->outline.getBounds().getHeight(), 100.0f);

    // 256 * 400 / 48000 is about 2.13, beyond the 1.0 where the wheel stops. The whole sample
    // gives only 120 frames per column, so the field is set directly to reach the width at which
    // the stored outline is read.
    view->viewEnd = 256.0 * 400.0 / 48000.0; // 256 frames per column
    view->refresh();
    EXPECT_LT (view->outline.getBounds().getHeight(), 2.0f);
}

TEST_F (WaveformViewTest, AClickPlaysASoundingPadAndTheMouseUpAlwaysStopsIt)
{
    runAudio (1);
    const int hits = processor.engine.getHitCount (pad);
    // x 210 lies far from the handles at 10 and 410, so the press plays the pad and does not start
    // a drag.
    const juce::Point<float> at { xOf (0.5), 100.0f };
    view->mouseDown (mouse (*view, at));
    view->mouseUp (mouse (*view, at));
    runAudio();
    EXPECT_EQ (processor.engine.getHitCount (pad), hits + 1);

    // The playhead of the shown layer moves while it plays.
    view->mouseDown (mouse (*view, at));
    runAudio (2);
    view->refresh();
    EXPECT_GE (view->playhead, 0.0f);
    view->mouseUp (mouse (*view, at));

    // An empty pad without a synth model plays nothing; a right-click does nothing.
    ctx.selectedPad = 60;
    processor.kitState.setPadValue (60, PadParam::source, 0.0f);
    processor.kitState.setPadValue (60, PadParam::synthModel, 0.0f);
    const int silent = processor.engine.getHitCount (60);
    view->mouseDown (mouse (*view, at));
    view->mouseUp (mouse (*view, at));
    // Back to the pad that can sound: the right-click would prove nothing on the silent one.
    ctx.selectedPad = pad;
    const int before = processor.engine.getHitCount (pad);
    view->mouseDown (mouse (*view, at, juce::ModifierKeys::rightButtonModifier));
    view->mouseUp (mouse (*view, at, juce::ModifierKeys::rightButtonModifier));
    runAudio();
    EXPECT_EQ (processor.engine.getHitCount (60), silent);
    EXPECT_EQ (processor.engine.getHitCount (pad), before);
}

TEST_F (WaveformViewTest, AHostRestoreDuringADragDropsIt)
{
    view->refresh();
    const juce::Point<float> from { xOf (0.0), 100.0f };
    view->mouseDown (mouse (*view, from));
    ASSERT_TRUE (view->gestureOpen);
    // Raising the counter alone imitates a restore by the host. The view must notice at its next
    // mouse event that the count is no longer the one it saw at the press, and write nothing.
    ++controller.hostReplaceCount;
    view->mouseDrag (mouse (*view, { xOf (0.5), 100.0f }, {}, from));
    EXPECT_FALSE (view->gestureOpen);
    EXPECT_EQ (view->dragHandle, -1);
    EXPECT_FLOAT_EQ (layerValue (LayerParam::start), 0.0f);
    // The view gave up only its own side; the controller's gesture from the press is closed here,
    // so the next part starts with none open.
    controller.closeGesture();

    // A restore between press and release: the release leaves alone the gesture that
    // another widget opened since.
    view->mouseDown (mouse (*view, from));
    controller.kitReplacedByHost ({}, false);
    controller.beginGesture ("Other");
    view->mouseUp (mouse (*view, from));
    // The one gesture left is "Other". A release that closed without checking would bring the
    // depth to 0 and end the other widget's undo step early.
    EXPECT_EQ (controller.gestureDepth, 1);
    EXPECT_FALSE (view->gestureOpen);
    controller.closeGesture();
}

TEST_F (WaveformViewTest, DropsReplaceOrAddLayersAndIgnoreFoldersAndRelativePaths)
{
    rmx::test::TempFolder folder;
    const auto a = folder / "a.wav", b = folder / "b.wav";
    for (auto f : { a, b })
        ASSERT_TRUE (rmx::test::writeWav (f, rmx::test::makeSine (1, 4800, 48000.0)));

    // A folder and a relative path are both left out, so nothing remains to load and layer 0 keeps
    // the sample from SetUp.
    view->filesDropped ({ folder.get().getFullPathName(), "a.wav" }, 0, 0);
    EXPECT_EQ (processor.kitModel.layers[pad][0].sample->path, "/samples/hit.wav");
    EXPECT_EQ (processor.kitModel.getNumUsedLayers (pad), 1);

    view->filesDropped ({ a.getFullPathName() }, 0, 0);
    EXPECT_EQ (processor.kitModel.layers[pad][0].file.path, a.getFullPathName());
    EXPECT_EQ (processor.kitModel.getNumUsedLayers (pad), 1);

    // Several files are added behind the used layers in the order given: a lands on layer 1 and b
    // on layer 2, while the folder is skipped, which makes 3.
    view->filesDropped ({ a.getFullPathName(), b.getFullPathName(), folder.get().getFullPathName() }, 0, 0);
    EXPECT_EQ (processor.kitModel.getNumUsedLayers (pad), 3);
    EXPECT_EQ (processor.kitModel.layers[pad][2].file.path, b.getFullPathName());
    EXPECT_FALSE (view->fileDragOver);
}

TEST_F (WaveformViewTest, ASynthPadShowsTheCachedOverviewReadOnly)
{
    processor.kitState.setPadValue (pad, PadParam::source, 1.0f);
    processor.kitState.setSynthModel (pad, 1);
    ctx.waveCache.update (pad, processor.kitState, processor.kitModel);
    ASSERT_TRUE (ctx.waveCache.entry (pad).overview.valid);
    view->refresh();
    const auto bounds = view->outline.getBounds();
    EXPECT_GT (bounds.getHeight(), 50.0f);
    EXPECT_NEAR (bounds.getX(), 10.0f, 1.0f);
    EXPECT_EQ (view->handleAt ({ xOf (0.0), 100.0f }), -1);

    // No model: no outline.
    processor.kitState.setSynthModel (pad, 0);
    ctx.waveCache.update (pad, processor.kitState, processor.kitModel);
    view->refresh();
    EXPECT_TRUE (view->outline.isEmpty());
}

TEST_F (WaveformViewTest, AnyChangeToWhatItDrawsRepaintsItWhateverMadeIt)
{
    // Handles, names and marks change through undo, the LAYER knobs and the library as
    // often as through the view; the refresh must repaint for each, and only then.
    view->setVisible (true);
    view->refresh();
    auto& repaints = RepaintCounter::install (*view);
    const auto drawn = [&] { return repaints.count + repaints.partial; };

    // The order matters: undo and redo act on the start knob's step above them, and the unreadable
    // mark follows the missing one on the same path, so that only the mark differs.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        { "start knob", [&] { controller.setLayerParam (pad, 0, LayerParam::start, 0.3f); } },
        { "undo", [&] { controller.undo(); } },
        { "redo", [&] { controller.redo(); } },
        { "end knob", [&] { controller.setLayerParam (pad, 0, LayerParam::end, 0.7f); } },
        { "fade in knob", [&] { controller.setLayerParam (pad, 0, LayerParam::fadeIn, 40.0f); } },
        { "fade out knob", [&] { controller.setLayerParam (pad, 0, LayerParam::fadeOut, 90.0f); } },
        { "pad colour", [&] { controller.setPadColour (pad, 0xff2a9d8f); } },
        { "missing mark", [&] { processor.kitModel.setLayerFile (pad, 0, { "/gone/hit.wav", {}, 0, {} }, true); } },
        { "unreadable mark", [&] { processor.kitModel.setLayerUnreadable (pad, 0, { "/gone/hit.wav", {}, 0, {} }); } },
        { "synth model", [&] { processor.kitState.setPadValue (pad, PadParam::source, 1.0f);
                               processor.kitState.setSynthModel (pad, 1); } },
        { "another model", [&] { processor.kitState.setSynthModel (pad, 3); } },
    };
    for (const auto& c : cases)
    {
        // Cleared before the change, so a repaint counts whether the change itself or refresh()
        // asks for it.
        repaints.count = repaints.partial = 0;
        c.change();
        view->refresh();
        EXPECT_GT (drawn(), 0) << c.what;

        repaints.count = repaints.partial = 0;
        view->refresh();
        EXPECT_EQ (drawn(), 0) << c.what << ": nothing moved, nothing to draw";
    }
}

TEST_F (WaveformViewTest, HelpLinesAndLengthTexts)
{
    view->refresh();
    EXPECT_TRUE (view->getHelpLine().startsWith ("WAVEFORM  -  Drag S / E"));
    view->mouseMove (mouse (*view, { xOf (0.0), 100.0f }));
    EXPECT_TRUE (view->getHelpLine().startsWith ("START  ")) << view->getHelpLine();
    view->setLayer (2);
    EXPECT_EQ (view->getHelpLine(), "WAVEFORM  -  Drop a sample here to load it into this layer.");
    processor.kitState.setPadValue (pad, PadParam::source, 1.0f);
    EXPECT_TRUE (view->getHelpLine().startsWith ("SYNTH COURSE  -  "));

    // Below one second the length shows whole milliseconds, from 1.0 on seconds with two decimals,
    // rounded rather than cut: 12.345 gives 12.35.
    EXPECT_EQ (WaveformView::lengthText (0.6404), "640 ms");
    EXPECT_EQ (WaveformView::lengthText (1.0), "1.00 s");
    EXPECT_EQ (WaveformView::lengthText (12.345), "12.35 s");
}
}
}
