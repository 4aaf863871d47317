/*
 * Shows the pads of one bank as a 4 x 4 grid with bank buttons above, and turns mouse and
 * file-drop events into notes, selections, swaps and imports. A PadView stands for a fixed slot
 * and finds its pad through ctx.bank, so the same cells serve all banks. A hash of what a cell
 * displays decides in PadGrid::refresh whether it is repainted, while flash and meter come
 * separately through showMeter. During a pad drag, the pressed cell keeps the press state and the
 * grid holds the floating label's state and finds the target.
 */
#include "ui/pads/PadGrid.h"

#include "app/controller/KitController.h"
#include "engine/Engine.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/SynthModels.h"
#include "ui/pads/PadInfo.h"
#include "ui/widgets/NoteName.h"
#include "ui/widgets/PadKeys.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
const juce::String cellHelp = "Click: play, Alt-click: select, Shift/Ctrl-click: select several, drag: swap, right-click: menu.";
const juce::String gridHelp = "Drop a folder on the pads to link it to the kit; files dropped here are spread from the first pad of the bank.";

/** The level meter's track in a cell whose tile is W x H. */
juce::Rectangle<float> meterTrack (float W, float H)
{
    // In cell coordinates, where the tile starts at 2. For W = 96, H = 76 the track covers x 92 to
    // 95 and starts at y 17.2 with a height of 47.12. The track, the bar on it and the area
    // repainted for it come from here, so they stay aligned.
    return { W - 4.0f, 0.2f * H + 2.0f, 3.0f, 0.62f * H };
}

juce::String bankLetter (int bank)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 7, bank)));
}
}

//==============================================================================
PadView::PadView (UiContext& c, PadGrid& g, int s) : ctx (c), grid (g), slot (s)
{
    // Named by slot and not by note, so the ID does not change with the bank.
    setComponentID ("pad." + juce::String (slot));
    setTitle ("Pad");
    setDescription (cellHelp);
    setHelpText (cellHelp);
    setMouseClickGrabsKeyboardFocus (false);
    setWantsKeyboardFocus (false);
    // Its tile picture fills the whole cell, the editor's background colour included,
    // so the views behind it need not paint when it flashes.
    setOpaque (true);
}

PadView::~PadView() = default;

// Depends on ctx.bank at the moment of the call. Code that spans a whole press uses pressedNote
// instead, since the bank may change in between.
int PadView::note() const { return padNote (slot, ctx.bank); }

int PadView::velocityAt (float y, int height)
{
    // A higher click plays harder, from a quarter of full scale upwards. In a cell 100 high, y = 0
    // gives 127, y = 50 gives 0.625 * 127, rounded to 79, and y = 100 gives 32. The clamp covers
    // positions outside the cell, and the minimum height of 1 prevents a division by zero.
    const float v = juce::jlimit (0.25f, 1.0f, (1.0f - y / (float) juce::jmax (height, 1)) * 0.75f + 0.25f);
    return juce::jlimit (1, 127, (int) std::nearbyint (v * 127.0f));
}

void PadView::selectOnly (int n)
{
    // Selected pad, selection list and layer change together before the callback runs, so
    // listeners see a consistent state. The layer goes back to 0 because the old choice belonged
    // to another pad.
    ctx.selectedPad = n;
    ctx.selection = { n };
    ctx.layer = 0;
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

// The cell keeps whether the mouse is over it from the mouse's own events: asking JUCE
// (isMouseOver) asks the window system for the pointer, a round trip for every paint of
// a hovered cell while its flash fades.
void PadView::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaintWithSignature();
}

void PadView::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaintWithSignature();
}

void PadView::mouseDown (const juce::MouseEvent& e)
{
    const int n = note();
    const auto mods = e.mods;

    if (mods.isPopupMenu())
    {
        // A click on a pad within a multiple selection leaves that selection in place for the
        // menu. Returning before pressed is set means that no note or drag starts and mouseUp has
        // nothing to end.
        if (! ctx.selection.contains (n))
            selectOnly (n);
        if (ctx.padMenu)
            ctx.padMenu (n, *this);
        return;
    }

    if (mods.isShiftDown() || mods.isCommandDown())
    {
        // Toggles the pad's membership, but the last one left cannot be removed. If the removed
        // pad was the main one, the last in the list takes over: with {3, 5, 7} and main pad 7, a
        // click on 7 leaves {3, 5} and main pad 5.
        if (ctx.selection.contains (n))
        {
            if (ctx.selection.size() >= 2)
            {
                ctx.selection.removeFirstMatchingValue (n);
                if (ctx.selectedPad == n)
                    ctx.selectedPad = ctx.selection.getLast();
            }
        }
        else
        {
            ctx.selection.add (n);
            ctx.selectedPad = n;
        }
        ctx.layer = 0;
        ++ctx.generation;
        if (ctx.uiStateChanged)
            ctx.uiStateChanged();
        return;
    }

    pressed = true;
    dragging = false;
    // Kept for the whole press, so that the note-off and the drag refer to the pad that was
    // pressed even if the bank changes meanwhile.
    pressedNote = n;
    playedNote = false;
    // mouseUp compares this count to find out whether the host replaced the kit during the press.
    pressRestoreCount = ctx.controller->hostReplaceCount;

    // A plain press reduces a multiple selection to this pad; if the pad is already the sole
    // selection, no change is announced.
    if (ctx.selection.size() > 1 || ctx.selectedPad != n)
        selectOnly (n);

    // With Alt the press selects silently. playedNote records whether a note-on went out, so that
    // mouseUp sends a note-off just for those.
    if (! mods.isAltDown())
    {
        ctx.engine->postUiNote (n, velocityAt ((float) e.position.y, getHeight()), true);
        playedNote = true;
    }
}

