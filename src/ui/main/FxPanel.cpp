/*
 * Builds the effect and bus sections from host parameter indices, and keeps them in step with the
 * processor. The constructor fills sections and rows, which share their index, and resized() gives
 * each section its bounds. refresh() pulls parameter values to set the limiter title and the
 * dimming, while setReductions() receives the meter values from outside and stores them for
 * paint(). Knobs are child components and paint themselves; frames and meters are painted by the
 * panel, so a changed title or meter needs a repaint here.
 */
#include "ui/main/FxPanel.h"

#include "engine/QualityLevel.h"
#include "model/ParamInfo.h"
#include "processor/PluginProcessor.h"

namespace rmx::ui
{
FxPanel::FxPanel (UiContext& context) : ctx (context)
{
    setComponentID ("fx");

    // References to sections stay valid while more are added, because the vector holds pointers
    // and the sections themselves do not move.
    auto& reverb = addSection ("REVERB  (SEND A)", col::violet, 0);
    add (reverb, 15, "MODE", Knob::choice, 1.3f);
    const char* const reverbLabels[] = { "SIZE", "DECAY", "DAMPING", "PRE-DELAY", "LOW CUT", "WIDTH", "MOTION", "RETURN" };
    // The labels stand in the order of the parameters: "SIZE" is index 16 and "RETURN" is 23.
    for (int i = 0; i < 8; ++i)
        add (reverb, 16 + i, reverbLabels[i], Knob::rotary);

    auto& delay = addSection ("DELAY  (SEND B)", col::sky, 0);
    add (delay, 24, "MODE", Knob::choice, 1.3f);
    add (delay, 25, "SYNC", Knob::toggle);
    add (delay, 26, "NOTE", Knob::choice, 1.2f);
    add (delay, 27, "TIME", Knob::rotary);
    add (delay, 28, "FEEDBACK", Knob::rotary);
    add (delay, 29, "PING-PONG", Knob::toggle, 1.4f);
    add (delay, 30, "LOW CUT", Knob::rotary);
    add (delay, 31, "HIGH CUT", Knob::rotary);
    add (delay, 32, "DUCKING", Knob::rotary);
    add (delay, 33, "RETURN", Knob::rotary);

    auto& comp = addSection ("BUS COMPRESSOR", col::accent, 1);
    add (comp, 2, "ON", Knob::toggle, 0.9f);
    add (comp, 3, "THRESHOLD", Knob::rotary);
    add (comp, 4, "RATIO", Knob::rotary);
    add (comp, 5, "ATTACK", Knob::rotary);
    add (comp, 6, "RELEASE", Knob::rotary);
    add (comp, 7, "AUTO", Knob::toggle);
    add (comp, 8, "MAKEUP", Knob::rotary);
    add (comp, 9, "MIX", Knob::rotary);
    add (comp, 10, "SC HIGHPASS", Knob::rotary);

    auto& saturation = addSection ("SATURATION", col::amber, 1);
    add (saturation, 11, "WARMTH", Knob::rotary);

    auto& limiter = addSection ("LIMITER", col::magenta, 1);
    add (limiter, 12, "ON", Knob::toggle, 0.9f);
    add (limiter, 13, "MODE", Knob::choice, 1.3f);
    add (limiter, 14, "CEILING", Knob::rotary);

    auto& master = addSection ("MASTER", col::mint, 1);
    add (master, 0, "VOLUME", Knob::rotary);
    add (master, 1, "VEL CURVE", Knob::rotary);

    // The extra units reserve room beside the knobs for the meter. A value above zero is also what
    // makes paint() and setReductions() treat a section as having one.
    comp.extraUnits = 0.7f;
    limiter.extraUnits = 0.5f;
    limiterSection = &limiter;
}

KnobSection& FxPanel::addSection (const juce::String& title, juce::Colour colour, int row)
{
    sections.push_back (std::make_unique<KnobSection>());
    auto& s = *sections.back();
    s.title = title;
    s.colour = colour;
    // Must be pushed together with the section: resized() reads rows[i] as the row of sections[i].
    rows.push_back (row);
    return s;
}

// The label is the short text on the panel; the component ID, title and help come from the
// parameter's own description. The section owns the knob, and moving the pointer leaves the
// component at its address, so its link to the panel holds.
Knob& FxPanel::add (KnobSection& section, int hostIndex, const juce::String& label, Knob::Style style, float units)
{
    const auto& info = hostParamInfo (hostIndex);
    auto knob = std::make_unique<Knob> (ctx, ParamRef { 2, hostIndex }, label, style, section.colour);
    knob->setComponentID ("fx." + juce::String (info.id));
    knob->setTitle (info.name);
    knob->setDescription (info.help);
    knob->setHelpText (info.help);
    addAndMakeVisible (*knob);
    section.items.push_back ({ std::move (knob), units });
    return *section.items.back().knob;
}

Knob* FxPanel::knobFor (int hostIndex) const
{
    for (const auto& s : sections)
        for (const auto& item : s->items)
            if (item.knob->ref.index == hostIndex)
                return item.knob.get();
    return nullptr;
}

void FxPanel::refresh()
{
    const auto raw = [this] (int index) { return ctx.processor.hostParamValue (index); };
    // True peak is named only at Studio quality with limiter mode 0; any other pair gives the
    // plain title.
    const bool truePeak = ctx.processor.qualityLevel.load() == (int) QualityLevel::Studio
                       && (int) raw (HostParam::limiter_mode) == 0;
    // The middle dot is two UTF-8 bytes, which the plain char constructor of juce::String does not
    // accept, hence the explicit pointer type.
    const juce::String title (truePeak ? juce::CharPointer_UTF8 ("LIMITER \xc2\xb7 TRUE PEAK") : juce::CharPointer_UTF8 ("LIMITER"));
    if (limiterSection->title != title)
    {
        limiterSection->title = title;
        repaint();
    }

    // Sync decides between two knobs: when on, TIME is dimmed and NOTE is active; when off, the
    // reverse.
    const bool sync = raw (HostParam::dly_sync) >= 0.5f;
    const struct { int index; bool dim; } dims[] = {
        { HostParam::comp_makeup, raw (HostParam::comp_auto) >= 0.5f },
        { HostParam::dly_division, ! sync },
        { HostParam::dly_time, sync },
    };
    for (const auto& d : dims)
        if (auto* knob = knobFor (d.index); knob != nullptr && knob->dimmed != d.dim)
        {
            knob->dimmed = d.dim;
            knob->repaint();
        }

    for (const auto& s : sections)
        for (const auto& item : s->items)
            item.knob->refresh();
}

void FxPanel::setReductions (float compDb, float limiterDb)
{
    // Skipped values are not stored, so slow drift still shows: after 1.00 dB, 1.04 is ignored,
    // but 1.06 is compared with 1.00 and repaints.
    if (std::abs (compDb - compReduction) <= 0.05f && std::abs (limiterDb - limitReduction) <= 0.05f)
        return;
    compReduction = compDb;
    limitReduction = limiterDb;
    for (const auto& s : sections)
        if (s->extraUnits > 0.0f)
            repaint (s->extraArea.expanded (2).getIntersection (getLocalBounds()));
}

void FxPanel::resized()
{
    const int width = getWidth();
    // Two equal rows with a 6 px gap: a height of 306 gives rows of 150, the second starting at
    // 156.
    const int f = (getHeight() - 6) / 2;

    for (int row = 0; row < 2; ++row)
    {
        int n = 0;
        float total = 0.0f;
        for (size_t i = 0; i < sections.size(); ++i)
            if (rows[i] == row)
            {
                ++n;
                total += sections[i]->totalUnits();
            }
        // Takes off the 8 px gaps between sections and 8 px of padding in each, then shares the
        // rest by units. Two sections of 20 units together in 1000 px get 976 / 20 = 48.8 px a
        // unit. The cap of 78 leaves a wide row's right end empty.
        const float u = juce::jmin ((float) (width - 8 * (n - 1) - 8 * n) / juce::jmax (total, 1.0f), 78.0f);
        const int top = row == 0 ? 0 : f + 6;

        float x = 0.0f;
        for (size_t i = 0; i < sections.size(); ++i)
        {
            if (rows[i] != row)
                continue;
            auto& sec = *sections[i];
            const float sw = sec.totalUnits() * u + 8.0f;
            // x stays unrounded between sections, so rounding errors do not add up along the row.
            sec.layout ({ juce::roundToInt (x), top, juce::roundToInt (sw), f }, u);
            x += sw + 8.0f;
        }
    }
}

void FxPanel::paint (juce::Graphics& g)
{
    for (const auto& s : sections)
    {
        s->paintFrame (g, *ctx.lookAndFeel);
        if (s->extraUnits > 0.0f)
            paintMeter (g, *s);
    }
}

void FxPanel::paintMeter (juce::Graphics& g, const KnobSection& s) const
{
    const auto a = s.extraArea;
    // The section is told by its title: the compressor's must keep starting with "BUS", and
    // neither limiter title may. The absolute value lets reductions come with either sign.
    const float v = std::abs (s.title.startsWith ("BUS") ? compReduction : limitReduction);
    const int q = juce::jmin (a.getHeight(), 14);
    // The bar gets what the label and a gap of up to 2 px leave: 100 px of height give a 14 px
    // label and an 84 px bar, while 14 px or less leave no bar.
    const int b = a.getHeight() - q - juce::jmin (a.getHeight() - q, 2);
    const float x = (float) a.getX() + (float) (a.getWidth() - 8) / 2.0f;

    g.setColour (brighterBy (col::well, 0.1f));
    g.fillRoundedRectangle (x, (float) a.getY(), 8.0f, (float) b, 3.0f);
    g.setColour (s.colour);
    // The fill hangs from the top and is full at 24 dB; 6 dB covers a quarter.
    g.fillRoundedRectangle (x, (float) a.getY(), 8.0f, juce::jmax (juce::jmin (v / 24.0f, 1.0f) * (float) b, 0.0f), 3.0f);
    g.setColour (col::textLo);
    ctx.lookAndFeel->drawFitted (g, "GR", juce::Rectangle<int> (a.getX(), a.getBottom() - q, a.getWidth(), q).toFloat(),
                                 juce::Justification::centred, 10.5f, "Demi Bold", 0.06f);
}
}
