/*
 * Lays out and refreshes the layer editor, an L-shaped surface around gridArea: header and curves
 * to the right of it, slot rows and value knobs below. The view state (selected slot, edited
 * curve, note display, open flag) lives in ctx. Buttons change it there and call viewChanged;
 * refresh then compares ctx with the shown... members and updates what differs. resized reads
 * gridArea, so that has to be set first, and layoutCells fills groupAreas, which paint and the
 * NOTE button depend on. A pad that can't be edited gets a message and USE LAYERS in place of the
 * controls.
 */
#include "ui/pads/LayerEditor.h"

#include "model/SynthModels.h"
#include "ui/controls/PadLook.h"
#include "ui/widgets/NoteName.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
    // Texts for one button. The constructor pairs entries and buttons by index, so both arrays
    // must keep the same order and length.
    struct ButtonInfo
    {
        const char* id;
        const char* title;
        const char* help;
    };

    // In the order of the buttons: LEVEL, PITCH, SHAPES, TUNE, CLOSE, USE LAYERS, COPY, PASTE, NOTE.
    const ButtonInfo buttonInfo[] = {
        { "layerEditor.level", "Edit level curve", "The level curve gets the nodes (the pitch curve stays visible, dimmed)." },
        { "layerEditor.pitch", "Edit pitch curve", "The pitch curve gets the nodes (the level curve stays visible, dimmed)." },
        { "layerEditor.shapes", "Curve shapes", "Ready-made shapes for the edited curve of the selected layer (one undo step)." },
        { "layerEditor.tune", "Tune", "Puts the pitch of BODY on the nearest C, C#, ... B (the octave closest to now)." },
        { "layerEditor.close", "Close editor", "Back to the pad editor and the mixer (Esc)." },
        { "layerEditor.useLayers", "Use Layers", "Switches this pad to the drum synth LAYERS (a sample stays and plays with it)." },
        { "layerEditor.copy", "Copy layer", "Copies the selected layer (all values and both curves)." },
        { "layerEditor.paste", "Paste layer", "Replaces the selected layer with the copied one." },
        { "layerEditor.note", "Pitch as note", "Shows PITCH as a note with cents (on) or in Hz (off)." },
    };

    int roundedSource (const UiContext& ctx, int pad)
    {
        // Rounds before clamping, so a stored 0.9 counts as 1 where a plain cast would give 0.
        return juce::jlimit (0, 2, (int) std::nearbyint (ctx.kitState->getPadValue (pad, PadParam::source)));
    }
}

