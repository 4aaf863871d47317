/*
 * Draws the level and pitch curves of the selected pad's selected slot over the pad's wave
 * overview, and turns mouse gestures into curve edits. computeAxes sets the time and note ranges
 * through which the other methods map values to pixels and back, so those mappings follow its last
 * result, while readSlot fetches the slot itself anew for each use. A press picks a mode (move a
 * node or bend a segment) and opens a controller gesture, drags send edits within it, and the
 * release closes it. The controller's hostReplaceCount, noted at the press, tells whether a host
 * restore has cut in since.
 */
#include "ui/pads/CurveView.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/LayerValueText.h"
#include "ui/controls/PadLook.h"
#include "ui/pads/LayerStripRow.h"
#include "ui/widgets/NoteName.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
    using Kind = KitController::CurveKind;

    // In pixels. mouseDown tests nodes before the line, so a plain press close to both moves the
    // node instead of adding another.
    constexpr float nodeHitRadius = 7.5f;
    constexpr float lineHitDistance = 7.0f;

    // Fractional MIDI notes with 440 Hz as 69, so 880 Hz gives 81. The floor of 1.0e-6 keeps the
    // logarithm finite for a zero or negative frequency.
    double noteOfHz (double hz) { return 12.0 * std::log2 (juce::jmax (hz, 1.0e-6) / 440.0) + 69.0; }
    double hzOfNote (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

    /** Rounds halves away from zero. */
    double roundAway (double x) { return std::round (x); }

    bool isLayersPad (const UiContext& ctx, int pad)
    {
        // An index outside the pads is refused before any value is read with it.
        if (pad < 0 || pad >= numPads)
            return false;
        const int model = (int) ctx.kitState->getPadValue (pad, PadParam::synthModel);
        // Rounded before it is clamped: 0.6 counts as 1, while 0.5 goes to the even neighbour 0 in
        // the default rounding mode and so fails the test below.
        const int source = juce::jlimit (0, 2, (int) std::nearbyint (ctx.kitState->getPadValue (pad, PadParam::source)));
        return model == 9 && source >= 1;
    }

    /** The columns of a pad's wave overview: the fine outline of a synth render when
        there is one, else the coarse one; empty while the pad has no overview. */
    struct Overview
    {
        double seconds = 0.0;
        // Borrowed from the wave cache, so an Overview is for use within one call, not for
        // keeping.
        const std::vector<float>* min = nullptr;
        const std::vector<float>* max = nullptr;

        bool isShown() const noexcept
        {
            // overviewOf sets both pointers or neither, so the null test on min covers max too.
            return min != nullptr && ! min->empty() && min->size() == max->size() && seconds > 0.0;
        }
    };

    Overview overviewOf (const UiContext& ctx, int pad)
    {
        const auto& o = ctx.waveCache.overview (pad);
        if (! o.valid)
            return {};
        // The fine outline is taken only when both its halves have the same length; otherwise both
        // pointers go to the coarse one, so the two are never mixed.
        const bool fine = ! o.fineMin.empty() && o.fineMin.size() == o.fineMax.size();
        return { o.seconds, fine ? &o.fineMin : &o.min, fine ? &o.fineMax : &o.max };
    }
}

//==============================================================================
void drawWell (juce::Graphics& g, juce::Rectangle<float> a, float cornerRadius, float lineInset)
{
    g.setColour (col::well);
    g.fillRoundedRectangle (a, cornerRadius);
    // The dark line along the top edge is shortened by lineInset at both ends to stay clear of the
    // rounded corners.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (a.getX() + lineInset, a.getY(), juce::jmax (a.getWidth() - 2.0f * lineInset, 0.0f), 1.0f);
    // A 1 px stroke is centred on its path, so the half pixel of inset keeps it within the area.
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, juce::jmax (a.getWidth() - 1.0f, 0.0f),
                            juce::jmax (a.getHeight() - 1.0f, 0.0f), cornerRadius, 1.0f);
}

