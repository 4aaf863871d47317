/*
 * Draws the selected pad's sound as a column outline and turns mouse input on it into layer edits,
 * zooming or played notes. refresh() compares signatures of what is shown with the last ones and,
 * where they differ, rebuilds the cached outline path or asks for a repaint; paint() then strokes
 * its handles, markers and texts around that path without rebuilding it, so a change must pass
 * through refresh() to reach the outline. Both work from a Layer snapshot taken by shownLayer().
 * Positions go from sample fraction to pixel through xOf() and back through fractionAt(), which
 * share the zoom range and the mirroring of reversed layers. A handle drag opens a controller
 * gesture on mouse down, writes parameters while it moves and closes the gesture on mouse up,
 * unless a host restore has already closed it.
 */
#include "ui/controls/WaveformView.h"

#include "app/controller/KitController.h"
#include "engine/Engine.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/SynthModels.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/PadLook.h"

#include <cmath>
#include <cstring>

namespace rmx::ui
{
namespace
{
// Left and top of the plot. Elsewhere its size is written as width - 20 and height - 16 - 16,
// which leaves 10 px on the right and 8 px below: a view 200 px high has a 168 px plot from y 24
// to 192. Changing either constant means changing those sums too.
constexpr float waveX = 10.0f;
constexpr float waveY = 24.0f;

struct HandleRow
{
    int value;
    const char* step;
    const char* helpName;
};

// Indexed by the handle numbers that handleAt() returns, so the rows must stay in the order start,
// end, fade in, fade out; mouseDown(), mouseDrag() and getHelpLine() all look rows up by that
// number.
const HandleRow handles[4] = {
    { LayerParam::start, "Sample Start", "START" },
    { LayerParam::end, "Sample End", "END" },
    { LayerParam::fadeIn, "Fade In", "FADE IN" },
    { LayerParam::fadeOut, "Fade Out", "FADE OUT" },
};

bool isPopupClick (const juce::MouseEvent& e) { return e.mods.isPopupMenu(); }
}

/** What the view needs of the shown layer, read once per call. */
struct WaveformView::Layer
{
    int pad = -1;
    int index = 0;           // the layer, clamped to 0..7
    SampleData::Ptr sample;  // null when none is loaded
    double start = 0.0, end = 0.0, fadeIn = 0.0, fadeOut = 0.0; // fades in ms
    bool reversed = false;

