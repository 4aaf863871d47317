/*
 * Translates mouse, wheel, menu, typed and screen-reader input into changes of the knob's value. A
 * press or the first wheel step opens an undo gesture, the movements after it write through apply
 * or move the driving macro, and the release or the wheel time-out closes it. These paths share
 * gestureOpen, which says whether this knob owes a close, and restoreCount, which tells whether
 * the host has replaced the kit since the gesture was opened. Menus and text boxes answer later,
 * through callbacks that first check that the knob still exists, and end mostly in setNormAsStep
 * or resetToDefault, which make their own undo step.
 */
#include "ui/controls/Knob.h"

#include "app/controller/KitController.h"
#include "model/KitState.h"
#include "model/NumberText.h"
#include "model/SynthModels.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/KnobValues.h"
#include "ui/controls/LayerValueText.h"
#include "ui/widgets/Dialogs.h"

#include <cmath>

namespace rmx::ui
{
using namespace knob;

namespace
{
// Ctrl with any button counts as a menu press, without a test for the platform.
bool isMenuPress (const juce::ModifierKeys& mods) noexcept { return mods.isRightButtonDown() || mods.isCtrlDown(); }

/** The knob's value to a screen reader: the normalised position, its text, and a
    change as one undo step. */
class KnobValueInterface : public juce::AccessibilityValueInterface
{
public:
    explicit KnobValueInterface (Knob& k) : knob (k) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return knob.getNorm(); }
    juce::String getCurrentValueAsString() const override { return knob.getValueText(); }
    void setValue (double x) override { knob.setNormAsStep ((float) x); }
    void setValueAsString (const juce::String& text) override
    {
        knob.setNormAsStep ((float) parseDouble (text.trim(), 0.0));
    }
    AccessibleValueRange getRange() const override { return { { 0.0, 1.0 }, 0.01 }; }

private:
    // A plain reference is enough because the component owns its accessibility handler, and the
    // handler owns this object.
    Knob& knob;
};
}

//==============================================================================
void Knob::mouseEnter (const juce::MouseEvent&) { repaint(); }
void Knob::mouseExit (const juce::MouseEvent&) { repaint(); }

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // A running timer means that a wheel burst still has its gesture open. Ending it now keeps the
    // press from opening a second gesture on top, of which closeOwnGesture would close just one.
    if (isTimerRunning())
        timerCallback();

    // Runs before anything about the value is read, so a change the owner makes here, such as
    // another current pad, is already in force for the lines below.
    if (onPress)
        onPress();

    if (isMenuPress (e.mods))
    {
        // dragging stays false on this path, so the drag and release events that follow are
        // ignored and no gesture is opened.
        showMenu();
        return;
    }

    dragging = true;
    moved = false;
    dragAccum = 0.0f;
    lastMouse = e.position;
    // The macro and both start values are fixed for the whole drag; mouseDrag adds its accumulated
    // distance to them and does not build on the value last written.
    dragMacro = findMacro();
    macroStart = dragMacro >= 0 ? hostValue (firstMacroParam + dragMacro) : 0.0f;
    startNorm = getNorm();

    auto& c = *ctx.controller;
    c.beginGesture (getParamName());
    // Noted after the gesture is opened; a different count later means the gesture no longer
    // exists.
    restoreCount = c.hostReplaceCount;
    gestureOpen = true;
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || style == toggle)
        return;

    auto& c = *ctx.controller;
    // Comes before the comparison so that a replacement carried out by this call is noticed in the
    // same event.
    ctx.processor.applyPendingHostState();
    if (c.hostReplaceCount != restoreCount)
    {
        // The host replaced the kit and closed every gesture: leave without closing anything.
        dragging = false;
        gestureOpen = false;
        return;
    }

    // Smaller movements still count as a click. Once set, moved stays true even if the pointer
    // returns to its start. lastMouse is not updated until then, so the first delta includes the
    // distance covered so far.
    if (roundHalfEven (e.position.getDistanceFrom (e.mouseDownPosition)) >= 4)
        moved = true;
    if (! moved)
        return;

    // Screen coordinates grow downwards, so this order makes an upward movement positive.
    float delta = lastMouse.y - e.position.y;
    if (style == dragField)
        delta += e.position.x - lastMouse.x;
    lastMouse = e.position;

    // The range is the distance in pixels for the full scale: a fader area 152 high gives 140, a
    // very short one at least 40, and other styles use 240.
    float range = style == fader ? juce::jmax (getControlArea().getHeight() - 12.0f, 40.0f) : 240.0f;
    const int steps = numSteps();
    if (e.mods.isShiftDown())
        range *= 8.0f;
    else if (steps >= 1 && steps <= 8)
        range = juce::jmax (30.0f * (float) steps, range);

    // The sum is kept without snapping, so slow movements on a stepped value add up until the next
    // step is reached. Adding piece by piece also lets Shift be pressed or released during a drag
    // without a jump.
    dragAccum += delta / range;

    if (dragMacro >= 0)
    {
        // The distance counts on the macro's scale. With a target range of 0.2 to 0.8, a drag of
        // 0.5 therefore moves the shown value by 0.3.
        c.setHostParam (firstMacroParam + dragMacro, clamp01 (macroStart + dragAccum));
    }
    else
    {
        float v = clamp01 (startNorm + dragAccum);
        // Snapping before the comparison avoids a write for every small movement within the same
        // step.
        if (steps > 0)
            v = (float) std::nearbyint (v * (float) steps) / (float) steps;
        if (std::abs (v - getNorm()) > 0.000001f)
            apply (v);
    }
    refresh();
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    dragging = false;
    // Closed before the click is acted on, so that a choice or a switch becomes an undo step of
    // its own and is not nested in the empty gesture of the press.
    closeOwnGesture();

    if (moved || isMenuPress (e.mods))
    {
        refresh();
        return;
    }

    // Glue has no table row and therefore no list of choices to open.
    if (style == choice && ref.kind != ParamRef::glue)
        showChoices();
    else if (style == toggle)
        setNormAsStep (getNorm() >= 0.5f ? 0.0f : 1.0f);

    refresh();
}