void PadView::mouseDrag (const juce::MouseEvent& e)
{
    // A drag keeps the events on the pressed cell wherever the mouse goes.
    hovered = getLocalBounds().contains (e.getPosition());
    if (! pressed)
        return;

    if (! dragging)
    {
        // Movement under 7 pixels still counts as a click, and a pad without sound cannot be
        // dragged. Once dragging is set neither test is repeated, so moving back to the start does
        // not cancel the drag.
        if (e.getDistanceFromDragStart() < 7 || ! grid.hasSound (pressedNote))
            return;
        dragging = true;
    }

    // Read again on every move, so pressing or releasing Alt during the drag switches between swap
    // and copy. mouseUp reads it once more for the final decision.
    const bool copy = e.mods.isAltDown();
    // padAt compares with the cells' bounds, which are in the grid's coordinates.
    const auto pos = e.getEventRelativeTo (&grid).getPosition();
    // The mark of the previous target goes first, so at most one cell is marked at a time.
    grid.clearDragTargets();

    if (auto* target = grid.padAt (pos); target != nullptr && target != this)
    {
        target->dragTarget = copy ? 2 : 1;
        target->repaintWithSignature();
    }

    grid.dragFrom = pressedNote;
    grid.dragPos = pos;
    grid.dragCopy = copy;
    // The floating label moves with the pointer across cells, so its old and new places are
    // covered by repainting the whole grid.
    grid.repaint();
}

void PadView::mouseUp (const juce::MouseEvent& e)
{
    // Presses for the menu or with Shift or Ctrl return early from mouseDown and end here.
    if (! pressed)
        return;

    pressed = false;
    // Sent before the drag is handled, so that none of the returns below can leave the note
    // hanging.
    if (playedNote)
        ctx.engine->postUiNote (pressedNote, 0, false);
    playedNote = false;

    if (! dragging)
        return;

    dragging = false;
    // The marks and the label are removed before the checks below, so a drop that is turned down
    // leaves nothing on screen.
    grid.clearDragTargets();
    grid.dragFrom = -1;
    grid.repaint();

    // A kit that the host replaced meanwhile is not the kit the drag started on.
    ctx.controller->host.applyPendingHostState();
    auto* target = grid.padAt (e.getEventRelativeTo (&grid).getPosition());
    if (target == nullptr || ctx.controller->hostReplaceCount != pressRestoreCount)
        return;

    const int from = pressedNote;
    // The target's note is taken at release. If the bank changed during the drag, the pad goes
    // from its original bank to the one now shown.
    const int to = target->note();
    if (to == from)
        return;

    if (e.mods.isAltDown())
        ctx.controller->copyPad (from, to);
    else
        ctx.controller->swapPads (from, to);

    // The selection follows the pad to its new place.
    selectOnly (to);
}

//==============================================================================
juce::uint64 PadView::signature() const
{
    // Covers what the cached pictures show apart from flash and meter, which showMeter reports.
    // Whatever else the cell starts to draw must be added here, or refresh will not notice the
    // change and the old picture stays. The note is part of the hash, so a bank change moves it
    // too.
    const int n = note();
    const auto& model = *ctx.kitModel;
    const auto& meta = model.pads[n];
    const PadInfo info (ctx, n);

    // Hashed field by field: the cell builds its signature at every paint, so no text of
    // all the fields is put together for it.
    juce::uint64 h = 0;
    const auto add = [&h] (juce::uint64 v)
    {
        // splitmix64's finaliser over the running hash: every bit of v reaches every bit.
        h += 0x9e3779b97f4a7c15ull + v;
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        h ^= h >> 31;
    };
    const auto addText = [&add] (const juce::String& text) { add ((juce::uint64) text.hashCode64()); add ((juce::uint64) text.length()); };

    add ((juce::uint64) ctx.kitState->getPadRevision (n));
    add ((juce::uint64) n);
    // Five flags on separate bits: a main pad in the selection under the mouse gives 1 + 2 + 8 =
    // 11.
    add ((ctx.selection.contains (n) ? 1u : 0u) | (ctx.selectedPad == n ? 2u : 0u) | (ctx.keys ? 4u : 0u)
         | (hovered ? 8u : 0u) | (info.missing ? 16u : 0u));
    addText (dropHint);
    add ((juce::uint64) dragTarget);
    add ((juce::uint64) info.colour.getARGB());
    addText (meta.name);
    add ((juce::uint64) meta.category);

    for (const auto& layer : model.layers[n])
    {
        addText (layer.file.path);
        // The address stands in for the sample's content, so the signature also moves when a
        // sample arrives for a path that stays the same.
        add ((juce::uint64) (juce::pointer_sized_uint) layer.sample.get());
        add (layer.missing ? 1u : 0u);
    }

    const auto& overview = ctx.waveCache.overview (n);
    if (overview.valid)
    {
        // The number of bars and the length in milliseconds represent the waveform; the bar values
        // themselves are not hashed. An overview that is not valid adds nothing, so its arrival
        // changes the signature.
        add ((juce::uint64) overview.min.size());
        add ((juce::uint64) juce::roundToInt (overview.seconds * 1000.0));
    }
    return h;
}