    // Frame count and rate read as zero without a sample, and the two conversions below test for
    // that before dividing. At 48000 Hz and 24000 frames, fraction (50) is 50 * 0.001 * 48000 /
    // 24000 = 0.1, and lengthMs() is 500.
    int frames() const { return sample != nullptr ? sample->numFrames : 0; }
    double rate() const { return sample != nullptr ? sample->sampleRate : 0.0; }
    /** A fade length in ms as a fraction of the sample. */
    double fraction (double ms) const { return frames() > 0 ? ms * 0.001 * rate() / frames() : 0.0; }
    double lengthMs() const { return rate() > 0.0 ? frames() / rate() * 1000.0 : 0.0; }
};

WaveformView::WaveformView (UiContext& context) : ctx (context)
{
    const juce::String help ("Drag S and E for start and end, the small squares for the fades; the wheel zooms, a click plays the pad.");
    setComponentID ("waveform");
    setTitle ("Waveform");
    setDescription (help);
    setHelpText (help);
}

WaveformView::~WaveformView()
{
    // A view destroyed in mid-drag would otherwise leave its gesture open in the controller. The
    // controller must therefore outlive the view.
    closeOwnGesture();
}

void WaveformView::closeOwnGesture()
{
    // A host restore closed every gesture; the one open now is not ours.
    if (gestureOpen && ctx.controller->hostReplaceCount == restoreCount)
        ctx.controller->closeGesture();
    // Cleared in both cases, so a second call, such as the destructor's after mouseUp(), does
    // nothing.
    gestureOpen = false;
}

juce::String WaveformView::lengthText (double seconds)
{
    if (seconds < 1.0)
        return juce::String (juce::roundToInt (seconds * 1000.0)) + " ms";
    return juce::String (seconds, 2) + " s";
}

//==============================================================================
int WaveformView::source() const
{
    const int pad = ctx.selectedPad;
    // An invalid pad reports 0, the sample case. That keeps padOverview() from being asked for a
    // pad that does not exist, since its callers run for sources above 0; the sample branch then
    // finds a null sample.
    if (! KitModel::isValidPad (pad))
        return 0;
    return juce::jlimit (0, 2, juce::roundToInt (ctx.kitState->getPadValue (pad, PadParam::source)));
}

// Takes the snapshot the other methods work on. For an invalid pad it returns before indexing the
// model, leaving the sample null and the values at zero.
WaveformView::Layer WaveformView::shownLayer() const
{
    Layer l;
    l.pad = ctx.selectedPad;
    l.index = juce::jlimit (0, numLayers - 1, layer);
    if (! KitModel::isValidPad (l.pad))
        return l;

    l.sample = ctx.kitModel->layers[l.pad][l.index].sample;
    // A sample without frames counts as no sample, so callers that have checked for null may
    // divide by the frame count.
    if (l.sample != nullptr && l.sample->numFrames < 1)
        l.sample = nullptr;
    // When `layer` lies outside the valid range, the sample of the clamped index is still shown,
    // but its parameters stay at their zero defaults.
    if (layer == l.index)
    {
        const auto value = [&] (int i) { return (double) ctx.kitState->getLayerValue (l.pad, l.index, i); };
        l.start = value (LayerParam::start);
        l.end = value (LayerParam::end);
        l.fadeIn = value (LayerParam::fadeIn);
        l.fadeOut = value (LayerParam::fadeOut);
        l.reversed = value (LayerParam::reverse) >= 0.5;
    }
    return l;
}

// Maps a sample fraction to a pixel. With a 420 px wide view the plot is 400 px; in a zoom range
// of 0.25 to 0.75, fraction 0.25 gives x 10, or 410 when reversed. The result is not limited to
// the plot, so markers outside the zoom range land off it and paintSample() relies on its clip
// region.
float WaveformView::xOf (const Layer& l, double f) const
{
    const double w = juce::jmax (getWidth() - 20, 0);
    const double t = (f - viewStart) / juce::jmax (viewEnd - viewStart, 1e-9);
    return (float) (waveX + w * (l.reversed ? 1.0 - t : t));
}

// Inverse of xOf(): the mirroring is undone before the zoom range is applied. The limit is the
// whole sample, not the visible range, so a drag can pass the plot's edge: at width 420 and range
// 0.25 to 0.75, x 430 gives 0.25 + 1.05 * 0.5 = 0.775.
double WaveformView::fractionAt (const Layer& l, float x) const
{
    double f = (x - waveX) / (double) juce::jmax (getWidth() - 20, 1);
    if (l.reversed)
        f = 1.0 - f;
    return juce::jlimit (0.0, 1.0, viewStart + f * (viewEnd - viewStart));
}

const WaveCache::Overview& WaveformView::padOverview() const
{
    return ctx.waveCache.entry (ctx.selectedPad).overview;
}

//==============================================================================
void WaveformView::refresh()
{
    const int s = source();
    const Layer l = shownLayer();
    const int w = juce::jmax (getWidth() - 20, 0);
    const int h = juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);

    // Key of the outline: zoom range in steps of 1e-7, sample identity, plot size, direction, and
    // sample or synth. Anything new that changes the outline's shape has to enter here, or the old
    // path stays on screen.
    std::uint64_t sig = ((std::uint64_t) (juce::int64) (viewStart * 1.0e7) * 7u + (std::uint64_t) (juce::int64) (viewEnd * 1.0e7)
                         + (std::uint64_t) (juce::pointer_sized_uint) l.sample.get() * 31u)
                        * 31u;
    sig = (sig + (std::uint64_t) w * 1000u + (std::uint64_t) h) * 31u;
    sig += (l.reversed ? 1u : 0u) + (s > 0 ? 2u : 0u);
    if (s > 0)
    {
        // For a synth pad the key takes the overview's length and one bin a third of the way in,
        // which costs the same on each tick whatever the overview's size. The empty test guards
        // the index.
        const auto& o = padOverview();
        const float fine = o.fineMax.empty() ? 0.0f : o.fineMax[o.fineMax.size() / 3];
        sig = sig * 31u + (std::uint64_t) (juce::int64) (o.seconds * 1.0e6) + (std::uint64_t) (juce::int64) (fine * 1.0e6);
    }