//==============================================================================
LayerEditor::LayerEditor (UiContext& c)
    : ctx (c),
      curveView (c),
      levelButton ("LEVEL", RmxButton::toggleTint, col::mint),
      pitchButton ("PITCH", RmxButton::toggleTint, col::mint),
      shapesButton ("SHAPES", RmxButton::plain, col::accent),
      tuneButton ("TUNE", RmxButton::plain, col::accent),
      closeButton ("CLOSE", RmxButton::plain, col::accent),
      useLayersButton ("USE LAYERS", RmxButton::plain, col::violet),
      copyButton ("COPY LAYER", RmxButton::plain, col::accent),
      pasteButton ("PASTE LAYER", RmxButton::plain, col::accent),
      noteButton ("NOTE", RmxButton::switchDot, col::violet),
      exportButton (c)
{
    setComponentID ("layerEditor");

    curveView.setComponentID ("layerEditor.curves");
    curveView.setTitle ("Curves");
    curveView.setDescription ("Level and pitch curves of the selected layer over the hit.");
    curveView.setHelpText ("Level and pitch curves of the selected layer over the hit.");
    addAndMakeVisible (curveView);

    // Same order as buttonInfo; the loop further down takes ids and texts by this index.
    RmxButton* buttons[] = { &levelButton, &pitchButton, &shapesButton, &tuneButton, &closeButton,
                             &useLayersButton, &copyButton, &pasteButton, &noteButton };
    // NOTE alone flips its own state on a click. LEVEL and PITCH act as a pair, and refresh sets
    // both from ctx.curve.
    for (auto* b : buttons)
        b->setClickingTogglesState (b == &noteButton);

    for (int s = 0; s < 4; ++s)
    {
        rows[(size_t) s] = std::make_unique<LayerStripRow> (ctx, s);
        addAndMakeVisible (*rows[(size_t) s]);
    }

    // The order here is the order on screen. Groups 0 to 2 form the upper line and 3 to 5 the
    // lower one, and the cells of a group must stay together, because layoutCells adds a gap at
    // each change of group. The last number is a relative width: the upper line adds up to 11.5,
    // the lower to 9.3.
    addCell (LayerValue::type, 0, Knob::choice, 1.3f);
    addCell (LayerValue::shape, 0, Knob::rotary, 1.0f);
    addCell (LayerValue::colour, 0, Knob::rotary, 1.0f);
    addCell (LayerValue::spread, 0, Knob::rotary, 1.0f);
    addCell (LayerValue::freq, 0, Knob::rotary, 1.2f);
    addCell (LayerValue::length, 1, Knob::rotary, 1.0f);
    addCell (LayerValue::delay, 1, Knob::rotary, 1.0f);
    addCell (LayerValue::phase, 1, Knob::rotary, 1.0f);
    addCell (LayerValue::invert, 1, Knob::toggle, 1.0f);
    addCell (LayerValue::pitchAmt, 2, Knob::rotary, 1.0f);
    addCell (LayerValue::velPitch, 2, Knob::rotary, 1.0f);
    addCell (LayerValue::filterType, 3, Knob::choice, 1.3f);
    addCell (LayerValue::cutoff, 3, Knob::rotary, 1.0f);
    addCell (LayerValue::reso, 3, Knob::rotary, 1.0f);
    addCell (LayerValue::filterEnv, 3, Knob::rotary, 1.0f);
    addCell (LayerValue::filterDecay, 3, Knob::rotary, 1.0f);
    addCell (LayerValue::drive, 4, Knob::rotary, 1.0f);
    addCell (LayerValue::level, 5, Knob::rotary, 1.0f);
    addCell (LayerValue::pan, 5, Knob::rotary, 1.0f);
    addCell (LayerValue::velLevel, 5, Knob::rotary, 1.0f);

    for (size_t i = 0; i < std::size (buttons); ++i)
    {
        auto* b = buttons[i];
        b->setComponentID (buttonInfo[i].id);
        b->setTitle (buttonInfo[i].title);
        b->setDescription (buttonInfo[i].help);
        b->setHelpText (buttonInfo[i].help);
        addAndMakeVisible (*b);
    }

    levelButton.onClick = [this] { ctx.curve = 0; viewChanged(); };
    pitchButton.onClick = [this] { ctx.curve = 1; viewChanged(); };
    shapesButton.onClick = [this] { showShapesMenu(); };
    tuneButton.onClick = [this] { showTuneMenu(); };
    // Closing just clears the flag and reports the change; the editor doesn't hide itself here.
    closeButton.onClick = [this] { ctx.layerEditorOpen = false; viewChanged(); };
    useLayersButton.onClick = [this] { useLayers(); };
    copyButton.onClick = [this] { copyLayer(); };
    pasteButton.onClick = [this] { pasteLayer(); };
    noteButton.onClick = [this] { ctx.pitchAsNote = ! ctx.pitchAsNote; viewChanged(); };

    // The export button brings its own id and texts, so it is left out of the buttons array.
    addAndMakeVisible (exportButton);
}

LayerEditor::~LayerEditor() = default;