void Knob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Choices and toggles already act on each single click, so a double-click has no further
    // meaning for them.
    if ((style != rotary && style != dragField && style != fader) || isMenuPress (e.mods))
        return;

    // The second press of the double-click has opened an empty gesture; close it first so
    // that the undo step takes the reset's own name.
    if (! moved)
        closeOwnGesture();
    resetToDefault();
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis decides. Horizontal movement is negated before the direction is evaluated.
    float w = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;
    if (wheel.isReversed)
        w = -w;
    if (std::abs (w) < 0.000001f || dragging)
        return;

    auto& c = *ctx.controller;
    // Later steps of the same burst reuse the open gesture and its restoreCount.
    if (! gestureOpen)
    {
        c.beginGesture (getParamName());
        restoreCount = c.hostReplaceCount;
        gestureOpen = true;
    }
    // Each step starts the waiting time again, so the gesture closes only after the wheel has
    // rested.
    startTimer (wheelBurstMs);

    const int steps = numSteps();
    // One event moves a value with 4 steps by 0.25, and a continuous one by 0.02, or by 0.002 with
    // Shift. Only the sign of the wheel movement is used, not its size.
    const float step = steps > 0 ? 1.0f / (float) steps : (e.mods.isShiftDown() ? 0.002f : 0.02f);
    const float signedStep = w > 0.0f ? step : -step;

    if (const int m = findMacro(); m >= 0)
        c.setHostParam (firstMacroParam + m, clamp01 (hostValue (firstMacroParam + m) + signedStep));
    else
        apply (getNorm() + signedStep);
    refresh();
}

void Knob::timerCallback()
{
    // The timer repeats by nature, so it is stopped to fire once per burst. During a drag the
    // gesture is left for mouseUp to close.
    stopTimer();
    if (! dragging)
        closeOwnGesture();
}

void Knob::closeOwnGesture()
{
    if (! gestureOpen)
        return;
    // Cleared first and in either case, so that repeated calls from the timer, the release, the
    // double-click and the destructor do nothing more.
    gestureOpen = false;
    if (ctx.controller->hostReplaceCount == restoreCount)
        ctx.controller->closeGesture();
}

