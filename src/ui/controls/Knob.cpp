/*
 * Turns the reference a knob holds into reads, writes and texts for one value of the kit. Reading
 * switches on the kind of reference and converts the stored value to a position from 0 to 1, or
 * works it out from a macro that drives the pad value. Writing runs the other way: apply snaps the
 * position and passes it to the controller or spreads it over the selected pads, and setNormAsStep
 * and resetToDefault wrap such writes in an undo gesture. refresh compares what it reads with what
 * was last shown, so code that calls apply directly has to call refresh afterwards.
 */
#include "ui/controls/Knob.h"

#include "app/controller/KitController.h"
#include "model/KitState.h"
#include "model/SynthModels.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/KnobValues.h"
#include "ui/controls/LayerValueText.h"

#include <cmath>

namespace rmx::ui
{
using namespace knob;

Knob::Knob (UiContext& context, ParamRef r, const juce::String& l, Style s, juce::Colour c)
    : ctx (context), ref (r), label (l), style (s), colour (c)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
    // The mouse handlers call repaint themselves where the look depends on the mouse.
    setRepaintsOnMouseActivity (false);
    updateDescription();
}

Knob::~Knob()
{
    // A knob can be destroyed in the middle of a drag or a wheel burst. Its gesture has to be
    // closed here, or the controller would be left with one that nobody ends.
    stopTimer();
    closeOwnGesture();
}

//==============================================================================
int Knob::getPad() const { return ref.pad >= 0 ? ref.pad : ctx.selectedPad; }

float Knob::hostValue (int index) const { return ctx.processor.hostParamValue (index); }

int Knob::padModel() const
{
    // The pad is checked before the lookup because the current pad comes from the shared context;
    // an invalid one counts as having no model.
    const int p = getPad();
    return KitModel::isValidPad (p) ? (int) ctx.kitState->getPadValue (p, PadParam::synthModel) : 0;
}

const SynthKnobInfo* Knob::synthKnob() const
{
    const int m = padModel();
    if (ref.kind != ParamRef::padValue || ! isSynthControl (ref.index) || m < 1)
        return nullptr;
    // Models count from 1 here because 0 means none. The upper bound keeps a larger stored number
    // inside the table.
    return &synthKnobInfo (juce::jmin (m, numSynthModels - 1), ref.index - firstSynthKnobParam);
}

int Knob::findMacro() const
{
    // Source and synth model are not looked up at all, so they read and write as plain pad values
    // even if a macro lists them.
    if (ref.kind != ParamRef::padValue || isSourceOrModel (ref.index))
        return -1;

    const int p = getPad();
    // The lowest macro index wins if more than one macro lists this pad value. getNorm,
    // setNormAsStep and the mouse code rely on this same choice.
    for (int i = 0; i < numMacros; ++i)
        for (const auto& t : ctx.kitModel->macros[i].targets)
            if (t.isUsed() && t.pad == p && t.param == ref.index)
                return i;
    return -1;
}

bool Knob::followsSelection() const
{
    // A knob with a fixed pad ignores the selection, and a selection of one is treated as the
    // current pad alone.
    return ref.kind == ParamRef::padValue && ref.pad < 0 && ctx.selection.size() >= 2;
}

juce::Array<int> Knob::padsActedOn() const
{
    if (followsSelection())
        return ctx.selection;
    return { getPad() };
}