void LayerEditor::addCell (LayerValue value, int group, Knob::Style style, float width)
{
    ParamRef ref;
    ref.kind = ParamRef::slotValue;
    ref.index = (int) value;
    // Slot 0 and its colour are just starting values: refresh points the knobs at the selected
    // slot, so one set of knobs serves all four.
    ref.layerOrSlot = 0;
    ref.pad = -1;

    auto knob = std::make_unique<Knob> (ctx, ref, juce::String(), style, LayerStripRow::slotColour (0));
    knob->setComponentID (juce::String ("layerEditor.value.") + layerValueRow ((int) value).key);
    knob->textScale = 0.95f;
    knob->repaint();
    addAndMakeVisible (*knob);
    cells.push_back ({ std::move (knob), group, width });
}

void LayerEditor::viewChanged()
{
    // Counted up before the callback runs, so code called from there already sees the new
    // generation.
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

juce::String LayerEditor::groupName (int group)
{
    static const char* const names[] = { "GENERATOR", "TIME", "PITCH", "FILTER", "DRIVE", "OUTPUT" };
    // An index outside the table gives the nearest name: -1 gives GENERATOR, 9 gives OUTPUT.
    return names[juce::jlimit (0, 5, group)];
}

bool LayerEditor::hitTest (int x, int y)
{
    // Leaves a hole over gridArea, so the mouse reaches the component behind it. The right and
    // bottom edges don't belong to the hole, which matches the panels that start exactly there.
    return ! (x >= gridArea.getX() && x < gridArea.getRight() && y >= gridArea.getY() && y < gridArea.getBottom());
}

// Uses the test of the curve view's own editing handlers, so controls and curves are enabled for
// the same pads.
bool LayerEditor::isPadEditable() const { return curveView.padTakesEdits(); }

juce::String LayerEditor::disabledMessage() const
{
    const int pad = ctx.selectedPad;
    juce::String first;

    // The range check comes first and ends the test, so no value is read for a pad that doesn't
    // exist. Otherwise a pad counts as empty when its source rounds to 0, it has no used layers
    // and its synth model is 0.
    if (pad < 0 || pad >= numPads
        || (std::nearbyint (ctx.kitState->getPadValue (pad, PadParam::source)) <= 0.0f
            && ctx.kitModel->getNumUsedLayers (pad) == 0
            && (int) ctx.kitState->getPadValue (pad, PadParam::synthModel) == 0))
    {
        first = "This pad is empty.";
    }
    else if (roundedSource (ctx, pad) >= 1)
    {
        // Clamped because the model is used as an index into modelNames.
        const int model = juce::jlimit (0, numSynthModels - 1, (int) ctx.kitState->getPadValue (pad, PadParam::synthModel));
        first = "This pad plays the drum synth " + juce::String (modelNames[model]).toUpperCase() + ".";
    }
    else
    {
        first = "This pad plays samples.";
    }

    return first + " The editor works with the drum synth LAYERS.";
}

//==============================================================================
void LayerEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const int gx = gridArea.getX(), gy = gridArea.getY(), gw = gridArea.getWidth(), gh = gridArea.getHeight();
    // Takes n pixels, or the m that are left, so a small window shrinks the parts one after
    // another.
    auto take = [] (int n, int m) { return juce::jmin (n, m); };

    // With gridArea 0, 0, 400 x 300 in an editor of 1200 x 560, topArea is 400, 0, 800 x 292 and
    // bottomArea 0, 300, 1200 x 260. The missing 8 px are the gap between the two panels.
    topArea = { gx + gw, 0, W - gx - gw, gh - 8 };
    bottomArea = { 0, gy + gh, W, H - gy - gh };

    // 28 is that gap plus 10 px of margin above and below. In the same example v is 272, the
    // header gets 32, and the curves get 776 x 232 at 412, 50.
    const int v = juce::jmax (gh - 28, 0);
    const int hh = take (32, v);
    const int gap = take (8, v - hh);
    const int w = juce::jmax (W - gx - gw - 24, 0);
    juce::Rectangle<int> header (gx + gw + 12, 10, w, hh);
    curveArea = { gx + gw + 12, 10 + hh + gap, w, v - hh - gap };
    curveView.setBounds (curveArea);

    // The header row, filled from its right end.
    int right = header.getRight();
    // The space still free, from the header's left edge up to right. Buttons and gaps take 588 px,
    // so a header of 776 leaves 188 for the title. In a narrow window the title goes first, then
    // LEVEL and PITCH, while CLOSE is served before the others.
    int left = header.getWidth();
    auto fromRight = [&] (juce::Component* c, int width, int after)
    {
        const int taken = take (width, left);
        right -= taken;
        left -= taken;
        if (c != nullptr)
            c->setBounds (right, header.getY(), taken, header.getHeight());
        const int g = take (after, left);
        right -= g;
        left -= g;
    };
    fromRight (&closeButton, 78, 8);
    fromRight (&exportButton, 136, 8);
    fromRight (&tuneButton, 74, 6);
    fromRight (&shapesButton, 128, 10);
    fromRight (&pitchButton, 70, 0);
    fromRight (&levelButton, 70, 0);
    titleArea = { header.getX(), header.getY(), left, header.getHeight() };

    // Sits just below the message that paint centres in the same area: with a curve area of 232 px
    // at y = 50 the text covers 154 to 178 and the button 186 to 226.
    useLayersButton.setBounds (curveArea.getX() + (curveArea.getWidth() - 200) / 2,
                               curveArea.getY() + (curveArea.getHeight() - 40) / 2 + 40, 200, 40);

    const int bx = bottomArea.getX(), by = bottomArea.getY(), bw = bottomArea.getWidth(), bh = bottomArea.getHeight();
    const int e = juce::jmax (bw - 20, 0);
    // When gridArea starts at x = 0, the rows end at its right edge: gw = 400 gives 390 px from x
    // = 10. The knobs follow after 14 px.
    const int r = take (gw - 10, e);
    const int g = take (14, e - r);
    rowsArea = { bx + 10, by + 8, r, juce::jmax (bh - 16, 0) };
    knobArea = { bx + r + 10 + g, by + 8, e - r - g, juce::jmax (bh - 16, 0) };

    const int rh = rowsArea.getHeight();
    const int buttonHeight = take (30, rh);
    const int k = rh - buttonHeight;
    // The distance from row to row, of which 4 px stay empty. A height of 244 leaves k = 214 above
    // the copy buttons, so pitch is 52 and each row 48 px high.
    const int pitch = (k - take (6, k)) / 4;
    for (int i = 0; i < 4; ++i)
        rows[(size_t) i]->setBounds (bx + 10, by + 8 + i * pitch, r, pitch - 4);

    const int cw = take (r / 2 - 4, r);
    const int copyGap = take (8, r - cw);
    copyButton.setBounds (bx + 10, by + 8 + k, cw, 30);
    pasteButton.setBounds (bx + 10 + cw + copyGap, by + 8 + k, r - cw - copyGap, 30);

    // Has to run after knobArea is set and before the NOTE button is placed, which needs the new
    // groupAreas[0].
    layoutCells();

    if (cells.empty())
        noteButton.setBounds (-66, 0, 64, 17);
    else
        noteButton.setBounds (groupAreas[0].getRight() - 66, groupAreas[0].getY(), 64, 17);
}

