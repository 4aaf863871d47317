/*
 * Shows and edits the sample layers of the selected pad, one row per used layer, each with its
 * knobs and a velocity track. Values are read from the kit state and model on refresh and paint,
 * and edits go to the kit controller; the copies kept here serve to skip needless layouts and
 * repaints. The selected layer lives in the shared UI context, so a click or a removal changes it
 * there, raises the generation and calls the state callback. Refresh runs from the list down into
 * the visible rows, after a new layout if the count changed. Rows and column captions take their
 * widths from one function, which keeps them aligned.
 */
#include "ui/pads/LayerList.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "model/KitState.h"

#include <cfloat>
#include <cmath>

namespace rmx::ui
{
namespace
{
// The same sentence serves as accessibility description and as help text, so the two cannot drift
// apart.
void describe (juce::Component& c, const juce::String& title, const juce::String& help)
{
    c.setTitle (title);
    c.setDescription (help);
    c.setHelpText (help);
}

juce::String fileName (const FileRef& ref)
{
    // The relative path stands in when the full one is empty. Such a path is why the unchecked
    // File factory is used below: JUCE's normal constructor expects an absolute path.
    // "kits/kick.wav" gives "kick.wav".
    const auto& path = ref.path.isNotEmpty() ? ref.path : ref.relativePath;
    return path.isEmpty() ? juce::String() : juce::File::createFileWithoutCheckingPath (path).getFileName();
}

/** "missing" or "unreadable" for a layer whose file gives no sample; empty otherwise. */
juce::String problemOf (const KitModel::LayerMeta& layer)
{
    // Missing wins when both flags are set.
    return layer.missing ? "missing" : layer.unreadable ? "unreadable" : "";
}

// The dark line along the top edge is inset so that it stays clear of the rounded corners.
void fillWell (juce::Graphics& g, juce::Rectangle<float> area, float radius, float lineInset)
{
    g.setColour (col::well);
    g.fillRoundedRectangle (area, radius);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (area.getX() + lineInset, area.getY(), juce::jmax (0.0f, area.getWidth() - 2.0f * lineInset), 1.0f);
}
}

// The fifteen widths add up to the row width less a 2 pixel margin on each side. A row of 400
// gives 396: the name takes 118, the fixed columns 264 and the remove button the last 14.
std::array<int, 15> layerRowColumns (int rowWidth)
{
    const int iw = juce::jmax (rowWidth - 4, 0);
    std::array<int, 15> w {};
    // The name gives way first, down to 70 pixels; 278 is what the other columns need together.
    w[0] = juce::jmin (iw, juce::jmax (iw - 278, 70));
    int left = iw - w[0];
    const int wanted[] = { 4, 48, 3, 38, 3, 38, 3, 52, 3, 36, 2, 32, 2 };
    for (int i = 0; i < 13; ++i)
    {
        // Too little room is used up from left to right. A row of 204 leaves 130 after the name:
        // gain and pan fit, tune gets 34 of its 38, and the columns after it get 0.
        w[(size_t) i + 1] = juce::jmin (wanted[i], left);
        left -= w[(size_t) i + 1];
    }
    w[14] = left;
    return w;
}

//==============================================================================
VelocityRange::VelocityRange (UiContext& c, int l) : ctx (c), layer (l)
{
    describe (*this, "Velocity range", "Drag the two ends: this layer plays only for hits in this range (velocity zones).");
}

VelocityRange::~VelocityRange()
{
    // A track destroyed in the middle of a drag gets no mouseUp, so the gesture opened in
    // mouseDown is closed here.
    if (dragEnd >= 0)
        ctx.controller->closeGesture();
}

// Gives 0 for an invalid pad or layer, a value below the 1 to 127 that a drag can write.
float VelocityRange::low() const
{
    const int p = ctx.selectedPad;
    return KitModel::isValidPad (p) && KitModel::isValidLayer (layer) ? ctx.kitState->getLayerValue (p, layer, LayerParam::velLo) : 0.0f;
}

float VelocityRange::high() const
{
    const int p = ctx.selectedPad;
    return KitModel::isValidPad (p) && KitModel::isValidLayer (layer) ? ctx.kitState->getLayerValue (p, layer, LayerParam::velHi) : 0.0f;
}

// The track keeps 5 pixels free at each side and spans 126 steps. At a width of 136, velocity 1
// lies at 5, 64 at 68 and 127 at 131. mouseDrag holds the inverse, so change both together.
float VelocityRange::xOf (float v) const
{
    const float tw = (float) juce::jmax (getWidth() - 10, 0);
    return 5.0f + (v - 1.0f) * tw / 126.0f;
}

void VelocityRange::refresh()
{
    const float lo = low(), hi = high();
    // Both shown values start at -1, which neither end returns for an invalid pad, so the first
    // refresh there still repaints.
    if (lo == shownLow && hi == shownHigh)
        return;
    shownLow = lo;
    shownHigh = hi;
    repaint();
}

void VelocityRange::mouseDown (const juce::MouseEvent& e)
{
    const float mx = e.position.x;
    const float lo = low(), hi = high();

    // When the ends coincide, distance cannot tell them apart, so the side of the click decides:
    // at or right of them takes the high end, left of them the low end. A closed range can thus be
    // opened in either direction.
    if (std::abs (lo - hi) <= FLT_EPSILON * juce::jmax (std::abs (lo), std::abs (hi)))
        dragEnd = mx >= xOf (lo) ? 1 : 0;
    else
        dragEnd = std::abs (mx - xOf (hi)) < std::abs (mx - xOf (lo)) ? 1 : 0;

    ctx.controller->beginGesture ("Velocity Range");
    // Remembered so that mouseDrag can tell whether the host replaced the state since the press.
    restoreCount = ctx.controller->hostReplaceCount;
}

void VelocityRange::mouseDrag (const juce::MouseEvent& e)
{
    if (dragEnd < 0)
        return;

    auto& controller = *ctx.controller;
    // Waiting host state is applied before the comparison, so a replacement is noticed now and not
    // after an edit based on the old kit. The drag is then dropped, and further moves do nothing
    // until the next press.
    controller.host.applyPendingHostState();
    if (controller.hostReplaceCount != restoreCount)
    {
        dragEnd = -1;
        return;
    }

    const float tw = (float) juce::jmax (getWidth() - 10, 0);
    // The inverse of xOf, rounded to a whole velocity: at a width of 136, x 68 gives 64. Positions
    // beyond the track are held at 1 or 127, and the lower bound of 1 on the divisor avoids
    // dividing by zero when the track has no width.
    const float v = (float) juce::roundToInt (juce::jlimit (1.0f, 127.0f, (e.position.x - 5.0f) * 126.0f / juce::jmax (tw, 1.0f) + 1.0f));
    const int p = ctx.selectedPad;

    // An end can meet the other but not cross it: with the low end at 40, dragging the high end to
    // 30 writes 40.
    if (dragEnd == 1)
        controller.setLayerParam (p, layer, LayerParam::velHi, juce::jmax (low(), v));
    else
        controller.setLayerParam (p, layer, LayerParam::velLo, juce::jmin (high(), v));

    refresh();
}

void VelocityRange::mouseUp (const juce::MouseEvent&)
{
    if (dragEnd >= 0)
        ctx.controller->closeGesture();
    dragEnd = -1;
}

// JUCE calls this after the mouseUp of the second click, so the gesture of that press is already
// closed.
void VelocityRange::mouseDoubleClick (const juce::MouseEvent&)
{
    ctx.controller->setFullVelocityRange (ctx.selectedPad, layer);
    refresh();
}

juce::String VelocityRange::getHelpLine()
{
    return "VELOCITY " + juce::String (juce::roundToInt (low())) + " - " + juce::String (juce::roundToInt (high()))
           + "  -  This layer plays only for hits in this range. Drag the ends, double-click: full range.";
}

void VelocityRange::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const float w1 = (float) juce::jmax (getWidth() - 1, 0);
    const float h1 = (float) juce::jmax (getHeight() - 2, 0);
    const float lo = low(), hi = high();