// Precision falls as the time grows: 4.25 keeps one decimal in ms, 1234 gives "1.23 s" and 12345
// gives "12.3 s".
juce::String msText (double ms)
{
    if (std::abs (ms) < 1.0e-9)
        return "0 ms";
    if (ms >= 1000.0)
        return juce::String (ms / 1000.0, ms < 10000.0 ? 2 : 1) + " s";
    if (ms < 10.0)
        return juce::String (ms, 1) + " ms";

    // %.6g drops trailing zeros, so 250 reads "250 ms" and 12.5 reads "12.5 ms".
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", ms);
    return juce::String (text) + " ms";
}

LayerPlay playOf (const UiContext& ctx, int pad)
{
    // Stays all zero for an index outside the pads, and the conversion below then runs on those
    // zeros. The loop relies on the eight parameters following synP1 without a gap.
    float knobs[8] {};
    if (pad >= 0 && pad < numPads)
        for (int i = 0; i < 8; ++i)
            knobs[i] = ctx.kitState->getPadValue (pad, PadParam::synP1 + i);
    return layerPlayFromKnobs (knobs);
}

//==============================================================================
CurveView::CurveView (UiContext& c) : ctx (c)
{
}

CurveView::~CurveView()
{
    // A view destroyed in the middle of a drag gets no mouseUp, so the gesture it opened has to be
    // closed here.
    if (gestureOpen && ctx.controller != nullptr && ctx.controller->hostReplaceCount == restoreCount)
        ctx.controller->closeGesture();
}

bool CurveView::padTakesEdits() const { return isLayersPad (ctx, ctx.selectedPad); }

CurveView::Slot CurveView::readSlot() const
{
    Slot s;
    s.pad = ctx.selectedPad;
    s.slot = juce::jlimit (0, 3, ctx.synthSlot);
    const auto play = playOf (ctx, s.pad);

    LayerPatch::Ptr patch;
    if (s.pad >= 0 && s.pad < numPads)
        patch = ctx.kitModel->patches[s.pad];

    // A copy, so the curves in the returned Slot do not depend on the patch staying alive.
    const auto data = patch != nullptr ? patch->data.slots[s.slot] : LayerPatch::defaultSlot (s.slot);
    s.level = data.amp;
    s.pitch = data.pitch;
    s.hasPatch = patch != nullptr;

    // Without a patch only the curves come from the default slot; the times, frequency and pitch
    // amount keep Slot's own initial values.
    if (s.hasPatch)
    {
        s.delay = data.delay;
        s.length = data.length;
        s.freq = data.freq;
        s.pitchAmt = data.pitchAmt;
    }

    // The pad's play values scale the stored ones: a length of 400 ms at 50 percent becomes 200
    // ms. The span is the pitch offset in semitones at curve value 1, so an amount of 24 at 50
    // percent gives 12, one octave.
    s.effectiveLength = s.length * play.lengthPercent / 100.0;
    s.span = play.pitchPercent * s.pitchAmt / 100.0;
    return s;
}

//==============================================================================
void CurveView::computeAxes()
{
    const int pad = ctx.selectedPad;
    const auto overview = overviewOf (ctx, juce::jlimit (0, numPads - 1, pad));
    // The time axis has to hold the rendered wave as well as the slots, whichever ends later.
    double longest = overview.isShown() ? overview.seconds * 1000.0 : 0.0;

    const int selected = juce::jlimit (0, 3, ctx.synthSlot);
    if (pad >= 0 && pad < numPads)
        if (const LayerPatch::Ptr patch = ctx.kitModel->patches[pad])
        {
            const double e = playOf (ctx, pad).lengthPercent;
            for (int i = 0; i < LayerPatchData::numSlots; ++i)
            {
                const auto& s = patch->data.slots[i];
                // Slots that are off do not stretch the axis, except the selected one, whose curve
                // is on show and must fit.
                if (s.type != (int) LayerType::Off || i == selected)
                    longest = juce::jmax (longest, (double) s.delay + (double) s.length * e / 100.0);
            }
        }

    // Leaves 4 percent free on the right, so 500 ms gives an axis of 520. The minimum of 20 also
    // keeps axisMs from being zero where xForMs divides by it.
    axisMs = juce::jmax (20.0, longest * 1.04);

    const auto slot = readSlot();
    // Below half a semitone a note axis would say nothing about the curve, so the pitch curve is
    // then drawn and edited on a plain 0 to 1 scale.
    pitchFlat = std::abs (slot.span) < 0.5;
    const double base = noteOfHz (slot.freq);
    // A negative span puts the base note at the top. With base 60 and span -36 the notes run from
    // 24 to 60, the margin is 2.88, and the axis covers 21.12 to 62.88.
    const double lo = base + juce::jmin (slot.span, 0.0);
    const double hi = base + juce::jmax (slot.span, 0.0);
    const double margin = juce::jmax (2.0, 0.08 * (hi - lo));
    pitchLo = lo - margin;
    pitchHi = hi + margin;
}