void LayerEditor::layoutCells()
{
    const float kx = (float) knobArea.getX();
    const int ky = knobArea.getY(), kw = knobArea.getWidth(), kh = knobArea.getHeight();

    float sums[2] {};
    for (const auto& c : cells)
        sums[c.group < 3 ? 0 : 1] += c.width;
    // The wider line sets the unit for both, so equal widths look equal on both lines. 28 is two
    // group gaps of 14 px. With kw = 948, unit is 920 / 11.5 = 80: the upper line fills the width,
    // the lower one ends at 772. Without cells the division is skipped.
    const float largest = juce::jmax (sums[0], sums[1]);
    const float unit = largest > 0.0f ? (float) (kw - 28) / largest : 0.0f;

    const int lh = kh / 2;
    // At least 22, so the knob height m - 22 can't become negative in a low window.
    const int m = lh >= 23 ? lh : 22;

    // The areas grow by union below, so those of the last layout must be cleared or they would
    // stay included.
    for (auto& a : groupAreas)
        a = {};

    float x[2] { kx, kx };
    int previousGroup[2] { -1, -1 };

    for (auto& c : cells)
    {
        const int line = c.group < 3 ? 0 : 1;
        // No gap before the first group of a line, where previousGroup is still -1.
        if (previousGroup[line] >= 0 && previousGroup[line] != c.group)
            x[line] += 14.0f;
        previousGroup[line] = c.group;

        const float width = c.width * unit;
        // Just the drawn position is rounded; x itself stays a float, so rounding errors don't add
        // up along the line.
        const int xr = juce::roundToInt (x[line]);
        const int wr = juce::roundToInt (width);
        const int top = line == 0 ? ky : ky + lh;

        if (c.knob->style == Knob::toggle)
            c.knob->setBounds (xr + 3, top + 18 + (m - 56) / 2, juce::jmax (wr - 6, 0), 34);
        else
            c.knob->setBounds (xr + 3, top + 18, juce::jmax (wr - 6, 0), m - 22);

        const juce::Rectangle<int> cell (xr, top, wr, lh - 2);
        auto& area = groupAreas[(size_t) c.group];
        area = area.isEmpty() ? cell : area.getUnion (cell);
        x[line] += width;
    }
}

