/*
 * Decides whether two kits hold the same content by walking both in step and stopping at the first
 * difference. Kit-wide values come first, then macros, then each pad with its patch and layers, so
 * the file callback runs only when the cheaper checks before it have passed. Numbers go through
 * sameValue with the row that describes them.
 */
#include "model/KitComparison.h"

#include <cmath>

namespace rmx
{
namespace
{

// Targets are compared slot by slot, so the same controls in a different slot order count as a
// difference.
bool sameMacro (const KitModel::MacroInfo& a, const KitModel::MacroInfo& b)
{
    if (a.name != b.name)
        return false;

    // Targets hold normalised positions, 0..1.
    static const ParamInfo unitRow;

    for (int s = 0; s < numMacroSlots; ++s)
    {
        const auto& x = a.targets[s];
        const auto& y = b.targets[s];

        if (x.isUsed() != y.isUsed())
            return false;

        // When both slots are unused, their leftover ranges are ignored.
        if (x.isUsed()
            && ! (x.sameControl (y) && KitComparison::sameValue (unitRow, x.min, y.min)
                  && KitComparison::sameValue (unitRow, x.max, y.max)))
            return false;
    }

    return true;
}

bool samePatch (const KitModel::PatchPtr& a, const KitModel::PatchPtr& b)
{
    // Covers two null pointers as well as a shared patch, so past the next test both can be
    // dereferenced.
    if (a == b)
        return true;

    if (a == nullptr || b == nullptr)
        return false;

    return LayerPatch::equal (a->data, b->data);
}

bool samePad (const KitComparison::Kit& a, const KitComparison::Kit& b, int p, const KitComparison::SameFile& sameFile)
{
    for (int i = 0; i < numPadParams; ++i)
        if (! KitComparison::sameValue (padParamInfo (i), a.state.getPadValue (p, i), b.state.getPadValue (p, i)))
            return false;

    if (a.model.pads[p] != b.model.pads[p] || ! samePatch (a.model.patches[p], b.model.patches[p]))
        return false;

    for (int l = 0; l < numLayers; ++l)
    {
        for (int i = 0; i < numLayerParams; ++i)
            if (! KitComparison::sameValue (layerParamInfo (i), a.state.getLayerValue (p, l, i),
                                            b.state.getLayerValue (p, l, i)))
                return false;

        const auto& x = a.model.layers[p][l].file;
        const auto& y = b.model.layers[p][l].file;

        if (x.hasPath() != y.hasPath())
            return false;

        // An empty callback must not be called, so without one any two unequal references count as
        // different.
        if (x.hasPath() && x != y && ! (sameFile != nullptr && sameFile (x, y)))
            return false;
    }

    return true;
}

} // namespace

//==============================================================================
bool KitComparison::sameValue (const ParamInfo& row, float a, float b) noexcept
{
    // Exact equality comes first so that two equal infinities match; the finite test below would
    // reject them.
    if (a == b)
        return true;

    if (! std::isfinite (a) || ! std::isfinite (b))
        return false;

    // On a linear row from 0 to 100, 50 and 50.00005 are 0.0000005 apart and match, while 50.001
    // is 0.00001 away and does not.
    return std::abs (row.toNormalised (a) - row.toNormalised (b)) <= 1.0e-6f;
}

bool KitComparison::sameContent (const Kit& a, const Kit& b, const SameFile& sameFile)
{
    // Cheapest parts first.
    if (a.model.name != b.model.name || a.model.description != b.model.description
        || a.model.sourceFolder != b.model.sourceFolder || a.state.getNormalize() != b.state.getNormalize())
        return false;

    // hostValues is a bare pointer, so both kits must supply at least 34 floats.
    for (int h = 0; h < numComparedHostValues; ++h)
        if (! sameValue (hostParamInfo (h), a.hostValues[h], b.hostValues[h]))
            return false;

    for (int m = 0; m < numMacros; ++m)
        if (! sameMacro (a.model.macros[m], b.model.macros[m]))
            return false;

    for (int p = 0; p < numPads; ++p)
        if (! samePad (a, b, p, sameFile))
            return false;

    return true;
}

} // namespace rmx