//==============================================================================
juce::PopupMenu Knob::buildMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (ctx.lookAndFeel);
    menu.addSectionHeader ((label.isNotEmpty() ? label : getParamName()).toUpperCase() + "   " + getValueText());

    if (style == rotary || style == dragField || style == fader)
        menu.addItem (1, "Enter Value...");
    menu.addItem (2, "Reset to Default");

    if (ref.kind == ParamRef::padValue && ref.index != PadParam::source && ref.index != PadParam::synthModel)
    {
        menu.addSeparator();
        const int mine = findMacro();
        juce::PopupMenu assign;
        for (int i = 0; i < numMacros; ++i)
        {
            const auto& macro = ctx.kitModel->macros[i];
            int used = 0;
            for (const auto& t : macro.targets)
                used += t.isUsed() ? 1 : 0;

            auto text = macro.name.isNotEmpty() ? macro.name : "Macro " + juce::String (i + 1);
            if (used > 0)
                text << "  (" << used << ")";
            // A full macro cannot be chosen unless it already drives this value; that one stays
            // enabled and carries the tick.
            assign.addItem (100 + i, text, used < numMacroSlots || i == mine, i == mine);
        }
        menu.addSubMenu ("Assign to Macro", assign);

        if (mine >= 0)
            menu.addItem (3, "Remove from Macro " + juce::String (mine + 1));
        else
            menu.addItem (3, "Remove from Macro", false);
    }

    if (ref.kind == ParamRef::hostValue && ref.index >= firstMacroParam && ref.index < numHostParams)
    {
        menu.addSeparator();
        menu.addItem (4, "Rename Macro...");
    }
    return menu;
}

void Knob::showMenu()
{
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [safe = juce::Component::SafePointer<Knob> (this)] (int result)
                               {
                                   // The knob may be deleted while the menu is open, and again
                                   // before the deferred call runs, so the pointer is tested at
                                   // both points.
                                   if (safe != nullptr)
                                       Dialogs::afterMenu (*safe, [safe, result]
                                       {
                                           if (safe != nullptr)
                                               safe->menuResult (result);
                                       });
                               });
}

void Knob::menuResult (int result)
{
    if (result == 0)
        return;

    auto& c = *ctx.controller;
    const int p = getPad();
    // The calls below can lead to the owner's callback, which may delete this knob. The pointer is
    // tested at the end before any member is touched.
    juce::Component::SafePointer<Knob> safe (this);

    if (result == 1 && ctx.editText)
    {
        ctx.editText (*this, getValueText(), [safe] (const juce::String& text)
        {
            if (safe != nullptr)
                safe->enterValue (text);
        });
    }
    else if (result == 2)
    {
        resetToDefault();
    }
    else if (result == 3)
    {
        c.removeFromMacro (p, ref.index);
    }
    else if (result == 4 && ctx.editText)
    {
        // The macro number is copied into the callback, so the new name goes to the macro that was
        // meant even if ref changes while the text box is open.
        ctx.editText (*this, getParamName(), [safe, macro = ref.index - firstMacroParam] (const juce::String& text)
        {
            if (safe != nullptr)
                safe->ctx.controller->renameMacro (macro, text);
        });
    }
    else if (result >= 100 && result < 100 + numMacros)
    {
        const int m = result - 100;
        // The pad's stored position becomes the target's lower end, so the macro at 0 reproduces
        // it.
        const float w = padParamInfo (ref.index).toNormalised (ctx.kitState->getPadValue (p, ref.index));
        // Must be found out before the assignment adds a target of its own.
        bool hadTargets = false;
        for (const auto& t : ctx.kitModel->macros[m].targets)
            hadTargets = hadTargets || t.isUsed();

        c.beginGesture ("Assign to Macro");
        // From w = 0.3 the macro sweeps the value up to 1. A value already at the top has no room
        // above it, so its range runs down to 0 instead.
        c.assignToMacro (m, p, ref.index, w, w >= 0.999f ? 0.0f : 1.0f);
        // A macro that has other targets keeps its position so that they do not move; with it at
        // 0.5, a pad value of 0.4 then shows 0.7.
        if (! hadTargets)
            c.setHostParam (firstMacroParam + m, 0.0f); // the macro starts at 0 %: the pad keeps its sound
        c.closeGesture();

        ctx.macro = m;
        ++ctx.generation;
        if (ctx.uiStateChanged)
            ctx.uiStateChanged();
    }

    if (safe != nullptr)
        refresh();
}

