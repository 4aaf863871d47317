/*
 * Shows sixteen macro knobs on the left and the targets of the selected macro on the right, and
 * lets the user edit those targets. Rows and chips hold no copy of a target: they look it up in
 * the kit model whenever they draw or change it, and send edits through the KitController. The
 * selection lives in the shared UiContext, so changing it changes what each row refers to without
 * rebuilding the rows. refresh compares a text signature of what is displayed with the last one
 * and repaints the panel only when they differ.
 */
#include "ui/main/MacroPanel.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "ui/main/KnobSection.h"
#include "ui/controls/PadLook.h"
#include "ui/widgets/NoteName.h"

namespace rmx::ui
{
namespace
{
// ctx.macro is clamped on each read, so an out-of-range selection cannot index past the macros
// array.
int selected (const UiContext& ctx) { return juce::jlimit (0, numMacros - 1, ctx.macro); }

juce::String macroName (const UiContext& ctx, int m)
{
    // An unnamed macro gets its number counted from 1: index 2 reads "Macro 3".
    const auto& name = ctx.kitModel->macros[m].name;
    return name.isNotEmpty() ? name : "Macro " + juce::String (m + 1);
}
}

//==============================================================================
NormChip::NormChip (UiContext& context, const juce::String& chipLabel) : ctx (context), label (chipLabel)
{
    const auto help = "Value of the parameter when the macro is at " + juce::String (label == "MIN" ? "0" : "100")
                      + " %. Drag to change.";
    setTitle ("Macro " + label.toLowerCase());
    setDescription (help);
    setHelpText (help);
}

// A chip destroyed in the middle of a drag gets no mouseUp, so its gesture is closed here.
NormChip::~NormChip() { closeOwnGesture(); }

void NormChip::closeOwnGesture()
{
    // A host restore closed every gesture; the one open now is not ours.
    if (gestureOpen && ctx.controller->hostReplaceCount == restoreCount)
        ctx.controller->closeGesture();
    // Cleared in either case, so a second call, such as the destructor's after mouseUp, does
    // nothing.
    gestureOpen = false;
}

void NormChip::mouseDown (const juce::MouseEvent&)
{
    // The value is taken once at the press; mouseDrag works from it and the whole offset, so
    // rounding does not add up over the drag.
    startValue = get ? get() : 0.0f;
    ctx.controller->beginGesture ("Macro Range");
    // Remembers the count that belongs to this gesture. If it has moved on by the time the chip
    // closes, closeOwnGesture leaves the controller alone.
    restoreCount = ctx.controller->hostReplaceCount;
    gestureOpen = true;
}

void NormChip::mouseDrag (const juce::MouseEvent& e)
{
    if (set)
    {
        const auto offset = e.getOffsetFromDragStart();
        const float per = e.mods.isShiftDown() ? 1600.0f : 200.0f;
        // Screen y grows downwards, so it is subtracted: 30 px right and 20 px up from 0.4 gives
        // 0.4 + 50 / 200 = 0.65, or about 0.43 with Shift. Past either end the value rests at 0 or
        // 1 until the pointer's offset comes back into range.
        set (juce::jlimit (0.0f, 1.0f, startValue + (float) (offset.x - offset.y) / per));
    }
    repaint();
}

void NormChip::mouseUp (const juce::MouseEvent&) { closeOwnGesture(); }

void NormChip::paint (juce::Graphics& g)
{
    // Sizes are held at zero or above here and below, so a chip squeezed to nothing by the row's
    // layout never draws with a negative width.
    const float w1 = (float) juce::jmax (getWidth() - 1, 0), h1 = (float) juce::jmax (getHeight() - 2, 0);
    const float v = get ? get() : 0.0f;
    g.setColour (col::well);
    g.fillRoundedRectangle (0.5f, 1.0f, w1, h1, 4.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (4.5f, 1.0f, juce::jmax (w1 - 8.0f, 0.0f), 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (1.0f, 1.5f, juce::jmax (w1 - 1.0f, 0.0f), juce::jmax (h1 - 1.0f, 0.0f), 4.0f, 1.0f);
    g.setColour (col::gold.withAlpha ((juce::uint8) 0x80));
    // The bar's length is the value's share of the inner width: a 78 px chip has w1 = 77, so 0.5
    // draws 36.5 px.
    g.fillRect (2.5f, h1 - 2.5f, (w1 - 4.0f) * v, 2.0f);
    g.setColour (col::textHi);
    ctx.lookAndFeel->drawFitted (g, text ? text (v) : juce::String(), { 3.5f, 1.0f, juce::jmax (w1 - 6.0f, 0.0f), h1 },
                                 juce::Justification::centred, 11.5f, "Medium", 0.0f);
}

//==============================================================================
MacroPanel::TargetRow::TargetRow (UiContext& context, int targetSlot)
    : ctx (context), slot (targetSlot), minChip (context, "MIN"), maxChip (context, "MAX"),
      removeButton ({}, RmxButton::iconOnly, col::accent)
{
    const juce::String help ("A pad control moved by this macro.");
    setComponentID ("macroTarget." + juce::String (slot));
    setTitle ("Macro target");
    setDescription (help);
    setHelpText (help);

    removeButton.icon = RmxLookAndFeel::cross;
    removeButton.setTitle ("Remove from macro");
    removeButton.setDescription ("The control goes back to its own value.");
    removeButton.setHelpText ("The control goes back to its own value.");
    removeButton.onClick = [this] {
        // t is a copy of the target, so the pad and parameter passed on do not refer into the slot
        // that the call is about to change.
        const auto t = target();
        if (t.isUsed())
            ctx.controller->removeFromMacro (t.pad, t.param);
    };

    for (auto* chip : { &minChip, &maxChip })
    {
        // Captured by value below, because the loop's chip pointer is gone by the time the
        // callbacks run.
        const bool isMin = chip == &minChip;
        chip->get = [this, isMin] { return isMin ? target().min : target().max; };
        chip->set = [this, isMin] (float v) {
            const auto t = target();
            // The controller takes both ends together, so the chip sends its new value and repeats
            // the other end as it stands. macro() is evaluated on each call and follows the
            // current selection.
            if (t.isUsed())
                ctx.controller->assignToMacro (macro(), t.pad, t.param, isMin ? v : t.min, isMin ? t.max : v);
        };
        chip->text = [this] (float v) {
            const auto t = target();
            if (! t.isUsed())
                return juce::String();
            // The same parameter value can read differently under another synth model, so the
            // pad's current model goes into the text. This is also why refresh puts the model into
            // its signature.
            const int model = (int) ctx.kitState->getPadValue (t.pad, PadParam::synthModel);
            return padParamToText (t.param, padParamInfo (t.param).fromNormalised (v), model);
        };
    }
    for (juce::Component* c : { (juce::Component*) &minChip, (juce::Component*) &maxChip, (juce::Component*) &removeButton })
        addAndMakeVisible (c);
}

int MacroPanel::TargetRow::macro() const { return selected (ctx); }

const MacroTarget& MacroPanel::TargetRow::target() const
{
    // Returns a reference into the kit model, not a copy. Callers that go on to edit the macro
    // take the target by value first.
    return ctx.kitModel->macros[macro()].targets[juce::jlimit (0, numMacroSlots - 1, slot)];
}

juce::String MacroPanel::TargetRow::getHelpLine()
{
    const auto& t = target();
    if (! t.isUsed())
        return {};
    return "MACRO " + juce::String (macro() + 1) + " > " + midiNoteName (t.pad) + " " + padDisplayName (ctx, t.pad) + " "
           + padParamInfo (t.param).name
           + "  -  MIN is the value at 0 %, MAX at 100 % (MIN above MAX turns the direction round).";
}

void MacroPanel::TargetRow::resized()
{
    // Laid out from the right: the remove button, then MAX, then MIN, and the name gets the rest.
    // In a row of 400 by 24, the button is at x = 376 and 22 wide, MAX at 294 and MIN at 212, each
    // 78 wide. Each step takes no more than what is left, so a narrow row shrinks MIN first and no
    // width becomes negative.
    const int w = getWidth(), h = getHeight();
    const int b = w < 5 ? 0 : w - 4;
    const int d = juce::jmax (h - 2, 0);
    const int s = juce::jmin (b, d);
    removeButton.setBounds (b - s + 2, 1, s, d);

    int rest = b - s;
    for (auto* chip : { &maxChip, &minChip })
    {
        rest -= juce::jmin (rest, 4);
        const int cw = juce::jmin (rest, 78);
        rest -= cw;
        chip->setBounds (2 + rest, 1, cw, d);
    }
}

void MacroPanel::TargetRow::paint (juce::Graphics& g)
{
    const auto& t = target();
    if (! t.isUsed())
        return;
    const int w = getWidth(), h = getHeight();
    const int b = w < 5 ? 0 : w - 4;
    // h + 168 is the room resized gives to the button (h - 2), two chips of 78 and two gaps of 4,
    // plus 6 px of space before MIN. A change to those sizes must be made here and in
    // MacroPanel::paint too.
    const int nw = b - juce::jmin (b, h + 168);
    const int dc = juce::jmin (nw, 14);
    g.setColour (padColour (ctx, t.pad));
    g.fillEllipse ((float) ((dc - 8) / 2 + 2), (float) ((h - 2 - 8) / 2 + 1), 8.0f, 8.0f);
    g.setColour (col::textHi);
    ctx.lookAndFeel->drawName (g, midiNoteName (t.pad) + "  " + padDisplayName (ctx, t.pad) + "  -  " + padParamInfo (t.param).name,
                               juce::Rectangle<int> (dc + 2, 1, nw - dc, h - 2).toFloat(),
                               juce::Justification::centredLeft, 12.5f, "Medium", 1);
}

//==============================================================================
MacroPanel::MacroPanel (UiContext& context) : ctx (context)
{
    setComponentID ("macros");
    for (int i = 0; i < 16; ++i)
    {
        auto knob = std::make_unique<Knob> (ctx, ParamRef { 2, 34 + i }, juce::String(), Knob::rotary, col::gold);
        knob->setComponentID ("macro." + juce::String (i + 1));
        knob->onPress = [this, i] { selectMacro (i); };
        addAndMakeVisible (*knob);
        knobs[(size_t) i] = std::move (knob);
    }
    for (int s = 0; s < 8; ++s)
    {
        rows[(size_t) s] = std::make_unique<TargetRow> (ctx, s);
        // Rows start hidden; refresh shows the ones whose slot is used.
        addChildComponent (*rows[(size_t) s]);
    }

    renameButton.setComponentID ("macro.rename");
    renameButton.setTitle ("Rename macro");
    renameButton.setDescription ("Gives the selected macro a name.");
    renameButton.setHelpText ("Gives the selected macro a name.");
    renameButton.onClick = [this] { rename(); };
    addAndMakeVisible (renameButton);
}

void MacroPanel::selectMacro (int i)
{
    if (ctx.macro == i)
        return;
    ctx.macro = i;
    // The main view's tick compares the generation with the last one it saw and refreshes
    // everything on a difference, so the panel needs no refresh call of its own here.
    ++ctx.generation;
    if (ctx.uiStateChanged)
        ctx.uiStateChanged();
}

void MacroPanel::rename()
{
    if (! ctx.editText)
        return;
    const int m = selected (ctx);
    auto* controller = ctx.controller;
    // The macro index and the controller are captured when the field opens. The new name therefore
    // goes to the macro that was being renamed, even if another one is selected before the field
    // commits.
    ctx.editText (renameButton, macroName (ctx, m), [controller, m] (const juce::String& text) {
        controller->renameMacro (m, text);
    });
}

int MacroPanel::usedTargets() const
{
    int n = 0;
    for (const auto& t : ctx.kitModel->macros[selected (ctx)].targets)
        n += t.isUsed() ? 1 : 0;
    return n;
}

juce::String MacroPanel::titleText() const
{
    return macroName (ctx, selected (ctx)).toUpperCase() + "  -  " + juce::String (usedTargets()) + "/8 TARGETS";
}

void MacroPanel::refresh()
{
    // Done on every call, before the signature test, because the knobs' values are not part of the
    // signature.
    for (auto& k : knobs)
        k->refresh();

    const int m = selected (ctx);
    const auto& info = ctx.kitModel->macros[m];
    auto sig = juce::String (ctx.macro) + info.name;
    for (int t = 0; t < numMacroSlots; ++t)
    {
        const auto& target = info.targets[t];
        // Set before the comparison below, so the visible rows follow the model even when the
        // signature is unchanged.
        rows[(size_t) t]->setVisible (target.isUsed());
        // Unused slots go in as well, so filling or emptying a slot changes the signature.
        sig << "|" << target.pad << "," << target.param << "," << juce::String (target.min) << ","
            << juce::String (target.max);
        // What a row shows of its pad: its name and colour, and the chips' texts, which
        // follow the pad's synth model.
        if (target.isUsed())
            sig << "," << padDisplayName (ctx, target.pad) << ","
                << juce::String::toHexString ((int) padColour (ctx, target.pad).getARGB()) << ","
                << (int) ctx.kitState->getPadValue (target.pad, PadParam::synthModel);
    }
    if (sig == signature)
        return;

    signature = sig;
    for (auto& row : rows)
    {
        row->repaint();
        row->minChip.repaint();
        row->maxChip.repaint();
    }
    repaint();
}

void MacroPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (titleArea.contains (e.getPosition()))
        renameButton.triggerClick();
}

void MacroPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 1252 by 242, the size the main view gives, the knobs get 688 px and the targets 556 px
    // after a gap of 8. Each knob cell is then (688 - 16) / 8 = 84 wide and (242 - 12) / 2 = 115
    // high.
    const int k = juce::jmin (w * 11 / 20, w, 700);
    knobsArea = { 0, 0, k, h };
    const int g = juce::jmin (w - k, 8);
    targetsArea = { k + g, 0, w - k - g, h };

    const int cw = juce::jmax (k - 16, 0) / 8;
    const int r = juce::jmax (h - 12, 0) / 2;
    for (int i = 0; i < 8; ++i)
    {
        knobs[(size_t) i]->setBounds (8 + i * cw, 6, cw, r);
        knobs[(size_t) i + 8]->setBounds (8 + i * cw, r + 6, cw, r);
    }

    const int x = targetsArea.getX(), y = targetsArea.getY();
    const int iw = juce::jmax (targetsArea.getWidth() - 20, 0);
    const int th = targetsArea.getHeight();
    const int t = juce::jmin (juce::jmax (th - 12, 0), 24);
    const int bw = juce::jmin (iw, 84);
    titleArea = { x + 10, y + 6, iw - bw, t };
    renameButton.setBounds (x + 10 + iw - bw, y + 7, bw, juce::jmax (t, 2) - 2);

    // rest is the height still free and is reduced by each part in turn. At a height of 242 it is
    // 206 below the title and 190 below the column heads; seven rows take 24 px each and the
    // eighth gets the remaining 22.
    int rest = juce::jmax (th - 12, 0) - t;
    const int q = juce::jmin (rest, 2);
    rest -= q;
    const int e = juce::jmin (rest, 14);
    headerArea = { x + 10, y + t + q + 6, iw, e };
    rest -= e;
    int rowY = y + t + q + 6 + e;
    for (auto& row : rows)
    {
        const int rh = juce::jmin (rest, 24);
        row->setBounds (x + 10, rowY, iw, rh);
        rowY += rh;
        rest -= rh;
    }
}

void MacroPanel::paint (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    KnobSection::paintWell (g, knobsArea);
    KnobSection::paintWell (g, targetsArea);

    // Drawn by the parent, so the mark lies behind the knob it surrounds.
    const auto kb = knobs[(size_t) selected (ctx)]->getBounds().toFloat();
    const juce::Rectangle<float> mark (kb.getX() + 2.0f, kb.getY() + 2.0f, juce::jmax (kb.getWidth() - 4.0f, 0.0f),
                                       juce::jmax (kb.getHeight() - 4.0f, 0.0f));
    g.setColour (col::gold.withAlpha ((juce::uint8) 0x1f));
    g.fillRoundedRectangle (mark, 6.0f);
    g.setColour (col::gold.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (mark, 6.0f, 1.0f);

    const auto ta = titleArea.toFloat();
    const float t = ta.getHeight();
    const float d = juce::jmin (0.42f * t, 6.0f);
    KnobSection::paintMarker (g, ta.getX(), ta.getY(), t, col::gold);
    const int used = usedTargets();
    g.setColour (col::textMid);
    lf.drawFitted (g, titleText(),
                   { ta.getX() + d + 5.0f, ta.getY(), juce::jmax (ta.getWidth() - d - 5.0f, 0.0f), t },
                   juce::Justification::centredLeft, juce::jmin (0.8f * t, 12.5f), "Demi Bold", 0.14f);

    if (used > 0)
    {
        const auto ha = headerArea;
        // Repeats the arithmetic of TargetRow::resized so that the heads stand over the chips; 26
        // is the 22 px button of a 24 px row and its gap of 4. For a width of 536, a is 506: "AT
        // 100 %" starts 430 px in and "AT 0 %" 348 px in, exactly where the chips are.
        const int a = juce::jmax (juce::jmax (ha.getWidth() - 4, 0) - 26, 0);
        const int a1 = juce::jmin (a, 78);
        const int a2room = a - a1 - juce::jmin (a - a1, 4);
        const int a2 = juce::jmin (a2room, 78);
        g.setColour (col::textLo);
        const auto head = [&] (const char* text, int x, int width, juce::Justification j) {
            lf.drawFitted (g, text, juce::Rectangle<int> (x, ha.getY(), width, ha.getHeight()).toFloat(), j, 10.0f,
                           "Demi Bold", 0.08f);
        };
        head ("AT 100 %", ha.getX() + 2 + a - a1, a1, juce::Justification::centred);
        head ("AT 0 %", ha.getX() + 2 + a2room - a2, a2, juce::Justification::centred);
        head ("PAD  -  CONTROL", ha.getX() + 18, juce::jmax (a2room - a2 - 16, 0), juce::Justification::centredLeft);
        return;
    }

    const auto area = targetsArea;
    const float x = (float) area.getX() + 16.0f, w = (float) juce::jmax (area.getWidth() - 32, 0);
    // The hint shown without targets uses the same scheme: each line takes its height from room,
    // and lines that no longer fit shrink to zero.
    float room = (float) juce::jmax (area.getHeight() - 80, 0);
    float y = (float) area.getY() + 40.0f;
    const float h1 = juce::jmin (room, 24.0f);
    g.setColour (col::textMid);
    lf.drawFitted (g, "No targets yet.", { x, y, w, h1 }, juce::Justification::centredLeft, 15.0f, "Demi Bold", 0.0f);
    room -= h1;
    y += h1;
    g.setColour (col::textLo);
    for (const char* line : { "Right-click any pad knob and choose Assign to Macro.",
                              "The macro then moves it between MIN and MAX; hosts can automate macros." })
    {
        const float lh = juce::jmin (room, 20.0f);
        lf.drawFitted (g, line, { x, y, w, lh }, juce::Justification::centredLeft, 13.0f, "Medium", 0.0f);
        room -= lh;
        y += lh;
    }
}
}