double CurveView::gridStepMs (double axis)
{
    static constexpr double steps[] = { 1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000 };
    for (double step : steps)
        if (axis / step <= 9.0)
            return step;
    return 5000.0;
}

float CurveView::xForMs (double ms) const { return (float) (plotX + plotWidth() * ms / axisMs); }

float CurveView::yForValue (int kind, double value) const
{
    const float ph = plotHeight();
    // Level, and pitch on a flat axis, map the clamped value straight to the height.
    if (kind != 1 || pitchFlat)
        return plotY + ph - (float) juce::jlimit (0.0, 1.0, value) * ph;

    // The curve value bends the frequency and the axis is linear in notes. With 440 Hz and span 12
    // the axis is 67 to 83; value 0.5 is note 75, which lands at half height.
    const auto s = readSlot();
    const double n = noteOfHz (s.freq * std::pow (2.0, s.span * value / 12.0));
    return (float) (plotY + ph - (n - pitchLo) / (pitchHi - pitchLo) * ph);
}

// The inverse of yForValue, with the result clamped to 0..1, so a pointer above or below the plot
// gives an end value.
double CurveView::valueAt (int kind, float y) const
{
    const float ph = plotHeight();
    const double b = ph > 0.0f ? (plotY + ph - y) / ph : 0.0;
    if (kind != 1 || pitchFlat)
        return juce::jlimit (0.0, 1.0, b);

    const auto s = readSlot();
    // pitchFlat dates from the last computeAxes while the slot is read now, so the span may have
    // shrunk to nothing since; dividing by it below would fail.
    if (std::abs (s.span) < 1.0e-6)
        return 0.0;

    // Back from height to note to value: half height on an axis of 67 to 83 is note 75, and with
    // 440 Hz and span 12 that is 0.5. A negative span works too, as the logarithm changes sign
    // with it.
    const double n = b * (pitchHi - pitchLo) + pitchLo;
    const double v = 12.0 * std::log2 (juce::jmax (hzOfNote (n), 1.0e-6) / s.freq) / s.span;
    return juce::jlimit (0.0, 1.0, v);
}

// Gives the position within the slot as a fraction: with a delay of 20 ms and an effective length
// of 200, 120 ms is 0.5.
double CurveView::timeAt (float x) const
{
    const float pw = plotWidth();
    const double ms = pw > 0.0f ? (x - plotX) / pw * axisMs : 0.0;
    const auto s = readSlot();
    // Written as a negation so that a NaN length is caught along with zero and negative ones.
    if (! (s.effectiveLength > 0.0))
        return 0.0;
    return juce::jlimit (0.0, 1.0, (ms - s.delay) / s.effectiveLength);
}

juce::Point<float> CurveView::nodePosition (int kind, int node) const
{
    const auto s = readSlot();
    const auto& c = s.curve (kind);
    // The index is clamped because a hovered or dragged node may be gone by the time it is drawn.
    const auto& n = c.nodes[juce::jlimit (0, juce::jmax (0, c.count - 1), node)];
    return { xForMs (s.delay + n.time * s.effectiveLength), yForValue (kind, n.value) };
}

juce::Point<float> CurveView::curvePoint (int kind, double t) const
{
    const auto s = readSlot();
    t = juce::jlimit (0.0, 1.0, t);
    return { xForMs (s.delay + t * s.effectiveLength), yForValue (kind, s.curve (kind).valueAt (t)) };
}