void PadView::repaintWithSignature()
{
    // Stored after the caller has changed the cell's state, so the next repaintIfChanged does not
    // repaint a second time for the same change.
    lastSignature = signature();
    repaint();
}

juce::Rectangle<int> PadView::meterArea() const
{
    // The 4 pixels taken off match the tile size in paint. One pixel of margin and rounding
    // outwards catch the bar's soft edges: a cell of 100 x 80 gives x 91 to 96 and y 16 to 66.
    const float W = (float) juce::jmax (getWidth() - 4, 0);
    const float H = (float) juce::jmax (getHeight() - 4, 0);
    return meterTrack (W, H).expanded (1.0f).getSmallestIntegerContainer();
}

bool PadView::repaintIfChanged()
{
    if (signature() == lastSignature)
        return false;
    repaintWithSignature();
    return true;
}

//==============================================================================
juce::String PadView::dropHintFor (const juce::StringArray& paths) const
{
    const auto files = toFiles (paths);
    // The order of the tests decides: a single folder is linked even with Alt held, and Alt comes
    // before the number of files. Without Alt, three files give "Spread from here" and one gives
    // "Replace sample".
    if (files.size() == 1 && files.getReference (0).isDirectory())
        return "Link folder to pad";
    if (grid.isAltHeld())
        return "Add as layers";
    return files.size() >= 2 ? "Spread from here" : "Replace sample";
}

bool PadView::isInterestedInFileDrag (const juce::StringArray& paths) { return ! paths.isEmpty(); }

void PadView::fileDragEnter (const juce::StringArray& paths, int, int)
{
    dropHint = dropHintFor (paths);
    repaintWithSignature();
}

void PadView::fileDragMove (const juce::StringArray& paths, int, int)
{
    // Alt may be pressed or released while the files hover over the cell, so the hint is worked
    // out anew on each move but drawn only if it differs.
    const auto hint = dropHintFor (paths);
    if (hint == dropHint)
        return;
    dropHint = hint;
    repaintWithSignature();
}

void PadView::fileDragExit (const juce::StringArray&)
{
    dropHint.clear();
    repaintWithSignature();
}

void PadView::filesDropped (const juce::StringArray& paths, int, int)
{
    dropHint.clear();
    const int n = note();
    // Read before selectOnly runs its callback, so the mode is the one held at the moment of the
    // drop.
    const bool alt = grid.isAltHeld();
    selectOnly (n);
    ctx.controller->dropFiles (n, toFiles (paths), alt ? KitController::addAsLayers : KitController::place);
    repaintWithSignature();
}

//==============================================================================
juce::String PadView::getHelpLine()
{
    const int n = note();
    const PadInfo info (ctx, n);
    auto line = midiNoteName (n) + "  " + info.name;

    // The line names the place's category for an empty pad, the model for a synth pad, and
    // otherwise the file of the first layer.
    if (! info.hasSound)
    {
        line << "  (empty, place of " << info.categoryName << ")  -  Drop a sample or a folder here.";
    }
    else if (info.source >= 1)
    {
        line << "  -  Drum synth " << padParamToText (PadParam::synthModel, (float) info.model, info.model);
    }
    else
    {
        line << "  -  Sample " << juce::File (ctx.kitModel->layers[n][0].file.path).getFileName();
        // The first layer is already named, so three used layers read " + 2 layers" and two read "
        // + 1 layer".
        if (info.usedLayers >= 2)
            line << " + " << (info.usedLayers - 1) << " layer" << (info.usedLayers - 1 == 1 ? "" : "s");
        const auto candidates = ctx.controller->getCandidateInfo (n);
        if (candidates.count > 0)
            line << " (" << candidates.text << ")";
        if (info.missing)
            line << "  MISSING (Menu: Find Missing Samples...)";
    }

    return line + "  -  Click: play (higher = harder), Alt: select, Shift/Ctrl: several, drag: swap (Alt: copy), right-click: menu.";
}

