// Single edits of pads, layers, host parameters, macros and the kit: each runs in its
// own undo scope (or joins the gesture that is open).

#include "app/controller/KitController.h"

#include "PluginProcessor.h"
#include "model/BaseSounds.h"

#include <cmath>

namespace rmx
{

namespace
{
    // Indexed by the source value in setPadSource, so the order must follow PadParam::source: 0
    // sample, 1 synth, 2 both.
    const juce::String sourceStepNames[] = { "Source Sample", "Source Synth", "Source Both" };

    // Synth model per category, in the order of Category. A new category needs its own entry here
    // and in the next table: C++ fills a missing last entry with 0 without an error, and
    // setPadSource takes model 0 as no model chosen.
    constexpr int synthOfCategory[numCategories] = {
        1, 2, 4, 4, 3, 7, 5, 5, 5, 6, 6, 1, 4, 3, 6, 7, 7, 8, 8, 7, 7, 8, 8, 8
    };

    constexpr int baseSoundOfCategory[numCategories] = {
        0, 1, 3, 4, 2, 1, 5, 5, 5, 7, 7, 0, 3, 2, 7, 6, 5, 3, 4, 6, 6, 6, 6, 6
    };

    // The categories of the default pad layout, slot (pad + 12) mod 16 (slot 0 is note 36).
    constexpr Category defaultLayout[16] = {
        Category::Kick, Category::Rim, Category::Snare, Category::Clap, Category::Snare, Category::Kick,
        Category::HatClosed, Category::TomLow, Category::HatClosed, Category::TomMid, Category::HatOpen,
        Category::TomHigh, Category::Perc, Category::Crash, Category::Perc, Category::Ride
    };

