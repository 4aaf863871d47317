#pragma once

namespace rmx
{

// The three quality levels trade processor load against interpolation length
// and oversampling. The numbers are stored in settings and project state.
enum QualityLevel : int
{
    Eco = 0,
    Standard = 1,
    Studio = 2
};

inline QualityLevel clampQuality (int level) noexcept
{
    return level <= 0 ? Eco : (level >= 2 ? Studio : Standard);
}

} // namespace rmx