int CurveView::nodeAt (juce::Point<float> p) const
{
    const int kind = ctx.curve == 1 ? 1 : 0;
    const auto s = readSlot();
    int best = -1;
    float bestDistance = nodeHitRadius;

    for (int i = 0; i < s.curve (kind).count; ++i)
    {
        const float d = nodePosition (kind, i).getDistanceFrom (p);
        // With <= the later node wins a tie, and that is the one paintCurves draws on top when two
        // coincide.
        if (d <= bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

//==============================================================================
void CurveView::mouseMove (const juce::MouseEvent& e)
{
    const int node = nodeAt (e.position);
    if (node != hoverNode)
    {
        hoverNode = node;
        repaint();
    }
}

void CurveView::mouseExit (const juce::MouseEvent&)
{
    hoverNode = -1;
    repaint();
}

void CurveView::mouseDown (const juce::MouseEvent& e)
{
    // Reset before any early return, so that a refused press leaves mode 0 and mouseDrag ignores
    // the moves that follow.
    dragMode = 0;
    dragIndex = -1;
    pressPos = e.position;

    auto* controller = ctx.controller;
    if (e.mods.isPopupMenu() || controller == nullptr || ! padTakesEdits())
        return;

    const int pad = ctx.selectedPad;
    const int slot = juce::jlimit (0, 3, ctx.synthSlot);
    const int kind = ctx.curve == 1 ? 1 : 0;
    const auto curveKind = (Kind) kind;
    const juce::String curveName = kind == 1 ? "Pitch Curve" : "Level Curve";
    const bool alt = e.mods.isAltDown();

    const int node = nodeAt (e.position);
    bool dragNode = false;

    // With Alt held a press on a node falls through to the bend branch, so segments can be bent
    // even where nodes lie close together.
    if (node >= 0 && ! alt)
    {
        controller->beginGesture ("Move Node (" + curveName + ")");
        gestureOpen = true;
        dragMode = 1;
        dragIndex = node;
        dragNode = true;
    }
    else
    {
        const auto s = readSlot();
        const float pw = plotWidth();
        const double ms = pw > 0.0f ? (e.position.x - plotX) / pw * axisMs : 0.0;
        // Outside the slot's time span there is no curve to edit. The small tolerance keeps
        // presses exactly on either end from being lost to rounding.
        if (ms < s.delay - 1.0e-9 || ms > s.delay + s.effectiveLength + 1.0e-9)
            return;

        const double t = timeAt (e.position.x);
        const auto curve = controller->getLayerCurve (pad, slot, curveKind);

        if (alt)
        {
            // Segment k runs from node k to node k + 1, and the last one is the default when no
            // inner node lies to the right. With nodes at 0, 0.2, 0.6 and 1, t = 0.5 gives segment
            // 1 and t = 0.8 gives segment 2.
            int k = juce::jmax (0, curve.count - 2);
            for (int i = 0; i <= curve.count - 3; ++i)
                if (t < curve.nodes[i + 1].time)
                {
                    k = i;
                    break;
                }

            controller->beginGesture ("Bend (" + curveName + ")");
            gestureOpen = true;
            dragMode = 2;
            dragIndex = k;
            bendStart = curve.nodes[k].bend;
        }
        else if (std::abs (curvePoint (kind, t).y - e.position.y) <= lineHitDistance)
        {
            // Opened before the node is added, so the new node and the drag that follows belong to
            // one gesture. If the controller adds none, the mode stays 0 and mouseUp still closes
            // the gesture.
            controller->beginGesture ("Add Node (" + curveName + ")");
            gestureOpen = true;
            // The node takes the curve's own value at t, not the pointer's, which may be up to 7
            // pixels off the line.
            const int added = controller->addCurveNode (pad, slot, curveKind, (float) t, (float) curve.valueAt (t));
            if (added >= 0)
            {
                dragMode = 1;
                dragIndex = added;
                dragNode = true;
            }
        }
    }

    if (dragNode)
    {
        // Read again from the controller, since the curve fetched earlier lacks a node added just
        // now. Fine dragging measures from these stored values.
        const auto curve = controller->getLayerCurve (pad, slot, curveKind);
        const auto& n = curve.nodes[juce::jlimit (0, curve.count - 1, dragIndex)];
        dragStartTime = n.time;
        dragStartValue = n.value;
    }

    restoreCount = controller->hostReplaceCount;
    updateDragLabel();
    repaint();
}

void CurveView::mouseDrag (const juce::MouseEvent& e)
{
    auto* controller = ctx.controller;
    if (dragMode == 0 || controller == nullptr)
        return;

    // Applied before the comparison, so a restore that is waiting shows in the count before this
    // drag can write into the restored state.
    ctx.processor.applyPendingHostState();
    if (controller->hostReplaceCount != restoreCount)
    {
        // The rest of the drag does nothing. gestureOpen stays set, and mouseUp clears it without
        // closing anything.
        dragMode = 0;
        return;
    }

    const int pad = ctx.selectedPad;
    const int slot = juce::jlimit (0, 3, ctx.synthSlot);
    const int kind = ctx.curve == 1 ? 1 : 0;
    const auto curveKind = (Kind) kind;

    if (dragMode == 2)
    {
        // Pixels of travel for a bend change of 1; Shift makes it eight times finer.
        const double divisor = e.mods.isShiftDown() ? 960.0 : 120.0;
        const auto s = readSlot();
        const auto& curve = s.curve (kind);
        const int segment = juce::jlimit (0, juce::jmax (0, curve.count - 2), dragIndex);
        // Compares heights on screen, not values, because a negative pitch span turns the curve
        // over. From bend 0, dragging up 60 pixels gives 0.5 on a falling segment and -0.5 on a
        // rising one.
        const double sign = yForValue (kind, curve.nodes[segment].value) <= yForValue (kind, curve.nodes[segment + 1].value)
                                ? 1.0 : -1.0;
        const double bend = juce::jlimit (-1.0, 1.0, bendStart + (pressPos.y - e.position.y) / divisor * sign);

        // jlimit lets a NaN through, so it has to be stopped before it reaches the patch.
        if (! std::isnan (bend))
            controller->bendCurveSegment (pad, slot, curveKind, segment, (float) bend);
        repaint();
        return;
    }

    double t = timeAt (e.position.x);
    double v = valueAt (kind, e.position.y);

    if (e.mods.isShiftDown())
    {
        // Fine mode moves the node by an eighth of the pointer's travel since the press: from 0.4,
        // a travel of 0.2 leads to 0.425.
        t = dragStartTime + (t - timeAt (pressPos.x)) * 0.125;
        v = dragStartValue + (v - valueAt (kind, pressPos.y)) * 0.125;
    }

    // Whole semitones have a meaning only on the note axis, so the level curve and a flat pitch
    // curve ignore the key.
    if (e.mods.isCommandDown() && kind == 1 && ! pitchFlat)
    {
        const double freq = controller->getLayerValue (pad, slot, LayerValue::freq);
        const double amount = controller->getLayerValue (pad, slot, LayerValue::pitchAmt);
        const double span = playOf (ctx, pad).pitchPercent * amount / 100.0;
        const double n = noteOfHz (freq * std::pow (2.0, span * v / 12.0));
        const double r = roundAway (n);

        double best = v, bestDistance = -1.0;
        // The nearest note may lie outside the curve's range, so its neighbours are tried too.
        // With the base at note 60.4 and span 12, value 0 rounds to 60, which would need -0.033;
        // 61 needs 0.05 and is taken. If none of the three fits, v stays as it was.
        for (double c : { r, r - 1.0, r + 1.0 })
        {
            const double cv = std::abs (span) < 1.0e-6 ? 0.0 : 12.0 * std::log2 (juce::jmax (hzOfNote (c), 1.0e-6) / freq) / span;
            if (cv >= 0.0 && cv <= 1.0 && (bestDistance < 0.0 || std::abs (cv - v) < bestDistance))
            {
                best = cv;
                bestDistance = std::abs (cv - v);
            }
        }
        v = best;
    }

    // A fine move can overshoot when the press was beside the node: a start of 1, a press at 0.98
    // and the pointer at 1 give 1.0025.
    t = juce::jlimit (0.0, 1.0, t);
    v = juce::jlimit (0.0, 1.0, v);
    if (! std::isnan (t) && ! std::isnan (v))
        controller->moveCurveNode (pad, slot, curveKind, dragIndex, (float) t, (float) v);

    // Built from the slot as it stands after the edit, so it shows the stored node and not the
    // pointer's position.
    updateDragLabel();
    repaint();
}

void CurveView::mouseUp (const juce::MouseEvent&)
{
    // A host restore closed every gesture already: closing again could end another's.
    if (gestureOpen)
    {
        gestureOpen = false;
        if (ctx.controller != nullptr && ctx.controller->hostReplaceCount == restoreCount)
            ctx.controller->closeGesture();
    }

    dragMode = 0;
    dragIndex = -1;
    dragLabel.clear();
    repaint();
}

void CurveView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! padTakesEdits() || ctx.controller == nullptr)
        return;

    // JUCE calls this after the second click's mouseUp, so the gesture which that click opened is
    // already closed here.
    const int node = nodeAt (e.position);
    const int slot = ctx.synthSlot;
    // The slot is not clamped as it is elsewhere: an index outside 0..3 deletes nothing, rather
    // than a node of a neighbouring slot.
    if (node >= 0 && slot >= 0 && slot <= 3)
        ctx.controller->deleteCurveNode (ctx.selectedPad, slot, ctx.curve == 1 ? Kind::pitch : Kind::level, node);
    repaint();
}

//==============================================================================
void CurveView::updateDragLabel()
{
    // Only node moves carry a label; a bend clears it.
    if (dragMode != 1 || dragIndex < 0)
    {
        dragLabel.clear();
        return;
    }

    const int kind = ctx.curve == 1 ? 1 : 0;
    const auto s = readSlot();
    const auto& c = s.curve (kind);
    const auto& n = c.nodes[juce::jlimit (0, c.count - 1, dragIndex)];

    // Level is shown in dB, where 0.5 reads "-6.0 dB". Values up to 1.0e-5, which is -100 dB, read
    // "-inf dB", and this also keeps zero out of the logarithm.
    juce::String value;
    if (kind == 1)
        value = noteCentsHz (s.freq * std::pow (2.0, s.span * n.value / 12.0));
    else if (n.value <= 1.0e-5f)
        value = "-inf dB";
    else
        value = juce::String (20.0 * std::log10 ((double) n.value), 1) + " dB";

    dragLabel = msText (s.delay + n.time * s.effectiveLength) + "   " + value;
}

juce::String CurveView::getHelpLine()
{
    juce::String line = ctx.curve == 1 ? "PITCH CURVE" : "LEVEL CURVE";
    line << " of " << layerSlotName (juce::jlimit (0, 3, ctx.synthSlot))
         << "  -  Click the line: new node, drag: move (Shift: fine";
    // Matches mouseDrag, where the key snaps the pitch curve alone.
    if (ctx.curve == 1)
        line << ", Ctrl: whole semitones";
    return line + "), double-click: delete, Alt-drag a segment: bend.";
}

//==============================================================================
void CurveView::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float pw = plotWidth(), ph = plotHeight();
    const auto s = readSlot();

    // Painted from back to front: well, wave, the slot's tint, grid, curves, texts. The fills
    // would cover the lines in another order.
    drawWell (g, { 0.0f, 0.0f, w, h }, 8.0f, 8.0f);

    paintOverview (g, pw, ph);

    // The selected slot's time span.
    const float spanX = xForMs (s.delay);
    // At least one pixel, so a slot of no length still shows where it starts.
    const float spanWidth = juce::jmax (1.0f, xForMs (s.delay + s.effectiveLength) - spanX);
    g.setColour (LayerStripRow::slotColour (s.slot).withAlpha ((juce::uint8) 0x12));
    g.fillRect (spanX, plotY, spanWidth, ph);

    paintGrid (g, s, pw, ph);
    paintCurves (g, s);
    paintTexts (g, s, pw, ph);
}

