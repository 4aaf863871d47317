/*
 * Lays out and drives the mixer's channel strips, each bound to a column rather than to a fixed
 * pad. The pad follows from ctx.bank through stripPad, so after a bank change refresh has to run
 * to point the knobs at the new pads. Meter levels take a separate path, from ctx.padLevels
 * through updateMeters into the volume faders, and leave the rest of the strip alone. A click
 * writes the shared context and announces it through ctx.uiStateChanged, if that is set.
 */
#include "ui/main/MixerPanel.h"

#include "model/KitModel.h"
#include "ui/main/KnobSection.h"
#include "ui/controls/PadLook.h"
#include "ui/widgets/NoteName.h"

namespace rmx::ui
{
MixerStrip::MixerStrip (UiContext& context, int column) : ctx (context), index (column)
{
    const juce::String help ("Mixer channel of one pad; click the name to select the pad, right-click for the pad menu.");
    setComponentID ("mixer." + juce::String (column));
    setTitle ("Mixer channel");
    setDescription (help);
    setHelpText (help);

    // The rows must stay in the order of KnobIndex, because the loop below stores row i as
    // knobs[i] and the other methods look knobs up by those names.
    const struct
    {
        const char* label;
        int value;
        Knob::Style style;
        juce::Colour colour;
        const char* title;
    } rows[7] = {
        { "VOLUME", PadParam::volume, Knob::fader, col::accent, "Volume" },
        { "PAN", PadParam::pan, Knob::rotary, col::accent, "Pan" },
        { "REV", PadParam::sendA, Knob::rotary, col::violet, "Reverb send" },
        { "DLY", PadParam::sendB, Knob::rotary, col::violet, "Delay send" },
        { "M", PadParam::mute, Knob::toggle, col::amber, "Mute" },
        { "S", PadParam::solo, Knob::toggle, col::gold, "Solo" },
        { "", PadParam::output, Knob::choice, col::accent, "Output" },
    };
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& row = rows[i];
        auto knob = std::make_unique<Knob> (ctx, ParamRef { 0, row.value, 0, 0 }, row.label, row.style,
                                            row.colour);
        knob->textScale = 0.9f;
        knob->setTitle (row.title);
        knob->setDescription (padParamInfo (row.value).help);
        knob->setHelpText (padParamInfo (row.value).help);
        addAndMakeVisible (*knob);
        knobs[i] = std::move (knob);
    }
    for (auto* k : { knobs[volume].get(), knobs[output].get() })
    {
        k->showLabel = false;
        k->repaint();
    }
}

// The second + 128 lifts a negative remainder into range, so the result is a valid note from 0 to
// 127 for a negative sum too. Bank 5, column 12 gives 80 + 12 + 36 = 128, which wraps to 0.
int MixerStrip::stripPad() const { return ((ctx.bank * 16 + index + 36) % 128 + 128) % 128; }

void MixerStrip::refresh (bool force)
{
    const int p = stripPad();
    bool changed = false;
    // The member starts at -1, which stripPad never returns, so the first refresh always takes
    // this branch.
    if (p != pad)
    {
        pad = p;
        changed = true;
        for (auto& k : knobs)
            if (k->ref.pad != p)
            {
                k->ref.pad = p;
                k->updateDescription();
                k->shownNorm = -1.0f;
                k->repaint();
            }
    }

    // Comes after the rebinding, so the knobs refresh against the pad now shown.
    for (auto& k : knobs)
        k->refresh();

    // Joins what the strip paints into one string to compare. It ends in "10" for a selected pad
    // that sounds and in "01" for an unselected silent one.
    const auto sig = padDisplayName (ctx, p) + "|" + juce::String ((juce::int64) padColour (ctx, p).getARGB()) + "|"
                     + (ctx.selection.contains (p) ? "1" : "0") + (padSounds (ctx, p) ? "0" : "1");
    if (changed || force || sig != signature)
    {
        signature = sig;
        repaint();
    }
}

void MixerStrip::setMeterLevel (float level)
{
    auto& fader = *knobs[volume];
    level = juce::jlimit (0.0f, 1.0f, level);
    // Compares with the last level taken over, not the last one offered, so a slow drift still
    // shows: three steps of 0.002 add up to 0.006 and repaint.
    if (std::abs (level - fader.meterLevel) > 0.004f)
    {
        fader.meterLevel = level;
        fader.repaint();
    }
}

juce::String MixerStrip::getHelpLine()
{
    const int p = stripPad();
    return "CHANNEL " + midiNoteName (p) + "  " + padDisplayName (ctx, p)
           + "  -  Click the name: select the pad; right-click: pad menu.";
}

