// Edits of "Layers" patches beyond single values: the curves of a slot node by node,
// tuning BODY to a note, and one slot copied between pads and between instances.

#include "app/controller/KitController.h"

#include <cmath>
#include <mutex>

namespace rmx
{

namespace
{
    /** One copied slot, shared by every controller of the process. */
    struct LayerClipboard
    {
        // Guards both members below. Controllers of several instances reach the same clipboard, so
        // each access takes the lock first.
        std::mutex lock;
        // Tells an empty clipboard from a copied slot. Nothing sets it back, so a copied slot can
        // be pasted any number of times.
        bool hasData = false;
        LayerSlotData slot;
    };

    LayerClipboard& layerClipboard()
    {
        // A local static is made at the first call, and the language guarantees that this happens
        // once even if several threads arrive together.
        static LayerClipboard clipboard;
        return clipboard;
    }

    /** No two nodes of a curve come closer than this in time. */
    constexpr float minNodeGap = 1.0e-4f;

    bool isSlot (int slot) noexcept { return slot >= 0 && slot < LayerPatchData::numSlots; }

    const char* curveWord (KitController::CurveKind kind) noexcept
    {
        return kind == KitController::CurveKind::pitch ? "Pitch" : "Level";
    }

    // Gives a reference into the slot passed in. On a local copy it changes only that copy; inside
    // an editLayerPatch lambda it changes the patch being edited.
    LayerCurve& curveOf (LayerSlotData& slot, KitController::CurveKind kind) noexcept
    {
        return kind == KitController::CurveKind::level ? slot.amp : slot.pitch;
    }

