/*
 * Lays out, paints and handles clicks for a row of controls bound to one slot. The knobs get their
 * ParamRef at construction, so the row keeps no copy of the values and refresh just passes the
 * call on. A press on the row or a knob ends in selectSlot, which writes the shared ctx.synthSlot
 * and announces the change; paint compares that field with the row's own slot to choose the
 * highlighted look.
 */
#include "ui/pads/LayerStripRow.h"

#include "app/controller/LayerValues.h"

namespace rmx::ui
{
namespace
{
    ParamRef slotRef (LayerValue value, int slot)
    {
        ParamRef ref;
        ref.kind = ParamRef::slotValue;
        ref.index = (int) value;
        ref.layerOrSlot = slot;
        ref.pad = -1;
        return ref;
    }
}

// The knobs' references use the clamped member slot, not s, so slot must stay declared before the
// knobs in the header: members are initialised in declaration order. An s of 5 becomes 3 here.
LayerStripRow::LayerStripRow (UiContext& c, int s)
    : ctx (c),
      slot (juce::jlimit (0, 3, s)),
      typeKnob (c, slotRef (LayerValue::type, slot), {}, Knob::choice, slotColour (slot)),
      levelKnob (c, slotRef (LayerValue::level, slot), {}, Knob::dragField, slotColour (slot)),
      muteKnob (c, slotRef (LayerValue::mute, slot), "M", Knob::toggle, col::amber),
      soloKnob (c, slotRef (LayerValue::solo, slot), "S", Knob::toggle, col::mint)
{
    const juce::String name (layerSlotName (slot));
    const auto id = "layerEditor.row." + name.toLowerCase();
    setComponentID (id);
    setTitle (name);
    setDescription ("Layer " + name + ": click to edit it.");
    setHelpText ("Layer " + name + ": click to edit it.");

    typeKnob.showLabel = false;

    const std::pair<Knob*, const char*> knobs[] = { { &typeKnob, ".type" }, { &levelKnob, ".level" },
                                                    { &muteKnob, ".mute" }, { &soloKnob, ".solo" } };
    for (auto [knob, suffix] : knobs)
    {
        knob->setComponentID (id + suffix);
        // A press on a child component does not reach the row's mouseDown, so the knobs select the
        // slot through their own callback.
        knob->onPress = [this] { selectSlot(); };
        addAndMakeVisible (*knob);
    }
}

void LayerStripRow::refresh()
{
    for (auto* knob : { &typeKnob, &levelKnob, &muteKnob, &soloKnob })
        knob->refresh();
}

LayerStripRow::~LayerStripRow() = default;

juce::Colour LayerStripRow::slotColour (int s)
{
    static const juce::Colour colours[] = { juce::Colour (0xffff6b5e), col::violet, col::sky, col::mint };
    return colours[juce::jlimit (0, 3, s)];
}

void LayerStripRow::selectSlot()
{
    // The slot is stored before the callback runs, so that whoever it notifies reads the new one.
    // The callback may be unset.
    ctx.synthSlot = slot;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void LayerStripRow::mouseDown (const juce::MouseEvent&) { selectSlot(); }

juce::String LayerStripRow::getHelpLine()
{
    return juce::String (layerSlotName (slot)) + "  -  Click: edit this layer. Type, level, mute and solo are here; everything else below.";
}

void LayerStripRow::resized()
{
    const int h = getHeight();
    const int hh = juce::jmax (h - 12, 0);
    int x = 6;
    int left = juce::jmax (getWidth() - 12, 0);

    // Cuts the next column off the left, clipped to the width that remains. The columns add up to
    // 398, so a row 400 wide, with 388 inside its margins, gives the last knob 34 instead of 44.
    auto take = [&] (int width)
    {
        const int w = juce::jmin (width, left);
        const juce::Rectangle<int> r (x, 6, w, hh);
        x += w;
        left -= w;
        return r;
    };

    take (8);
    nameArea = take (74);
    take (4);
    typeKnob.setBounds (take (116));
    take (6);
    levelKnob.setBounds (take (92).withY (9).withHeight (juce::jmax (h - 12, 6) - 6));
    take (6);
    muteKnob.setBounds (take (44));
    take (4);
    soloKnob.setBounds (take (44));
}

void LayerStripRow::paint (juce::Graphics& g)
{
    const bool isSelected = ctx.synthSlot == slot;
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const auto colour = slotColour (slot);

    if (isSelected)
    {
        const auto hi = col::panelHi;
        // Divides the distance to white by 1.06: 40 becomes 255 - 215 / 1.06, rounded to 52, and
        // 255 stays 255, so the result fits a byte.
        auto brighter = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.06); };
        g.setColour (juce::Colour (brighter (hi.getRed()), brighter (hi.getGreen()), brighter (hi.getBlue())));
    }
    else
    {
        g.setColour (col::panel);
    }
    g.fillRoundedRectangle (area, 6.0f);

    if (isSelected)
    {
        g.setColour (colour.withAlpha ((juce::uint8) 0xb2));
        g.drawRoundedRectangle (area, 6.0f, 1.2f);
    }

    g.setColour (colour);
    g.fillRoundedRectangle (6.0f, 9.0f, 4.0f, (float) juce::jmax (0, getHeight() - 18), 2.0f);

    g.setColour (isSelected ? col::textHi : col::textMid);
    ctx.lookAndFeel->drawFitted (g, layerSlotName (slot), nameArea.toFloat(), juce::Justification::centredLeft, 14.0f,
                                 "Demi Bold", 0.1f);
}
}