void CurveView::paintOverview (juce::Graphics& g, float pw, float ph)
{
    const int pad = juce::jlimit (0, numPads - 1, ctx.selectedPad);
    const auto overview = overviewOf (ctx, pad);
    if (! overview.isShown())
        return;

    g.setColour (padColour (ctx, pad).withAlpha ((juce::uint8) 0x47));

    // The wave shares the time axis with the curves: 0.25 s on an axis of 520 ms fills 250 of 520
    // pixels.
    const double width = pw * overview.seconds * 1000.0 / axisMs;
    const auto n = overview.min->size();
    // A sample of 1 reaches 46 percent of the height from the middle, which leaves a little room
    // above and below.
    const float mid = plotY + ph / 2.0f, k = 0.46f * ph;

    for (size_t i = 0; i < n; ++i)
    {
        // Both edges are worked out from the index instead of by adding up a width, so
        // neighbouring columns meet without gaps or drift.
        const float x0 = (float) (plotX + (double) i * width / (double) n);
        const float x1 = (float) (plotX + (double) (i + 1) * width / (double) n);
        const float top = mid - (*overview.max)[i] * k;
        const float bottom = mid - (*overview.min)[i] * k;
        // The minimum of one pixel keeps silence visible as a thin line, and columns narrower than
        // a pixel too.
        g.fillRect (x0, top, juce::jmax (1.0f, x1 - x0), juce::jmax (1.0f, bottom - top));
    }
}

