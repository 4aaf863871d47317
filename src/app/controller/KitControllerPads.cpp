/*
 * Edits whole pads and their layers: swapping, copying, reversing, removing a layer, widening a
 * velocity range and loading a base sound. Swap, copy and layer removal capture a pad as a
 * snapshot, change or redirect it, and apply it back, while the others write values straight into
 * the state. Pads that editPad refuses are left alone. Nearly all the work runs inside a named
 * ScopedStep, and the loops over several pads nest one step per pad in an outer one.
 */
#include "app/controller/KitController.h"

#include "model/BaseSounds.h"

namespace rmx
{
namespace
{
constexpr int layersModel = 9;
}

//==============================================================================
void KitController::swapPads (int from, int to)
{
    const ScopedStep step (*this, "Swap Pads");
    if (! editPad (from) || ! editPad (to) || from == to)
        return;

    // Both pads are captured before either is written; otherwise the second capture would read the
    // sound just applied and both pads would end up alike.
    const auto a = PadSnapshot::capture (state, model, from);
    const auto b = PadSnapshot::capture (state, model, to);
    applyPadSnapshot (from, b);
    applyPadSnapshot (to, a);

    // A macro keeps moving the same sound: its targets go with their pads.
    for (int m = 0; m < numMacros; ++m)
    {
        for (auto& target : model.macros[m].targets)
        {
            if (target.pad != from && target.pad != to)
                continue;

            // With from 2 and to 5, a target on pad 2 moves to 5 and one on 5 moves to 2. A target
            // whose parameter is outside the pad range is reset instead.
            if (target.param >= 0 && target.param < numPadParams)
                target.pad = target.pad == from ? to : from;
            else
                target = MacroTarget();

            model.notify (KitModel::Change::macro, m, -1);
        }
    }

    syncCandidateLists();
}

void KitController::copyPad (int from, int to)
{
    const ScopedStep step (*this, "Copy Pad");
    if (! editPad (from) || ! editPad (to) || from == to)
        return;

    applyPadSnapshot (to, PadSnapshot::capture (state, model, from));
    syncCandidateLists();
}

//==============================================================================
void KitController::toggleReverse (const juce::Array<int>& pads, int current)
{
    // The current pad alone decides the direction, so a mixed selection ends up all reversed or
    // all forward rather than flipping pad by pad.
    const float value = isReversed (current) ? 0.0f : 1.0f;
    const ScopedStep outer (*this, "Reverse");

    for (int pad : pads)
    {
        if (! editPad (pad))
            continue;

        const ScopedStep inner (*this, "Reverse");
        for (int l = 0; l < numLayers; ++l)
            if (model.layers[pad][l].isUsed())
                state.setLayerValue (pad, l, LayerParam::reverse, value);
    }
}

void KitController::removeLayer (int pad, int layer)
{
    if (! editPad (pad) || ! KitModel::isValidLayer (layer))
        return;

    const ScopedStep step (*this, "Remove Layer");
    auto s = PadSnapshot::capture (state, model, pad);

    // Closes the gap by copying each later layer one slot down. Going upwards matters: a slot is
    // read before it is overwritten. Values, file, sample and both flags move together so that a
    // layer stays consistent.
    for (int j = layer; j < numLayers - 1; ++j)
    {
        std::copy (std::begin (s.layerValues[j + 1]), std::end (s.layerValues[j + 1]), std::begin (s.layerValues[j]));
        s.files[j] = s.files[j + 1];
        s.samples[j] = s.samples[j + 1];
        s.missing[j] = s.missing[j + 1];
        s.unreadable[j] = s.unreadable[j + 1];
    }

    // The last slot was also copied down, so it goes back to the empty defaults; left as it is, it
    // would duplicate the layer below.
    const auto defaults = PadSnapshot::empty();
    const int last = numLayers - 1;
    std::copy (std::begin (defaults.layerValues[last]), std::end (defaults.layerValues[last]), std::begin (s.layerValues[last]));
    s.files[last] = FileRef();
    s.samples[last] = nullptr;
    s.missing[last] = false;
    s.unreadable[last] = false;

    applyPadSnapshot (pad, s);
}

// Both limits are written within one gesture, giving the range 1 to 127.
void KitController::setFullVelocityRange (int pad, int layer)
{
    beginGesture ("Velocity Range");
    setLayerParam (pad, layer, LayerParam::velLo, 1.0f);
    setLayerParam (pad, layer, LayerParam::velHi, 127.0f);
    closeGesture();
}

//==============================================================================
void KitController::loadBaseSound (const juce::Array<int>& pads, int row, int current)
{
    // A row outside the table is clamped, so -1 loads the first sound.
    const int r = juce::jlimit (0, numBaseSounds - 1, row);
    const auto name = "Load " + juce::String (soundTable()[(size_t) r].label);

    {
        const ScopedStep outer (*this, name);

        for (int pad : pads)
        {
            if (! editPad (pad))
                continue;

            const ScopedStep inner (*this, name);

            // A pad already on this model skips the model selection, so its eight knobs are put
            // back to the model's defaults by hand.
            if ((int) state.getPadValue (pad, PadParam::synthModel) == layersModel)
            {
                for (int k = 0; k < 8; ++k)
                    state.setPadValue (pad, firstSynthKnobParam + k, padParamDefault (firstSynthKnobParam + k, layersModel));
            }
            else
            {
                selectSynthModel (pad, layersModel);
            }

            if (juce::roundToInt (state.getPadValue (pad, PadParam::source)) <= 0)
                state.setPadValue (pad, PadParam::source, 1.0f);

            model.patches[pad] = new LayerPatch (LayerPatch::sanitise (layerBaseSound (r)));
            model.notify (KitModel::Change::layerPatch, pad, -1);
        }
    }

    // Played after the outer step has closed, and once for the current pad however many pads were
    // loaded.
    if (isAutoAuditionOn())
        playPad (current, 1.0f, 400);
}

} // namespace rmx