//==============================================================================
void LayerEditor::refresh()
{
    // Comes first because the curve view takes its time axis from the wave overview. The result
    // isn't needed, as an editable pad gets new axes and a repaint below anyway.
    ctx.waveCache.update (ctx.selectedPad, *ctx.kitState, *ctx.kitModel);

    const bool enabled = isPadEditable();
    if ((int) enabled != shownEnabled)
    {
        shownEnabled = (int) enabled;
        // CLOSE and the export button aren't listed: they stay visible for pads the editor can't
        // edit.
        juce::Component* editing[] = { &curveView, &levelButton, &pitchButton, &shapesButton, &tuneButton,
                                       &copyButton, &pasteButton, &noteButton };
        for (auto* c : editing)
            c->setVisible (enabled);
        for (auto& row : rows)
            row->setVisible (enabled);
        for (auto& c : cells)
            c.knob->setVisible (enabled);
        useLayersButton.setVisible (! enabled);
        repaint();
    }

    const int slot = juce::jlimit (0, 3, ctx.synthSlot);
    if (slot != shownSlot)
    {
        shownSlot = slot;
        const auto colour = LayerStripRow::slotColour (slot);
        for (auto& c : cells)
        {
            auto& knob = *c.knob;
            if (knob.ref.layerOrSlot != slot)
            {
                // The knob now stands for another slot's value, so its description is rebuilt and
                // shownNorm, which belonged to the old slot, is reset.
                knob.ref.layerOrSlot = slot;
                knob.updateDescription();
                knob.shownNorm = -1.0f;
                knob.repaint();
            }
            if (knob.colour != colour)
            {
                knob.colour = colour;
                knob.repaint();
            }
        }
        repaint();
    }

    if (ctx.curve != shownCurve)
    {
        shownCurve = ctx.curve;
        const juce::String caption = ctx.curve == 1 ? "PITCH SHAPES" : "LEVEL SHAPES";
        if (shapesButton.getButtonText() != caption)
            shapesButton.setButtonText (caption);
    }

    // No notification: otherwise setting the state would run onClick, and NOTE would flip
    // ctx.pitchAsNote again.
    levelButton.setToggleState (ctx.curve != 1, juce::dontSendNotification);
    pitchButton.setToggleState (ctx.curve == 1, juce::dontSendNotification);
    noteButton.setToggleState (ctx.pitchAsNote, juce::dontSendNotification);

    // The copied layer isn't tied to this editor, so its presence is checked on each refresh.
    pasteButton.setEnabled (KitController::hasCopiedLayer());
    tuneButton.setEnabled (enabled);

    // Hidden controls are skipped. When a pad becomes editable, they were made visible above and
    // get their values in this same call.
    if (enabled)
    {
        for (auto& row : rows)
        {
            row->refresh();
            const bool selected = ctx.synthSlot == row->slot;
            if (selected != row->selected)
            {
                row->selected = selected;
                row->repaint();
            }
        }
        for (auto& c : cells)
            c.knob->refresh();
        // The axes change nowhere but in this call, so it must come before the repaint that draws
        // with them.
        curveView.computeAxes();
        curveView.repaint();
    }

    updateExportButton();
    // The title names the pad, whose name can change without one of the comparisons above
    // noticing.
    repaint (titleArea.getIntersection (getLocalBounds()));
}