//==============================================================================
float Knob::getNorm() const
{
    const int p = getPad();
    switch (ref.kind)
    {
        case ParamRef::padValue:
        {
            // The macro's position is mapped into the target's range: with min 0.2, max 0.8 and
            // the macro at 0.5 the knob shows 0.2 + 0.6 * 0.5 = 0.5. A max below min is valid and
            // makes the knob fall as the macro rises.
            if (const int m = findMacro(); m >= 0)
                for (const auto& t : ctx.kitModel->macros[m].targets)
                    if (t.isUsed() && t.pad == p && t.param == ref.index)
                        return clamp01 (t.min + (t.max - t.min) * hostValue (firstMacroParam + m));

            // An index outside the pad table reads as 0 instead of reaching the kit state.
            const float v = ref.index >= 0 && ref.index < numPadParams ? ctx.kitState->getPadValue (p, ref.index) : 0.0f;
            return padParamInfo (ref.index).toNormalised (v);
        }
        case ParamRef::layerValue:
            return layerParamInfo (ref.index).toNormalised (ctx.kitState->getLayerValue (p, ref.layerOrSlot, ref.index));
        case ParamRef::hostValue:
            return hostParamInfo (ref.index).toNormalised (ref.index >= 0 && ref.index < numHostParams ? hostValue (ref.index) : 0.0f);
        case ParamRef::glue:
            // Glue has no stored value of its own; its position is derived from the compressor's
            // switch and threshold. A threshold of -17 gives (-4 + 17) / 26 = 0.5, and -30 gives
            // 1.
            if (hostValue (HostParam::comp_on) < 0.5f)
                return 0.0f;
            // The lower limit of 0.01 keeps a compressor that is on apart from the 0 that stands
            // for off, so getValueText shows at least "1 %" for it.
            return juce::jlimit (0.01f, 1.0f, (-4.0f - hostValue (HostParam::comp_threshold)) / 26.0f);
        case ParamRef::slotValue:
            return layerValueInfo (ref.index).toNormalised (ctx.controller->getLayerValue (p, ref.layerOrSlot, (LayerValue) ref.index));
        default:
            return 0.0f;
    }
}

void Knob::apply (float norm)
{
    norm = clamp01 (norm);
    // Stepped values land on the nearest of n + 1 positions: with n = 3, a norm of 0.4 becomes
    // 1.2, then 1, then 0.333. Continuous values have n = 0 and skip this, which also avoids the
    // division by zero.
    if (const int n = numSteps(); n > 0)
        norm = (float) std::nearbyint (norm * (float) n) / (float) n;

    auto& c = *ctx.controller;
    const int p = getPad();

    switch (ref.kind)
    {
        case ParamRef::padValue:
            if (ref.index == PadParam::source)
            {
                // The source is a whole number from 0 to 2, so 0.5 selects 1. Selected pads all
                // receive the same source, unlike ordinary values, which move relatively.
                const int s = juce::jlimit (0, 2, (int) std::round (2.0f * norm));
                for (int q : padsActedOn())
                    c.setPadSource (q, s);
            }
            else if (ref.index == PadParam::synthModel)
            {
                // Maps the range to the whole numbers 0 to 9; 0.35 gives 3.15 and so model 3.
                const int m = (int) std::round (9.0f * norm);
                for (int q : padsActedOn())
                    if ((int) ctx.kitState->getPadValue (q, PadParam::synthModel) != m)
                        c.selectSynthModel (q, m);
            }
            else if (ref.index >= 0 && ref.index < numPadParams)
            {
                // With several pads selected the norm is the target of the current pad only, and
                // the others are shifted by the same amount.
                if (followsSelection())
                    moveSelectedPads (norm);
                else
                    c.setPadParam (p, ref.index, padParamInfo (ref.index).fromNormalised (norm));
            }
            break;
        case ParamRef::layerValue:
            c.setLayerParam (p, ref.layerOrSlot, ref.index, layerParamInfo (ref.index).fromNormalised (norm));
            break;
        case ParamRef::hostValue:
            if (ref.index >= 0 && ref.index < numHostParams)
                c.setHostParam (ref.index, hostParamInfo (ref.index).fromNormalised (norm));
            break;
        case ParamRef::glue:
            c.setGlue (norm);
            break;
        case ParamRef::slotValue:
        {
            // Clamped before the cast, so that the enum value and the table row used for the
            // conversion belong to the same valid index.
            const int v = juce::jlimit (0, numLayerValues - 1, ref.index);
            c.setLayerValue (p, ref.layerOrSlot, (LayerValue) v, layerValueInfo (v).fromNormalised (norm));
            break;
        }
        default:
            break;
    }
}