    // The outline's signature leaves out the handles, the names and the colours, which
    // other views and undo change as well: those repaint through their own signature.
    if (const auto drawn = drawnSignature (s, l); drawn != drawnState)
    {
        drawnState = drawn;
        repaint();
    }

    if (sig != signature)
    {
        signature = sig;
        // Cleared before the choice below, so a sample layer with nothing loaded, or a synth
        // overview that is not valid, ends up with an empty path.
        outline.clear();
        if (s == 0 && l.sample != nullptr)
            buildSampleOutline (l);
        else if (s > 0)
            buildSynthOutline();
        repaint();
    }

    // -1 means no playhead, and paintSample() skips negative values. A position is taken only
    // while the engine reports the shown layer as the one playing on this pad; the small threshold
    // avoids repaints for moves too small to see.
    float p = -1.0f;
    if (KitModel::isValidPad (l.pad) && s == 0 && ctx.engine->getPlayheadLayer (l.pad) == l.index)
        p = ctx.engine->getPlayheadPosition (l.pad);
    if (std::abs (p - playhead) > 1.0e-5f)
    {
        playhead = p;
        repaint();
    }
}

std::uint64_t WaveformView::drawnSignature (int s, const Layer& l) const
{
    // Built on every timer tick: numbers only, nothing allocated.
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Xor, then multiply, as in FNV-1a but over whole 64-bit words. The result depends on order,
    // so two values that trade places still change the hash.
    const auto add = [&h] (std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    const auto addValue = [&add] (double v) {
        std::uint64_t bits = 0;
        // The bit pattern is hashed because converting to an integer would cut fractions off: 0.25
        // and 0.75 would both become 0.
        std::memcpy (&bits, &v, sizeof (bits));
        add (bits);
    };

    add ((std::uint64_t) (l.pad + 1));
    add ((std::uint64_t) l.index);
    add ((std::uint64_t) s);
    if (! KitModel::isValidPad (l.pad))
        return h;

    add (padColour (ctx, l.pad).getARGB());
    if (s > 0)
    {
        addValue (ctx.kitState->getPadValue (l.pad, PadParam::synthModel));
        add (padOverview().valid ? 1u : 0u);
        return h;
    }

    // Paths and the two flags are included because the file name and the messages of
    // paintNoSample() depend on them; the sample pointer makes the change from loading to loaded
    // visible.
    const auto& meta = ctx.kitModel->layers[l.pad][l.index];
    for (double v : { l.start, l.end, l.fadeIn, l.fadeOut })
        addValue (v);
    add (l.reversed ? 1u : 0u);
    add ((std::uint64_t) meta.file.path.hashCode64());
    add ((std::uint64_t) meta.file.relativePath.hashCode64());
    add (meta.missing ? 1u : 0u);
    add (meta.unreadable ? 1u : 0u);
    add ((std::uint64_t) (juce::pointer_sized_uint) l.sample.get());
    return h;
}

namespace
{
// Adds a one pixel wide column from hi down to lo, with y growing downwards. For centre 74, height
// 100, hi 0.5 and lo -0.2 it runs from y 49 to 84. The minimum height of 0.8 keeps silence visible
// as a thin line.
void addBar (juce::Path& path, float x, float lo, float hi, float centre, float height)
{
    const float y = centre - hi * height / 2.0f;
    const float bottom = centre - lo * height / 2.0f;
    path.addRectangle (x, y, 1.0f, juce::jmax (bottom - y, 0.8f));
}
}

// Reduces the visible range to one min/max bar per pixel column, merging all channels into one
// outline. The sample must not be null; refresh() checks that before calling.
void WaveformView::buildSampleOutline (const Layer& l)
{
    const auto& sample = *l.sample;
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);
    const float centre = waveY + h / 2.0f;
    const int count = juce::jmax ((int) w, 1);
    const int frames = sample.numFrames;
    const double span = viewEnd - viewStart;
    // Scales the loudest peak to 95 % of the half height: a peak of 0.5 gives a gain of 1.9. The
    // lower bound avoids a division by zero for silence.
    const float gain = 0.95f / juce::jmax (sample.analysis.peak, 1.0e-6f);
    // Compares frames per column with the block size of the stored overview. 48000 frames over 400
    // columns make 120 frames per column at full view and 12 at a tenth of it. Once a column is
    // narrower than a block, the blocks are too coarse and the frames themselves are read.
    const bool coarse = span * frames / count >= SampleData::overviewBlock;
    const int stored = (int) juce::jmin (sample.overviewMin.size(), sample.overviewMax.size());

    for (int j = 0; j < count; ++j)
    {
        const auto a = (juce::int64) ((span * j / count + viewStart) * frames);
        // At least one frame per column, since at high zoom neighbouring columns can round to the
        // same frame and the range would be empty.
        const auto b = juce::jmax ((juce::int64) ((span * (j + 1) / count + viewStart) * frames), a + 1);
        // Starting from zero makes the bar reach the centre line even where the signal stays on
        // one side of it.
        float lo = 0.0f, hi = 0.0f;
        if (coarse && stored > 0)
        {
            // The block containing b is included, so neighbouring columns may share a block but no
            // peak between them is lost.
            for (auto k = juce::jmax<juce::int64> (a / SampleData::overviewBlock, 0);
                 k <= b / SampleData::overviewBlock && k < stored; ++k)
            {
                lo = juce::jmin (lo, sample.overviewMin[(size_t) k]);
                hi = juce::jmax (hi, sample.overviewMax[(size_t) k]);
            }
        }
        else
        {
            for (int c = 0; c < sample.numChannels; ++c)
            {
                const auto& data = sample.channels[c];
                for (auto i = juce::jmax<juce::int64> (a, 0); i < juce::jmin<juce::int64> (b, frames); ++i)
                {
                    // Frame 0 lies guardSamples entries into the channel data.
                    const float v = data[(size_t) (i + SampleData::guardSamples)];
                    lo = juce::jmin (lo, v);
                    hi = juce::jmax (hi, v);
                }
            }
        }
        lo = juce::jlimit (-1.0f, 1.0f, lo * gain);
        hi = juce::jlimit (-1.0f, 1.0f, hi * gain);
        // A reversed layer keeps its frame order and fills columns from the right: with a 400 px
        // plot, column 0 goes to x 409 instead of 10.
        const float x = l.reversed ? waveX + w - (float) (j + 1) : waveX + (float) j;
        addBar (outline, x, lo, hi, centre, h);
    }
}

