#pragma once

#include <juce_core/juce_core.h>

namespace rmx
{

/** The three quality levels trade processor load against interpolation length
    and oversampling. The numbers are stored in settings and project state. */
enum class QualityLevel : int
{
    Eco = 0,
    Standard = 1,
    Studio = 2
};

constexpr QualityLevel clampQuality (int level) noexcept
{
    return level <= 0 ? QualityLevel::Eco
                      : (level >= 2 ? QualityLevel::Studio : QualityLevel::Standard);
}

/** A quality level from its name ("Eco", "Standard", "Studio", trimmed, any case);
    Standard for anything else. */
QualityLevel qualityFromName (const juce::String& name);

/** The display name of a quality level number ("Standard" for anything unknown). */
juce::String qualityName (int level);

/** The oversampling factor of the pad drive and the master saturation at a level:
    2 at Eco, 4 at Standard, 8 at Studio. */
constexpr int oversamplingFactorFor (QualityLevel level) noexcept
{
    return level == QualityLevel::Eco ? 2 : (level == QualityLevel::Studio ? 8 : 4);
}

} // namespace rmx