//==============================================================================
juce::PopupMenu Knob::buildChoices()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (ctx.lookAndFeel);
    menu.addSectionHeader ((label.isNotEmpty() ? label : getParamName()).toUpperCase());

    const int n = numSteps();
    const auto* r = row();
    // Without steps the menu holds just its header.
    if (r == nullptr || n <= 0)
        return menu;

    const int model = padModel();
    const int current = (int) std::nearbyint (getNorm() * (float) n);
    for (int i = 0; i <= n; ++i)
    {
        // Runs the step back through the table to get its text: with 4 steps, entry 2 is the value
        // at position 0.5.
        const float value = r->fromNormalised ((float) i / (float) n);
        const auto text = ref.kind == ParamRef::padValue ? padParamToText (ref.index, value, model) : r->toText (value);
        // Ids begin at 1 because a menu closed without a choice returns 0.
        menu.addItem (i + 1, text, true, i == current);
    }
    return menu;
}

void Knob::showChoices()
{
    const int width = juce::roundToInt ((float) getWidth() * ctx.lookAndFeel->scale);
    buildChoices().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (width),
                                  [safe = juce::Component::SafePointer<Knob> (this)] (int result)
                                  {
                                      if (safe != nullptr)
                                          Dialogs::afterMenu (*safe, [safe, result]
                                          {
                                              if (safe != nullptr)
                                                  safe->choiceResult (result);
                                          });
                                  });
}

void Knob::choiceResult (int result)
{
    const int n = numSteps();
    // The inverse of the numbering in buildChoices: result 3 of 4 steps gives 2 / 4 = 0.5.
    if (result > 0 && n > 0)
        setNormAsStep ((float) (result - 1) / (float) n);
}

//==============================================================================
void Knob::enterValue (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return;

    float norm = 0.0f;
    switch (ref.kind)
    {
        case ParamRef::padValue:
            if (isSynthControl (ref.index))
            {
                const auto* synth = synthKnob();
                // Without a model there is no unit or range to read the text by, so the entry is
                // dropped and no undo step is made.
                if (synth == nullptr)
                    return;

                const auto& knob = *synth;
                // Only the number is kept here; the unit is looked for in the full text below. A
                // text without digits counts as 0.
                double x = parseDouble (t.retainCharacters ("0123456789.-+"), 0.0);
                // Typed units are brought to those of the control's range: "30" becomes 0.3 for a
                // percentage, "2.5k" becomes 2500 hertz and "1.5s" becomes 1500 milliseconds. The
                // extra test for "ms" keeps "20 ms" at 20.
                if (knob.unit == ParamInfo::percent)
                    x *= 0.01;
                else if (knob.unit == ParamInfo::hertz && t.containsIgnoreCase ("k"))
                    x *= 1000.0;
                else if (knob.unit == ParamInfo::milliseconds && t.endsWithIgnoreCase ("s") && ! t.endsWithIgnoreCase ("ms"))
                    x *= 1000.0;

                const double lo = knob.minValue, hi = knob.maxValue;
                x = juce::jlimit (lo, juce::jmax (lo, hi), x);
                // On a logarithmic control equal ratios take equal distances: 200 in a range of 20
                // to 20000 gives log 10 / log 1000, a third of the way.
                if (knob.log && lo > 0.0)
                    norm = (float) (std::log (x / lo) / std::log (hi / lo));
                else
                    norm = hi - lo > 0.0 ? (float) ((x - lo) / (hi - lo)) : 0.0f;
                break;
            }
            [[fallthrough]];
        case ParamRef::layerValue:
        case ParamRef::hostValue:
            // The three kinds that arrive here have a table row, so the pointer needs no check.
            norm = row()->toNormalised (row()->fromText (t));
            break;
        case ParamRef::glue:
            // The typed number is a percentage: "35 %" gives 0.35. Larger results are clamped when
            // the value is written.
            norm = (float) (parseDouble (t.retainCharacters ("0123456789."), 0.0) * 0.01);
            break;
        case ParamRef::slotValue:
            norm = row()->toNormalised (row()->sanitise (layerValueFromText (ref.index, t)));
            break;
        default:
            return;
    }

    // One exit for all kinds, so a typed value is clamped, moves a driving macro and is named in
    // the undo list just like other single changes.
    setNormAsStep (norm);
}

//==============================================================================
std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    const auto role = style == toggle   ? juce::AccessibilityRole::toggleButton
                      : style == choice ? juce::AccessibilityRole::comboBox
                                        : juce::AccessibilityRole::slider;
    return std::make_unique<juce::AccessibilityHandler> (*this, role, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces {
                                                             std::make_unique<KnobValueInterface> (*this) });
}
}
