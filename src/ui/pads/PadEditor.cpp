/*
 * Builds the pad editor's controls once, then shows, places and rebinds those that suit the
 * selected pad. The constructor fills one vector of knobs per group from a table, and the tab and
 * edit buttons only write to the shared context and call uiStateChanged. refresh compares that
 * context with the shown* members and redoes just the parts that differ. resized computes the area
 * rectangles that placeWaveform, layoutTabs, layoutGroup and paint read, so it has to run before
 * their results mean anything.
 */
#include "ui/pads/PadEditor.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/SynthModels.h"
#include "ui/pads/PadInfo.h"

namespace rmx::ui
{
namespace
{
// Indexed by the values of Group, so both must keep the same order. The captions also become the
// tabs' component IDs, such as "group.PITCH".
const char* const captions[8] = { "LAYER", "SYNTH", "PITCH", "AMP", "FILTER", "SHAPE", "EQ", "OUT" };

void fillWell (juce::Graphics& g, juce::Rectangle<float> e)
{
    g.setColour (col::well);
    g.fillRoundedRectangle (e, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    // The dark line along the top edge stops 8 pixels short on both sides, which is the corner
    // radius, so it does not stick out of the rounded corners.
    g.fillRect (e.getX() + 8.0f, e.getY(), e.getWidth() - 16.0f, 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (e.getX() + 0.5f, e.getY() + 0.5f, e.getWidth() - 1.0f, e.getHeight() - 1.0f, 8.0f, 1.0f);
}
}

const char* groupCaption (int group) { return captions[juce::jlimit (0, 7, group)]; }

juce::Colour groupColour (int group)
{
    // Follows the order of Group. Out of range this falls back to the accent colour, whereas
    // groupCaption clamps: group 9 gives the accent colour but the caption "OUT".
    const juce::Colour colours[8] = { col::sky, col::violet, col::mint, col::accent, col::amber, col::magenta, col::blue, col::gold };
    return group >= 0 && group < 8 ? colours[group] : col::accent;
}

PadEditor::PadEditor (UiContext& c)
    : ctx (c), header (c, true), waveform (c), layerList (c), emptyHint (c), exportButton (c)
{
    // Parts added with addChildComponent start hidden and wait for refresh to show them. The
    // shown* members start at -1, which no real mode, group or layer equals, so the first refresh
    // sets up everything.
    setComponentID ("padEditor");

    editButton.setComponentID ("pro.synthPanel.edit");
    editButton.setTitle ("Edit layers");
    const char* editHelp = "Opens the Layers editor: curves, layers and every value of the drum synth (Esc closes it).";
    editButton.setDescription (editHelp);
    editButton.setHelpText (editHelp);
    editButton.onClick = [this]
    {
        ctx.layerEditorOpen = true;
        ++ctx.generation;
        if (ctx.uiStateChanged)
            ctx.uiStateChanged();
    };
    addChildComponent (editButton);

    exportButton.setComponentID ("pro.exportWav");
    addChildComponent (exportButton);

    using G = Group;
    // Kind 1 takes its index from LayerParam, kind 0 from PadParam. The style number is cast to
    // Knob::Style in addCell and must follow that enum; the width is a weight that layoutGroup
    // turns into pixels. Rows of one group appear from left to right in table order. No row uses
    // the synth group, so its vector stays empty.
    const struct { G group; int kind; int index; const char* label; int style; float width; } table[] = {
        { G::layer, 1, LayerParam::gain, "GAIN", 0, 1.0f },          { G::layer, 1, LayerParam::pan, "PAN", 0, 1.0f },
        { G::layer, 1, LayerParam::tune, "TUNE", 0, 1.0f },          { G::layer, 1, LayerParam::fine, "FINE", 0, 1.0f },
        { G::layer, 1, LayerParam::start, "START", 0, 1.0f },        { G::layer, 1, LayerParam::end, "END", 0, 1.0f },
        { G::layer, 1, LayerParam::fadeIn, "FADE IN", 0, 1.0f },     { G::layer, 1, LayerParam::fadeOut, "FADE OUT", 0, 1.0f },
        { G::layer, 1, LayerParam::velLo, "VEL LOW", 0, 1.0f },      { G::layer, 1, LayerParam::velHi, "VEL HIGH", 0, 1.0f },
        { G::layer, 1, LayerParam::normGain, "NORM GAIN", 0, 1.0f },
        { G::pitch, 0, PadParam::tune, "TUNE", 0, 1.0f },            { G::pitch, 0, PadParam::fine, "FINE", 0, 1.0f },
        { G::pitch, 0, PadParam::pitchEnvAmt, "ENV AMOUNT", 0, 1.0f }, { G::pitch, 0, PadParam::pitchEnvDecay, "ENV DECAY", 0, 1.0f },
        { G::pitch, 0, PadParam::velToPitch, "VEL > PITCH", 0, 1.0f }, { G::pitch, 0, PadParam::rndPitch, "RANDOM", 0, 1.0f },
        { G::amp, 0, PadParam::ampAttack, "ATTACK", 0, 1.0f },       { G::amp, 0, PadParam::ampHold, "LENGTH", 0, 1.0f },
        { G::amp, 0, PadParam::ampDecay, "DECAY", 0, 1.0f },         { G::amp, 0, PadParam::velToVol, "VEL > VOL", 0, 1.0f },
        { G::amp, 0, PadParam::rndVolume, "RANDOM", 0, 1.0f },       { G::amp, 0, PadParam::playMode, "PLAY MODE", 1, 1.4f },
        { G::filter, 0, PadParam::filterType, "TYPE", 1, 1.3f },     { G::filter, 0, PadParam::cutoff, "CUTOFF", 0, 1.0f },
        { G::filter, 0, PadParam::resonance, "RESO", 0, 1.0f },      { G::filter, 0, PadParam::filterEnvAmt, "ENV AMOUNT", 0, 1.0f },
        { G::filter, 0, PadParam::filterEnvDecay, "ENV DECAY", 0, 1.0f }, { G::filter, 0, PadParam::velToFilter, "VEL > CUT", 0, 1.0f },
        { G::shape, 0, PadParam::transAttack, "PUNCH", 0, 1.0f },    { G::shape, 0, PadParam::transSustain, "SUSTAIN", 0, 1.0f },
        { G::shape, 0, PadParam::drive, "DRIVE", 0, 1.0f },          { G::shape, 0, PadParam::driveType, "DRIVE TYPE", 1, 1.3f },
        { G::shape, 0, PadParam::tone, "TONE", 0, 1.0f },
        { G::eq, 0, PadParam::eqLowFreq, "LOW FREQ", 0, 1.0f },      { G::eq, 0, PadParam::eqLowGain, "LOW", 0, 1.0f },
        { G::eq, 0, PadParam::eqMidFreq, "MID FREQ", 0, 1.0f },      { G::eq, 0, PadParam::eqMidGain, "MID", 0, 1.0f },
        { G::eq, 0, PadParam::eqMidQ, "MID Q", 0, 1.0f },            { G::eq, 0, PadParam::eqHighFreq, "HIGH FREQ", 0, 1.0f },
        { G::eq, 0, PadParam::eqHighGain, "HIGH", 0, 1.0f },
        { G::out, 0, PadParam::volume, "VOLUME", 0, 1.0f },          { G::out, 0, PadParam::pan, "PAN", 0, 1.0f },
        { G::out, 0, PadParam::sendA, "REVERB", 0, 1.0f },           { G::out, 0, PadParam::sendB, "DELAY", 0, 1.0f },
        { G::out, 0, PadParam::output, "OUTPUT", 1, 1.2f },          { G::out, 0, PadParam::chokeGroup, "CHOKE", 0, 1.0f },
        { G::out, 0, PadParam::chokeMode, "CHOKE MODE", 1, 1.3f },   { G::out, 0, PadParam::polyphony, "POLY", 0, 1.0f },
        { G::out, 0, PadParam::mute, "MUTE", 2, 0.9f },              { G::out, 0, PadParam::solo, "SOLO", 2, 0.9f },
    };
    for (const auto& row : table)
        addCell (row.group, row.kind, row.index, row.label, row.style, row.width);

    // The level and the eight model knobs below live in the synth panel, outside the cells,
    // because they are shown by the pad's mode and not by the chosen group.
    levelKnob = std::make_unique<Knob> (ctx, ParamRef { 0, PadParam::synthLevel, 0, -1 }, "LEVEL", Knob::dragField, col::violet);
    levelKnob->setComponentID ("pro.synthPanel.level");
    levelKnob->setTitle ("Synth level");
    levelKnob->setDescription (padParamInfo (PadParam::synthLevel).help);
    levelKnob->setHelpText (padParamInfo (PadParam::synthLevel).help);
    addChildComponent (*levelKnob);

    for (int k = 0; k < 8; ++k)
    {
        // Relies on eight consecutive parameter indices starting at synP1. The component IDs count
        // from 1, so k = 0 is "pro.synthPanel.synP1".
        auto knob = std::make_unique<Knob> (ctx, ParamRef { 0, PadParam::synP1 + k, 0, -1 }, juce::String(),
                                            Knob::rotary, col::violet);
        knob->setComponentID ("pro.synthPanel.synP" + juce::String (k + 1));
        knob->textScale = 0.9f;
        knob->repaint();
        addChildComponent (*knob);
        synthKnobs[(size_t) k] = std::move (knob);
    }

    for (int gr = 0; gr < 8; ++gr)
    {
        // Leaves tabs[1] null, which is why loops over the tabs test the pointer first.
        if (gr == (int) Group::synth)
            continue;
        const juce::String caption (captions[gr]);
        auto tab = std::make_unique<RmxButton> (caption, RmxButton::tab, groupColour (gr));
        // The toggle state mirrors ctx.group and is set in refresh. If a click flipped it,
        // pressing the tab that is already active would switch it off.
        tab->setClickingTogglesState (false);
        tab->setComponentID ("group." + caption);
        tab->setTitle (caption + " controls");
        const auto help = "Shows the " + caption.toLowerCase() + " controls of the selected pad.";
        tab->setDescription (help);
        tab->setHelpText (help);
        tab->onClick = [this, gr]
        {
            ctx.group = gr;
            ++ctx.generation;
            if (ctx.uiStateChanged)
                ctx.uiStateChanged();
        };
        addAndMakeVisible (*tab);
        tabs[(size_t) gr] = std::move (tab);
    }

    addAndMakeVisible (header);
    addAndMakeVisible (waveform);
    addChildComponent (layerList);
    addChildComponent (emptyHint);
}

PadEditor::~PadEditor() = default;

// Creates a hidden knob, gives it an ID from the table that its kind selects, and moves it into
// the group's vector, which then owns it. The knob starts on layer 0; refresh moves the layer
// knobs to the current layer.
void PadEditor::addCell (Group group, int kind, int index, const char* label, int style, float width)
{
    auto knob = std::make_unique<Knob> (ctx, ParamRef { kind, index, 0, -1 }, label, static_cast<Knob::Style> (style),
                                        groupColour ((int) group));
    knob->setComponentID (kind == 1 ? juce::String ("pro.layer.") + layerParamInfo (index).id
                                    : juce::String ("pro.") + padParamInfo (index).id);
    addChildComponent (*knob);
    cells[(size_t) group].push_back ({ std::move (knob), width });
}

// Reads the pad's source afresh instead of using shownMode, so placeWaveform and paint get the
// right answer even before refresh has run. A selection that is no valid pad counts as having no
// synth.
bool PadEditor::padHasSynth() const
{
    const int p = ctx.selectedPad;
    if (! KitModel::isValidPad (p))
        return false;
    return PadInfo (ctx, p).clampedSource() >= 1;
}

//==============================================================================
void PadEditor::resized()
{
    // The header takes its height first, then the knob row and the tabs from the bottom, and the
    // main area gets what is left, so it shrinks first. For H = 400 the main area covers y 58 to
    // 242, the tabs 248 to 276 and the knob row 276 to 390. Clipping each share to the remaining h
    // keeps heights from going negative.
    const int W = getWidth(), H = getHeight();
    const int w = juce::jmax (W - 24, 0);
    int h = juce::jmax (H - 20, 0);

    const int headerH = juce::jmin (h, 40);
    header.setBounds (12, 10, w, headerH);
    h -= headerH;
    const int gap = juce::jmin (h, 8);
    h -= gap;
    const int top = headerH + gap;

    const int groupH = juce::jmin (h, 114);
    h -= groupH;
    groupArea = { 12, top + 10 + h, w, groupH };
    const int tabH = juce::jmin (h, 28);
    h -= tabH;
    tabArea = { 12, top + 10 + h, w, tabH };
    h -= juce::jmin (h, 6);
    const int h4 = h;
    mainArea = { 12, top + 10, w, h4 };

    // The list and the synth panel both sit at the right edge and get their bounds here even while
    // hidden, so refresh only has to switch visibility and resize the waveform.
    const int lw = juce::jmin (w / 2, 420);
    listArea = { 12 + w - lw, top + 10, lw, h4 };
    layerList.setBounds (listArea);
    emptyHint.setBounds (mainArea);

    // 62 percent of the width in whole pixels, up to 560: a width of 900 gives 558.
    const int sw = juce::jmin (w * 62 / 100, 560);
    synthArea = { 12 + w - sw, top + 10, sw, h4 };

    const int x = synthArea.getX(), y = synthArea.getY();
    const int iw = juce::jmax (sw, 16) - 16;
    const int r = juce::jmax (h4 - 6, 0);
    const int rowH = juce::jmin (r, 18);
    const int lvw = juce::jmin (iw, 84);
    levelKnob->setBounds (x + juce::jmax (sw, 16) - 8 - lvw, y + 4, lvw, rowH < 3 ? 0 : rowH - 2);
    int rest = iw - lvw;
    // The 66 pixels hold the "LEVEL" caption that paint draws between the edit button and the
    // level field. With iw = 544 the button covers 330 to 394, the caption 394 to 454 and the
    // field 460 to 544, counted from the inner edge. Change these numbers together with those in
    // paint.
    rest -= juce::jmin (rest, 66);
    const int ew = juce::jmin (rest, 64);
    editButton.setBounds (x + 8 + rest - ew, y + 3, ew, rowH);

    // Four columns by two rows under the title line. rowH is at most r, so the cell height cannot
    // turn negative; with iw = 544, h4 = 184 a cell is 136 by 80.
    const int cw = iw / 4, ch = (r - rowH) / 2;
    for (int k = 0; k < 8; ++k)
        synthKnobs[(size_t) k]->setBounds (x + 8 + (k % 4) * cw, y + 3 + rowH + (k / 4) * ch, cw, ch);

    // These read the areas set above, so they come last.
    placeWaveform();
    layoutTabs();
    layoutGroup();
}

void PadEditor::placeWaveform()
{
    // The waveform ends 10 pixels before whichever panel stands at the right. With a main width of
    // 900 it is 332 wide beside the 558 synth panel and 470 beside the 420 list; if nothing is
    // left its width is 0.
    const int A = padHasSynth() ? synthArea.getWidth() : listArea.getWidth();
    waveform.setBounds (mainArea.getX(), mainArea.getY(), mainArea.getWidth() - juce::jmin (mainArea.getWidth(), A + 10),
                        mainArea.getHeight());
}

void PadEditor::layoutTabs()
{
    int x = tabArea.getX();
    const int y = tabArea.getY(), w = tabArea.getWidth(), h = tabArea.getHeight();
    const int ew = juce::jmin (w, 140);
    exportButton.setBounds (x + w - ew + 2, y, juce::jmax (ew - 4, 0), h);

    // Visible tabs share the space beside the export button, in sevenths and at most 96 wide. A
    // width of 700 leaves 560, so a tab gets 80, of which 4 are gap. x moves on only for visible
    // tabs, so hiding LAYER shifts the others left without widening them.
    int rem = w - ew;
    const int slot = rem / 7;
    for (auto& tab : tabs)
    {
        if (tab == nullptr || ! tab->isVisible())
            continue;
        const int t = juce::jmin (slot, rem, 96);
        tab->setBounds (x + 2, y, juce::jmax (t - 4, 0), h);
        x += t;
        rem -= t;
    }
}

void PadEditor::layoutGroup()
{
    // Runs before the range check below, so a group number outside 0..7 hides the knobs of all
    // groups.
    for (int gr = 0; gr < 8; ++gr)
        for (auto& cell : cells[(size_t) gr])
            cell.knob->setVisible (gr == ctx.group);

    if (ctx.group < 0 || ctx.group > 7)
        return;
    auto& shown = cells[(size_t) ctx.group];
    if (shown.empty())
        return;

    float sum = 0.0f;
    for (auto& cell : shown)
        sum += cell.width;

    const float aw = (float) juce::jmax (groupArea.getWidth() - 8, 0);
    const int ah = juce::jmax (groupArea.getHeight() - 12, 0);
    // Pixels per unit of weight, as if the row held at least 8 units, and no more than 92. For a
    // width of 892, the LAYER group's 11 units get about 81 each, while AMP's 6.4 units get 92 and
    // the row is centred with about 152 free on either side.
    const float u = juce::jmin (aw / juce::jmax (8.0f, sum), 92.0f);
    float left = (float) groupArea.getX() + 4.0f + juce::jmax (0.0f, (aw - sum * u) / 2.0f);
    const int gy = groupArea.getY();

    for (auto& cell : shown)
    {
        const int width = juce::jmax (juce::roundToInt (cell.width * u) - 6, 0);
        const int param = cell.knob->ref.index;
        // The kind is tested too, because a layer parameter's index could equal that of the pad's
        // mute or solo. These two get a fixed height of 34, centred in the row.
        const bool toggle = cell.knob->ref.kind == 0 && (param == PadParam::mute || param == PadParam::solo);
        if (toggle)
            cell.knob->setBounds (juce::roundToInt (left) + 3, gy + 6 + (ah - 34) / 2, width, 34);
        else
            cell.knob->setBounds (juce::roundToInt (left) + 3, gy + 6, width, ah);
        // The position stays a float and is rounded per knob, so rounding errors do not add up
        // along the row.
        left += cell.width * u;
    }
}

//==============================================================================
int PadEditor::groupShownFor (int group, bool padHasSynth) noexcept
{
    return group == 1 || (group == 0 && padHasSynth) ? 2 : group;
}

void PadEditor::refresh()
{
    const int p = ctx.selectedPad;
    const int mode = padEditorMode (*ctx.kitState, *ctx.kitModel, p);
    const bool synth = mode == 2;
    const bool empty = mode == 0;

    // Written back to the context before the comparisons below, so that they, the tabs and paint
    // work with a group that this pad can show. Moving from a sample pad on group 0 to a synth pad
    // lands on group 2.
    ctx.group = groupShownFor (ctx.group, synth);

    if (mode != shownMode)
    {
        shownMode = mode;
        // Must come before layoutTabs, which leaves hidden tabs out of the row.
        tabs[0]->setVisible (! synth);
        layoutTabs();
        placeWaveform();
        levelKnob->setVisible (synth);
        for (auto& k : synthKnobs)
            k->setVisible (synth);
        exportButton.setVisible (! empty);
        waveform.setVisible (! empty);
        layerList.setVisible (mode == 1);
        emptyHint.setVisible (empty);
        repaint();
    }

    if (ctx.group != shownGroup)
    {
        shownGroup = ctx.group;
        layoutGroup();
        repaint (tabArea);
    }

    for (int gr = 0; gr < 8; ++gr)
        if (tabs[(size_t) gr] != nullptr)
            tabs[(size_t) gr]->setToggleState (gr == ctx.group, juce::dontSendNotification);

    const int l = juce::jlimit (0, 7, ctx.layer);
    if (l != shownLayer)
    {
        shownLayer = l;
        for (auto& cell : cells[0])
        {
            // The knobs are built for layer 0, so on the first refresh with layer 0 there is
            // nothing to rebind.
            if (cell.knob->ref.layerOrSlot == l)
                continue;
            cell.knob->ref.layerOrSlot = l;
            cell.knob->updateDescription();
            // The recorded value belongs to the layer shown before, so it is dropped along with
            // the old reference.
            cell.knob->shownNorm = -1.0f;
            cell.knob->repaint();
        }
        if (waveform.layer != l)
        {
            waveform.setLayer (l);
            waveform.refresh();
        }
    }

    // The validity test stands before getPadValue so that no value is read for an invalid pad. The
    // layers editor is offered for synth model 9 alone.
    const bool edit = ! empty && synth && KitModel::isValidPad (p) && (int) ctx.kitState->getPadValue (p, PadParam::synthModel) == 9;
    if (edit != editShown)
    {
        editShown = edit;
        editButton.setVisible (edit);
        // paint gives the panel's title less room while the edit button shows, so the title has to
        // be drawn again.
        repaint (synthArea);
    }

    // The synth panel's title names the model.
    const int model = KitModel::isValidPad (p) ? (int) ctx.kitState->getPadValue (p, PadParam::synthModel) : 0;
    if (synth && model != titleModel)
        repaint (synthArea);
    // Reset to -1 on a pad without a synth. Going from a synth pad through a sample pad to another
    // synth pad with the same model therefore still redraws the title.
    titleModel = synth ? model : -1;

    header.refresh();
    if (empty)
        emptyHint.refresh();

    // Only the parts on view are refreshed. Hidden ones may lag behind, but a mode change has
    // shown them further up, so they catch up in the same call.
    if (! empty)
    {
        exportButton.refresh();
        waveform.refresh();
        if (synth)
        {
            for (auto& k : synthKnobs)
                k->refresh();
            levelKnob->refresh();
        }
        else
        {
            layerList.refresh();
        }
    }

    // Runs after the group and layer changes above, so knobs that have just appeared or moved to
    // another layer read their values now.
    if (ctx.group >= 0 && ctx.group < 8)
        for (auto& cell : cells[(size_t) ctx.group])
            cell.knob->refresh();
}

void PadEditor::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    RmxLookAndFeel::drawPanel (g, getLocalBounds().toFloat(), 10.0f);

    if (padHasSynth())
    {
        const auto e = synthArea.toFloat();
        fillWell (g, e);

        const float x0 = e.getX() + 8.0f, y0 = e.getY() + 3.0f;
        const float iw = juce::jmax (e.getWidth() - 16.0f, 0.0f);
        const float rh = juce::jmax (0.0f, juce::jmin (e.getHeight() - 6.0f, 18.0f));
        g.setColour (col::textLo);
        lf.drawFitted (g, "LEVEL", { x0 + iw - 150.0f, y0, x0 + juce::jmax (iw - 90.0f, 0.0f) - (x0 + iw - 150.0f), rh },
                       juce::Justification::centredRight, 11.0f, "Demi Bold", 0.1f);

        // The clamp keeps the lookup in models within 0..9; model 0 gets the general title.
        const int model = juce::jlimit (0, 9, (int) ctx.kitState->getPadValue (ctx.selectedPad, PadParam::synthModel));
        const auto title = model > 0 ? juce::String (models[model].name).toUpperCase() + " SYNTH" : juce::String ("DRUM SYNTH");
        const float d = juce::jmin (rh * 0.42f, 6.0f);
        g.setColour (col::violet);
        g.fillRoundedRectangle ({ x0, y0 + (rh - rh * 0.62f) / 2.0f, d / 2.0f, rh * 0.62f }, d / 4.0f);
        g.setColour (col::textMid);
        // Width kept free at the right of the title: 150 for the caption and level field plus a
        // gap of 6, or with the edit button 150 + 64 plus a gap of 8.
        const float reserve = editShown ? 222.0f : 156.0f;
        lf.drawFitted (g, title, { x0 + d + 5.0f, y0, juce::jmax (0.0f, juce::jmax (iw - reserve, 0.0f) - d - 5.0f), rh },
                       juce::Justification::centredLeft, juce::jmin (rh * 0.8f, 12.5f), "Demi Bold", 0.14f);
    }

    const auto gArea = groupArea.toFloat();
    fillWell (g, gArea);
    g.setColour (groupColour (ctx.group).withAlpha ((juce::uint8) 0xcc));
    g.fillRect (gArea.getX() + 8.0f, gArea.getY(), gArea.getWidth() - 16.0f, 1.5f);
}
}