void CurveView::paintGrid (juce::Graphics& g, const Slot&, float pw, float ph)
{
    auto& lf = *ctx.lookAndFeel;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bottom = plotY + ph;

    const double step = gridStepMs (axisMs);
    // The tolerance keeps the last line when repeated adding ends a hair beyond the axis.
    for (double m = 0.0; m <= axisMs + 1.0e-6; m += step)
    {
        const float x = xForMs (m);
        g.setColour (col::panelEdge.withAlpha ((juce::uint8) 0xb2));
        g.fillRect (x, plotY, 1.0f, ph);

        // The 68 pixel label is centred on its line, then pushed inwards at the edges so the first
        // and last times are not cut off.
        const float boxX = juce::jlimit (2.0f, juce::jmax (2.0f, w - 70.0f), x - 34.0f);
        const float boxY = juce::jlimit (0.0f, juce::jmax (0.0f, h - 16.0f), bottom + 3.0f);
        g.setColour (col::textLo);
        lf.drawFitted (g, msText (m), { boxX, boxY, juce::jmin (w - 4.0f, 68.0f), juce::jmin (h, 16.0f) },
                       juce::Justification::centred, 11.0f, "Medium", 0.0f);
    }

    auto valueLine = [&] (float y, const juce::String& label)
    {
        g.setColour (col::panelEdge.withAlpha ((juce::uint8) 0x99));
        g.fillRect (plotX, y, pw, 1.0f);
        g.setColour (col::textLo);
        lf.drawFitted (g, label, { 4.0f, y - 8.0f, 50.0f, 16.0f }, juce::Justification::centredRight, 11.0f, "Medium", 0.0f);
    };

    if (ctx.curve != 1)
    {
        // The axis is linear in level, not in dB: 0 dB is at the top, -6 dB is 0.501 and so near
        // the middle, and -24 dB is 0.063, close to the bottom.
        for (int db : { 0, -6, -12, -24 })
            valueLine (yForValue (0, std::pow (10.0, db / 20.0)), juce::String (db) + " dB");
    }
    else if (pitchFlat)
    {
        valueLine (bottom, "0 %");
        valueLine (plotY + ph / 2.0f, "50 %");
        valueLine (plotY, "100 %");
    }
    else
    {
        const double range = pitchHi - pitchLo;
        for (int note = (int) std::ceil (pitchLo); note <= (int) std::floor (pitchHi); ++note)
        {
            // Labels thin out as the range grows: every note up to 14 semitones, even notes up to
            // 30, each C up to 60, and beyond that every second C, such as 48 and 72 but not 60.
            const bool shown = range <= 14.0   ? true
                               : range <= 30.0 ? note % 2 == 0
                               : range <= 60.0 ? note % 12 == 0
                                               : note % 12 == 0 && (note / 12) % 2 == 0;
            if (shown)
                valueLine ((float) (bottom - (note - pitchLo) / range * ph), midiNoteName (note));
        }
    }
}

