#pragma once

#include "model/ParamInfo.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace rmx::ui
{
/** The 22 values of a slot of the "Layers" synth as knob rows (index = LayerValue,
    clamped to 0..21): the controller's names, ranges and defaults with this editor's
    kinds, units, choices and help texts. Constant; any thread. */
const ParamInfo& layerValueInfo (int value) noexcept;

/** The knob label of slot value `value` for a slot whose generator is `type` ("LEVEL";
    shape, colour and spread take the generator's own words, "RATIO" for FM); empty for
    a value outside 0..21. Pure. */
juce::String layerValueLabel (int value, int type);

/** The help text of slot value `value` for a slot whose generator is `type`. Pure. */
juce::String layerValueHelp (int value, int type);

/** The display text of value x of slot value `value` for a slot whose generator is
    `type`; `asNote` shows pitches as note names with cents. Pure. */
juce::String layerValueText (int value, float x, int type, bool asNote);

/** The value a typed text means for slot value `value`, in the row's units (note names
    and "k" for the pitch); the caller sanitises it with the row. Pure. */
float layerValueFromText (int value, const juce::String& text);

/** "55.00 Hz", "440.0 Hz", "1.50 kHz", "12.5 kHz". Pure. */
juce::String hzText (double hz);

/** The nearest note, its cents when not 0, two blanks and the frequency:
    "A3 +20 ct  445.0 Hz". Pure. */
juce::String noteCentsHz (double hz);

/** Rounds halves to even, as the texts of this editor do. Pure. */
inline int roundHalfEven (double x) noexcept { return (int) std::nearbyint (x); }
}