void Knob::moveSelectedPads (float norm)
{
    auto& c = *ctx.controller;
    // Must come before the reads below, so that the distances are measured on the state this call
    // leaves behind.
    ctx.processor.applyPendingHostState();

    // No gesture is opened while the controller is restoring. The result is kept in a variable so
    // that the close at the end matches the open, whatever the flag says by then.
    const bool step = ! c.restoring;
    if (step)
        c.beginGesture (padParamInfo (ref.index).name);

    const auto& row = padParamInfo (ref.index);
    const int p = getPad();
    // Read once before the loop. The loop overwrites the current pad, and the pads after it still
    // need its old position as their reference.
    const float r = row.toNormalised (ctx.kitState->getPadValue (p, ref.index));

    // This is a copy, so adding the current pad when it is not selected leaves the shared
    // selection unchanged.
    auto pads = ctx.selection;
    if (! pads.contains (p))
        pads.add (p);

    for (int q : pads)
    {
        if (! KitModel::isValidPad (q))
            continue;
        // The current pad lands exactly where it was moved; the others keep their distance.
        const float o = row.toNormalised (ctx.kitState->getPadValue (q, ref.index));
        // With the current pad going from r = 0.5 to 0.6, a pad at 0.3 goes to 0.4, while one at
        // 0.95 would reach 1.05 and stops at 1. The distance is taken afresh on each call, so a
        // pad that hit an end does not get its earlier distance back when the movement reverses.
        const float x = q == p ? norm : clamp01 (norm - r + o);
        ctx.kitState->setPadValue (q, ref.index, row.fromNormalised (x));
    }

    if (step)
        c.closeGesture();
}

void Knob::setNormAsStep (float norm)
{
    auto& c = *ctx.controller;
    c.beginGesture (getParamName());

    // A macro-driven value is changed by moving the macro, because getNorm would go on showing the
    // macro's result whatever was written to the pad.
    if (const int m = findMacro(); m >= 0)
    {
        const int p = getPad();
        // This inverts the mapping in getNorm: for a target range of 0.2 to 0.8, a norm of 0.5
        // gives 0.3 / 0.6 = 0.5, and 0.95 gives 1.25, clamped to 1. Targets with almost no range
        // are skipped because the division would blow up; the macro then stays where it is.
        for (const auto& t : ctx.kitModel->macros[m].targets)
            if (t.isUsed() && t.pad == p && t.param == ref.index && std::abs (t.max - t.min) > 0.0001f)
                c.setHostParam (firstMacroParam + m, clamp01 ((clamp01 (norm) - t.min) / (t.max - t.min)));
    }
    else
    {
        apply (norm);
    }

    c.closeGesture();
    refresh();
}

void Knob::resetToDefault()
{
    auto& c = *ctx.controller;
    // The outer gesture joins the resets of several pads into one undo step.
    c.beginGesture ("Reset " + getParamName());
    const int p = getPad();

    switch (ref.kind)
    {
        case ParamRef::padValue:
            // Source and synth model have no reset here. The break still reaches closeGesture
            // below, which has to balance the beginGesture above.
            if (isSourceOrModel (ref.index) || ref.index < 0 || ref.index >= numPadParams)
                break;
            // The default goes to the pads' own values, and no macro is looked up, unlike in
            // setNormAsStep.
            for (int q : padsActedOn())
            {
                if (! KitModel::isValidPad (q))
                    continue;
                const KitController::ScopedStep step (c, "Reset " + juce::String (padParamInfo (ref.index).name));
                const int model = (int) ctx.kitState->getPadValue (q, PadParam::synthModel);
                // The default can depend on the synth model, so it is fetched for each pad with
                // that pad's own model. If it is not a finite number, the table's general default
                // takes its place.
                float d = padParamDefault (ref.index, model);
                if (! std::isfinite (d))
                    d = padParamInfo (ref.index).defaultValue;
                ctx.kitState->setPadValue (q, ref.index, d);
            }
            break;
        case ParamRef::layerValue:
            c.setLayerParam (p, ref.layerOrSlot, ref.index, layerParamInfo (ref.index).defaultValue);
            break;
        case ParamRef::hostValue:
            if (ref.index >= 0 && ref.index < numHostParams)
                c.setHostParam (ref.index, hostParamInfo (ref.index).defaultValue);
            break;
        case ParamRef::glue:
            // Position 0 is the one getNorm reports while the compressor is off.
            c.setGlue (0.0f);
            break;
        case ParamRef::slotValue:
        {
            const int v = juce::jlimit (0, numLayerValues - 1, ref.index);
            c.setLayerValue (p, ref.layerOrSlot, (LayerValue) v, layerValueInfo (v).defaultValue);
            break;
        }
        default:
            break;
    }

    c.closeGesture();
    refresh();
}