// Spreads all overview bins over the columns; the zoom range, the mirroring and the peak gain of
// the sample outline do not apply here.
void WaveformView::buildSynthOutline()
{
    const auto& o = padOverview();
    if (! o.valid)
        return;
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);
    const float centre = waveY + h / 2.0f;
    const int count = juce::jmax ((int) w, 1);
    const auto n = (juce::int64) juce::jmin (o.fineMin.size(), o.fineMax.size());

    for (int j = 0; j < count; ++j)
    {
        const auto b = n * j / count;
        // With 1000 bins and 400 columns, column 0 takes bins 0 and 1 and column 1 takes 2 to 4.
        // With fewer bins than columns, b + 1 lets neighbours repeat a bin; the outer limit keeps
        // an empty overview from being read and draws a flat line.
        const auto e = juce::jmin (juce::jmax (n * (j + 1) / count, b + 1), n);
        float lo = 0.0f, hi = 0.0f;
        for (auto i = b; i < e; ++i)
        {
            lo = juce::jmin (lo, o.fineMin[(size_t) i]);
            hi = juce::jmax (hi, o.fineMax[(size_t) i]);
        }
        addBar (outline, waveX + (float) j, lo, hi, centre, h);
    }
}

//==============================================================================
int WaveformView::handleAt (juce::Point<float> point) const
{
    if (source() > 0)
        return -1;
    const Layer l = shownLayer();
    if (l.sample == nullptr)
        return -1;

    // The fade squares are tested first, in the band down to 14 px below the plot's top. With a
    // fade of zero the square sits on its marker line, so the top picks the fade and the rest of
    // the line picks start or end.
    if (point.y < 38.0f)
    {
        if (std::abs (point.x - xOf (l, l.start + l.fraction (l.fadeIn))) < 8.0f)
            return 2;
        if (std::abs (point.x - xOf (l, l.end - l.fraction (l.fadeOut))) < 8.0f)
            return 3;
    }
    if (std::abs (point.x - xOf (l, l.start)) < 7.0f)
        return 0;
    if (std::abs (point.x - xOf (l, l.end)) < 7.0f)
        return 1;
    return -1;
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    const int h = handleAt (e.position);
    // paintSample() colours the hovered handle, so a repaint is due when the handle changes and
    // not for each mouse move.
    if (h == hoverHandle)
        return;
    hoverHandle = h;
    setMouseCursor (h >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    hoverHandle = -1;
    repaint();
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    if (isPopupClick (e))
    {
        // Makes the mouseDrag() calls that follow a popup click do nothing.
        dragHandle = -1;
        return;
    }

    dragHandle = handleAt (e.position);
    const int pad = ctx.selectedPad;
    if (dragHandle >= 0)
    {
        // The gesture has to be open before mouseDrag() writes its first value. The restore count
        // noted next is what later tells whether this gesture is still the open one.
        ctx.controller->beginGesture (handles[dragHandle].step);
        restoreCount = ctx.controller->hostReplaceCount;
        gestureOpen = true;
        return;
    }

    if (padSounds (ctx, pad))
        ctx.engine->postUiNote (pad, 114, true);
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragHandle < 0)
        return;

    // Applied before the count is compared, so a waiting host state is noticed now and the drag
    // does not write its value into the kit that replaced the old one.
    ctx.processor.applyPendingHostState();
    if (ctx.controller->hostReplaceCount != restoreCount)
    {
        // The host replaced the kit, which closed every gesture: drop the drag.
        dragHandle = -1;
        gestureOpen = false;
        return;
    }

    const Layer l = shownLayer();
    if (l.sample == nullptr)
        return;

    const double pos = fractionAt (l, e.position.x);
    // Smallest gap kept between start and end: 0.2 % of the sample or one frame, whichever is
    // larger. For 24000 frames that is 0.002, for 100 frames 0.01.
    const double minimum = juce::jmax (0.002, 1.0 / juce::jmax (l.frames(), 1));
    double value = 0.0;
    // Start and end are stored as fractions, fades as milliseconds measured inwards from their own
    // marker. With the end at 0.5, dragging the start to 0.7 stops at 0.498. With the start at 0.2
    // in a 500 ms sample, a fade-in point at 0.3 gives 50 ms.
    switch (dragHandle)
    {
        case 0: value = juce::jmax (juce::jmin (pos, l.end - minimum), 0.0); break;
        case 1: value = juce::jmax (l.start + minimum, juce::jmin (pos, 1.0)); break;
        case 2: value = juce::jlimit (0.0, 500.0, l.lengthMs() * juce::jmax (pos - l.start, 0.0)); break;
        default: value = juce::jlimit (0.0, 2000.0, l.lengthMs() * juce::jmax (l.end - pos, 0.0)); break;
    }
    ctx.controller->setLayerParam (l.pad, l.index, handles[dragHandle].value, (float) value);
    repaint();
}

