// The peak of a block (one channel or two), several lanes at a time, must be what the plain pass gives
// for any content, not-a-number and both zeros included: meters and gain reduction
// read it.

#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace rmx::test
{

TEST (PeakMagnitude, MatchesThePlainPassBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0e-40f, -3.5f };

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
    std::uniform_int_distribution<int> pick (0, 40);

    for (int n : { 0, 1, 3, 4, 5, 17, 256 })
        for (int round = 0; round < 200; ++round)
        {
            std::vector<float> a ((size_t) n), b ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                const int ka = pick (rng), kb = pick (rng);
                a[(size_t) i] = ka < 8 ? specials[ka] : dist (rng);
                b[(size_t) i] = kb < 8 ? specials[kb] : dist (rng);
            }

            float plain = 0.0f;
            for (int i = 0; i < n; ++i)
                plain = std::max (plain, std::max (std::abs (a[(size_t) i]), std::abs (b[(size_t) i])));

            const float fast = dsp::peakMagnitude (a.data(), b.data(), n);
            std::uint32_t x, y;
            std::memcpy (&x, &plain, sizeof x);
            std::memcpy (&y, &fast, sizeof y);
            ASSERT_EQ (x, y) << "n " << n << " round " << round;
        }
}

TEST (PeakMagnitude, OneChannelMatchesThePlainPassBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = { nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0e-40f, -3.5f };

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
    std::uniform_int_distribution<int> pick (0, 40);

    // Lengths around the 16- and 4-lane steps; a running maximum carried in, as a
    // caller chaining several arrays gives it.
    for (int n : { 0, 1, 3, 4, 15, 16, 17, 35, 255, 256 })
        for (float from : { 0.0f, 0.75f, inf })
            for (int round = 0; round < 100; ++round)
            {
                std::vector<float> x ((size_t) n);
                for (auto& v : x)
                {
                    const int k = pick (rng);
                    v = k < 8 ? specials[k] : dist (rng);
                }

                float plain = from;
                for (const float v : x)
                    plain = std::max (plain, std::abs (v));

                const float fast = dsp::peakMagnitude (x.data(), n, from);
                std::uint32_t a, b;
                std::memcpy (&a, &plain, sizeof a);
                std::memcpy (&b, &fast, sizeof b);
                ASSERT_EQ (a, b) << "n " << n << " from " << from << " round " << round;
            }
}

} // namespace rmx::test