void CurveView::paintCurves (juce::Graphics& g, const Slot& s)
{
    const int edited = ctx.curve == 1 ? 1 : 0;
    const float spanPixels = xForMs (s.delay + s.effectiveLength) - xForMs (s.delay);
    // About one step per pixel, but at least 32, so that a very short slot still keeps the shape
    // of its curve.
    const int n = juce::jmax (32, (int) juce::jmax (1.0f, spanPixels));

    // The edited curve comes last and so lies over the fainter one.
    for (int kind : { 1 - edited, edited })
    {
        juce::Path path;
        const auto& c = s.curve (kind);
        for (int i = 0; i <= n; ++i)
        {
            const double t = (double) i / n;
            const juce::Point<float> p (xForMs (s.delay + t * s.effectiveLength), yForValue (kind, c.valueAt (t)));
            if (i == 0)
                path.startNewSubPath (p);
            else
                path.lineTo (p);
        }

        const auto colour = kind == 1 ? col::amber : col::mint;
        const bool strong = kind == edited;
        g.setColour (strong ? colour : colour.withAlpha ((juce::uint8) 0x59));
        g.strokePath (path, juce::PathStrokeType (strong ? 2.2f : 1.4f, juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));
    }

    const auto colour = edited == 1 ? col::amber : col::mint;
    for (int i = 0; i < s.curve (edited).count; ++i)
    {
        const auto p = nodePosition (edited, i);
        // The node under the pointer is enlarged, and a dragged one stays so even when the pointer
        // runs ahead of it.
        const float size = i == hoverNode || (dragMode == 1 && i == dragIndex) ? 11.0f : 9.0f;
        g.setColour (col::bgDeep);
        // Two pixels wider than the node, which leaves a dark rim of one pixel that sets it off
        // from the curve.
        g.fillEllipse (juce::Rectangle<float> (size + 2.0f, size + 2.0f).withCentre (p));
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (size, size).withCentre (p));
    }
}