void LayerEditor::tick()
{
    // A lighter pass than refresh: the curves are redrawn just when the wave cache reports a
    // change, while the export button is brought up to date on each call.
    if (ctx.waveCache.update (ctx.selectedPad, *ctx.kitState, *ctx.kitModel))
    {
        curveView.computeAxes();
        curveView.repaint();
    }

    updateExportButton();
}

void LayerEditor::updateExportButton()
{
    exportButton.refresh();
}

//==============================================================================
void LayerEditor::paint (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    RmxLookAndFeel::drawPanel (g, topArea.toFloat(), 10.0f);
    RmxLookAndFeel::drawPanel (g, bottomArea.toFloat(), 10.0f);

    const auto title = titleArea.toFloat();
    g.setColour (col::violet);
    lf.drawFitted (g, "LAYERS EDITOR", title.withHeight (juce::jmin (16.0f, title.getHeight())),
                   juce::Justification::centredLeft, 13.0f, "Demi Bold", 0.12f);

    // Clamped so that a selection outside the kit still yields a valid pad for the name lookups.
    const int pad = juce::jlimit (0, numPads - 1, ctx.selectedPad);
    g.setColour (col::textHi);
    lf.drawName (g, midiNoteName (pad) + "  " + padDisplayName (ctx, pad),
                 { title.getX(), title.getY() + 16.0f, title.getWidth(), title.getHeight() - 16.0f },
                 juce::Justification::centredLeft, 13.0f, "Medium", 1);

    if (isPadEditable())
    {
        const auto colour = LayerStripRow::slotColour (juce::jlimit (0, 3, ctx.synthSlot));
        for (int group = 0; group < 6; ++group)
        {
            const auto a = groupAreas[(size_t) group].toFloat();
            if (a.isEmpty())
                continue;

            // The top 16 px of a group area hold its heading; the well starts below them.
            drawWell (g, { a.getX(), a.getY() + 16.0f, a.getWidth(), juce::jmax (a.getHeight() - 16.0f, 0.0f) }, 6.0f, 6.0f);

            // The first heading leaves room for NOTE: in a group 440 px wide the text ends at 366
            // and the button starts at 374.
            const float width = group == 0 ? juce::jmax (juce::jmax (a.getWidth() - 70.0f, 0.0f) - 8.0f, 0.0f)
                                           : juce::jmax (a.getWidth() - 8.0f, 0.0f);
            g.setColour (colour);
            lf.drawFitted (g, groupName (group), { a.getX() + 4.0f, a.getY(), width, 16.0f },
                           juce::Justification::centredLeft, 11.5f, "Demi Bold", 0.12f);
        }
    }
    else
    {
        // The curve view is hidden in this state, so its area is free for the message.
        const auto c = curveArea.toFloat();
        g.setColour (col::textMid);
        lf.drawFitted (g, disabledMessage(),
                       { c.getX() + 20.0f, c.getY() + (float) ((curveArea.getHeight() - 24) / 2), c.getWidth() - 40.0f, 24.0f },
                       juce::Justification::centred, 15.0f, "Medium", 0.0f);
    }
}
}
