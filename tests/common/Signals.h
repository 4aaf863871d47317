#pragma once

// Test signals (sines, noise) and measures (peak, RMS, decibels) shared by the
// test programs. Deterministic: the same arguments give the same samples.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rmx::test
{

constexpr double pi = 3.14159265358979323846;

/** n samples of a sine of freq Hz at rate, with the given amplitude and start phase. */
inline std::vector<float> sineWave (double freq, double amplitude, double rate, size_t n, double phase = 0.0)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (float) (amplitude * std::sin (2.0 * pi * freq * (double) i / rate + phase));
    return v;
}

/** A small xorshift generator of white noise in -1..1, independent of the library. */
struct XorNoise
{
    uint32_t state = 0x12345678u;

    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) ((double) (state >> 8) * (1.0 / 8388608.0) - 1.0);
    }
};

/** 20 log10 x, with x floored at 1e-30. */
inline double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1.0e-30)); }

/** The largest magnitude in x[from, to), to clamped to the length; 0 when empty. */
inline float peakOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

/** The RMS level of x[from, to), to clamped to the length; 0 when empty. */
inline double rmsOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    to = std::min (to, x.size());
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
}

/** The bits of a value: for comparisons that tell -0 from +0 and one NaN from another. */
inline std::uint32_t bitsOf (float v)
{
    std::uint32_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

inline std::uint64_t bitsOf (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

} // namespace rmx::test
