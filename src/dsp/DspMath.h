#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The small numeric helpers every signal path uses. Pure functions; any thread.

namespace rmx::dsp
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr double ln2 = 0.69314718055994530942;
constexpr float twoPiF = 6.28318530717958647692f;

/** x rounded to the nearest integer, halves away from zero. */
inline int roundHalfAway (double x) noexcept
{
    return (int) std::round (x);
}

/** The gain of a level in decibels. */
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

inline double dbToGain (double db) noexcept
{
    return std::pow (10.0, db / 20.0);
}

/** An angle brought into -pi..pi by whole turns (unwrapping a phase step). */
inline double wrapToPi (double a) noexcept
{
    while (a > pi)
        a -= twoPi;
    while (a < -pi)
        a += twoPi;
    return a;
}

/** Magnitudes below this count as silence in recursive filter states. */
constexpr float denormalFloor = 1.0e-20f;

/** v, or 0 when its magnitude is below denormalFloor: keeps filter states out of
    the denormal range once a signal has died away. */
inline float flushTiny (float v) noexcept
{
    return std::abs (v) < denormalFloor ? 0.0f : v;
}

/** True when all n samples are +0 exactly (not -0, not tiny): a branch-free pass
    that vectorises. Sixteen lanes of bits, so that four vectors are gathered side by
    side: one alone waits on its own previous step at every load. */
inline bool allPositiveZero (const float* x, int n) noexcept
{
    constexpr int lanes = 16;
    std::uint32_t bits[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int k = 0; k < lanes; ++k)
        {
            std::uint32_t b;
            std::memcpy (&b, x + i + k, sizeof b);
            bits[k] |= b;
        }
    for (; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, x + i, sizeof b);
        bits[0] |= b;
    }
    std::uint32_t all = 0;
    for (const auto b : bits)
        all |= b;
    return all == 0;
}

/** The largest |x[i]| over n samples, as one pass of peak = std::max (peak, |x[i]|)
    from `from` gives it: a not-a-number sample is passed over. Sixteen lanes at a
    time: the scalar pass is a chain of dependent maxima that the compiler does not
    vectorise (it would have to prove that no sample is NaN). */
inline float peakMagnitude (const float* x, int n, float from = 0.0f) noexcept
{
    float peak = from;
    int i = 0;

   #if defined(__SSE2__)
    // maxps gives its second operand when either is NaN: with the running maximum
    // second, a NaN sample leaves it as std::max does. Maxima of numbers do not
    // depend on their order, so the lanes may be gathered in any order.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m[4] = { _mm_set1_ps (from), _mm_set1_ps (from), _mm_set1_ps (from), _mm_set1_ps (from) };
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k)
            m[k] = _mm_max_ps (_mm_and_ps (magnitude, _mm_loadu_ps (x + i + 4 * k)), m[k]);
    for (; i + 4 <= n; i += 4)
        m[0] = _mm_max_ps (_mm_and_ps (magnitude, _mm_loadu_ps (x + i)), m[0]);
    __m128 all = _mm_max_ps (_mm_max_ps (m[0], m[1]), _mm_max_ps (m[2], m[3]));
    all = _mm_max_ps (all, _mm_movehl_ps (all, all));
    all = _mm_max_ps (all, _mm_shuffle_ps (all, all, _MM_SHUFFLE (1, 1, 1, 1)));
    peak = _mm_cvtss_f32 (all);
   #endif

    for (; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

/** The largest |a[i]| or |b[i]| over n samples, as one pass of
    std::max (peak, std::max (|a[i]|, |b[i]|)) from 0 gives it, not-a-number included
    (a pair whose first is NaN is passed over; a NaN second yields the first), four
    lanes at a time. */
inline float peakMagnitude (const float* a, const float* b, int n) noexcept
{
    float peak = 0.0f;
    int i = 0;

   #if defined(__SSE2__)
    // maxps gives its second operand when either is NaN: the operand order below
    // picks what the scalar std::max picks.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 pair = _mm_max_ps (_mm_and_ps (magnitude, _mm_loadu_ps (b + i)),
                                        _mm_and_ps (magnitude, _mm_loadu_ps (a + i)));
        m = _mm_max_ps (pair, m);
    }
    m = _mm_max_ps (m, _mm_movehl_ps (m, m));
    m = _mm_max_ps (m, _mm_shuffle_ps (m, m, _MM_SHUFFLE (1, 1, 1, 1)));
    peak = _mm_cvtss_f32 (m);
   #endif

    for (; i < n; ++i)
        peak = std::max (peak, std::max (std::abs (a[i]), std::abs (b[i])));
    return peak;
}

} // namespace rmx::dsp