void CurveView::paintTexts (juce::Graphics& g, const Slot& s, float pw, float ph)
{
    auto& lf = *ctx.lookAndFeel;
    const bool pitchEdited = ctx.curve == 1;

    // In a narrow plot LEVEL takes its width first, PITCH gets what is left, and END below gets
    // the remainder, down to none.
    const float levelWidth = juce::jmin (pw, 52.0f);
    const float pitchWidth = juce::jmin (pw - levelWidth, 52.0f);
    g.setColour (pitchEdited ? col::mint.withAlpha ((juce::uint8) 0x80) : col::mint);
    lf.drawFitted (g, "LEVEL", { plotX, 4.0f, levelWidth, 17.0f }, juce::Justification::centredLeft, 11.5f, "Demi Bold", 0.1f);
    g.setColour (pitchEdited ? col::amber : col::amber.withAlpha ((juce::uint8) 0x80));
    lf.drawFitted (g, "PITCH", { plotX + levelWidth, 4.0f, pitchWidth, 17.0f }, juce::Justification::centredLeft, 11.5f,
                   "Demi Bold", 0.1f);

    const auto& pitch = s.pitch;
    // The last node gives the pitch the sound ends on: with 440 Hz, span -12 and an end value of
    // 1, that is 220 Hz. It is shown whichever curve is being edited.
    const double endValue = pitch.nodes[juce::jlimit (0, LayerCurve::maxNodes - 1, pitch.count - 1)].value;
    const float endWidth = juce::jmax (0.0f, juce::jmin (240.0f, pw - levelWidth - pitchWidth));
    g.setColour (col::amber);
    lf.drawFitted (g, "END  " + noteCentsHz (s.freq * std::pow (2.0, s.span * endValue / 12.0)),
                   { plotX + pw - endWidth, 4.0f, endWidth, 17.0f }, juce::Justification::centredRight, 12.0f,
                   "Demi Bold", 0.0f);

    if (dragLabel.isNotEmpty() && dragIndex >= 0)
    {
        const auto node = nodePosition (pitchEdited ? 1 : 0, dragIndex);
        const float bw = juce::jmin (pw, 230.0f), bh = juce::jmin (ph, 22.0f);
        // Placed to the right of and above the node so the pointer does not hide it, then held
        // inside the plot. The inner jmax keeps the upper limit from falling below the lower one
        // when the plot is smaller than the box.
        const float bx = juce::jlimit (plotX, plotX + juce::jmax (0.0f, pw - 230.0f), node.x + 10.0f);
        const float by = juce::jlimit (plotY, plotY + juce::jmax (0.0f, ph - 22.0f), node.y - 30.0f);
        g.setColour (col::bgDeep.withAlpha ((juce::uint8) 0xe6));
        g.fillRoundedRectangle (bx, by, bw, bh, 4.0f);
        g.setColour (col::textHi);
        lf.drawFitted (g, dragLabel, { bx + 6.0f, by, juce::jmax (bw - 12.0f, 0.0f), bh },
                       juce::Justification::centredLeft, 12.0f, "Demi Bold", 0.0f);
    }
}
}
