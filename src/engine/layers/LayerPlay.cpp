#include "engine/layers/LayerPlay.h"

#include <cmath>

namespace rmx
{

namespace
{
    float knobValue (float k) noexcept
    {
        if (! std::isfinite (k))
            return 0.0f;
        return k < 0.0f ? 0.0f : (k > 1.0f ? 1.0f : k);
    }

    // Knob positions within a hundred-thousandth of their range of the
    // default land exactly on it, so a centred knob changes nothing.
    float snap (float x, float target, float margin) noexcept
    {
        return std::abs (x - target) <= margin ? target : x;
    }
}

LayerPlay layerPlayFromKnobs (const float* knobs) noexcept
{
    LayerPlay play;
    if (knobs == nullptr)
        return play;

    play.lengthPercent = 100.0f * snap (0.25f * std::exp2 (4.0f * knobValue (knobs[0])), 1.0f, 0.0000375f);
    play.pitchPercent = 100.0f * snap (2.0f * knobValue (knobs[1]), 1.0f, 0.00002f);

    for (int i = 0; i < 4; ++i)
    {
        float x = snap (72.0f * knobValue (knobs[2 + i]) - 60.0f, 0.0f, 0.00072f);
        if (x <= -60.0f)
            x = -100.0f;
        play.levelDb[i] = x;
    }

    play.drivePercent = 100.0f * snap (2.0f * knobValue (knobs[6]) - 1.0f, 0.0f, 0.00002f);
    play.colourSemitones = snap (96.0f * knobValue (knobs[7]) - 48.0f, 0.0f, 0.00096f);
    return play;
}

} // namespace rmx
