#pragma once

// Input signals shared by the benchmark programs.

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

} // namespace rmx::bench
