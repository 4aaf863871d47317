/*
 * Resolves what the editor shows for a pad: a value stored in the kit model wins, and the pad's
 * category fills the gap. The sound test reads the kit's state and model directly and needs no
 * category.
 */
#include "ui/controls/PadLook.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "model/KitState.h"

namespace rmx::ui
{
namespace
{
// The controller's answer comes first; the stored category serves only without one. Both callers
// pass an already clamped pad.
int categoryOf (const UiContext& ctx, int pad)
{
    return ctx.controller != nullptr ? ctx.controller->effectiveCategory (pad)
                                     : (int) ctx.kitModel->pads[juce::jlimit (0, numPads - 1, pad)].category;
}
}

juce::String padDisplayName (const UiContext& ctx, int pad)
{
    const int p = juce::jlimit (0, numPads - 1, pad);
    const auto& name = ctx.kitModel->pads[p].name;
    if (name.isNotEmpty())
        return name;
    return categoryInfo (categoryOf (ctx, p)).displayName;
}

juce::Colour padColour (const UiContext& ctx, int pad)
{
    const int p = juce::jlimit (0, numPads - 1, pad);
    // A stored colour of 0 means that none is set.
    const auto own = ctx.kitModel->pads[p].colour;
    return juce::Colour (own != 0 ? own : KitController::groupColourOf (categoryOf (ctx, p)));
}

bool padHasSound (const KitState& state, const KitModel& model, int pad)
{
    if (! KitModel::isValidPad (pad))
        return false;
    return juce::roundToInt (state.getPadValue (pad, PadParam::source)) >= 1 || model.getNumUsedLayers (pad) > 0
           || (int) state.getPadValue (pad, PadParam::synthModel) != 0;
}

bool padSounds (const UiContext& ctx, int pad)
{
    return padHasSound (*ctx.kitState, *ctx.kitModel, pad);
}
}