    g.setColour (col::well);
    g.fillRoundedRectangle ({ 0.5f, 1.0f, w1, h1 }, 4.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (4.5f, 1.0f, juce::jmax (0.0f, w1 - 8.0f), 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle ({ 1.0f, 1.5f, juce::jmax (0.0f, w1 - 1.0f), juce::jmax (0.0f, h1 - 1.0f) }, 4.0f, 1.0f);

    g.setColour (col::sky.withAlpha ((juce::uint8) 0x59));
    // The band is at least 2 pixels wide, so it stays visible when both ends share one velocity.
    g.fillRoundedRectangle ({ xOf (lo), 5.0f, juce::jmax (xOf (hi) - xOf (lo), 2.0f), juce::jmax (0.0f, h1 - 8.0f) }, 2.0f);
    g.setColour (col::sky);
    for (float x : { xOf (lo), xOf (hi) })
        g.fillRoundedRectangle ({ x - 1.25f, 3.0f, 2.5f, juce::jmax (0.0f, h1 - 4.0f) }, 1.2f);

    const auto text = juce::String (juce::roundToInt (lo)) + "-" + juce::String (juce::roundToInt (hi));
    // Measured first so that the backing box below fits the text. The box is nearly opaque and
    // keeps the digits readable over the band and the end bars.
    const auto fitted = lf.fit (text, w1 - 12.0f, 11.0f, "Medium", 0.0f);
    const juce::Rectangle<float> area (0.5f, 1.0f, w1, h1);
    const auto box = juce::Rectangle<float> (fitted.width + 6.0f, juce::jmin (fitted.font.getHeight() + 2.0f, h1 - 4.0f))
                         .withCentre (area.getCentre());
    g.setColour (col::well.withAlpha ((juce::uint8) 0xd9));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (col::textHi);
    lf.drawFitted (g, text, area, juce::Justification::centred, 11.0f, "Medium", 0.0f);
}

//==============================================================================
LayerRow::LayerRow (UiContext& c, int i)
    : ctx (c), index (i),
      gainKnob (c, ParamRef { 1, LayerParam::gain, i, -1 }, "GAIN", Knob::dragField, col::sky),
      panKnob (c, ParamRef { 1, LayerParam::pan, i, -1 }, "PAN", Knob::dragField, col::sky),
      tuneKnob (c, ParamRef { 1, LayerParam::tune, i, -1 }, "TUNE", Knob::dragField, col::sky),
      reverseKnob (c, ParamRef { 1, LayerParam::reverse, i, -1 }, "REV", Knob::toggle, col::accent),
      onKnob (c, ParamRef { 1, LayerParam::enabled, i, -1 }, "ON", Knob::toggle, col::mint),
      velocity (c, i)
{
    const struct { Knob* knob; const char* title; int param; } knobs[] = {
        { &gainKnob, "Layer gain", LayerParam::gain },       { &panKnob, "Layer pan", LayerParam::pan },
        { &tuneKnob, "Layer tune", LayerParam::tune },       { &reverseKnob, "Layer reverse", LayerParam::reverse },
        { &onKnob, "Layer on", LayerParam::enabled },
    };
    // The help sentences come from the parameter table, so only the titles are written here.
    for (const auto& k : knobs)
        describe (*k.knob, k.title, layerParamInfo (k.param).help);

    removeButton.icon = RmxLookAndFeel::cross;
    describe (removeButton, "Remove layer", "Removes this sample layer; the layers below move up.");
    removeButton.onClick = [this] { removeLayer(); };

    setComponentID ("layer." + juce::String (index));
    describe (*this, "Layer " + juce::String (index + 1),
              "Sample layer " + juce::String (index + 1) + "; click to show it, drop a file to replace it.");

    // The casts give the list one element type, which the loop over a braced list needs.
    for (juce::Component* c2 : { (juce::Component*) &gainKnob, (juce::Component*) &panKnob, (juce::Component*) &tuneKnob,
                                 (juce::Component*) &reverseKnob, (juce::Component*) &onKnob, (juce::Component*) &velocity,
                                 (juce::Component*) &removeButton })
        addAndMakeVisible (c2);
}

LayerRow::~LayerRow() = default;

void LayerRow::resized()
{
    const auto w = layerRowColumns (getWidth());
    const int ih = juce::jmax (getHeight() - 2, 0);
    nameArea = { 2, 1, w[0], ih };
    int x = 2 + w[0] + w[1];
    // The order must follow layerRowColumns: cell i takes the width at 2 + 2i, and the gap after
    // it stands at 3 + 2i. After six cells x has reached the remove column, index 14.
    juce::Component* cells[] = { &gainKnob, &panKnob, &tuneKnob, &velocity, &reverseKnob, &onKnob };
    for (int i = 0; i < 6; ++i)
    {
        cells[i]->setBounds (x, 1, w[(size_t) (2 + 2 * i)], ih);
        x += w[(size_t) (2 + 2 * i)] + w[(size_t) (3 + 2 * i)];
    }
    // At most 20 high and centred: an inner height of 24 puts it at y 3.
    const int rh = juce::jmin (ih, 20);
    removeButton.setBounds (x, (ih - rh) / 2 + 1, w[14], rh);
}

void LayerRow::mouseDown (const juce::MouseEvent&)
{
    // A click on the row already selected changes nothing and so raises no generation.
    if (ctx.layer == index)
        return;
    ctx.layer = index;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void LayerRow::refresh()
{
    // The controls are refreshed before the early return below, because their values are not part
    // of the signature.
    for (auto* k : { &gainKnob, &panKnob, &tuneKnob, &reverseKnob, &onKnob })
        k->refresh();
    velocity.refresh();

    const int p = juce::jlimit (0, 127, ctx.selectedPad);
    const auto& layer = ctx.kitModel->layers[p][index];
    // Holds what can change the painted name, badge or highlight. The selected pad is included, so
    // a change of pad repaints even when both pads use the same file.
    const auto next = layer.file.path + "|" + problemOf (layer) + "|" + juce::String ((int) (ctx.layer == index))
                      + "|" + juce::String ((int) (layer.sample != nullptr)) + "|" + juce::String (ctx.selectedPad);
    if (next == signature)
        return;
    signature = next;
    repaint();
}

void LayerRow::removeLayer()
{
    const int p = ctx.selectedPad;
    if (index < 8 && KitModel::isValidPad (p))
        ctx.controller->removeLayer (p, index);

    // The count is read after the removal. With three layers and index 2 selected, removing one
    // leaves two, so the selection falls back to 0; an index still in use is kept, though it may
    // now name the following layer.
    if (ctx.layer >= ctx.kitModel->getNumUsedLayers (juce::jlimit (0, 127, p)))
        ctx.layer = 0;
    // Raised even when the selected index is unchanged, since the rows now stand for other layers.
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

juce::String LayerRow::getHelpLine()
{
    const auto& layer = ctx.kitModel->layers[juce::jlimit (0, 127, ctx.selectedPad)][index];
    const auto problem = problemOf (layer);
    return "LAYER " + juce::String (index + 1) + "  " + fileName (layer.file) + (problem.isNotEmpty() ? "  (" + problem + ")" : "")
           + "  -  Click: show this layer in the waveform; drop a file here to replace it.";
}

juce::String LayerRow::getTooltip()
{
    const auto& layer = ctx.kitModel->layers[juce::jlimit (0, 127, ctx.selectedPad)][index];
    const auto name = fileName (layer.file);
    const auto problem = problemOf (layer);
    // A layer without a file name gives an empty string, for which JUCE shows no tooltip.
    return name.isEmpty() || problem.isEmpty() ? name : name + " (" + problem + ")";
}

// Takes a drag of any paths; whether one of them is an existing file is tested on the drop.
bool LayerRow::isInterestedInFileDrag (const juce::StringArray& paths) { return ! paths.isEmpty(); }

void LayerRow::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void LayerRow::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void LayerRow::filesDropped (const juce::StringArray& paths, int, int)
{
    // Cleared here too, since a drop need not be followed by a drag exit.
    dragHover = false;
    repaint();

    // The first path that names an existing file replaces the layer and the rest are ignored. If
    // none does, the layer stays as it is.
    for (const auto& path : paths)
    {
        if (! (path.startsWithChar ('/') || path.startsWithChar ('~')))
            continue;
        const juce::File file (path);
        if (file.existsAsFile())
        {
            ctx.controller->replaceLayer (ctx.selectedPad, index, file);
            return;
        }
    }
}

void LayerRow::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const bool selected = ctx.layer == index;
    const int ih = juce::jmax (getHeight() - 2, 0);

    if (dragHover || selected)
    {
        // The drop highlight goes before the selection tint when both apply.
        g.setColour (dragHover ? col::accent.withAlpha ((juce::uint8) 0x2e) : col::sky.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    }

    const int bw = juce::jmin (nameArea.getWidth(), 20);
    const juce::Rectangle<float> badge (3.0f, 3.0f, (float) (bw - 2), (float) juce::jmax (ih - 4, 0));
    g.setColour (selected ? col::sky : col::face);
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (selected ? col::bgDeep : col::textMid);
    lf.drawFitted (g, juce::String (index + 1), badge, juce::Justification::centred, 11.0f, "Bold", 0.0f);

    const auto& layer = ctx.kitModel->layers[juce::jlimit (0, 127, ctx.selectedPad)][index];
    auto text = fileName (layer.file);
    if (text.isNotEmpty())
        text = juce::File::createFileWithoutCheckingPath (text).getFileNameWithoutExtension();
    const auto problem = problemOf (layer);
    if (problem.isNotEmpty())
        text << " (" << problem << ")";
    // With neither a name nor a problem to show, the row keeps just its number badge.
    if (text.isEmpty())
        return;

    // The text gets what the badge and a gap of up to 6 leave over: a name column of 118 gives 118
    // - 20 - 6 = 92 pixels.
    const int rest = nameArea.getWidth() - bw;
    const int gap = juce::jmin (rest, 6);
    const auto font = lf.font (12.0f, "Medium", 0.0f);
    g.setFont (font);
    g.setColour (problem.isNotEmpty() ? col::danger : col::textHi);
    g.drawText (RmxLookAndFeel::elideMiddle (text, font, (float) (rest - gap)),
                juce::Rectangle<int> (2 + bw + gap, 1, juce::jmax (rest - gap, 0), ih), juce::Justification::centredLeft, false);
}

//==============================================================================
LayerList::LayerList (UiContext& c)
    : ctx (c), modeKnob (c, ParamRef { 0, PadParam::layerMode, 0, -1 }, {}, Knob::choice, col::sky)
{
    setComponentID ("layerList");
    // The knob's own label is off because paint writes "MODE" to its left.
    modeKnob.showLabel = false;
    modeKnob.repaint();
    modeKnob.setComponentID ("layerMode");
    describe (modeKnob, "Layer mode", padParamInfo (PadParam::layerMode).help);

    addButton.setComponentID ("layer.add");
    describe (addButton, "Add sample layer", "Adds one or more files as further layers of this pad (up to 8).");
    addButton.onClick = [this]
    {
        // The pad is read at the click, so the button follows the selection.
        if (ctx.addLayers)
            ctx.addLayers (ctx.selectedPad);
    };

    // All eight rows are made once and live as long as the list; resized shows or hides them.
    // Removing a layer therefore does not destroy the row whose button callback is still running.
    for (int i = 0; i < 8; ++i)
    {
        rows[(size_t) i] = std::make_unique<LayerRow> (ctx, i);
        addChildComponent (*rows[(size_t) i]);
    }
    addAndMakeVisible (addButton);
    addAndMakeVisible (modeKnob);
}

LayerList::~LayerList() = default;

void LayerList::resized()
{
    const int W = getWidth(), H = getHeight();
    const int iw = juce::jmax (W - 16, 0);
    // From here h is the height still free and y the next top edge. Each part takes its share from
    // h, so a low list shrinks its last parts to nothing.
    int h = juce::jmax (H - 12, 0);
    const int header = juce::jmin (h, 24);
    const int mw = juce::jmin (iw, 124);
    modeKnob.setBounds (8 + iw - mw, 6, mw, header);
    h -= header;
    int y = 6 + header;
    const int gap = juce::jmin (h, 2);
    h -= gap;
    y += gap;

    // The count is -1 before the first refresh and is treated as no layers.
    const int n = juce::jmax (layerCount, 0);
    columnArea = {};
    if (n > 0)
    {
        const int strip = juce::jmin (h, 16);
        columnArea = { 8, y, iw, strip };
        h -= strip;
        y += strip;
    }

    // Below eight rows, 26 pixels are held back for the add button. At a height of 200 with four
    // layers, 146 remain, (146 - 26) / 4 is 30, and the cap makes it 26. The lower bound on the
    // divisor covers an empty pad.
    int rowH = juce::jmax (0, h - (n < 8 ? 26 : 0)) / juce::jmax (n, 1);
    rowH = juce::jmin (rowH, 26);
    // Shares below 21 become 20, which can eat into the space held back: at a height of 140 four
    // layers take 80 of 86 pixels and leave 6 for the button.
    if (rowH < 21)
        rowH = 20;

    for (int i = 0; i < 8; ++i)
    {
        auto& row = *rows[(size_t) i];
        row.setVisible (i < n);
        if (i >= n)
            continue;
        // Rows that no longer fit get the height that is left, down to 0.
        const int rh = juce::jmin (rowH, h);
        row.setBounds (8, y, iw, rh);
        y += rh;
        h -= rh;
    }

    addButton.setVisible (n < 8);
    if (n < 8)
        addButton.setBounds (8, y + 2, 150, juce::jmin (h, 22));
}

void LayerList::refresh()
{
    const int p = juce::jlimit (0, 127, ctx.selectedPad);
    // Validity is tested on the unclamped pad, so an invalid selection shows no rows instead of
    // those of pad 0 or 127.
    const int n = KitModel::isValidPad (ctx.selectedPad) ? ctx.kitModel->getNumUsedLayers (p) : 0;
    // The count starts at -1, so the first refresh always lays out, even for a pad without layers.
    if (n != layerCount)
    {
        layerCount = n;
        resized();
        repaint();
    }

    modeKnob.refresh();
    for (int i = 0; i < n; ++i)
        rows[(size_t) i]->refresh();
}

void LayerList::paint (juce::Graphics& g)
{
    const auto& lf = *ctx.lookAndFeel;
    const float W = (float) getWidth(), H = (float) getHeight();
    const int iw = juce::jmax (getWidth() - 16, 0);

    fillWell (g, getLocalBounds().toFloat(), 8.0f, 8.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle ({ 0.5f, 0.5f, W - 1.0f, H - 1.0f }, 8.0f, 1.0f);

    const float hh = juce::jmax (0.0f, juce::jmin (H - 12.0f, 24.0f));
    const float d = juce::jmin (hh * 0.42f, 6.0f);
    g.setColour (col::sky);
    g.fillRoundedRectangle ({ 8.0f, 6.0f + (hh - hh * 0.62f) / 2.0f, d / 2.0f, hh * 0.62f }, d / 4.0f);

    g.setColour (col::textMid);
    lf.drawFitted (g, "LAYERS  " + juce::String (juce::jmax (layerCount, 0)) + "/8",
                   { 8.0f + d + 5.0f, 6.0f, juce::jmax (0.0f, 158.0f - (8.0f + d + 5.0f)), hh },
                   juce::Justification::centredLeft, juce::jmin (hh * 0.8f, 12.5f), "Demi Bold", 0.14f);
    g.setColour (col::textLo);
    // Tied to the knob's place in resized. With an inner width of 400 the caption runs from 233 to
    // 280 and the knob starts at 284.
    const float modeLeft = (float) (iw - 167);
    lf.drawFitted (g, "MODE", { modeLeft, 6.0f, (float) (juce::jmax (iw - 128, 0) + 8) - modeLeft, hh },
                   juce::Justification::centredRight, 11.0f, "Demi Bold", 0.1f);

    // The caption strip is empty when there are no layers, and then the first row has no usable
    // bounds to align with.
    if (columnArea.getWidth() <= 0 || columnArea.getHeight() <= 0)
        return;

    const auto& row0 = *rows[0];
    const auto w = layerRowColumns (row0.getWidth());
    const float rx = (float) row0.getX();
    const float top = (float) columnArea.getY() + 1.0f, ch = (float) columnArea.getHeight() - 2.0f;
    lf.drawFitted (g, "SAMPLE", { rx + 4.0f, top, (float) w[0] - 2.0f, ch }, juce::Justification::centredLeft, 10.0f, "Demi Bold", 0.08f);

    // Starts and advances as LayerRow::resized does, including its 2 pixel margin, so each caption
    // stands over its cell.
    float x = rx + 2.0f + (float) (w[0] + w[1]);
    const char* captions[] = { "GAIN", "PAN", "TUNE", "VELOCITY" };
    for (int i = 0; i < 4; ++i)
    {
        const float cw = (float) w[(size_t) (2 + 2 * i)];
        lf.drawFitted (g, captions[i], { x, top, cw, ch }, juce::Justification::centred, 10.0f, "Demi Bold", 0.08f);
        x += cw + (float) w[(size_t) (3 + 2 * i)];
    }
}
}
