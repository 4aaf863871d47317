#pragma once

// Input signals shared by the benchmark programs.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace rmx::bench
{

/** n samples of uniform white noise between -peak and peak, the same for the
    same seed on every run. */
inline std::vector<float> uniformNoise (size_t n, unsigned seed, float peak = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-peak, peak);
    std::vector<float> v (n);
    for (auto& s : v)
        s = dist (rng);
    return v;
}

/** The largest magnitude among n samples; NaN when any sample is not finite, so that
    neither silence nor a blown-up signal passes a check for sound. */
inline float peakOf (const float* data, size_t n)
{
    float peak = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        if (! std::isfinite (data[i]))
            return NAN;
        peak = std::fmax (peak, std::fabs (data[i]));
    }
    return peak;
}

/** True when the samples hold sound: some sample not zero and all finite. */
inline bool sounds (const float* data, size_t n)
{
    return peakOf (data, n) > 0.0f;
}

} // namespace rmx::bench
