#pragma once

#include "ui/controls/Knob.h"
#include "ui/pads/CurveView.h"
#include "ui/pads/ExportWavButton.h"
#include "ui/pads/LayerStripRow.h"
#include "ui/widgets/RmxButton.h"

#include <array>
#include <memory>
#include <vector>

namespace rmx::ui
{
/** The full-size editor of the drum synth "Layers": four slot rows, the curve view of
    the selected slot, twenty knobs for the slot's other values in six groups, and the
    buttons LEVEL, PITCH, SHAPES, TUNE, CLOSE, USE LAYERS, COPY LAYER, PASTE LAYER and
    NOTE. It lies over the pro view with a hole through which the pad grid stays usable.

    It keeps no copy of the patch: the knobs and the curve view read the kit, and every
    edit goes through the controller as an undo step. The main view calls refresh on
    its full refreshes and tick on its other timer ticks while the editor is shown.
    Message thread only. */
class LayerEditor : public juce::Component
{
public:
    explicit LayerEditor (UiContext& ctx);
    ~LayerEditor() override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Applies the enabled face, the selected slot and curve, the button states, and
        refreshes the knobs and the curve view. */
    void refresh();

    /** The timer's light pass: a new wave overview and the export button. */
    void tick();

    /** The captions of the six knob groups, GENERATOR .. OUTPUT. */
    static juce::String groupName (int group);

    /** Whether the current pad plays the "Layers" synth (model 9 with a synth source). */
    bool isPadEditable() const;

    /** The sentence shown instead of the editing controls. */
    juce::String disabledMessage() const;

    //==============================================================================
    // The actions of the buttons.

    /** Switches the current pad to "Layers" (a sample source becomes Both, or Synth for
        a pad without samples) in one undo step "Use Layers". */
    void useLayers();

    void copyLayer();
    void pasteLayer();

    /** The TUNE menu: "TUNE BODY TO", then C .. B with the ids 1 .. 12. */
    juce::PopupMenu buildTuneMenu() const;
    void showTuneMenu();
    void tuneMenuResult (int result);

    /** The SHAPES menu of the edited curve: its header, then the ten templates, ids 1 .. 10. */
    juce::PopupMenu buildShapesMenu() const;
    void showShapesMenu();
    void shapesMenuResult (int result);

    //==============================================================================
    struct Cell
    {
        std::unique_ptr<Knob> knob;
        int group = 0;
        float width = 1.0f;
    };

    UiContext& ctx;
    CurveView curveView;
    std::array<std::unique_ptr<LayerStripRow>, 4> rows;
    std::vector<Cell> cells;
    RmxButton levelButton, pitchButton, shapesButton, tuneButton, closeButton, useLayersButton, copyButton,
        pasteButton, noteButton;
    ExportWavButton exportButton;

    juce::Rectangle<int> gridArea;
    juce::Rectangle<int> topArea, bottomArea, titleArea, rowsArea, knobArea, curveArea;
    std::array<juce::Rectangle<int>, 6> groupAreas;

    int shownSlot = -1, shownCurve = -1, shownEnabled = -1;

private:
    void addCell (LayerValue value, int group, Knob::Style style, float width);
    void layoutCells();
    /** Raises the UI generation and tells the main view, after a view field changed. */
    void viewChanged();
    void updateExportButton();

    /** Shows a menu at its button; the result goes to `handle` while the editor exists. */
    void showMenu (juce::PopupMenu menu, juce::Component& target, void (LayerEditor::*handle) (int));

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerEditor)
};
}
