/*
 * Holds the one table that gives each slot value its key, name, range and default, and writes a
 * plain float into the matching field of a layer slot. The value number is both the row index and
 * the LayerValue enumerator, so table, enum and switch must stay in step. A write rejects bad
 * input, limits the number to its row, derives a whole-number and an on/off form, then stores the
 * one the field needs.
 */
#include "app/controller/LayerValues.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace rmx
{

namespace
{
    // Rows follow the order of LayerValue; swapping two would limit a field by another's range. A
    // row too few still compiles and leaves null texts at the end.
    constexpr LayerValueRow rows[numLayerValues] = {
        { "type", "Type", 0.0f, 6.0f, 0.0f },
        { "shape", "Shape", 0.0f, 1.0f, 0.0f },
        { "colour", "Colour", 0.0f, 1.0f, 0.0f },
        { "spread", "Spread", 0.0f, 1.0f, 0.0f },
        { "level", "Level", -60.0f, 12.0f, 0.0f },
        { "pan", "Pan", -1.0f, 1.0f, 0.0f },
        { "freq", "Pitch", 20.0f, 20000.0f, 100.0f },
        { "pitchAmt", "Pitch Amount", -48.0f, 96.0f, 0.0f },
        { "length", "Length", 1.0f, 8000.0f, 300.0f },
        { "filterType", "Filter", 0.0f, 4.0f, 0.0f },
        { "cutoff", "Cutoff", 20.0f, 20000.0f, 20000.0f },
        { "reso", "Resonance", 0.0f, 1.0f, 0.0f },
        { "filterEnv", "Filter Env", -96.0f, 96.0f, 0.0f },
        { "filterDecay", "Filter Decay", 1.0f, 4000.0f, 200.0f },
        { "drive", "Drive", 0.0f, 1.0f, 0.0f },
        { "delay", "Delay", 0.0f, 100.0f, 0.0f },
        { "phase", "Phase", 0.0f, 360.0f, 0.0f },
        { "invert", "Invert", 0.0f, 1.0f, 0.0f },
        { "velLevel", "Vel > Level", 0.0f, 1.0f, 0.0f },
        { "velPitch", "Vel > Pitch", -1.0f, 1.0f, 0.0f },
        { "mute", "Mute", 0.0f, 1.0f, 0.0f },
        { "solo", "Solo", 0.0f, 1.0f, 0.0f },
    };
}

// The clamp means a bad index still yields a row: -1 gives "type", 22 gives "solo".
const LayerValueRow& layerValueRow (int value) noexcept
{
    return rows[juce::jlimit (0, numLayerValues - 1, value)];
}

void writeLayerValue (LayerSlotData& s, int value, float v) noexcept
{
    // NaN must stop here: it passes through jlimit unchanged, and converting it to int below is
    // undefined.
    if (! std::isfinite (v) || value < 0 || value >= numLayerValues)
        return;

    const auto& row = rows[value];
    v = juce::jlimit (row.minValue, row.maxValue, v);
    // Taken after the limit, so a type of 9 becomes 6, while 2.5 becomes 2 and 3.5 becomes 4.
    const int whole = (int) std::nearbyint (v);   // the default rounding mode: halves to even
    const bool on = v >= 0.5f;

    switch ((LayerValue) value)
    {
        case LayerValue::type:        s.type = whole; break;
        case LayerValue::shape:       s.shape = v; break;
        case LayerValue::colour:      s.colour = v; break;
        case LayerValue::spread:      s.spread = v; break;
        case LayerValue::level:       s.level = v; break;
        case LayerValue::pan:         s.pan = v; break;
        case LayerValue::freq:        s.freq = v; break;
        case LayerValue::pitchAmt:    s.pitchAmt = v; break;
        case LayerValue::length:      s.length = v; break;
        case LayerValue::filterType:  s.filterType = whole; break;
        case LayerValue::cutoff:      s.cutoff = v; break;
        case LayerValue::reso:        s.reso = v; break;
        case LayerValue::filterEnv:   s.filterEnv = v; break;
        case LayerValue::filterDecay: s.filterDecay = v; break;
        case LayerValue::drive:       s.drive = v; break;
        case LayerValue::delay:       s.delay = v; break;
        case LayerValue::phase:       s.phase = v; break;
        case LayerValue::invert:      s.invert = on; break;
        case LayerValue::velLevel:    s.velLevel = v; break;
        case LayerValue::velPitch:    s.velPitch = v; break;
        case LayerValue::mute:        s.mute = on; break;
        case LayerValue::solo:        s.solo = on; break;
    }
}

} // namespace rmx
