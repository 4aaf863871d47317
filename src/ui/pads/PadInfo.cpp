/*
 * Gathers what the pad views show from the kit model, the kit state and the controller, and sends
 * dropped files to the controller. The two mode functions test for sound before they read the
 * source, so a silent pad gives 0 whatever its source is. Drops first pass through toFiles, then
 * go either to folder linking or to a pad.
 */
#include "ui/pads/PadInfo.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/controls/PadLook.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/PadKeys.h"

namespace rmx::ui
{
PadInfo::PadInfo (const UiContext& ctx, int p) : pad (p)
{
    // Keeps the array read in range for a bad pad: -1 takes its name and colour from pad 0, while
    // `pad` still holds -1.
    const int clamped = juce::jlimit (0, numPads - 1, p);
    const auto& meta = ctx.kitModel->pads[clamped];
    const int own = (int) meta.category;
    category = own >= 0 ? own : ctx.controller->effectiveCategory (clamped);
    categoryName = categoryInfo (juce::jlimit (0, numCategories - 1, category)).displayName;
    name = meta.name.isNotEmpty() ? meta.name : categoryName;
    colour = juce::Colour (meta.colour != 0 ? meta.colour : KitController::groupColourOf (category));

    if (! KitModel::isValidPad (p))
        return;

    source = juce::roundToInt (ctx.kitState->getPadValue (p, PadParam::source));
    model = (int) ctx.kitState->getPadValue (p, PadParam::synthModel);
    usedLayers = ctx.kitModel->getNumUsedLayers (p);
    hasSound = padHasSound (*ctx.kitState, *ctx.kitModel, p);

    for (const auto& layer : ctx.kitModel->layers[p])
        missing = missing || layer.missing;
}

bool bankHasSound (const KitState& state, const KitModel& model, int bank)
{
    for (int slot = 0; slot < 16; ++slot)
        if (padHasSound (state, model, padNote (slot, bank)))
            return true;
    return false;
}

int soundPanelMode (const KitState& state, const KitModel& model, int pad)
{
    if (! padHasSound (state, model, pad))
        return 0;
    // Rounding decides the source, so 0.4 still counts as samples and 0.6 as a synth.
    if (juce::roundToInt (state.getPadValue (pad, PadParam::source)) <= 0)
        return 1;
    return (int) state.getPadValue (pad, PadParam::synthModel) == 9 ? 3 : 2;
}

int padEditorMode (const KitState& state, const KitModel& model, int pad)
{
    if (! padHasSound (state, model, pad))
        return 0;
    return juce::roundToInt (state.getPadValue (pad, PadParam::source)) > 0 ? 2 : 1;
}

juce::Array<juce::File> toFiles (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;
    for (const auto& path : paths)
        if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            files.add (juce::File (path));
    return files;
}

void dropOnKit (UiContext& ctx, const juce::StringArray& paths, int pad, bool alt, bool filesOnly)
{
    auto files = toFiles (paths);
    if (files.isEmpty())
        return;

    // Tested before the filter below, so a lone folder links the kit even with filesOnly set.
    if (files.size() == 1 && files.getReference (0).isDirectory())
    {
        ctx.controller->linkFolder (files.getReference (0));
        return;
    }

    // The filter can empty the list, for example when two folders are dropped; the check below
    // then makes no controller call.
    if (filesOnly)
        files.removeIf ([] (const juce::File& f) { return ! f.existsAsFile(); });

    if (! files.isEmpty() || ! filesOnly)
        ctx.controller->dropFiles (pad, files, alt ? KitController::addAsLayers : KitController::place);
}
}
