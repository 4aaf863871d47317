#pragma once

#include "model/LayerPatch.h"

namespace rmx
{

/** The 22 editable values of one slot of a "Layers" patch, in table order. */
enum class LayerValue : int
{
    type, shape, colour, spread, level, pan, freq, pitchAmt, length, filterType, cutoff, reso,
    filterEnv, filterDecay, drive, delay, phase, invert, velLevel, velPitch, mute, solo
};

constexpr int numLayerValues = 22;

/** One row of the table of slot values: key, display name, range and default. */
struct LayerValueRow
{
    const char* key;
    const char* name;
    float minValue;
    float maxValue;
    float defaultValue;
};

/** The row of a slot value (index clamped to 0..21). Any thread. */
const LayerValueRow& layerValueRow (int value) noexcept;

/** Writes v into the slot's field of the value: limited to the row's range, the type
    and filter type rounded to the nearest whole number (halves to even), the switches
    on from 0.5. A non-finite v, or a value outside 0..21, changes nothing. Any thread. */
void writeLayerValue (LayerSlotData& slot, int value, float v) noexcept;

} // namespace rmx
