/*
 * Holds a kit's values as relaxed atomics and tells readers of changes through revision counters.
 * The single-value setters check their indices, sanitise through the parameter's table row, store
 * and then bump; resetPad and setSynthModel write several values and bump once at the end. One
 * cached PadValues, filled from the parameter tables, supplies the defaults for construction,
 * resetPad and PadValues::setDefaults. Values must go first, the pad revision next and the kit
 * revision last, since a reader that sees a new revision expects the values behind it to be in
 * place.
 */
#include "model/KitState.h"

#include "model/SynthModels.h"

#include <algorithm>

namespace rmx
{

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    bool validPad (int pad) noexcept { return pad >= 0 && pad < numPads; }

    /** The values of a reset pad, computed once from the tables. */
    const PadValues& defaultPad() noexcept
    {
        // A function-local static is built once, on first use, with thread-safe initialisation.
        // Constructing a KitState already runs this, so later resets only copy finished numbers.
        static const PadValues values = []
        {
            PadValues v {};

            for (int i = 0; i < numPadParams; ++i)
                v.padValues[i] = padParamDefault (i, SynthModel::off);

            for (int l = 0; l < numLayers; ++l)
                for (int i = 0; i < numLayerParams; ++i)
                    v.layerValues[l][i] = layerParamInfo (i).defaultValue;

            return v;
        }();

        return values;
    }

    /** Equal unless either side is NaN (float comparison). */
    bool same (float a, float b) noexcept { return a == b; }
}

//==============================================================================
void PadValues::setDefaults() noexcept
{
    *this = defaultPad();
}

//==============================================================================
KitState::KitState() noexcept
{
    // Values start at the defaults so that nothing ever reads an uninitialised
    // number, even before the owner resets the pads; no revision moves here.
    for (int p = 0; p < numPads; ++p)
    {
        // Before C++20 a default-constructed std::atomic holds no defined value, so each array
        // element needs this store; kitRevision and normalize have initialisers in the class.
        padRevision[p].store (0, relaxed);
        writeDefaults (p);
    }
}

// Does no index check and moves no revision: callers pass a valid pad and bump afterwards if
// readers should notice.
void KitState::writeDefaults (int pad) noexcept
{
    const auto& d = defaultPad();

    for (int i = 0; i < numPadParams; ++i)
        padValues[pad][i].store (d.padValues[i], relaxed);

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            layerValues[pad][l][i].store (d.layerValues[l][i], relaxed);
}

float KitState::getPadValue (int pad, int index) const noexcept
{
    if (! validPad (pad) || index < 0 || index >= numPadParams)
        return 0.0f;

    return padValues[pad][index].load (relaxed);
}

float KitState::getLayerValue (int pad, int layer, int index) const noexcept
{
    if (! validPad (pad) || layer < 0 || layer >= numLayers || index < 0 || index >= numLayerParams)
        return 0.0f;

    return layerValues[pad][layer][index].load (relaxed);
}

void KitState::setPadValue (int pad, int index, float value) noexcept
{
    if (! validPad (pad) || index < 0 || index >= numPadParams)
        return;

    // The revision moves even when the sanitised value equals the stored one, unlike in
    // assignFrom, which compares first.
    padValues[pad][index].store (padParamInfo (index).sanitise (value), relaxed);
    bumpPadRevision (pad);
}

void KitState::setLayerValue (int pad, int layer, int index, float value) noexcept
{
    if (! validPad (pad) || layer < 0 || layer >= numLayers || index < 0 || index >= numLayerParams)
        return;

    layerValues[pad][layer][index].store (layerParamInfo (index).sanitise (value), relaxed);
    bumpPadRevision (pad);
}

void KitState::copyPad (int pad, PadValues& out) const noexcept
{
    if (! validPad (pad))
        return;

    for (int i = 0; i < numPadParams; ++i)
        out.padValues[i] = padValues[pad][i].load (relaxed);

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            out.layerValues[l][i] = layerValues[pad][l][i].load (relaxed);
}

//==============================================================================
void KitState::resetPad (int pad) noexcept
{
    if (! validPad (pad))
        return;

    writeDefaults (pad);
    bumpPadRevision (pad);
}

bool KitState::isLayerDefault (int pad, int layer) const noexcept
{
    // An out-of-range pad or layer is not rejected separately; getLayerValue reads 0 for it and
    // those zeros are compared with the defaults.
    for (int i = 0; i < numLayerParams; ++i)
        if (! same (getLayerValue (pad, layer, i), layerParamInfo (i).defaultValue))
            return false;

    return true;
}

void KitState::setSynthModel (int pad, int model) noexcept
{
    if (! validPad (pad))
        return;

    // The clamp comes before the model is used to look up knob defaults, so a model past the end
    // is stored and looked up as numSynthModels - 1.
    model = std::clamp (model, 0, numSynthModels - 1);
    padValues[pad][PadParam::synthModel].store ((float) model, relaxed);

    // Written directly rather than through setPadValue, which would bump the revisions for every
    // knob instead of once for the whole change.
    for (int k = 0; k < numSynthKnobs; ++k)
        padValues[pad][firstSynthKnobParam + k].store (padParamDefault (firstSynthKnobParam + k, model), relaxed);

    bumpPadRevision (pad);
}

void KitState::assignFrom (const KitState& other) noexcept
{
    if (&other == this)
        return;

    for (int p = 0; p < numPads; ++p)
    {
        bool changed = false;

        for (int i = 0; i < numPadParams; ++i)
        {
            const float v = other.padValues[p][i].load (relaxed);

            // Values are copied as they are, without sanitising, so the ranges hold here only
            // because other keeps them. A NaN never compares equal, so it would be copied and
            // counted as a change on each call.
            if (! same (padValues[p][i].load (relaxed), v))
            {
                padValues[p][i].store (v, relaxed);
                changed = true;
            }
        }

        for (int l = 0; l < numLayers; ++l)
        {
            for (int i = 0; i < numLayerParams; ++i)
            {
                const float v = other.layerValues[p][l][i].load (relaxed);

                if (! same (layerValues[p][l][i].load (relaxed), v))
                {
                    layerValues[p][l][i].store (v, relaxed);
                    changed = true;
                }
            }
        }

        if (changed)
            bumpPadRevision (p);
    }

    const bool otherNormalize = other.getNormalize();

    if (otherNormalize != getNormalize())
    {
        normalize.store (otherNormalize, relaxed);
        bumpKitRevision();
    }
}

//==============================================================================
void KitState::bumpPadRevision (int pad) noexcept
{
    if (! validPad (pad))
        return;

    // The pad revision moves first, so a reader that sees the new kit revision also finds the
    // pad's revision moved. Atomic int addition wraps on overflow, so revisions are good for
    // equality tests, not for asking which is newer.
    padRevision[pad].fetch_add (1);
    kitRevision.fetch_add (1);
}

int KitState::getPadRevision (int pad) const noexcept
{
    return validPad (pad) ? padRevision[pad].load() : 0;
}

void KitState::setNormalize (bool on) noexcept
{
    normalize.store (on, relaxed);
    bumpKitRevision();
}

} // namespace rmx
