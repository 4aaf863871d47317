/*
 * Looks up a slot in a pad's patch and tells which generator it holds and whether a given value
 * matters there. Both queries go through slotOf, which limits the slot number but returns null for
 * an invalid pad or one without a patch.
 */
#include "ui/controls/KnobValues.h"

#include "app/controller/LayerValues.h"

namespace rmx::ui
{
namespace
{
const LayerSlotData* slotOf (const KitModel& model, int pad, int slot)
{
    if (! KitModel::isValidPad (pad) || model.patches[pad] == nullptr)
        return nullptr;
    return &model.patches[pad]->data.slots[juce::jlimit (0, LayerPatchData::numSlots - 1, slot)];
}
}

int slotType (const KitModel& model, int pad, int slot)
{
    const auto* s = slotOf (model, pad, slot);
    return s != nullptr ? juce::jlimit (0, 6, s->type) : 0;
}

bool slotValueHasEffect (const KitModel& model, int pad, int slot, int value)
{
    const LayerSlotData fallback;
    const auto* s = slotOf (model, pad, slot);
    if (s == nullptr)
        s = &fallback;

    const auto v = (LayerValue) value;
    if (v == LayerValue::type || v == LayerValue::mute || v == LayerValue::solo)
        return true;

    const auto t = (LayerType) s->type;
    if (t == LayerType::Off)
        return false;
    // Relies on the enum order: whatever lies from cutoff to filterDecay counts as a filter value.
    // filterType must stay outside this range, as it is the value that switches the filter on.
    if (v >= LayerValue::cutoff && v <= LayerValue::filterDecay && s->filterType == (int) LayerFilterType::Off)
        return false;
    if (v == LayerValue::spread)
        return t == LayerType::Wave || t == LayerType::FM || t == LayerType::Noise || t == LayerType::Metal;
    if ((v == LayerValue::freq || v == LayerValue::pitchAmt || v == LayerValue::phase || v == LayerValue::velPitch)
        && (t == LayerType::Noise || t == LayerType::Click))
        return false;
    return true;
}
}