    // Equal temperament with note 69 at 440 Hz: note 57 gives 220 Hz. Fractions of a note are
    // allowed.
    double frequencyOfNote (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
}

//==============================================================================
float KitController::getLayerValue (int pad, int slot, LayerValue value) const
{
    const int index = (int) value;
    if (index >= numLayerValues)
        return 0.0f;

    // The row is fetched before the other checks because its default is the answer for a bad pad
    // or slot and for a pad that has no patch yet.
    const auto& row = layerValueRow (index);
    if (! KitModel::isValidPad (pad) || ! isSlot (slot))
        return row.defaultValue;

    // The local Ptr holds the patch while s refers into it.
    const LayerPatch::Ptr patch = model.patches[pad];
    if (patch == nullptr)
        return row.defaultValue;

    const auto& s = patch->data.slots[slot];
    switch ((LayerValue) juce::jmax (0, index))
    {
        case LayerValue::type:        return (float) s.type;
        case LayerValue::shape:       return s.shape;
        case LayerValue::colour:      return s.colour;
        case LayerValue::spread:      return s.spread;
        case LayerValue::level:       return s.level;
        case LayerValue::pan:         return s.pan;
        case LayerValue::freq:        return s.freq;
        case LayerValue::pitchAmt:    return s.pitchAmt;
        case LayerValue::length:      return s.length;
        case LayerValue::filterType:  return (float) s.filterType;
        case LayerValue::cutoff:      return s.cutoff;
        case LayerValue::reso:        return s.reso;
        case LayerValue::filterEnv:   return s.filterEnv;
        case LayerValue::filterDecay: return s.filterDecay;
        case LayerValue::drive:       return s.drive;
        case LayerValue::delay:       return s.delay;
        case LayerValue::phase:       return s.phase;
        case LayerValue::invert:      return s.invert ? 1.0f : 0.0f;
        case LayerValue::velLevel:    return s.velLevel;
        case LayerValue::velPitch:    return s.velPitch;
        case LayerValue::mute:        return s.mute ? 1.0f : 0.0f;
        case LayerValue::solo:        return s.solo ? 1.0f : 0.0f;
    }

    return row.defaultValue;
}

// Returns a copy, which the node methods below change and then hand back whole through
// editLayerPatch. A pad without a patch yields the curve of the slot's default, so its first edit
// starts from there. A slot out of range is limited just to pick a default.
LayerCurve KitController::getLayerCurve (int pad, int slot, CurveKind kind) const
{
    LayerSlotData data = LayerPatch::defaultSlot (juce::jlimit (0, LayerPatchData::numSlots - 1, slot));

    if (KitModel::isValidPad (pad) && isSlot (slot))
        if (const LayerPatch::Ptr patch = model.patches[pad])
            data = patch->data.slots[slot];

    return curveOf (data, kind);
}

void KitController::setLayerCurve (int pad, int slot, CurveKind kind, const LayerCurve& curve)
{
    if (! isSlot (slot))
        return;

    editLayerPatch (pad, juce::String (curveWord (kind)) + " Curve", [slot, kind, curve] (LayerPatchData& data)
    {
        curveOf (data.slots[slot], kind) = curve;
    });
}

// Returns the index of the new node, or -1 if the curve is full, an argument is invalid or the
// place is too close to a neighbour.
int KitController::addCurveNode (int pad, int slot, CurveKind kind, float time, float value)
{
    if (! std::isfinite (time) || ! std::isfinite (value) || ! isSlot (slot) || ! KitModel::isValidPad (pad))
        return -1;

    auto curve = getLayerCurve (pad, slot, kind);
    // A curve has at least its two end nodes, so a smaller stored count is taken as 2 and a larger
    // one is cut to the array's size.
    const int count = juce::jlimit (2, LayerCurve::maxNodes, curve.count);
    if (count >= LayerCurve::maxNodes)
        return -1;

    const float t = juce::jlimit (0.0f, 1.0f, time);
    // Finds the first node at or after t and stops at the last one, so a new node always lands
    // between the ends. With times 0, 0.3 and 1, t = 0.5 gives i = 2 and the old end moves to 3.
    int i = 1;
    while (i < count - 1 && curve.nodes[i].time < t)
        ++i;

    // This also refuses a node on top of either end: with the first node at 0, a time of -0.2 is
    // limited to 0 and has no gap left.
    if (t - curve.nodes[i - 1].time < minNodeGap || curve.nodes[i].time - t < minNodeGap)
        return -1;

    // Shifts from the back, so that no node is overwritten before it has been moved.
    for (int k = count; k > i; --k)
        curve.nodes[k] = curve.nodes[k - 1];

    // A bend belongs to the segment that starts at its node. The new node takes over the bend of
    // the segment it splits, so both halves keep it.
    curve.nodes[i] = { t, juce::jlimit (0.0f, 1.0f, value), curve.nodes[i - 1].bend };
    curve.count = count + 1;

    editLayerPatch (pad, juce::String ("Add ") + curveWord (kind) + " Node", [slot, kind, curve] (LayerPatchData& data)
    {
        curveOf (data.slots[slot], kind) = curve;
    });

    return i;
}

void KitController::moveCurveNode (int pad, int slot, CurveKind kind, int node, float time, float value)
{
    // Only NaN is refused, since no limit can catch it. An infinite value is cut to the range
    // below.
    if (std::isnan (time) || std::isnan (value) || ! isSlot (slot))
        return;

    auto curve = getLayerCurve (pad, slot, kind);
    const int count = juce::jlimit (2, LayerCurve::maxNodes, curve.count);
    if (node < 0 || node >= count)
        return;

    auto& n = curve.nodes[node];
    // The end nodes stay at 0 and 1, so the curve covers its full length. An inner node cannot
    // pass its neighbours: between 0.2 and 0.5, a drag to 0.7 stops at 0.4999.
    if (node == 0)
        n.time = 0.0f;
    else if (node == count - 1)
        n.time = 1.0f;
    else
        n.time = juce::jlimit (curve.nodes[node - 1].time + minNodeGap, curve.nodes[node + 1].time - minNodeGap,
                               juce::jlimit (0.0f, 1.0f, time));

    // The last node of a level curve is held at 0, so the layer fades to silence. The end of a
    // pitch curve may have any value from 0 to 1.
    n.value = kind == CurveKind::level && node == count - 1 ? 0.0f : juce::jlimit (0.0f, 1.0f, value);

    editLayerPatch (pad, juce::String ("Move ") + curveWord (kind) + " Node", [slot, kind, curve] (LayerPatchData& data)
    {
        curveOf (data.slots[slot], kind) = curve;
    });
}

void KitController::bendCurveSegment (int pad, int slot, CurveKind kind, int segment, float bend)
{
    if (std::isnan (bend) || ! isSlot (slot))
        return;

    auto curve = getLayerCurve (pad, slot, kind);
    const int count = juce::jlimit (2, LayerCurve::maxNodes, curve.count);
    // Segment k runs from node k to node k + 1, so there is one segment fewer than nodes and the
    // last node's bend is not editable here.
    if (segment < 0 || segment >= count - 1)
        return;

    curve.nodes[segment].bend = juce::jlimit (-1.0f, 1.0f, bend);

    editLayerPatch (pad, juce::String ("Bend ") + curveWord (kind) + " Curve", [slot, kind, curve] (LayerPatchData& data)
    {
        curveOf (data.slots[slot], kind) = curve;
    });
}

void KitController::deleteCurveNode (int pad, int slot, CurveKind kind, int node)
{
    if (! isSlot (slot))
        return;

    auto curve = getLayerCurve (pad, slot, kind);
    const int count = juce::jlimit (2, LayerCurve::maxNodes, curve.count);
    // The ends cannot be deleted, which also keeps the count at 2 or more. Of 4 nodes, only 1 and
    // 2 qualify.
    if (node <= 0 || node >= count - 1)
        return;

    // The deleted node's bend goes with it, and the joined segment keeps the bend of the node
    // before.
    for (int k = node; k < count - 1; ++k)
        curve.nodes[k] = curve.nodes[k + 1];
    curve.count = count - 1;

    editLayerPatch (pad, juce::String ("Delete ") + curveWord (kind) + " Node", [slot, kind, curve] (LayerPatchData& data)
    {
        curveOf (data.slots[slot], kind) = curve;
    });
}

//==============================================================================
void KitController::copyLayer (int pad, int slot)
{
    if (! KitModel::isValidPad (pad) || ! isSlot (slot))
        return;

    // A pad without a patch still copies something: the default of that slot.
    LayerSlotData data = LayerPatch::defaultSlot (slot);
    if (const LayerPatch::Ptr patch = model.patches[pad])
        data = patch->data.slots[slot];

    {
        // The block ends the lock before the status is set, so no other code runs while it is
        // held.
        auto& clipboard = layerClipboard();
        const std::lock_guard<std::mutex> hold (clipboard.lock);
        clipboard.slot = data;
        clipboard.hasData = true;
    }

    setStatus (StatusMessage::Info, juce::String ("Copied layer ") + layerSlotName (slot));
}

// True may stem from a copy made in another instance, as the clipboard belongs to the whole
// process.
bool KitController::hasCopiedLayer()
{
    auto& clipboard = layerClipboard();
    const std::lock_guard<std::mutex> hold (clipboard.lock);
    return clipboard.hasData;
}

void KitController::pasteLayer (int pad, int slot)
{
    if (! isSlot (slot))
        return;

    // The slot is taken out under the lock and edited after it. The lambda owns its copy, so a
    // later copy elsewhere cannot change this paste. The target slot need not be the one copied
    // from.
    LayerSlotData copied;
    {
        auto& clipboard = layerClipboard();
        const std::lock_guard<std::mutex> hold (clipboard.lock);
        if (! clipboard.hasData)
            return;
        copied = clipboard.slot;
    }

    editLayerPatch (pad, "Paste Layer", [slot, copied] (LayerPatchData& data)
    {
        data.slots[slot] = copied;
    });
}

// The note is a pitch class from 0 (C) to 11 (B). The octave is the one nearest to the present
// frequency, so the sound moves by half an octave at most unless the frequency limits below step
// in.
void KitController::tuneBodyToNote (int pad, int note)
{
    if (note < 0 || note > 11)
        return;

    editLayerPatch (pad, "Tune", [note] (LayerPatchData& data)
    {
        auto& body = data.slots[0];
        // The inverse of frequencyOfNote, with fractions. For 50 Hz m is about 31.35; with note 9
        // the quotient 1.86 rounds to 2, so the target is 33, which is 55 Hz.
        const double m = 12.0 * std::log2 ((double) body.freq / 440.0) + 69.0;
        double target = 12.0 * std::round ((m - note) / 12.0) + note;   // halves away from zero

        double f = frequencyOfNote (target);
        // Both loops move by whole octaves, which keeps the pitch class. From 20 Hz, note 3 first
        // gives target 15 at about 19.4 Hz, and one octave up gives 27 at about 38.9 Hz. The range
        // spans many octaves, so the second loop cannot undo the first.
        while (f > 20000.0)
            f = frequencyOfNote (target -= 12.0);
        while (f < 20.0)
            f = frequencyOfNote (target += 12.0);

        body.freq = (float) f;
    });
}

} // namespace rmx