/** Where a cell of W x H draws its tile, its top row, its name and its middle area. */
struct PadView::CellLayout
{
    // The radius and outline are computed from members initialised before them, so the order of
    // declaration below matters. For W = 96, H = 76 the shorter side s is 76 and the corner radius
    // 5.7.
    CellLayout (float width, float height, bool compact, bool hasSound)
        : W (width), H (height), r (2.0f, 2.0f, W, H), s (juce::jmin (W, H)), cr (juce::jmax (0.075f * s, 5.0f)),
          outline (2.5f, 2.5f, W - 1.0f, H - 1.0f)
    {
        const float i = juce::jmax (0.07f * s, 6.0f);
        const float v = juce::jmax (0.06f * s, 5.0f);
        const float q = juce::jmax (0.02f * s, 2.0f);
        const float h2 = juce::jmax (H - 2.0f * v, 0.0f);
        // Margins scale with the tile but have minimums. For a 96 x 76 tile they are i = 6, v = 5
        // and q = 2, which makes the content 84 x 64 starting at (8, 9).
        content = { i + 2.0f, v + 2.0f + juce::jmin (h2, q), juce::jmax (W - 2.0f * i, 0.0f), h2 - juce::jmin (h2, q) };
        rest = content;
        row = rest.removeFromTop (juce::jmin (content.getHeight(), compact ? 17.0f : 18.0f));

        nameFont = compact ? 13.0f : 15.0f;
        // Leaves 2.3 font heights for a name that may take two lines and 1.3 for the single line
        // of an empty pad, but no more than is there.
        nameH = juce::jmin (rest.getHeight(), (hasSound ? 2.3f : 1.3f) * nameFont);
        const float remaining = rest.getHeight();
        // What lies between the top row and the name, less gaps of 2 above and below. In the 96 x
        // 76 example 46 remain under the row, the name takes 34.5 and the middle is 7.5 high. In
        // the compact form it is 13.1.
        const float middleH = juce::jmax (remaining - nameH - juce::jmin (remaining - nameH, 2.0f) - 2.0f, 0.0f);
        middle = { content.getX(), rest.getY() + 1.0f, content.getWidth(), middleH };
    }

    float W, H;
    juce::Rectangle<float> r;
    float s, cr;
    juce::Rectangle<float> outline, content, rest, row, middle;
    float nameFont = 0.0f, nameH = 0.0f;
};

void PadView::paint (juce::Graphics& g)
{
    const int n = note();
    const PadInfo info (ctx, n);
    const CellLayout cell ((float) juce::jmax (getWidth() - 4, 0), (float) juce::jmax (getHeight() - 4, 0), grid.compact,
                           info.hasSound);

    // While pads play the flash and the meter move every tick; what lies under and over
    // the flash stays. The cell keeps itself as two pictures at the device's pixels, with
    // no flash and with the flash at full strength, painted again only when the cell's
    // signature moved; a flash between is their mix, blitted in one go. Over a file drag
    // the grid tints the area under the cells, so the cell is painted on it directly.
    // The meter's track stays while pads play: it goes into the pictures too, and the
    // tick draws only the bar on it.
    const int alpha = flashAlpha();
    // The track appears together with the bar, so a silent pad shows neither.
    const bool track = meter > 0.0f;
    // Built anew here and not taken from lastSignature, so the picture matches the state at this
    // paint. Doubling it makes room for the track flag: signature 10 gives key 20 without the
    // track and 21 with it.
    const auto key = signature();
    const auto paintedThroughPictures = ! grid.fileDragOver
        && cellPicture.draw (g, getLocalBounds(), key * 2 + (track ? 1 : 0), col::bg, alpha,
                             [&] (juce::Graphics& pg, bool tinted)
                             {
                                 paintTile (pg, info, cell);
                                 if (tinted)
                                     paintFlash (pg, info, cell, 255);
                                 // The face keeps to the content area (a glyph's overhang
                                 // aside): its picture covers no more, so its blit stays
                                 // off the tile's edges.
                                 const auto faceArea = cell.content.expanded (2.0f).getSmallestIntegerContainer()
                                                           .getIntersection (getLocalBounds());
                                 facePicture.draw (pg, faceArea, key, juce::Colours::transparentBlack,
                                                   [&] (juce::Graphics& fg) { paintFace (fg, info, cell); });
                                 if (track)
                                     paintMeterTrack (pg, cell);
                             });
    // Taken during a file drag or when the picture could not be drawn. The order must match the
    // one inside the picture: the flash lies over the tile but under the face.
    if (! paintedThroughPictures)
    {
        paintTile (g, info, cell);
        paintFlash (g, info, cell, alpha);
        paintFace (g, info, cell);
        if (track)
            paintMeterTrack (g, cell);
    }
    // Selection, drag target and the meter bar are drawn straight on the cell at each paint, so
    // they lie over the flash and are not tinted by it.
    paintMarks (g, info, cell);
}