    // Rounds instead of truncating, so a stored 1.9999 counts as source 2 and not as 1.
    int roundedSource (float v) { return (int) std::round (v); }
}

//==============================================================================
juce::uint32 KitController::groupColourOf (int category) noexcept
{
    // Negative values (a pad with no category) and the categories after Clave share one colour.
    if (category < 0 || category > (int) Category::Clave)
        return otherCategoryColour;

    return categoryColour (category);
}

int KitController::synthModelFor (int category) noexcept
{
    // The limit keeps the table access in bounds: a category of -1 reads entry 0 and gives model
    // 1.
    return synthOfCategory[juce::jlimit (0, numCategories - 1, category)];
}

int KitController::baseSoundFor (int category) noexcept
{
    return baseSoundOfCategory[juce::jlimit (0, numCategories - 1, category)];
}

// A pad's own category wins; without one the default layout decides. The offset of 12 brings note
// 36 to slot 0: (36 + 12) % 16 = 0 is Kick, and the layout repeats every 16 pads. The pad is
// limited first, so any number gives a result.
int KitController::effectiveCategory (int pad) const
{
    const int p = juce::jlimit (0, numPads - 1, pad);
    const int own = (int) model.pads[p].category;
    return own >= 0 ? own : (int) defaultLayout[(p + 12) % 16];
}

//==============================================================================
void KitController::renamePad (int pad, const juce::String& name)
{
    const ScopedStep step (*this, "Rename Pad");
    if (! editPad (pad))
        return;

    // Changes a copy of the whole meta and hands it to setPad, so the fields not named here keep
    // their values.
    auto meta = model.pads[pad];
    meta.name = name.trim();
    model.setPad (pad, meta);
}

void KitController::setPadColour (int pad, juce::uint32 argb)
{
    const ScopedStep step (*this, "Pad Colour");
    if (! editPad (pad))
        return;

    auto meta = model.pads[pad];
    meta.colour = argb;
    model.setPad (pad, meta);
}

void KitController::setPadCategory (int pad, int category)
{
    // Checked before the step opens, so a refused pad neither finishes a running operation nor
    // clears the status queue.
    if (! editPad (pad))
        return;

    const ScopedStep step (*this, "Pad Category");
    const int chosen = (category >= 0 && category <= (int) Category::Vox) ? category : (int) Category::Unknown;

    auto meta = model.pads[pad];
    const int old = (int) meta.category;

    // The colour follows the category only where it came from one. A pad with colour 0 stays at 0,
    // and a colour that differs from the old category's group colour is kept. On a pad without a
    // category, any colour that is set gives way to the new group's.
    if (meta.colour != 0 && (old < 0 || meta.colour == groupColourOf (old)))
        meta.colour = groupColourOf (chosen);

    meta.category = (Category) chosen;
    meta.candidate = -1;
    model.setPad (pad, meta);
}

// Gives the pad the synth model of its effective category and, if it had no category, makes the
// default layout's category its own. Opens no step itself: setPadSource calls it inside its step,
// so one undo takes back all of it.
void KitController::giveSynthOfCategory (int pad)
{
    const int e = effectiveCategory (pad);
    const int synth = synthModelFor (e);
    state.setSynthModel (pad, synth);

    if (state.getNormalize())
        state.setPadValue (pad, PadParam::synthLevel, synthLevelFor (synth, e));

    auto meta = model.pads[pad];
    // A pad with its own category keeps its name and colour; below, they are filled in only where
    // empty.
    if ((int) meta.category >= 0)
        return;

    meta.category = (Category) e;
    if (meta.name.isEmpty())
        meta.name = categoryInfo (e).displayName;
    if (meta.colour == 0)
        meta.colour = groupColourOf (e);
    model.setPad (pad, meta);
}

void KitController::setPadSource (int pad, int source)
{
    if (! editPad (pad))
        return;

    // The result indexes sourceStepNames, which has three entries, so this relies on sanitise
    // returning 0 to 2.
    const int s = (int) padParamInfo (PadParam::source).sanitise ((float) source);
    const ScopedStep step (*this, sourceStepNames[s]);

    // Model 0 means none is chosen yet. A pad switched to synth or both gets a model first; a
    // model chosen earlier is kept.
    if (s != 0 && (int) state.getPadValue (pad, PadParam::synthModel) == 0)
        giveSynthOfCategory (pad);

    state.setPadValue (pad, PadParam::source, (float) s);
    ensureLayerPatch (pad);
}

void KitController::selectSynthModel (int pad, int synth)
{
    if (! editPad (pad))
        return;

    const ScopedStep step (*this, "Synth Model");
    state.setSynthModel (pad, synth);

    if (synth != 0)
    {
        if (state.getNormalize())
            state.setPadValue (pad, PadParam::synthLevel, synthLevelFor (synth, effectiveCategory (pad)));

        // Choosing a model makes the synth audible: source 0 (sample) becomes 1 (synth), while 2
        // (both) stays and keeps the sample. Model 0 skips this block and leaves source and level
        // alone.
        if (roundedSource (state.getPadValue (pad, PadParam::source)) < 2)
            state.setPadValue (pad, PadParam::source, 1.0f);
    }

    // Must follow setSynthModel, because it reads the model back from the state.
    ensureLayerPatch (pad);
}

void KitController::setPadParam (int pad, int index, float value)
{
    const ScopedStep step (*this, padParamInfo (index).name);
    if (editPad (pad) && index >= 0 && index < numPadParams)
        state.setPadValue (pad, index, value);
}

void KitController::setLayerParam (int pad, int layer, int index, float value)
{
    const ScopedStep step (*this, layerParamInfo (index).name);
    if (editPad (pad) && KitModel::isValidLayer (layer) && index >= 0 && index < numLayerParams)
        state.setLayerValue (pad, layer, index, value);
}

void KitController::setHostParam (int index, float value)
{
    const ScopedStep step (*this, hostParamInfo (index).name);
    if (index >= 0 && index < numHostParams)
        setHostValue (index, value);
}

//==============================================================================
void KitController::assignToMacro (int macro, int pad, int param, float lower, float upper)
{
    const ScopedStep step (*this, "Assign to Macro");

    MacroTarget target;
    target.pad = pad;
    target.param = param;
    // Each end is limited by itself and the two are not put in order, so a range from 1.0 down to
    // 0.0 is stored as given.
    target.min = juce::jlimit (0.0f, 1.0f, lower);
    target.max = juce::jlimit (0.0f, 1.0f, upper);

    // A negative result means no target was added. The kit is then unchanged and the step records
    // nothing.
    if (model.addMacroTarget (macro, target) < 0)
        setStatus (StatusMessage::Warning, "Macro " + juce::String (macro + 1) + " already controls 8 parameters");
}

void KitController::removeFromMacro (int pad, int param)
{
    const ScopedStep step (*this, "Remove from Macro");
    model.removeMacroTargetsFor (pad, param);
}

void KitController::renameMacro (int macro, const juce::String& name)
{
    const ScopedStep step (*this, "Rename Macro");
    if (! KitModel::isValidMacro (macro))
        return;

    const auto trimmed = name.trim();
    if (trimmed == model.macros[macro].name)
        return;

    // Written straight into the model, so the notification has to be sent here. The comparison
    // above keeps an unchanged name from sending one.
    model.macros[macro].name = trimmed;
    model.notify (KitModel::Change::macro, macro, -1);
}

void KitController::renameKit (const juce::String& name)
{
    {
        // The inner scope closes the step before the listeners are called, so unless a wider
        // gesture is open they find the rename already in the history.
        const ScopedStep step (*this, "Rename Kit");
        if (name != model.name)
        {
            model.name = name;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }
    }

    listeners.call ([] (Listener& l) { l.kitFileChanged(); });
}

void KitController::setNormalize (bool on)
{
    const ScopedStep step (*this, on ? "Normalize On" : "Normalize Off");
    state.setNormalize (on);
}

void KitController::normalizeKit()
{
    const ScopedStep step (*this, "Normalize Kit");
    int samples = 0, pads = 0;

    // Pads where nothing was normalized are not counted: results of 0, 2 and 3 report 5 samples on
    // 2 pads.
    for (int p = 0; p < numPads; ++p)
        if (const int n = normalisePad (p); n > 0)
        {
            samples += n;
            ++pads;
        }

    setStatus (StatusMessage::Info, "Normalized " + plural (samples, "sample", "samples") + " on "
                                        + plural (pads, "pad", "pads"));
}

//==============================================================================
void KitController::setLayerValue (int pad, int slot, LayerValue value, float v)
{
    // The slot is checked here because the edit below indexes data.slots with it unchecked.
    if (slot < 0 || slot >= LayerPatchData::numSlots)
        return;

    const auto name = juce::String (layerSlotName (slot)) + " " + layerValueRow ((int) value).name;
    editLayerPatch (pad, name, [slot, value, v] (LayerPatchData& data)
    {
        writeLayerValue (data.slots[slot], (int) value, v);
    });
}

// Copies the pad's patch data, applies the edit and stores a new LayerPatch. The old object is
// never changed in place, because undo snapshots share patches by pointer and would change with
// it.
void KitController::editLayerPatch (int pad, const juce::String& name, const std::function<void (LayerPatchData&)>& edit)
{
    if (! editPad (pad))
        return;

    const ScopedStep step (*this, name);
    // A reference to the model's entry, not a copy of the pointer: once the new patch is assigned
    // below, it names that one.
    const auto& old = model.patches[pad];

    LayerPatchData data;
    if (old != nullptr)
    {
        data = old->data;
    }
    else
    {
        // A pad without a patch starts from the default slots with slots 1 and 3 switched off.
        for (int s = 0; s < LayerPatchData::numSlots; ++s)
            data.slots[s] = LayerPatch::defaultSlot (s);
        data.slots[1].type = (int) LayerType::Off;
        data.slots[3].type = (int) LayerType::Off;
        data = LayerPatch::sanitise (data);
    }

    if (edit != nullptr)
        edit (data);

    data = LayerPatch::sanitise (data);

    // Compared after sanitising, so an edit that is limited back to the old value sends no
    // notification and leaves no step.
    if (old != nullptr && LayerPatch::equal (old->data, data))
        return;

    model.patches[pad] = new LayerPatch (data);
    model.notify (KitModel::Change::layerPatch, pad, -1);
}

// Creates the patch that synth model 9 needs, from the base sound of the pad's category. An
// existing patch is kept, so changing to another model and back does not lose edits. Opens no
// step; the callers hold one.
void KitController::ensureLayerPatch (int pad)
{
    if (! editPad (pad) || model.patches[pad] != nullptr
        || (int) state.getPadValue (pad, PadParam::synthModel) != 9)
        return;

    model.patches[pad] = new LayerPatch (layerBaseSound (baseSoundFor (effectiveCategory (pad))));
    model.notify (KitModel::Change::layerPatch, pad, -1);
}

// Opens no step of its own, so undo covers the reset only if the caller has a gesture open.
void KitController::resetSampleRegion (int pad, int layer)
{
    if (! editPad (pad) || ! KitModel::isValidLayer (layer))
        return;

    for (int index : { (int) LayerParam::start, (int) LayerParam::end, (int) LayerParam::fadeIn,
                       (int) LayerParam::fadeOut, (int) LayerParam::normGain })
        state.setLayerValue (pad, layer, index, layerParamInfo (index).defaultValue);
}

// True when at least one layer is used and all used layers are reversed. Unused layers are
// skipped: reversed, unused, reversed gives true, one forward layer gives false, and so does an
// empty pad.
bool KitController::isReversed (int pad) const
{
    if (! editPad (pad))
        return false;

    bool any = false;
    for (int l = 0; l < numLayers; ++l)
    {
        if (! model.layers[pad][l].isUsed())
            continue;
        if (state.getLayerValue (pad, l, LayerParam::reverse) < 0.5f)
            return false;
        any = true;
    }

    return any;
}

} // namespace rmx
