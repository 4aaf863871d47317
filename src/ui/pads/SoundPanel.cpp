/*
 * Shows the selected pad in one of four layouts, chosen by a mode number read from the kit. The
 * constructor builds all the knobs once; later mode changes just show, hide and place them.
 * refresh() drives this: it derives the mode, updates visibility and bounds if the mode changed,
 * then refreshes the children that are in use. resized() and paint() both read the stored mode,
 * and paint() draws the row labels and the model box into rectangles that resized() left behind.
 */
#include "ui/pads/SoundPanel.h"

#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/SynthModels.h"
#include "ui/pads/PadInfo.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
struct QuickDef
{
    int param;
    const char* label;
    const char* title;
    const char* help;
};

const QuickDef quickDefs[8] = {
    { PadParam::volume, "VOLUME", "Volume", "Level of this pad; all the way down switches it off." },
    { PadParam::tune, "TUNE", "Tune", "Pitch of this pad in semitones." },
    { PadParam::ampHold, "LENGTH", "Length", "How long the sound lasts before it fades; Full plays it to the end." },
    { PadParam::transAttack, "PUNCH", "Punch", "Makes the start of each hit harder (right) or softer (left)." },
    { PadParam::tone, "TONE", "Tone", "Darker to the left, brighter to the right." },
    { PadParam::drive, "DRIVE", "Drive", "Warm saturation that keeps the level even." },
    { PadParam::sendA, "REVERB", "Reverb", "How much of this pad goes into the reverb." },
    { PadParam::sendB, "DELAY", "Delay", "How much of this pad goes into the delay." },
};

// With the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int roundEven (float v) { return (int) std::nearbyint (v); }
}

SoundPanel::SoundPanel (UiContext& c) : ctx (c), header (c, false), waveform (c), emptyHint (c)
{
    setComponentID ("soundPanel");

    for (int i = 0; i < 8; ++i)
    {
        const auto& d = quickDefs[i];
        auto k = std::make_unique<Knob> (ctx, ParamRef { 0, d.param, 0, -1 }, d.label, Knob::rotary, col::accent);
        k->textScale = 1.15f;
        k->setTitle (d.title);
        k->setDescription (d.help);
        k->setHelpText (d.help);
        k->setComponentID (juce::String ("easy.") + padParamInfo (d.param).id);
        addAndMakeVisible (*k);
        quickKnobs[(size_t) i] = std::move (k);
    }

    for (int i = 0; i < 8; ++i)
    {
        // Relies on the eight synth parameters having consecutive numbers from synP1. The knobs
        // start hidden, which matches the initial mode of 1.
        auto k = std::make_unique<Knob> (ctx, ParamRef { 0, PadParam::synP1 + i, 0, -1 }, juce::String(),
                                         Knob::rotary, col::violet);
        k->textScale = 1.15f;
        k->setComponentID ("easy.synP" + juce::String (i + 1));
        addChildComponent (*k);
        synthKnobs[(size_t) i] = std::move (k);
    }

    levelKnob = std::make_unique<Knob> (ctx, ParamRef { 0, PadParam::synthLevel, 0, -1 }, "LEVEL", Knob::rotary, col::violet);
    levelKnob->textScale = 1.15f;
    levelKnob->setComponentID ("easy.synthLevel");
    addChildComponent (*levelKnob);

    addAndMakeVisible (header);
    addAndMakeVisible (waveform);
    addChildComponent (emptyHint);
}

SoundPanel::~SoundPanel() = default;

int SoundPanel::modeOf (const UiContext& ctx, int pad)
{
    return soundPanelMode (*ctx.kitState, *ctx.kitModel, pad);
}

void SoundPanel::applyMode()
{
    emptyHint.setVisible (mode == 0);
    waveform.setVisible (mode >= 1);
    for (auto& k : quickKnobs)
        k->setVisible (mode >= 1);
    // Knobs 0 to 3 serve both synth modes; knobs 4 to 7 appear in mode 3 alone, since in mode 2
    // the model box takes their room.
    for (int i = 0; i < 8; ++i)
        synthKnobs[(size_t) i]->setVisible (i < 4 ? mode >= 2 : mode == 3);
    levelKnob->setVisible (mode >= 2);
}

void SoundPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int w = juce::jmax (W - 32, 0);
    int R = juce::jmax (H - 24, 0);

    // Each height is limited to what is left, so in a short panel the header takes space first and
    // no height goes negative. At 832 by 600, w is 800, the header is 92 high, y0 is 116 and R
    // ends at 472.
    const int hh = juce::jmin (R, 92);
    header.setBounds (16, 12, w, hh);
    R -= hh;
    const int gap = juce::jmin (R, 12);
    R -= gap;
    const int y0 = hh + gap + 12;
    int bottom = y0 + R; // rows are cut from the bottom of what remains

    quickLabelRow = synthLabelRow = {};
    // Takes a strip of up to h pixels off the bottom and moves `bottom` up with it. Calls
    // therefore run from the lowest row upwards, and a call with an ignored result just leaves a
    // gap.
    auto cut = [&] (int h)
    {
        const int t = juce::jmin (R, h);
        R -= t;
        bottom -= t;
        return juce::Rectangle<int> (16, bottom, w, t);
    };

    // Clearing the model box keeps paint() from using an old one. The knobs and waveform keep
    // their previous bounds, which does no harm while they are hidden.
    if (mode == 0)
    {
        emptyHint.setBounds (16, y0, w, R);
        modelBox = synthRow = quickRow = {};
        return;
    }

    if (mode >= 2)
    {
        synthRow = cut (112);
        if (mode == 3)
        {
            synthLabelRow = cut (16);
            cut (6);
        }
        else
        {
            cut (10);
        }
    }
    else
    {
        synthRow = {};
    }

    quickRow = cut (112);
    if (mode == 3)
    {
        quickLabelRow = cut (16);
        cut (8);
    }
    else
    {
        cut (14);
    }
    // The waveform gets whatever the rows left. In the 832 by 600 example, mode 3 cuts 270 pixels
    // from 472, so the waveform is 202 high and ends at 318, where the gap above the label row
    // begins.
    waveform.setBounds (16, y0, w, R);

    // Each left edge is rounded from i * u, not summed from rounded widths, so rounding errors do
    // not add up across the row. With a width of 800, u is 100 and knob 1 starts at 120 and is 92
    // wide.
    const float u = (float) quickRow.getWidth() / 8.0f;
    for (int i = 0; i < 8; ++i)
        quickKnobs[(size_t) i]->setBounds (quickRow.getX() + roundEven ((float) i * u) + 4, quickRow.getY(),
                                           juce::jmax (roundEven (u) - 8, 0), quickRow.getHeight());

    if (mode == 3)
    {
        modelBox = {};
        // Mode 3 needs nine columns, eight synth knobs and the level knob last, so these do not
        // line up with the quick knobs above.
        const float v = (float) synthRow.getWidth() / 9.0f;
        for (int i = 0; i < 9; ++i)
        {
            auto& k = i < 8 ? *synthKnobs[(size_t) i] : *levelKnob;
            k.setBounds (synthRow.getX() + roundEven ((float) i * v) + 3, synthRow.getY(), juce::jmax (roundEven (v) - 6, 0),
                         synthRow.getHeight());
        }
    }
    else if (mode == 2)
    {
        // The box spans the first three of the eight quick-knob columns and the five knobs fill
        // the others, so both rows line up. With u at 100 the box runs from 22 to 310 and the
        // first synth knob starts at 320.
        modelBox = { synthRow.getX() + 6, synthRow.getY() + 6, juce::jmax (roundEven (3.0f * u) - 12, 0),
                     juce::jmax (synthRow.getHeight() - 12, 0) };
        for (int k = 3; k <= 7; ++k)
        {
            auto& knob = k < 7 ? *synthKnobs[(size_t) (k - 3)] : *levelKnob;
            knob.setBounds (synthRow.getX() + roundEven ((float) k * u) + 4, synthRow.getY(), juce::jmax (roundEven (u) - 8, 0),
                            synthRow.getHeight());
        }
    }
    else
    {
        modelBox = {};
    }
}