void PadView::paintTile (juce::Graphics& g, const PadInfo& info, const CellLayout& cell) const
{
    const auto& r = cell.r;
    const float W = cell.W, H = cell.H, s = cell.s, cr = cell.cr;
    const auto padColour = info.colour;
    const bool over = hovered;

    // 1. Background
    if (! info.hasSound)
    {
        g.setColour (juce::Colour (over ? 0xff161b22u : 0xff11151au));
        g.fillRoundedRectangle (r, cr);
        juce::Path p;
        p.addRoundedRectangle (cell.outline, cr);
        juce::Path dashed;
        // Four pixels drawn, four left out; the dashed outline marks a pad without sound.
        const float dashes[] = { 4.0f, 4.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, p, dashes, 2);
        g.setColour (col::faceEdge);
        g.fillPath (dashed);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (over ? 0xff232934u : 0xff1d222bu), 0.0f, 2.0f,
                                                 juce::Colour (0xff14181fu), 0.0f, 2.0f + H, false));
        g.fillRoundedRectangle (r, cr);
        // A wash of about ten percent of the pad's colour over the grey gradient.
        g.setColour (padColour.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (r, cr);
        // Keeps the coloured strip off the corner curves. With a radius of 5.7 it is inset by 4.56
        // on both sides, and it is at least 3 high.
        const float k = 0.8f * cr;
        g.setColour (padColour.withAlpha ((juce::uint8) 0xf2));
        g.fillRoundedRectangle ({ k + 2.0f, 3.0f, W - 2.0f * k, juce::jmax (0.035f * s, 3.0f) }, 1.5f);
        g.setColour (col::faceEdge);
        g.drawRoundedRectangle (cell.outline, cr, 1.0f);
    }
}

int PadView::flashAlpha() const
{
    // A full flash of 1 gives 107 of 255 and a half flash 54, so the tint does not hide the tile.
    // This is the share of the fully tinted picture in the mix.
    return flash > 0.0f ? juce::jlimit (0, 255, juce::roundToInt (255.0f * 0.42f * flash)) : 0;
}

