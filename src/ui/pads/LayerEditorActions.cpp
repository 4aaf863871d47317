// What the action buttons of the layer editor do to the kit: USE LAYERS, COPY LAYER,
// PASTE LAYER and the TUNE and SHAPES menus.

#include "ui/pads/LayerEditor.h"

#include "model/BaseSounds.h"
#include "model/SynthModels.h"
#include "ui/widgets/Dialogs.h"

#include <cmath>

namespace rmx::ui
{
// Works out the new source from the pad as it stood before the step, then makes only the changes
// that are still needed.
void LayerEditor::useLayers()
{
    auto* controller = ctx.controller;
    if (controller == nullptr)
        return;

    const int pad = ctx.selectedPad;
    const bool valid = pad >= 0 && pad < numPads;
    // The value is rounded before the cast, so 0.9999 counts as 1 where a plain cast would give 0.
    const int source = valid ? (int) std::nearbyint (ctx.kitState->getPadValue (pad, PadParam::source)) : 0;
    const int usedLayers = valid ? ctx.kitModel->getNumUsedLayers (pad) : 0;

    {
        // The braces matter: both edits fall inside the step, and it closes before viewChanged
        // lets the views read the result.
        const KitController::ScopedStep step (*controller, "Use Layers");
        if (! valid || (int) ctx.kitState->getPadValue (pad, PadParam::synthModel) != SynthModel::layers)
            controller->selectSynthModel (pad, SynthModel::layers);
        // Source 0 becomes 2 on a pad with, say, three used layers and 1 on a pad with none.
        // Sources 1 and 2 stay as they are.
        if (source <= 0)
            controller->setPadSource (pad, usedLayers > 0 ? 2 : 1);
    }

    viewChanged();
}

void LayerEditor::copyLayer()
{
    if (ctx.controller != nullptr)
        ctx.controller->copyLayer (ctx.selectedPad, ctx.synthSlot);
    // Comes after the copy because it also sets the button states.
    refresh();
}

void LayerEditor::pasteLayer()
{
    if (ctx.controller != nullptr)
        ctx.controller->pasteLayer (ctx.selectedPad, ctx.synthSlot);
    refresh();
}

//==============================================================================
juce::PopupMenu LayerEditor::buildTuneMenu() const
{
    static const char* const notes[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    juce::PopupMenu menu;
    menu.setLookAndFeel (ctx.lookAndFeel);
    menu.addSectionHeader ("TUNE BODY TO");
    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice.
    for (int i = 0; i < 12; ++i)
        menu.addItem (i + 1, notes[i]);
    return menu;
}

void LayerEditor::showTuneMenu() { showMenu (buildTuneMenu(), tuneButton, &LayerEditor::tuneMenuResult); }

void LayerEditor::tuneMenuResult (int result)
{
    if (result <= 0)
        return;

    // Id 10 becomes note 9, the A of the menu; the cap holds larger ids at 11, the B.
    if (ctx.controller != nullptr)
        ctx.controller->tuneBodyToNote (ctx.selectedPad, juce::jmin (result - 1, 11));
    refresh();
}

juce::PopupMenu LayerEditor::buildShapesMenu() const
{
    // Curve 1 selects the pitch templates, other values the level ones. shapesMenuResult makes the
    // same choice and turns the id into a table index, so the two must change together.
    const bool pitch = ctx.curve == 1;
    const auto& table = pitch ? pitchTable() : ampTable();

    juce::PopupMenu menu;
    menu.setLookAndFeel (ctx.lookAndFeel);
    // The clamp serves only the slot name in the header; shapesMenuResult tests the slot range
    // itself before it writes.
    menu.addSectionHeader (juce::String (pitch ? "PITCH SHAPES" : "LEVEL SHAPES") + " - "
                           + layerSlotName (juce::jlimit (0, 3, ctx.synthSlot)));
    for (int i = 0; i < (int) table.size(); ++i)
        menu.addItem (i + 1, table[(size_t) i].name);
    return menu;
}

void LayerEditor::showShapesMenu() { showMenu (buildShapesMenu(), shapesButton, &LayerEditor::shapesMenuResult); }

// Returns at once; the result arrives later, when the editor may be gone. The safe pointer is
// tested in the menu callback and again inside the function handed to afterMenu, since the editor
// could be deleted between the two.
void LayerEditor::showMenu (juce::PopupMenu menu, juce::Component& target, void (LayerEditor::*handle) (int))
{
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [safe = juce::Component::SafePointer<LayerEditor> (this), handle] (int result)
                        {
                            if (safe != nullptr)
                                Dialogs::afterMenu (*safe, [safe, handle, result]
                                {
                                    if (safe != nullptr)
                                        (safe.getComponent()->*handle) (result);
                                });
                        });
}

void LayerEditor::shapesMenuResult (int result)
{
    auto* controller = ctx.controller;
    if (result <= 0 || controller == nullptr)
        return;

    const bool pitch = ctx.curve == 1;
    const auto& table = pitch ? pitchTable() : ampTable();
    // Id 3 picks entry 2. The size is cast to int before the subtraction so that jmin compares
    // signed values.
    const auto& shape = table[(size_t) juce::jmin (result - 1, (int) table.size() - 1)];

    {
        const KitController::ScopedStep step (*controller, juce::String (pitch ? "Pitch Shape " : "Level Shape ") + shape.name);
        // A slot outside 0 to 3 writes no curve; the refresh below still runs.
        if (ctx.synthSlot >= 0 && ctx.synthSlot <= 3)
            controller->setLayerCurve (ctx.selectedPad, ctx.synthSlot,
                                       pitch ? KitController::CurveKind::pitch : KitController::CurveKind::level,
                                       shape.curve);
    }

    refresh();
}
}