//==============================================================================
const ParamInfo* Knob::row() const
{
    // Glue and unknown kinds have no table row, so callers that can meet them must check for null.
    switch (ref.kind)
    {
        case ParamRef::padValue:   return &padParamInfo (ref.index);
        case ParamRef::layerValue: return &layerParamInfo (ref.index);
        case ParamRef::hostValue:  return &hostParamInfo (ref.index);
        case ParamRef::slotValue:  return &layerValueInfo (ref.index);
        default:                   return nullptr;
    }
}

int Knob::numSteps() const
{
    // The synth controls are stored normalised: continuous whatever their model shows.
    const auto* r = ref.kind == ParamRef::padValue && isSynthControl (ref.index) ? nullptr : row();
    if (r == nullptr || ! r->isWhole())
        return 0;
    // The number of steps is one less than the number of positions: a range of 0 to 2 gives 2
    // steps and 3 positions. The minimum of 1 lets callers divide by any result that is not 0.
    return juce::jmax (1, (int) std::round (r->maxValue - r->minValue));
}

float Knob::zeroPos() const
{
    const auto* r = ref.kind == ParamRef::padValue && isSynthControl (ref.index) ? nullptr : row();
    // Zero gets its own position only on a scale that truly crosses it; logarithmic rows and rows
    // with an off position at the bottom start from the left end.
    if (r == nullptr || r->kind == ParamInfo::logarithmic || r->offAtMin || ! (r->minValue < 0.0f && r->maxValue > 0.0f))
        return 0.0f;
    // A range of -12 to 36 puts zero at 12 / 48 = 0.25.
    return juce::jlimit (0.0f, 1.0f, -r->minValue / (r->maxValue - r->minValue));
}

//==============================================================================
juce::String Knob::getParamName() const
{
    switch (ref.kind)
    {
        case ParamRef::padValue:
            if (isSynthControl (ref.index))
            {
                // Without a model the control has no name of its own, so it is numbered from 1:
                // the third one reads "Synth 3".
                if (const auto* knob = synthKnob())
                    return knob->label;
                return "Synth " + juce::String (ref.index - firstSynthKnobParam + 1);
            }
            return padParamInfo (ref.index).name;
        case ParamRef::layerValue:
            return layerParamInfo (ref.index).name;
        case ParamRef::hostValue:
            if (isMacroParam (ref.index))
            {
                const auto& name = ctx.kitModel->macros[ref.index - firstMacroParam].name;
                return name.isNotEmpty() ? name : "Macro " + juce::String (ref.index - firstMacroParam + 1);
            }
            return hostParamInfo (ref.index).name;
        case ParamRef::glue:
            return "Glue";
        case ParamRef::slotValue:
            return layerValueLabel (ref.index, slotType (*ctx.kitModel, getPad(), ref.layerOrSlot));
        default:
            return {};
    }
}

