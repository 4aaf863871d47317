/*
 * Repairs, checks, compares and evaluates the settings of a four-slot patch. The LayerPatch
 * constructor runs its input through sanitise, which takes each slot's defaults from defaultSlot,
 * clamps the floats by the floatFields table and has sanitiseCurve rebuild both curves. isValid
 * tests against the same table without changing anything, so what sanitise returns passes it.
 * LayerCurve::valueAt reads a curve at one moment, and the static counters track patches across
 * the process.
 */
#include "model/LayerPatch.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace rmx
{

namespace
{
    // One row of the table that sanitise, isValid and equal loop over through the member pointer.
    // A float added to LayerSlotData but not to the table is left out of all three, and sanitise
    // would then return its initial value instead of the source's.
    struct FloatField
    {
        float LayerSlotData::*member;
        const char* name;
        float minimum;
        float maximum;
    };

    // The 17 float fields of a slot in field order, with the ranges that
    // repair enforces and validation tests.
    constexpr FloatField floatFields[] = {
        { &LayerSlotData::shape, "shape", 0.0f, 1.0f },
        { &LayerSlotData::colour, "colour", 0.0f, 1.0f },
        { &LayerSlotData::spread, "spread", 0.0f, 1.0f },
        { &LayerSlotData::level, "level", -60.0f, 12.0f },
        { &LayerSlotData::pan, "pan", -1.0f, 1.0f },
        { &LayerSlotData::freq, "freq", 20.0f, 20000.0f },
        { &LayerSlotData::pitchAmt, "pitchAmt", -48.0f, 96.0f },
        { &LayerSlotData::length, "length", 1.0f, 8000.0f },
        { &LayerSlotData::cutoff, "cutoff", 20.0f, 20000.0f },
        { &LayerSlotData::reso, "reso", 0.0f, 1.0f },
        { &LayerSlotData::filterEnv, "filterEnv", -96.0f, 96.0f },
        { &LayerSlotData::filterDecay, "filterDecay", 1.0f, 4000.0f },
        { &LayerSlotData::drive, "drive", 0.0f, 1.0f },
        { &LayerSlotData::delay, "delay", 0.0f, 100.0f },
        { &LayerSlotData::phase, "phase", 0.0f, 360.0f },
        { &LayerSlotData::velLevel, "velLevel", 0.0f, 1.0f },
        { &LayerSlotData::velPitch, "velPitch", -1.0f, 1.0f },
    };

    // These two must equal the highest enumerators of LayerType and LayerFilterType; sanitise
    // turns a larger stored number into Off.
    constexpr int maxType = 6;
    constexpr int maxFilterType = 4;

    // Inner nodes closer than this to their neighbour (or to the end) are
    // dropped by repair, so a repaired curve always has room to be edited.
    constexpr float minRepairGap = 0.0001f;
    // The smallest step between node times that validation accepts.
    constexpr float minValidGap = 0.00005f;

    // Callers test for finite input first: a NaN fails the comparison in std::min and would come
    // out as hi.
    float clampFloat (float v, float lo, float hi) noexcept
    {
        return std::max (lo, std::min (hi, v));
    }

    bool inRange (float v, float lo, float hi) noexcept
    {
        return std::isfinite (v) && v >= lo && v <= hi;
    }

    // The curve check: an empty string when the curve is well formed, else
    // the first problem found.
    juce::String curveProblem (const LayerCurve& c, bool isAmp)
    {
        if (c.count < 2 || c.count > LayerCurve::maxNodes)
            return "node count " + juce::String (c.count);

        for (int i = 0; i < c.count; ++i)
        {
            const auto& n = c.nodes[i];

            if (! (inRange (n.time, 0.0f, 1.0f) && inRange (n.value, 0.0f, 1.0f) && inRange (n.bend, -1.0f, 1.0f)))
                return "node " + juce::String (i) + " out of range";

            // The accepted gap is half the one repair enforces, so a curve rebuilt by
            // sanitiseCurve passes with room to spare. Times 0.5 and 0.50002 fail here.
            if (i > 0 && ! (n.time - c.nodes[i - 1].time >= minValidGap))
                return "node " + juce::String (i) + " time not ascending";
        }

        if (c.nodes[0].time != 0.0f || c.nodes[c.count - 1].time != 1.0f)
            return "first time must be 0, last 1";

        if (isAmp && c.nodes[c.count - 1].value != 0.0f)
            return "amp curve must end at 0";

        return {};
    }

    bool equalCurves (const LayerCurve& a, const LayerCurve& b) noexcept
    {
        if (a.count != b.count)
            return false;

        // Nodes past count are ignored, and the cap keeps a count above maxNodes from reading past
        // the array.
        for (int i = 0; i < std::min (a.count, LayerCurve::maxNodes); ++i)
            if (! (a.nodes[i].time == b.nodes[i].time
                   && a.nodes[i].value == b.nodes[i].value
                   && a.nodes[i].bend == b.nodes[i].bend))
                return false;

        return true;
    }
} // namespace

//==============================================================================
LayerCurve makeLayerCurve (std::initializer_list<LayerCurveNode> nodes) noexcept
{
    LayerCurve c;
    int i = 0;
    for (const auto& n : nodes)
        c.nodes[i++] = n;
    c.count = i;
    return c;
}

double LayerCurve::valueAt (double t) const noexcept
{
    // Times at or before the first node hold its value. A NaN t fails this test and each one in
    // the loop below, so it ends at the last node's value.
    if (t <= (double) nodes[0].time)
        return nodes[0].value;

    const int n = std::clamp (count, 2, maxNodes);

    // Finds the first node later than t; the segment runs from the node before it. With times 0,
    // 0.5 and 1, t = 0.5 gives k = 2, so a node's own time belongs to the segment it starts.
    int k = 1;
    while (k < n && ! ((double) nodes[k].time > t))
        ++k;

    if (k >= n)
        return nodes[n - 1].value;

    const auto& a = nodes[k - 1];
    const auto& b = nodes[k];
    const double span = (double) b.time - (double) a.time;
    double f = span > 0.0 ? (t - (double) a.time) / span : 1.0;

    // Bend 0 would give 0 / 0 below, so nearly straight segments keep the plain fraction. For bend
    // -0.5, u is -4 and half way through f becomes expm1(-2) / expm1(-4), about 0.88; a fall from
    // 1 to 0 has then already reached about 0.12.
    const double u = 8.0 * (double) a.bend;
    if (! (std::abs (u) < 1.0e-9))
        f = std::expm1 (u * f) / std::expm1 (u);

    return (double) a.value + ((double) b.value - (double) a.value) * f;
}

//==============================================================================
const char* layerSlotName (int slot) noexcept
{
    static constexpr const char* names[] = { "BODY", "TONE", "CLICK", "NOISE" };
    return names[std::clamp (slot, 0, LayerPatchData::numSlots - 1)];
}

//==============================================================================
std::atomic<std::int32_t> LayerPatch::numLive { 0 };
std::atomic<std::int32_t> LayerPatch::deadReads { 0 };

LayerPatch::LayerPatch (const LayerPatchData& source)
    : data (sanitise (source)),
      checkWord (liveMarker)
{
    numLive.fetch_add (1);
}

LayerPatch::~LayerPatch()
{
    checkWord.store (deadMarker);
    numLive.fetch_sub (1);
}

bool LayerPatch::checkAlive() const noexcept
{
    if (checkWord.load (std::memory_order_relaxed) == liveMarker)
        return true;

    deadReads.fetch_add (1, std::memory_order_relaxed);
    return false;
}

LayerSlotData LayerPatch::defaultSlot (int slot) noexcept
{
    // Fields a case leaves alone keep the initial values of LayerSlotData. freq and length start
    // at 0 there, below their minimums of 20 and 1, so each case must set both: sanitise inserts
    // these defaults without clamping them.
    LayerSlotData s;

    switch (std::clamp (slot, 0, LayerPatchData::numSlots - 1))
    {
        case 0: // BODY
            s.type = (int) LayerType::Sine;
            s.level = 0.0f;
            s.freq = 50.0f;
            s.pitchAmt = 36.0f;
            s.length = 400.0f;
            s.amp = makeLayerCurve ({ { 0.0f, 1.0f, 0.0f }, { 0.3f, 0.6f, -0.3f }, { 1.0f, 0.0f, 0.0f } });
            s.pitch = makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.15f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
            break;

        case 1: // TONE
            s.type = (int) LayerType::Wave;
            s.level = -6.0f;
            s.freq = 180.0f;
            s.pitchAmt = 12.0f;
            s.length = 200.0f;
            s.shape = 0.5f;
            s.filterType = (int) LayerFilterType::LP12;
            s.cutoff = 2500.0f;
            s.reso = 0.2f;
            s.amp = makeLayerCurve ({ { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.0f, 0.0f } });
            s.pitch = makeLayerCurve ({ { 0.0f, 1.0f, -0.7f }, { 0.2f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
            break;

        case 2: // CLICK
            s.type = (int) LayerType::Click;
            s.level = -6.0f;
            s.freq = 1000.0f;
            s.pitchAmt = 0.0f;
            s.length = 20.0f;
            s.shape = 0.33333334f;
            s.colour = 0.25f;
            s.filterType = (int) LayerFilterType::HP12;
            s.cutoff = 1200.0f;
            s.amp = makeLayerCurve ({ { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.0f, 0.0f } });
            s.pitch = makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
            break;

        default: // NOISE
            s.type = (int) LayerType::Noise;
            s.level = -12.0f;
            s.freq = 1000.0f;
            s.pitchAmt = 0.0f;
            s.length = 120.0f;
            s.filterType = (int) LayerFilterType::HP12;
            s.cutoff = 3000.0f;
            s.amp = makeLayerCurve ({ { 0.0f, 1.0f, -0.6f }, { 1.0f, 0.0f, 0.0f } });
            s.pitch = makeLayerCurve ({ { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
            break;
    }

    return s;
}

LayerCurve LayerPatch::sanitiseCurve (const LayerCurve& curve, bool isAmp, const LayerCurve& fallback) noexcept
{
    // Zero and negative counts end here too. The fallback is returned as it stands, without
    // repair, and from here on n is at least 2.
    if (curve.count <= 1)
        return fallback;

    const int n = std::min (curve.count, LayerCurve::maxNodes);

    LayerCurveNode sorted[LayerCurve::maxNodes];

    for (int i = 0; i < n; ++i)
    {
        const auto& in = curve.nodes[i];
        auto& out = sorted[i];

        // A non-finite time gets its even share of the curve: index 2 of 5 nodes lands on 2 / 4 =
        // 0.5. The divisor n - 1 cannot be 0 here.
        out.time = std::isfinite (in.time) ? clampFloat (in.time, 0.0f, 1.0f)
                                           : (float) i / (float) (n - 1);

        // A broken fallback must not send the read outside the node array.
        const int fallbackIndex = std::clamp (std::min (i, fallback.count - 1), 0, LayerCurve::maxNodes - 1);
        out.value = std::isfinite (in.value) ? clampFloat (in.value, 0.0f, 1.0f)
                                             : fallback.nodes[fallbackIndex].value;

        out.bend = std::isfinite (in.bend) ? clampFloat (in.bend, -1.0f, 1.0f) : 0.0f;
    }

    // Stable insertion sort by time.
    for (int i = 1; i < n; ++i)
    {
        const auto node = sorted[i];
        int j = i;
        // The strict comparison leaves nodes of equal time in their given order. It can rely on
        // ordinary ordering because non-finite times were replaced above.
        while (j > 0 && sorted[j - 1].time > node.time)
        {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = node;
    }

    LayerCurve result;
    // The earliest node is moved to time 0 and the latest to 1, whatever their own times were, so
    // 0.2, 0.5, 0.9 becomes 0, 0.5, 1.
    result.nodes[0] = { 0.0f, sorted[0].value, sorted[0].bend };
    int written = 1;

    for (int k = 1; k < n - 1; ++k)
    {
        const float t = sorted[k].time;
        // The gap is measured from the last node kept, not from the previous sorted one: of 0.5,
        // 0.50006 and 0.50012 the middle one goes and the third stays.
        if (1.0f - t >= minRepairGap && t - result.nodes[written - 1].time >= minRepairGap)
            result.nodes[written++] = sorted[k];
    }

    // An amp curve is forced to end at 0, whatever its last value. Together the writes make at
    // most n nodes, so the array cannot overflow.
    result.nodes[written++] = { 1.0f, isAmp ? 0.0f : sorted[n - 1].value, 0.0f };
    result.count = written;
    return result;
}

LayerPatchData LayerPatch::sanitise (const LayerPatchData& source) noexcept
{
    LayerPatchData result;

    for (int s = 0; s < LayerPatchData::numSlots; ++s)
    {
        const auto d = defaultSlot (s);
        const auto& in = source.slots[s];
        auto& out = result.slots[s];

        // An unknown type turns the slot off instead of taking the slot's default generator.
        out.type = (in.type >= 0 && in.type <= maxType) ? in.type : (int) LayerType::Off;
        out.filterType = (in.filterType >= 0 && in.filterType <= maxFilterType) ? in.filterType
                                                                                 : (int) LayerFilterType::Off;

        for (const auto& f : floatFields)
        {
            const float v = in.*(f.member);
            // Infinity counts as non-finite and takes the default, while a finite value is
            // clamped: in TONE an infinite level becomes -6 and a level of 40 becomes 12.
            out.*(f.member) = std::isfinite (v) ? clampFloat (v, f.minimum, f.maximum) : d.*(f.member);
        }

        out.invert = in.invert;
        out.mute = in.mute;
        out.solo = in.solo;

        out.amp = sanitiseCurve (in.amp, true, d.amp);
        out.pitch = sanitiseCurve (in.pitch, false, d.pitch);
    }

    return result;
}

bool LayerPatch::isValid (const LayerPatchData& data, juce::StringArray* errors)
{
    bool ok = true;

    for (int s = 0; s < LayerPatchData::numSlots; ++s)
    {
        const auto& slot = data.slots[s];
        const juce::String prefix = juce::String (layerSlotName (s)) + ": ";

        // Records a problem and lets the checks continue, so errors can list several per slot;
        // each curve still reports just its first.
        auto fail = [&] (const juce::String& text)
        {
            ok = false;
            if (errors != nullptr)
                errors->add (prefix + text);
        };

        if (slot.type < 0 || slot.type > maxType)
            fail ("type");
        if (slot.filterType < 0 || slot.filterType > maxFilterType)
            fail ("filterType");

        for (const auto& f : floatFields)
            if (! inRange (slot.*(f.member), f.minimum, f.maximum))
                fail (f.name);

        const auto ampProblem = curveProblem (slot.amp, true);
        if (ampProblem.isNotEmpty())
            fail ("amp curve: " + ampProblem);

        const auto pitchProblem = curveProblem (slot.pitch, false);
        if (pitchProblem.isNotEmpty())
            fail ("pitch curve: " + pitchProblem);
    }

    return ok;
}

bool LayerPatch::equal (const LayerSlotData& a, const LayerSlotData& b) noexcept
{
    if (a.type != b.type || a.filterType != b.filterType
        || a.invert != b.invert || a.mute != b.mute || a.solo != b.solo)
        return false;

    // Written as a negated == so that a NaN counts as a difference; 0 and -0 count as equal.
    for (const auto& f : floatFields)
        if (! (a.*(f.member) == b.*(f.member)))
            return false;

    return equalCurves (a.amp, b.amp) && equalCurves (a.pitch, b.pitch);
}

bool LayerPatch::equal (const LayerPatchData& a, const LayerPatchData& b) noexcept
{
    for (int s = 0; s < LayerPatchData::numSlots; ++s)
        if (! equal (a.slots[s], b.slots[s]))
            return false;

    return true;
}

} // namespace rmx