void WaveformView::mouseUp (const juce::MouseEvent& e)
{
    // Without an open gesture the press may have started a note in mouseDown(), so the release is
    // sent to end it.
    if (gestureOpen)
    {
        closeOwnGesture();
    }
    else if (! isPopupClick (e) && KitModel::isValidPad (ctx.selectedPad))
    {
        ctx.engine->postUiNote (ctx.selectedPad, 0, false);
    }
    dragHandle = -1;
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent&)
{
    viewStart = 0.0;
    viewEnd = 1.0;
    // Zeroing the signature makes the refresh() below see a difference and rebuild the outline.
    signature = 0;
    refresh();
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const Layer l = shownLayer();
    if (source() > 0 || l.sample == nullptr)
        return;

    // The stronger axis wins, and only its sign is used afterwards: a large wheel step zooms no
    // further than a small one.
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (std::abs (delta) < 1.0e-6f)
        return;

    // The sample fraction under the pointer, which stays in place while zooming. Being a fraction
    // and not a pixel, it needs no separate case for reversed layers.
    const double u = fractionAt (l, e.position.x);
    const double oldSpan = viewEnd - viewStart;
    // The two factors are reciprocal, so a step in and a step out cancel unless a limit is hit.
    const double span = juce::jlimit (0.002, 1.0, oldSpan * (delta > 0.0f ? 0.8 : 1.25));
    // Keeps u at the same relative place. Zooming in from 0..1 at u 0.25 gives a span of 0.8 and a
    // start of 0.25 - 0.25 * 0.8 = 0.05, and (0.25 - 0.05) / 0.8 is again 0.25. The limit that
    // follows shifts the range back inside the sample, so near its ends the point under the
    // pointer can move.
    double start = oldSpan == 0.0 ? u - 0.5 * span : u - (u - viewStart) / oldSpan * span;
    start = juce::jlimit (0.0, 1.0 - span, start);
    viewStart = start;
    viewEnd = start + span;
    refresh();
}

