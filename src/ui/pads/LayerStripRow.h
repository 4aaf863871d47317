#pragma once

#include "ui/controls/Knob.h"
#include "ui/widgets/HelpProvider.h"

namespace rmx::ui
{
/** One slot row of the layer editor (BODY, TONE, CLICK, NOISE) with the slot's
    generator type, level, mute and solo; a click on the row or any of its knobs selects
    the slot that the rest of the editor shows. Message thread only. */
class LayerStripRow : public juce::Component,
                      public HelpProvider
{
public:
    LayerStripRow (UiContext& ctx, int slot);
    ~LayerStripRow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The hover help of the row. */
    juce::String getHelpLine() override;

    /** The colour of a slot (clamped to 0..3): BODY red, TONE violet, CLICK sky, NOISE mint. */
    static juce::Colour slotColour (int slot);

    /** Selects this row's slot in the editor. */
    void selectSlot();

    /** Re-reads the four knobs. */
    void refresh();

    UiContext& ctx;
    const int slot;
    Knob typeKnob, levelKnob, muteKnob, soloKnob;
    juce::Rectangle<int> nameArea;
    bool selected = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerStripRow)
};
}