void PadView::paintFlash (juce::Graphics& g, const PadInfo& info, const CellLayout& cell, int alpha) const
{
    // 2. Flash
    if (alpha > 0)
    {
        g.setColour (info.colour.withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (cell.r, cell.cr);
    }
}

void PadView::paintFace (juce::Graphics& g, const PadInfo& info, const CellLayout& cell) const
{
    const auto& lf = *ctx.lookAndFeel;
    const int n = info.pad;
    const auto padColour = info.colour;
    const bool compact = grid.compact;

    // 3. Content area and top row
    auto row = cell.row;
    // row is a copy that gets narrower as items take their width from the left and right. The
    // height does not change and serves as the width of the square boxes.
    const float rowH = row.getHeight();

    // 4. Top row
    g.setColour (info.hasSound ? col::textLo : col::textLo.withAlpha ((juce::uint8) 0xcc));
    lf.drawFitted (g, midiNoteName (n), row.removeFromLeft (juce::jmin (row.getWidth(), compact ? 28.0f : 32.0f)),
                   juce::Justification::centredLeft, compact ? 11.0f : 12.0f, "Demi Bold", 0.04f);

    // Items are placed from the right: icon, then S, then M, then the key letter. Widths are
    // clipped to what is left, so in a row of 84 the note takes 32, the icon 18 + 3 and S 18 + 2,
    // which leaves 11 for M and nothing for the key.
    auto badge = [&] (const char* letter, juce::Colour colour)
    {
        auto box = row.removeFromRight (juce::jmin (row.getWidth(), rowH)).reduced (0.5f);
        row.removeFromRight (juce::jmin (row.getWidth(), 2.0f));
        g.setColour (colour);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (col::bgDeep);
        lf.drawFitted (g, letter, box, juce::Justification::centred, 10.0f, "Bold", 0.0f);
    };

    if (info.hasSound)
    {
        const auto iconBox = row.removeFromRight (juce::jmin (row.getWidth(), rowH));
        RmxLookAndFeel::drawIcon (g, info.source <= 0 ? RmxLookAndFeel::sampleBars : RmxLookAndFeel::decayWave,
                                  iconBox, padColour.withAlpha ((juce::uint8) 0xe6));
        row.removeFromRight (juce::jmin (row.getWidth(), 3.0f));
        if (ctx.kitState->getPadValue (n, PadParam::solo) >= 0.5f)
            badge ("S", col::gold);
        if (ctx.kitState->getPadValue (n, PadParam::mute) >= 0.5f)
            badge ("M", col::amber);
    }

    if (ctx.keys)
    {
        auto box = row.removeFromRight (juce::jmin (row.getWidth(), rowH + 2.0f)).reduced (0.5f);
        g.setColour (col::well);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (col::textMid);
        // Looked up by slot, so a place in the grid keeps its letter in all banks.
        lf.drawFitted (g, juce::String::charToString ((juce::juce_wchar) padKeyChars[slot]).toUpperCase(), box,
                       juce::Justification::centred, 10.0f, "Demi Bold", 0.0f);
    }

    // 5. Name
    const float t = cell.nameFont;
    // The name sits at the bottom of the tile, in the height that the layout reserved for it.
    const auto nameBox = cell.rest.withTrimmedTop (cell.rest.getHeight() - cell.nameH);
    if (info.hasSound)
    {
        g.setColour (col::textHi);
        lf.drawName (g, info.name, nameBox, juce::Justification::bottomLeft, t, "Demi Bold", 2);
    }
    else
    {
        g.setColour (col::textLo.withAlpha ((juce::uint8) 0xbf));
        lf.drawName (g, info.categoryName, nameBox, juce::Justification::bottomLeft, 0.92f * t, "Medium", 1);
    }

    // 6. Middle area
    const auto& middle = cell.middle;
    const float middleH = middle.getHeight();

    // A middle area of 6 pixels or less is too flat for bars or text and stays empty.
    if (info.hasSound && middleH > 6.0f)
    {
        bool loading = false;
        // Only sample pads can be waiting. A single layer that still awaits its sample is enough
        // to hide the bars, so a partly loaded pad does not show an incomplete waveform.
        if (info.source <= 0)
            for (const auto& layer : ctx.kitModel->layers[n])
                loading = loading || layer.awaitsSample();

        const auto& overview = ctx.waveCache.overview (n);
        // The test for empty also guards the division by the number of bars.
        if (! loading && overview.valid && ! overview.min.empty())
        {
            const auto count = (float) overview.min.size();
            const float step = middle.getWidth() / count;
            juce::Path bars;
            for (size_t j = 0; j < overview.min.size(); ++j)
            {
                // Maps +1 to the top of the area and -1 to the bottom. In an area starting at 28
                // with a height of 7.5, a bar from -0.5 to 0.5 runs from 29.875 to 33.625. Bars
                // are at least 1 pixel wide and high, so silence still shows as a line.
                const float lo = overview.min[j], hi = overview.max[j];
                const float yTop = middle.getY() + 0.5f * middleH * (1.0f - hi);
                const float yBottom = middle.getY() + 0.5f * middleH * (1.0f - lo);
                bars.addRectangle (middle.getX() + (float) j * step, yTop, juce::jmax (step - 0.6f, 1.0f),
                                   juce::jmax (yBottom - yTop, 1.0f));
            }
            // A pad with missing files keeps its waveform, but faded.
            g.setColour (padColour.withAlpha ((juce::uint8) (info.missing ? 0x40 : 0xbf)));
            g.fillPath (bars);
        }
        else if (loading || (info.source <= 0 && info.usedLayers == 0))
        {
            // Reached while loading or when no layer is used. A sample pad with used layers but no
            // overview, or a synth pad without one, shows nothing here.
            g.setColour (col::textLo);
            lf.drawFitted (g, loading ? "Loading..." : "No sample", middle, juce::Justification::centred, 11.0f,
                           "Medium", 0.0f);
        }
    }

}

void PadView::paintMeterTrack (juce::Graphics& g, const CellLayout& cell) const
{
    g.setColour (col::well);
    g.fillRoundedRectangle (meterTrack (cell.W, cell.H), 1.5f);
}

void PadView::paintMarks (juce::Graphics& g, const PadInfo& info, const CellLayout& cell) const
{
    const auto& lf = *ctx.lookAndFeel;
    const int n = info.pad;
    const float W = cell.W, H = cell.H, cr = cell.cr;
    const auto& r = cell.r;
    const auto& outline = cell.outline;
    const auto& content = cell.content;
    const auto& middle = cell.middle;
    const bool compact = grid.compact;

    // 7. Meter (its track is painted with the face)
    if (meter > 0.0f)
    {
        const auto track = meterTrack (W, H);
        g.setColour (meter > 0.98f ? col::danger : col::mint);
        // The bar grows from the bottom: a meter of 0.25 on a track of 47.12 trims 35.34 from the
        // top and leaves 11.78.
        g.fillRoundedRectangle (track.withTrimmedTop (track.getHeight() * (1.0f - meter)), 1.5f);
    }

    // 8. Missing
    if (info.missing)
    {
        g.setColour (col::danger);
        g.drawRoundedRectangle ({ 3.0f, 3.0f, W - 2.0f, H - 2.0f }, cr, 2.2f);
        const float bw = compact ? 52.0f : 60.0f;
        const auto box = juce::Rectangle<float> (bw, 15.0f).withCentre ({ content.getCentreX(), middle.getCentreY() });
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (juce::Colours::white);
        lf.drawFitted (g, "MISSING", box, juce::Justification::centred, 10.5f, "Bold", 0.06f);
    }

    // 9. Selection
    if (ctx.selection.contains (n))
    {
        // White marks the main pad and the accent colour the others of the selection. The dot in
        // the corner appears once at least two pads are selected.
        g.setColour (ctx.selectedPad == n ? juce::Colours::white.withAlpha ((juce::uint8) 0xeb) : col::accent);
        g.drawRoundedRectangle (outline, cr, 2.0f);
        if (ctx.selection.size() >= 2)
        {
            g.setColour (col::accent);
            g.fillEllipse (W - 12.0f, H - 12.0f, 9.0f, 9.0f);
        }
    }
    else if (ctx.selectedPad == n)
    {
        // The main pad keeps its outline even if the selection list does not contain it.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xeb));
        g.drawRoundedRectangle (outline, cr, 2.0f);
    }

    // 10. Drop and drag target
    if (dropHint.isNotEmpty() || dragTarget != 0)
    {
        g.setColour (col::accent.withAlpha ((juce::uint8) 0x29));
        g.fillRoundedRectangle (r, cr);
        g.setColour (col::accent);
        g.drawRoundedRectangle ({ 3.0f, 3.0f, W - 2.0f, H - 2.0f }, cr, 2.0f);
        const juce::Rectangle<float> label (7.0f, 2.0f + (H - 22.0f) / 2.0f, W - 10.0f, 22.0f);
        g.setColour (col::bgDeep.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (label, 5.0f);
        g.setColour (col::textHi);
        // The mark of a pad drag, 1 for swap and 2 for copy, comes before the hint of a file drag.
        lf.drawFitted (g, dragTarget == 1 ? "Swap" : (dragTarget == 2 ? "Copy here" : dropHint),
                       { 11.0f, label.getY(), W - 18.0f, 22.0f }, juce::Justification::centred, 12.0f, "Demi Bold", 0.0f);
    }
}

//==============================================================================
PadGrid::PadGrid (UiContext& c) : ctx (c)
{
    setComponentID ("padGrid");
    setTitle ("Pads");
    setDescription (gridHelp);
    setHelpText (gridHelp);

    for (int s = 0; s < 16; ++s)
    {
        pads[(size_t) s] = std::make_unique<PadView> (ctx, *this, s);
        addAndMakeVisible (*pads[(size_t) s]);
    }

    for (int i = 0; i < 8; ++i)
    {
        const auto letter = bankLetter (i);
        auto b = std::make_unique<RmxButton> (letter, RmxButton::toggleTint, col::accent);
        // refresh sets the toggle state from ctx.bank; a click must not flip it by itself, or
        // clicking the current bank would switch its button off.
        b->setClickingTogglesState (false);
        b->setWantsKeyboardFocus (false);
        b->setComponentID ("bank." + letter);
        b->setTitle ("Bank " + letter);
        const auto help = "Shows the 16 pads of bank " + letter + " (notes " + midiNoteName (padNote (0, i)) + " to "
                          + midiNoteName (padNote (15, i)) + ").";
        b->setDescription (help);
        b->setHelpText (help);
        b->onClick = [this, i]
        {
            ctx.bank = i;
            ++ctx.generation;
            if (ctx.uiStateChanged)
                ctx.uiStateChanged();
        };
        addAndMakeVisible (*b);
        bankButtons[(size_t) i] = std::move (b);
    }
}

PadGrid::~PadGrid() = default;

bool PadGrid::isAltHeld() const
{
    // The file-drag callbacks carry no modifier keys, so unless the altHeld function is set, the
    // keyboard is asked directly.
    return altHeld ? altHeld() : juce::ModifierKeys::getCurrentModifiersRealtime().isAltDown();
}

bool PadGrid::hasSound (int note) const { return PadInfo (ctx, note).hasSound; }

void PadGrid::resized()
{
    const int W = getWidth(), H = getHeight();
    const int h = juce::jmin (H, compact ? 24 : 28);
    bankRow = { 0, 0, W, h };
    const int g = juce::jmin (H - h, compact ? 8 : 10);
    padArea = { 0, h + g, W, H - h - g };

    const int L = juce::jmin (W, compact ? 42 : 50);
    // Eight buttons with seven gaps of 4, hence the 28. For W = 450 in the normal size the label
    // takes 50 and a button gets 372 / 8 = 46 whole pixels.
    const int bw = (W - L - 28) / 8;
    for (int i = 0; i < 8; ++i)
        bankButtons[(size_t) i]->setBounds (L + i * (bw + 4), 0, bw, h);

    const int p = compact ? 6 : 8;
    const int cw = (padArea.getWidth() - 3 * p) / 4;
    const int ch = (padArea.getHeight() - 3 * p) / 4;
    for (int s = 0; s < 16; ++s)
    {
        // Slots count from the bottom left, row by row upwards: slot 0 is bottom left, slot 6 the
        // third in the second row from the bottom, slot 15 top right.
        const int k = s % 4, r = 3 - s / 4;
        pads[(size_t) s]->setBounds (padArea.getX() + k * (cw + p), padArea.getY() + r * (ch + p), cw, ch);
    }
}

void PadGrid::paint (juce::Graphics& g)
{
    g.setColour (col::textLo);
    ctx.lookAndFeel->drawFitted (g, "BANK",
                                 juce::Rectangle<int> (bankRow.getX(), bankRow.getY(), compact ? 40 : 46, bankRow.getHeight()).toFloat(),
                                 juce::Justification::centredLeft, 11.5f, "Demi Bold", 0.14f);

    for (int i = 0; i < 8; ++i)
    {
        const auto& b = *bankButtons[(size_t) i];
        // The dot marks other banks that hold sounds. refresh sets the "used" property; before its
        // first run the property is empty and reads as false.
        if (i == ctx.bank || ! (bool) b.getProperties()["used"])
            continue;
        g.setColour (col::accent.withAlpha ((juce::uint8) 0xcc));
        g.fillEllipse ((float) b.getBounds().getCentreX() - 2.0f, (float) b.getBottom() + 3.0f - 2.0f, 4.0f, 4.0f);
    }

    if (fileDragOver)
    {
        const auto area = padArea.expanded (4).toFloat();
        g.setColour (col::accent.withAlpha ((juce::uint8) 0x14));
        g.fillRoundedRectangle (area, 10.0f);
        g.setColour (col::accent.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (area, 10.0f, 1.5f);
    }
}

void PadGrid::paintOverChildren (juce::Graphics& g)
{
    // Drawn here and not in paint because the label has to lie over the cells. A negative dragFrom
    // means that no pad is being dragged.
    if (dragFrom < 0)
        return;

    const PadInfo info (ctx, dragFrom);
    // Centred above the pointer, ending 9 pixels over it: for a pointer at (200, 100) it covers x
    // 140 to 260 and y 65 to 91.
    const juce::Rectangle<float> label ((float) dragPos.x - 60.0f, (float) dragPos.y - 35.0f, 120.0f, 26.0f);
    g.setColour (info.colour.withAlpha ((juce::uint8) 0xe6));
    g.fillRoundedRectangle (label, 6.0f);
    g.setColour (col::bgDeep);
    ctx.lookAndFeel->drawFitted (g, (dragCopy ? "Copy " : "Move ") + info.name,
                                 { label.getX() + 6.0f, label.getY(), 108.0f, 26.0f }, juce::Justification::centred,
                                 12.0f, "Demi Bold", 0.0f);
}

juce::String PadGrid::getHelpLine()
{
    return "Pads of bank " + bankLetter (ctx.bank) + "  -  Drop a folder here to link it to the kit (the samples are placed automatically).";
}

void PadGrid::clearDragTargets()
{
    for (auto& p : pads)
    {
        // Skips unmarked cells, since mouseDrag calls this on each move and a repaint of all the
        // cells would be wasted.
        if (p->dragTarget == 0)
            continue;
        p->dragTarget = 0;
        p->repaintWithSignature();
    }
}

PadView* PadGrid::padAt (juce::Point<int> position) const
{
    // A position in the gaps between cells finds nothing, so a pad released there stays where it
    // was. The grid keeps ownership of the returned cell.
    for (auto& p : pads)
        if (p->getBounds().contains (position))
            return p.get();
    return nullptr;
}

bool PadGrid::isInterestedInFileDrag (const juce::StringArray& paths) { return ! paths.isEmpty(); }

// JUCE gives a file drag to the innermost interested component, so over a cell the cell itself
// gets it, and the grid is entered in the gaps and the bank row.
void PadGrid::fileDragEnter (const juce::StringArray&, int, int) { showFileDragOver (true); }

void PadGrid::fileDragExit (const juce::StringArray&) { showFileDragOver (false); }

void PadGrid::showFileDragOver (bool over)
{
    // PadView::paint reads this flag to paint directly instead of through its opaque pictures, so
    // it has to change together with the cells' opacity.
    fileDragOver = over;
    // The cells cover what lies under them but while the grid tints it for a file drag.
    for (auto& p : pads)
        p->setOpaque (! over);
    repaint();
}

void PadGrid::filesDropped (const juce::StringArray& paths, int, int)
{
    // The drop ends the drag, so the tint is taken off before the files are handled.
    showFileDragOver (false);
    dropOnKit (ctx, paths, padNote (0, ctx.bank), isAltHeld(), true);
}

//==============================================================================
void PadGrid::refresh (bool full)
{
    bool bankChanged = false;
    // shownBank remembers the last bank drawn; when it differs, the cells are repainted without
    // comparing signatures, as they now stand for other pads.
    if (ctx.bank != shownBank)
    {
        shownBank = ctx.bank;
        bankChanged = true;
    }

    for (int i = 0; i < 8; ++i)
    {
        auto& b = *bankButtons[(size_t) i];
        b.setToggleState (i == ctx.bank, juce::dontSendNotification);
        const bool used = bankHasSound (*ctx.kitState, *ctx.kitModel, i);
        // Handed to paint through the button's properties, which draws the dots under the row from
        // it.
        b.getProperties().set ("used", used);
        b.colour = used ? col::accent : col::textLo;
        b.repaint();
    }

    for (auto& p : pads)
    {
        if (full || bankChanged)
            p->repaintWithSignature();
        else
            p->repaintIfChanged();
    }

    if (full || bankChanged)
        repaint (bankRow.expanded (0, 6));
}

PadGrid::MeterRepaint PadGrid::showMeter (int slot, float flash, float meter)
{
    auto& p = *pads[(size_t) juce::jlimit (0, 15, slot)];
    // The cell draws the flash and the meter in these steps; while neither step moves
    // nothing is drawn, and no signature is built (the full refresh covers the rest).
    const bool flashMoved = juce::roundToInt (flash * 20.0f) != juce::roundToInt (p.flash * 20.0f);
    const bool meterMoved = juce::roundToInt (meter * 24.0f) != juce::roundToInt (p.meter * 24.0f);
    // Stored even when no step moves, unlike the flash, so a later whole-cell paint shows the
    // latest level.
    p.meter = meter;
    if (flashMoved)
    {
        // Kept only at a step, so that a meter bar drawn alone matches the tint around it.
        p.flash = flash;
        // Covers the meter as well, so the meter step needs no check of its own in this case.
        // lastSignature stays as it is because flash and meter are not part of the signature.
        p.repaint();
        return MeterRepaint::wholeCell;
    }
    if (meterMoved)
    {
        // Limits the repaint to the strip around the track, which is much cheaper than the cell
        // when only the level moves.
        p.repaint (p.meterArea());
        return MeterRepaint::meterOnly;
    }
    return MeterRepaint::none;
}
}