void WaveformView::setLayer (int newLayer)
{
    // Setting the same layer again keeps the current zoom.
    if (newLayer == layer)
        return;
    // Stored unclamped; shownLayer() and filesDropped() limit it when they use it.
    layer = newLayer;
    viewStart = 0.0;
    viewEnd = 1.0;
    signature = 0;
    refresh();
}

// The plot size is part of the outline's signature, so a new size leads to a rebuild.
void WaveformView::resized() { refresh(); }

//==============================================================================
bool WaveformView::isInterestedInFileDrag (const juce::StringArray& files) { return ! files.isEmpty(); }

void WaveformView::fileDragEnter (const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void WaveformView::fileDragExit (const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void WaveformView::filesDropped (const juce::StringArray& paths, int, int)
{
    // Cleared here as well as in fileDragExit(), so the highlight goes away even when none of the
    // dropped paths is usable.
    fileDragOver = false;
    juce::Array<juce::File> files;
    // juce::File expects an absolute path, so the text is checked before a File is built from it.
    // Folders and paths that do not exist are left out by existsAsFile().
    for (const auto& path : paths)
        if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            if (juce::File file (path); file.existsAsFile())
                files.add (file);

    const int pad = ctx.selectedPad;
    if (KitModel::isValidPad (pad))
    {
        if (files.size() == 1)
            ctx.controller->replaceLayer (pad, juce::jlimit (0, numLayers - 1, layer), files.getFirst());
        else if (files.size() > 1)
            ctx.controller->addLayers (pad, files);
    }
    repaint();
}

//==============================================================================
juce::String WaveformView::getHelpLine()
{
    if (source() > 0)
        return "SYNTH COURSE  -  The computed sound of the drum synth; it follows the knobs. Click: play.";
    const Layer l = shownLayer();
    if (l.sample == nullptr)
        return "WAVEFORM  -  Drop a sample here to load it into this layer.";
    if (hoverHandle < 0)
        return "WAVEFORM  -  Drag S / E for start and end, the squares at the top for the fades; wheel: zoom, double-click: full view, click: play.";

    const auto& row = handles[hoverHandle];
    const auto& info = layerParamInfo (row.value);
    // Reads the parameter under the same condition as shownLayer(), so the help shows zero where
    // the view also works with its defaults.
    const float value = layer == l.index ? ctx.kitState->getLayerValue (l.pad, l.index, row.value) : 0.0f;
    auto text = juce::String (row.helpName) + "  " + info.toText (value) + "  -  " + info.help;
    if (l.reversed && hoverHandle == 2)
        text << "  Reversed: the start edge plays last, so this fade fades out.";
    else if (l.reversed && hoverHandle == 3)
        text << "  Reversed: the end edge plays first, so this fade fades in.";
    return text;
}

//==============================================================================
void WaveformView::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);

    g.setColour (col::well);
    g.fillRoundedRectangle (bounds, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (8.0f, 0.0f, bounds.getWidth() - 16.0f, 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 8.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0d));
    if (w > 0.0f)
        g.fillRect ((float) waveX, (float) juce::roundToInt (waveY + h / 2.0f), w, 1.0f);
    // Seven lines at eighths of the plot's width. They belong to the view and stay put when the
    // sample is zoomed.
    if (h > 0.0f)
        for (int k = 1; k < 8; ++k)
            g.fillRect ((float) juce::roundToInt (waveX + k * w / 8.0f), waveY, 1.0f, h);

    if (fileDragOver)
    {
        g.setColour (col::accent.withAlpha ((juce::uint8) 0x1f));
        g.fillRoundedRectangle (bounds.reduced (1.0f), 8.0f);
        g.setColour (col::accent);
        g.drawRoundedRectangle (bounds.reduced (1.0f), 8.0f, 2.0f);
    }

    if (source() > 0)
    {
        paintSynth (g);
        return;
    }
    const Layer l = shownLayer();
    if (l.sample != nullptr)
        paintSample (g, l);
    else
        paintNoSample (g, l);
}

