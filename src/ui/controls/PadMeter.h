#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace rmx::ui
{
/** The falling meter and hit flash of one pad cell, moved one tick at a time by the
    main view's timer from the engine's peak and hit counter of the pad. Message thread. */
struct PadMeter
{
    float flash = 0.0f;   // 1 at a hit, then 0.78 per tick, 0 below 0.04
    float level = 0.0f;   // 0..1: rises at once, falls by 0.05 per tick
    int hits = 0;         // the hit counter last seen
    bool seen = false;    // a hit counter has been seen

    /** The shown scale: 0 at -48 dBFS and below, 1 at 0 dBFS, linear in dB between. */
    static float levelFor (float peak) noexcept
    {
        if (! (peak > 0.0f))
            return 0.0f;
        return juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (peak) + 48.0f) / 48.0f);
    }

    /** One tick with the peak taken from the engine and the pad's hit counter. */
    void tick (float peak, int hitCount) noexcept
    {
        if (seen && hitCount != hits)
            flash = 1.0f;
        else
            flash = flash < 0.04f ? 0.0f : flash * 0.78f;
        hits = hitCount;
        seen = true;

        const float target = levelFor (peak);
        level = target > level ? target : std::max (0.0f, level - 0.05f);
    }
};
}
