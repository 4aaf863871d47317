/*
 * Copies pads out of the live state and model, compares such copies, and keeps the undo list to
 * its limit. A kit comparison ends in the pad comparison, and both stop at the first difference.
 * Recording and clearing take their serials from one counter, so a serial noted earlier, such as
 * the one of the last save, stops matching after either.
 */
#include "app/controller/EditHistory.h"

namespace rmx
{

PadSnapshot PadSnapshot::capture (const KitState& state, const KitModel& model, int pad)
{
    PadSnapshot s;
    // Returns before any array is indexed with the pad; the zeros left here are not the table
    // defaults that empty() fills in.
    if (! KitModel::isValidPad (pad))
        return s;

    for (int i = 0; i < numPadParams; ++i)
        s.values[i] = state.getPadValue (pad, i);

    for (int l = 0; l < numLayers; ++l)
    {
        for (int i = 0; i < numLayerParams; ++i)
            s.layerValues[l][i] = state.getLayerValue (pad, l, i);

        const auto& layer = model.layers[pad][l];
        s.files[l] = layer.file;
        s.samples[l] = layer.sample;
        s.missing[l] = layer.missing;
        s.unreadable[l] = layer.unreadable;
    }

    s.meta = model.pads[pad];
    s.patch = model.patches[pad];
    return s;
}

PadSnapshot PadSnapshot::empty()
{
    PadSnapshot s;

    for (int i = 0; i < numPadParams; ++i)
        s.values[i] = padParamDefault (i, 0);

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            s.layerValues[l][i] = layerParamInfo (i).defaultValue;

    return s;
}

bool PadSnapshot::sameAs (const PadSnapshot& o) const
{
    for (int i = 0; i < numPadParams; ++i)
        if (! (values[i] == o.values[i]))
            return false;

    for (int l = 0; l < numLayers; ++l)
    {
        for (int i = 0; i < numLayerParams; ++i)
            if (! (layerValues[l][i] == o.layerValues[l][i]))
                return false;

        if (files[l] != o.files[l] || missing[l] != o.missing[l] || unreadable[l] != o.unreadable[l])
            return false;
    }

    // Equal pointers settle it without reading the patches. Two separate objects with equal data
    // also count as the same, while a patch on one side only is a difference.
    if (patch != o.patch)
    {
        if (patch == nullptr || o.patch == nullptr || ! LayerPatch::equal (patch->data, o.patch->data))
            return false;
    }

    return meta == o.meta;
}

//==============================================================================
bool KitSnapshot::sameKitAs (const KitSnapshot& o) const
{
    if (name != o.name || description != o.description || sourceFolder != o.sourceFolder
        || normalize != o.normalize)
        return false;

    for (int m = 0; m < numMacros; ++m)
    {
        if (macros[m].name != o.macros[m].name)
            return false;

        for (int s = 0; s < KitModel::numMacroSlots; ++s)
            if (! macros[m].targets[s].sameAs (o.macros[m].targets[s]))
                return false;
    }

    for (int p = 0; p < numPads; ++p)
        if (! pads[p].sameAs (o.pads[p]))
            return false;

    return true;
}

//==============================================================================
void EditHistory::record (Entry entry)
{
    undoSteps.push_back (std::move (entry));

    // One removal is enough, since each call adds one step: the push makes 101 and the oldest
    // goes.
    if ((int) undoSteps.size() > maxSteps)
        undoSteps.erase (undoSteps.begin());

    redoSteps.clear();
    // Counted on from the last serial handed out, not from the present one: with serial 3 and
    // counter 7 the new state gets 8, so 4 to 7 are not used twice.
    serial = ++counter;
}

void EditHistory::clear()
{
    undoSteps.clear();
    redoSteps.clear();
    serial = ++counter;
}

} // namespace rmx
