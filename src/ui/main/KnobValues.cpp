/*
 * Reads one value of a pad's layer slot for display and tells whether that value matters for the
 * layer's current type. The functions only read the model and accept pads that are invalid or have
 * no patch, answering with defaults instead of failing.
 */
#include "ui/main/KnobValues.h"

#include "app/controller/LayerValues.h"

namespace rmx::ui
{
namespace
{
// Clamps the slot into range but gives null for a bad pad or one without a patch. The pointer
// leads into the model's own patch, so use it at once and do not keep it.
const LayerSlotData* slotOf (const KitModel& model, int pad, int slot)
{
    if (! KitModel::isValidPad (pad) || model.patches[pad] == nullptr)
        return nullptr;
    return &model.patches[pad]->data.slots[juce::jlimit (0, LayerPatchData::numSlots - 1, slot)];
}
}

float readSlotValue (const KitModel& model, int pad, int slot, int value)
{
    // Unlike slotOf, a slot out of range is not clamped here: it yields the value's default from
    // the layer table, as a missing patch does.
    if (! KitModel::isValidPad (pad) || model.patches[pad] == nullptr || slot < 0 || slot >= LayerPatchData::numSlots)
        return layerValueRow (value).defaultValue;

    const auto& s = model.patches[pad]->data.slots[slot];
    switch ((LayerValue) value)
    {
        case LayerValue::type:        return (float) s.type;
        case LayerValue::shape:       return s.shape;
        case LayerValue::colour:      return s.colour;
        case LayerValue::spread:      return s.spread;
        case LayerValue::level:       return s.level;
        case LayerValue::pan:         return s.pan;
        case LayerValue::freq:        return s.freq;
        case LayerValue::pitchAmt:    return s.pitchAmt;
        case LayerValue::length:      return s.length;
        case LayerValue::filterType:  return (float) s.filterType;
        case LayerValue::cutoff:      return s.cutoff;
        case LayerValue::reso:        return s.reso;
        case LayerValue::filterEnv:   return s.filterEnv;
        case LayerValue::filterDecay: return s.filterDecay;
        case LayerValue::drive:       return s.drive;
        case LayerValue::delay:       return s.delay;
        case LayerValue::phase:       return s.phase;
        case LayerValue::invert:      return s.invert ? 1.0f : 0.0f;
        case LayerValue::velLevel:    return s.velLevel;
        case LayerValue::velPitch:    return s.velPitch;
        case LayerValue::mute:        return s.mute ? 1.0f : 0.0f;
        case LayerValue::solo:        return s.solo ? 1.0f : 0.0f;
    }
    return 0.0f;
}

int slotType (const KitModel& model, int pad, int slot)
{
    const auto* s = slotOf (model, pad, slot);
    // A stored type outside 0 to 6 is pulled to the nearest end, 9 to 6 for example; no slot gives
    // 0.
    return s != nullptr ? juce::jlimit (0, 6, s->type) : 0;
}

bool slotValueHasEffect (const KitModel& model, int pad, int slot, int value)
{
    // Stands in for a missing slot and must live as long as s, which may point to it.
    const LayerSlotData fallback;
    const auto* s = slotOf (model, pad, slot);
    if (s == nullptr)
        s = &fallback;

    const auto v = (LayerValue) value;
    // Tested before the Off type, so that a layer that is off can still be given a type, muted or
    // soloed.
    if (v == LayerValue::type || v == LayerValue::mute || v == LayerValue::solo)
        return true;

    const auto t = (LayerType) s->type;
    if (t == LayerType::Off)
        return false;
    // A range test on the enum's order: any value placed between cutoff and filterDecay joins the
    // group that a switched-off filter disables.
    if (v >= LayerValue::cutoff && v <= LayerValue::filterDecay && s->filterType == (int) LayerFilterType::Off)
        return false;
    if (v == LayerValue::spread)
        return t == LayerType::Wave || t == LayerType::FM || t == LayerType::Noise || t == LayerType::Metal;
    // For Noise these four have no effect but spread does; for Click neither these nor spread do.
    if ((v == LayerValue::freq || v == LayerValue::pitchAmt || v == LayerValue::phase || v == LayerValue::velPitch)
        && (t == LayerType::Noise || t == LayerType::Click))
        return false;
    return true;
}
}