void MixerStrip::mouseDown (const juce::MouseEvent& e)
{
    const int p = stripPad();
    // The menu branch returns first, so a right-click does not change the selection here.
    if (e.mods.isPopupMenu())
    {
        if (ctx.padMenu)
            ctx.padMenu (p, *this);
        return;
    }

    // The clicked pad replaces the whole selection, and the layer goes back to 0 because the old
    // index belonged to the previous pad.
    ctx.selectedPad = p;
    ctx.selection.clearQuick();
    ctx.selection.add (p);
    ctx.layer = 0;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

// Shares the height out by priority: name, output, the mute and solo row, then volume and the
// knobs beside it. The jmin calls keep heights from going negative in a short strip. At 60 x 200
// the name takes 22, the output sits at y 176, mute and solo at 150, and the fader gets 122 from y
// 24.
void MixerStrip::resized()
{
    const int w = getWidth(), h = getHeight();
    const int b = juce::jmax (h - 4, 0);
    const int n = juce::jmin (b, 22);
    const int o = juce::jmin (b - n, 22);
    int m = b - n - o;
    const int f = w < 7 ? 0 : w - 6;
    knobs[output]->setBounds (3, n + m + 2, f, o);

    m -= juce::jmin (m, 4);
    const int r = juce::jmin (m, 22);
    m -= r;
    const int half = f / 2;
    const int y = n + m + 2;
    const int muteWidth = juce::jmax (juce::jmin (f, half - 1), 0);
    const int gap = juce::jmin (f - muteWidth, 2);
    knobs[mute]->setBounds (3, y, muteWidth, r);
    knobs[solo]->setBounds (3 + muteWidth + gap, y, f - muteWidth - gap, r);

    m -= juce::jmin (m, 4);
    knobs[volume]->setBounds (3, n + 2, half, m);
    // The delay send takes what the division leaves over: 122 splits into 40, 40 and 42.
    const int h1 = juce::jmin (m, m / 3);
    const int h2 = juce::jmin (m - h1, m / 3);
    knobs[pan]->setBounds (half + 3, n + 2, f - half, h1);
    knobs[reverbSend]->setBounds (half + 3, n + 2 + h1, f - half, h2);
    knobs[delaySend]->setBounds (half + 3, n + 2 + h1 + h2, f - half, m - h1 - h2);
}

void MixerStrip::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Worked out from the bank again instead of read from the member, so the name is right even
    // before the next refresh.
    const int p = stripPad();
    if (ctx.selection.contains (p))
    {
        g.setColour (brighterBy (col::panelHi, 0.06f));
        g.fillRoundedRectangle (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), h, 6.0f);
        g.setColour (col::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (1.5f, 0.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.2f);
    }
    else
    {
        g.setColour (col::panelHi);
        g.fillRoundedRectangle (1.0f, 0.0f, juce::jmax (w - 2.0f, 0.0f), h, 6.0f);
    }

    const bool sounds = padSounds (ctx, p);
    g.setColour (sounds ? padColour (ctx, p).withAlpha ((juce::uint8) 0xd9) : col::face);
    g.fillRoundedRectangle (4.0f, 2.0f, juce::jmax (w - 8.0f, 0.0f), 20.0f, 4.0f);
    g.setColour (sounds ? col::bgDeep : col::textLo);
    ctx.lookAndFeel->drawName (g, padDisplayName (ctx, p), { 8.0f, 2.0f, juce::jmax (w - 10.0f, 0.0f), 20.0f },
                               juce::Justification::centred, 11.0f, "Demi Bold", 1);
}

//==============================================================================
MixerPanel::MixerPanel (UiContext& context) : ctx (context)
{
    setComponentID ("mixer");
    for (int i = 0; i < 16; ++i)
    {
        strips[(size_t) i] = std::make_unique<MixerStrip> (ctx, i);
        addAndMakeVisible (*strips[(size_t) i]);
    }
}

void MixerPanel::refresh (bool force)
{
    for (auto& s : strips)
        s->refresh (force);
}

void MixerPanel::updateMeters()
{
    // The index is the column, 0 to 15, not the pad number from stripPad.
    for (auto& s : strips)
        s->setMeterLevel (ctx.padLevels[(size_t) s->index]);
}

void MixerPanel::resized()
{
    // Kept as a float so that rounding does not add up across the columns: at width 1010 the last
    // strip starts from 947, where a rounded width of 63 would give 945.
    const float cw = (float) getWidth() / 16.0f;
    for (int i = 0; i < 16; ++i)
        strips[(size_t) i]->setBounds (juce::roundToInt ((float) i * cw) + 2, 0, juce::jmax (juce::roundToInt (cw) - 4, 0),
                                       getHeight());
}
}