void SoundPanel::refresh()
{
    const int m = modeOf (ctx, ctx.selectedPad);
    // The panel's size is unchanged here, so JUCE would not call resized() by itself. The mode
    // must be stored first because both calls below read it.
    if (m != mode)
    {
        mode = m;
        applyMode();
        resized();
        repaint();
    }

    header.refresh();
    if (mode == 0)
        emptyHint.refresh();

    // Done before the empty-pad return, so the hidden quick knobs already have the right colour
    // when a sound arrives. Synth knobs stay violet.
    const auto colour = PadInfo (ctx, ctx.selectedPad).colour;
    if (colour.getARGB() != knobColour)
    {
        knobColour = colour.getARGB();
        for (auto& k : quickKnobs)
        {
            if (k->colour != colour)
            {
                k->colour = colour;
                k->repaint();
            }
        }
    }

    if (mode == 0)
        return;

    for (auto& k : quickKnobs)
        k->refresh();
    waveform.refresh();
    if (mode >= 2)
    {
        for (auto& k : synthKnobs)
            k->refresh();
        levelKnob->refresh();
    }
    // The box is painted by this panel and not by a child, and a change from model 1 to model 2
    // leaves the mode at 2, so it needs its own repaint.
    if (mode == 2)
        repaint (modelBox);
}

void SoundPanel::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    RmxLookAndFeel::drawPanel (g, getLocalBounds().toFloat(), 10.0f);

    if (mode == 3)
    {
        const struct { juce::Rectangle<int> row; const char* text; juce::Colour colour; } labels[] = {
            { quickLabelRow, "PAD", col::textMid }, { synthLabelRow, "LAYERS", col::violet } };
        for (const auto& l : labels)
        {
            g.setColour (l.colour);
            lf.drawFitted (g, l.text, juce::Rectangle<int> (l.row.getX() + 4, l.row.getY(), 120, l.row.getHeight()).toFloat(),
                           juce::Justification::centredLeft, 11.5f, "Demi Bold", 0.14f);
            g.setColour (col::panelEdge);
            // The line starts 78 pixels into the row, after the label, and stops 4 short of its
            // right edge: for a row 800 wide at x 16 it runs from 94 to 812.
            g.fillRect ((float) l.row.getX() + 78.0f, (float) l.row.getY() + (float) l.row.getHeight() / 2.0f,
                        (float) (juce::jmax (l.row.getWidth() - 8, 0) - 74), 1.0f);
        }
    }

    if (mode != 2 || modelBox.getWidth() <= 0 || modelBox.getHeight() <= 0)
        return;

    const auto box = modelBox.toFloat();
    g.setColour (col::well);
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (box.getX() + 8.0f, box.getY(), box.getWidth() - 16.0f, 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (box.reduced (0.5f), 8.0f, 1.0f);

    auto text = box.reduced (12.0f, 10.0f);
    // Both values are clamped because they index arrays: the pad to 0..127 and the model to 0..9.
    // Model 0 means none is chosen and gets its own texts below.
    const int model = juce::jlimit (0, 9, (int) ctx.kitState->getPadValue (juce::jlimit (0, 127, ctx.selectedPad), PadParam::synthModel));
    g.setColour (col::violet);
    // removeFromTop shrinks `text`, so the title must be drawn before the help. A box 100 high
    // leaves 80 inside the margins: 22 for the title, 40 for the help and 18 for the footer.
    lf.drawFitted (g, model == 0 ? juce::String ("DRUM SYNTH") : juce::String (models[model].name).toUpperCase() + " SYNTH",
                   text.removeFromTop (juce::jmin (text.getHeight(), 22.0f)), juce::Justification::centredLeft, 16.0f,
                   "Demi Bold", 0.1f);
    g.setColour (col::textMid);
    g.setFont (lf.font (12.5f, "Medium", 0.0f));
    g.drawFittedText (model == 0 ? juce::String ("Choose a model above.") : juce::String (models[model].help),
                      text.withTrimmedBottom (18.0f).toNearestInt(), juce::Justification::topLeft, 3, 0.9f);
    g.setColour (col::textLo);
    lf.drawFitted (g, "All 8 controls in PRO", text.removeFromBottom (18.0f), juce::Justification::bottomLeft, 11.5f, "Medium", 0.0f);
}
}