void WaveformView::paintSample (juce::Graphics& g, const Layer& l)
{
    auto& lf = *ctx.lookAndFeel;
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);
    const float bottom = waveY + h;
    const auto markerColour = [this] (int handle) {
        return (hoverHandle == handle || dragHandle == handle) ? col::accent : col::textHi.withAlpha ((juce::uint8) 0xd9);
    };

    {
        juce::Graphics::ScopedSaveState saved (g);
        // One pixel wider than the plot on both sides, so a marker line at its very edge is not
        // cut in half. The clip ends with this block, since the name and info line lie above the
        // plot.
        g.reduceClipRegion (juce::Rectangle<float> (9.0f, waveY, w + 2.0f, h).getSmallestIntegerContainer());
        g.setColour (padColour (ctx, l.pad).withAlpha ((juce::uint8) 0xd9));
        g.fillPath (outline);

        const float startX = xOf (l, l.start), endX = xOf (l, l.end);
        // In a reversed layer the start marker lies to the right of the end marker, so the shading
        // and the fade line use sorted edges.
        const float left = juce::jmin (startX, endX), right = juce::jmax (startX, endX);
        // Dims what lies outside start and end by laying the background colour over the finished
        // outline, which is why it comes after fillPath().
        g.setColour (col::well.withAlpha ((juce::uint8) 0xb8));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (waveX, waveY, juce::jmax (left, waveX), bottom));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (right, waveX + w), waveY, waveX + w, bottom));

        // The fade-in point belongs to the start marker, the fade-out point to the end marker.
        const float inX = juce::jlimit (left, right, xOf (l, l.start + l.fraction (l.fadeIn)));
        const float outX = juce::jlimit (left, right, xOf (l, l.end - l.fraction (l.fadeOut)));
        // The fade line runs from left to right, so the two points trade places for a reversed
        // layer. Both were limited to the marked region, which keeps a fade longer than the region
        // from reaching past it.
        const float nearLeft = l.reversed ? outX : inX, nearRight = l.reversed ? inX : outX;
        juce::Path fade;
        fade.startNewSubPath (left, bottom);
        fade.lineTo (nearLeft, waveY + 2.0f);
        fade.lineTo (nearRight, waveY + 2.0f);
        fade.lineTo (right, bottom);
        g.setColour (col::textHi.withAlpha ((juce::uint8) 0x8c));
        g.strokePath (fade, juce::PathStrokeType (1.2f));

        for (int handle : { 2, 3 })
        {
            const bool active = hoverHandle == handle || dragHandle == handle;
            g.setColour (active ? col::accent : col::textHi);
            g.fillRect ((handle == 2 ? inX : outX) - 4.0f, waveY, 8.0f, 8.0f);
        }

        for (int handle : { 0, 1 })
        {
            const float x = handle == 0 ? startX : endX;
            g.setColour (markerColour (handle));
            g.fillRect (x - 0.75f, waveY, 1.5f, h);
            // "S" sits on the inner side of the start line, "E" left of the end line; mirrored when reversed.
            const bool tagRight = (handle == 0) != l.reversed;
            const juce::Rectangle<float> tag (tagRight ? x : x - 14.0f, bottom - 14.0f, 14.0f, 14.0f);
            g.fillRect (tag);
            g.setColour (col::bgDeep);
            g.setFont (lf.font (10.5f, "Bold", 0.0f));
            g.drawText (handle == 0 ? "S" : "E", tag, juce::Justification::centred, false);
        }

        if (playhead >= 0.0f)
        {
            g.setColour (juce::Colours::white);
            // The position goes through xOf() like the markers, so it follows zoom and mirroring.
            g.fillRect (xOf (l, playhead) - 0.75f, waveY, 1.5f, h);
        }
    }

    const auto& sample = *l.sample;
    juce::String info;
    // A visible span of 0.5 reads as 2.0x; the full view shows no factor.
    const double zoom = 1.0 / juce::jmax (viewEnd - viewStart, 1.0e-6);
    if (zoom > 1.01)
        info << juce::String (zoom, 1) << "x   ";
    info << lengthText (sample.sampleRate > 0.0 ? sample.numFrames / sample.sampleRate : 0.0) << "  "
         << juce::String (sample.sampleRate / 1000.0, 1) << " kHz  " << (sample.numChannels == 2 ? "Stereo" : "Mono");
    // Measured before the name is drawn, because the name gets the width that is left over. The
    // info takes at most half of the plot.
    const float infoWidth = juce::jmin (lf.fit (info, w / 2.0f, 11.5f, "Medium", 0.0f).width, w / 2.0f);
    g.setColour (col::textLo);
    lf.drawFitted (g, info, { (float) getWidth() - 10.0f - infoWidth, 4.0f, infoWidth, 16.0f },
                   juce::Justification::centredRight, 11.5f, "Medium", 0.0f);

    auto name = juce::File (ctx.kitModel->layers[l.pad][l.index].file.path).getFileName();
    if (name.isEmpty())
        name = sample.name;
    if (l.reversed)
        name << "   REVERSED";
    g.setColour (l.reversed ? col::accent : col::textMid);
    lf.drawName (g, name, { waveX, 4.0f, juce::jmax (w - infoWidth - 12.0f, 0.0f), 16.0f },
                 juce::Justification::centredLeft, 11.5f, "Demi Bold", 1);
}

