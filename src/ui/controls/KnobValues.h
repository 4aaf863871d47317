#pragma once

#include "model/KitModel.h"

#include <cmath>

namespace rmx::ui
{
/** The generator type (LayerType 0..6) of the slot (clamped to 0..3) in the pad's
    patch; Off when the pad has no patch. Message thread. */
int slotType (const KitModel& model, int pad, int slot);

/** Whether slot value `value` does anything for the slot (clamped to 0..3) of the
    pad's patch, or for a default slot when the pad has none: nothing but type, mute
    and solo acts while the generator is Off, the filter values need a filter, spread
    needs Wave, FM, Noise or Metal, and the pitch values have no effect on Noise or a
    Click. Message thread. */
bool slotValueHasEffect (const KitModel& model, int pad, int slot, int value);

/** Small rules the knob's files share. */
namespace knob
{
constexpr int firstMacroParam = HostParam::macro_1;

/** The eight synth controls (pad values 44..51), stored normalised. */
inline bool isSynthControl (int index) noexcept
{
    return index >= firstSynthKnobParam && index < firstSynthKnobParam + 8;
}

/** The source and the synth model, which no macro can drive. */
inline bool isSourceOrModel (int index) noexcept { return index == PadParam::source || index == PadParam::synthModel; }

/** The host parameters of the 16 macros. */
inline bool isMacroParam (int index) noexcept { return index >= firstMacroParam && index < numHostParams; }

/** x limited to 0..1; NaN gives 0. */
inline float clamp01 (float x) noexcept { return std::isfinite (x) ? juce::jlimit (0.0f, 1.0f, x) : 0.0f; }
}
}