juce::String Knob::getValueText() const
{
    // Texts are built from the shown position, so a macro-driven value displays the macro's result
    // and not the pad's stored value.
    const float v = getNorm();
    switch (ref.kind)
    {
        case ParamRef::padValue:
        {
            const int m = padModel();
            if (isSynthControl (ref.index))
                return m > 0 ? synthKnobText (m, ref.index - firstSynthKnobParam, v) : juce::String ("-");
            return padParamToText (ref.index, padParamInfo (ref.index).fromNormalised (v), m);
        }
        case ParamRef::layerValue:
            return layerParamInfo (ref.index).toText (layerParamInfo (ref.index).fromNormalised (v));
        case ParamRef::hostValue:
            return hostParamInfo (ref.index).toText (hostParamInfo (ref.index).fromNormalised (v));
        case ParamRef::glue:
            return v <= 0.0f ? juce::String ("Off") : juce::String (roundHalfEven (100.0 * (double) v)) + " %";
        case ParamRef::slotValue:
        {
            const int p = getPad();
            const auto& row = layerValueInfo (ref.index);
            // Slot values skip the trip through the normalised position and format the
            // controller's value itself, after sanitise.
            const float x = row.sanitise (ctx.controller->getLayerValue (p, ref.layerOrSlot, (LayerValue) ref.index));
            return layerValueText (ref.index, x, slotType (*ctx.kitModel, p, ref.layerOrSlot), ctx.pitchAsNote);
        }
        default:
            return {};
    }
}

juce::String Knob::getParamHelp() const
{
    switch (ref.kind)
    {
        case ParamRef::padValue:
            if (isSynthControl (ref.index))
            {
                if (const auto* knob = synthKnob())
                    return knob->help;
                return "Control of the drum synth; choose a synth model first.";
            }
            return padParamInfo (ref.index).help;
        case ParamRef::layerValue:
            return layerParamInfo (ref.index).help;
        case ParamRef::hostValue:
            if (isMacroParam (ref.index))
                return "Macro: moves every pad control assigned to it (right-click a knob: Assign to Macro).";
            return hostParamInfo (ref.index).help;
        case ParamRef::glue:
            return "Glues the drums together with the bus compressor; all the way down switches it off.";
        case ParamRef::slotValue:
            return layerValueHelp (ref.index, slotType (*ctx.kitModel, getPad(), ref.layerOrSlot));
        default:
            return {};
    }
}

void Knob::updateDescription()
{
    // A label given by the owner takes precedence, so such a knob keeps its title when the
    // parameter name changes.
    setTitle (label.isNotEmpty() ? label : getParamName());
    const auto help = getParamHelp();
    setDescription (help);
    setHelpText (help);
}

juce::String Knob::getHelpLine()
{
    auto line = (label.isNotEmpty() ? label : getParamName()).toUpperCase() + "  " + getValueText();

    if (ref.kind == ParamRef::padValue)
    {
        // Macros are stored from 0 but shown from 1.
        if (const int m = findMacro(); m >= 0)
            line << "  (Macro " << (m + 1) << ")";
        if (followsSelection())
            line << "  (" << ctx.selection.size() << " pads)";
    }

    line << "  -  " << getParamHelp();

    switch (style)
    {
        case toggle: line << "  Click: on/off."; break;
        case choice: line << "  Click: choose, drag: step."; break;
        default:     line << "  Drag (Shift: fine), double-click: default, right-click: menu."; break;
    }
    return line;
}

bool Knob::nameCanChange() const
{
    return (ref.kind == ParamRef::padValue && isSynthControl (ref.index)) || ref.kind == ParamRef::slotValue
           || (ref.kind == ParamRef::hostValue && isMacroParam (ref.index));
}

void Knob::refresh()
{
    // Everything is read before the comparison, because any one of these can change alone: the
    // text, for instance, also depends on the model or on the pitch display setting while the
    // position stays the same.
    const float v = getNorm();
    const auto t = getValueText();
    const int macro = findMacro();
    const bool multi = followsSelection();
    // A macro renamed, or a kit with other macro names, leaves the value alone: the name
    // is compared on its own.
    const bool named = nameCanChange();
    const auto name = named ? getParamName() : juce::String();

    // The stored values start at -1 and -2, which no reading produces, so the first call gets past
    // this test. The small tolerance keeps rounding noise from causing repaints.
    if (std::abs (v - shownNorm) <= 0.00001f && t == shownText && macro == shownMacro && multi == shownMulti
        && name == shownName)
        return;

    shownNorm = v;
    shownText = t;
    shownMacro = macro;
    shownMulti = multi;
    shownName = name;

    // Title and help are renewed only for names that follow the kit; for other knobs the texts set
    // by the constructor remain.
    if (named)
        updateDescription();

    repaint();
}
}