void WaveformView::paintNoSample (juce::Graphics& g, const Layer& l)
{
    // Needed before the model is indexed below; an invalid pad leaves the plot empty.
    if (! KitModel::isValidPad (l.pad))
        return;
    auto& lf = *ctx.lookAndFeel;
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);
    const auto& meta = ctx.kitModel->layers[l.pad][l.index];
    auto name = juce::File (meta.file.path).getFileName();
    // The fallback path is relative, which the plain juce::File constructor does not accept; only
    // the file name is wanted from it.
    if (name.isEmpty())
        name = juce::File::createFileWithoutCheckingPath (meta.file.relativePath).getFileName();
    const juce::Rectangle<float> area (18.0f, waveY, w - 16.0f, h);

    // The order decides which message shows: missing comes before unreadable, and a layer with
    // neither flag is either still loading or has no file.
    if (meta.missing)
    {
        g.setColour (col::danger);
        lf.drawFitted (g, "Sample missing: " + name, area, juce::Justification::centred, 14.0f, "Medium", 0.0f);
        g.setColour (col::textLo);
        // The same box moved down by 22 px, so the second line sits below the first although both
        // are centred.
        lf.drawFitted (g, "Menu > Find Missing Samples... looks for it", area.withY (46.0f), juce::Justification::centred,
                       12.0f, "Medium", 0.0f);
        return;
    }
    if (meta.unreadable)
    {
        g.setColour (col::danger);
        lf.drawFitted (g, "Cannot be read as audio: " + name, area, juce::Justification::centred, 14.0f, "Medium", 0.0f);
        return;
    }
    g.setColour (col::textMid);
    lf.drawFitted (g, meta.file.hasPath() ? "Loading " + name + "..." : juce::String ("Drop a sample here"), area,
                   juce::Justification::centred, 14.0f, "Medium", 0.0f);
}

void WaveformView::paintSynth (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    const int pad = ctx.selectedPad;
    const float w = (float) juce::jmax (getWidth() - 20, 0);
    const float h = (float) juce::jmax (juce::jmax (getHeight() - 16, 0) - 16, 0);
    const auto& o = padOverview();

    g.setColour (padColour (ctx, pad).withAlpha ((juce::uint8) 0xd9));
    g.fillPath (outline);

    const int model = (int) ctx.kitState->getPadValue (pad, PadParam::synthModel);
    g.setColour (col::textLo);
    // synthModelInfo() is asked only for models from 1 up. The title takes the left 60 % of the
    // plot and the length below takes the rest, so they cannot overlap.
    lf.drawFitted (g, model < 1 ? juce::String ("NO SYNTH MODEL")
                                : "SYNTH  " + juce::String (synthModelInfo (model).name).toUpperCase(),
                   { waveX, 4.0f, 0.6f * w, 16.0f }, juce::Justification::centredLeft, 11.5f, "Demi Bold", 0.1f);
    // buildSynthOutline() leaves the path empty in this case, so the hint has the plot to itself.
    if (! o.valid)
    {
        g.setColour (col::textMid);
        lf.drawFitted (g, "Choose a synth model", { waveX, waveY, w, h }, juce::Justification::centred, 14.0f, "Medium",
                       0.0f);
    }
    lf.drawFitted (g, lengthText (o.seconds), juce::Rectangle<float>::leftTopRightBottom (0.6f * w + 10.0f, 4.0f, w + 10.0f, 20.0f),
                   juce::Justification::centredRight, 11.5f, "Medium", 0.0f);
}
}
