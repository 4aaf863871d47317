#pragma once

#include "model/ParamInfo.h"

namespace rmx
{

/** One pad's numbers as a plain record: the 52 pad values, then the 8 sample layers
    of 13 values, all in table order, laid out like one pad of KitState. The engine
    keeps its own copies of these; they have no revisions. */
struct PadValues
{
    float padValues[numPadParams];
    float layerValues[numLayers][numLayerParams];

    /** Fills the record with the values of a reset pad: the pad table's defaults,
        the synth knobs at the "Off" model's defaults and the layer table's defaults. */
    void setDefaults() noexcept;

    float pad (int index) const noexcept { return padValues[index]; }
    float layer (int layerIndex, int index) const noexcept { return layerValues[layerIndex][index]; }
};

static_assert (sizeof (PadValues) == sizeof (float) * (numPadParams + numLayers * numLayerParams),
               "PadValues must be 156 packed floats");

} // namespace rmx
