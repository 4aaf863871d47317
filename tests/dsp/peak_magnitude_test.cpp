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

namespace
{
    /** n samples, about one in five a special value (NaN of either sign, infinities,
        both zeros, a denormal), the others between -2 and 2. */
    std::vector<float> mixedSamples (std::mt19937& rng, int n)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const float specials[] = { nan, -nan, inf, -inf, -0.0f, 0.0f, 1.0e-40f, -3.5f };
        std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
        std::uniform_int_distribution<int> pick (0, 40);

        std::vector<float> x ((size_t) n);
        for (auto& v : x)
        {
            const int k = pick (rng);
            v = k < 8 ? specials[k] : dist (rng);
        }
        return x;
    }

    std::uint32_t bitsOf (float v)
    {
        std::uint32_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    }
}

TEST (PeakMagnitude, MatchesThePlainPassBitForBit)
{
    std::mt19937 rng (7);

    for (int n : { 0, 1, 3, 4, 5, 17, 256 })
        for (int round = 0; round < 200; ++round)
        {
            const auto a = mixedSamples (rng, n), b = mixedSamples (rng, n);

            float plain = 0.0f;
            for (int i = 0; i < n; ++i)
                plain = std::max (plain, std::max (std::abs (a[(size_t) i]), std::abs (b[(size_t) i])));

            ASSERT_EQ (bitsOf (plain), bitsOf (dsp::peakMagnitude (a.data(), b.data(), n))) << "n " << n << " round " << round;
        }
}

TEST (PeakMagnitude, OneChannelMatchesThePlainPassBitForBit)
{
    std::mt19937 rng (11);

    // Lengths around the 16- and 4-lane steps; a running maximum carried in, as a
    // caller chaining several arrays gives it.
    for (int n : { 0, 1, 3, 4, 15, 16, 17, 35, 255, 256 })
        for (float from : { 0.0f, 0.75f, std::numeric_limits<float>::infinity() })
            for (int round = 0; round < 100; ++round)
            {
                const auto x = mixedSamples (rng, n);

                float plain = from;
                for (const float v : x)
                    plain = std::max (plain, std::abs (v));

                ASSERT_EQ (bitsOf (plain), bitsOf (dsp::peakMagnitude (x.data(), n, from)))
                    << "n " << n << " from " << from << " round " << round;
            }
}

} // namespace rmx::test
