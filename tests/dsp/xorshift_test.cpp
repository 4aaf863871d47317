/*
 * Pins the generator to known outputs, to its handling of seed 0 and to the half-open ranges of
 * its float conversions.
 */
#include <gtest/gtest.h>
#include "dsp/XorShift.h"

using rmx::XorShift;

TEST (XorShift, FollowsTheThreeShiftSequence)
{
    // The first outputs from seed 1 of the shifts 13 left, 17 right, 5 left.
    uint32_t x = 1;
    const uint32_t expected[] = { 270369u, 67634689u, 2647435461u };
    XorShift g (1);
    for (auto e : expected)
    {
        // step must also write the new state back into x, or the second pass would repeat the
        // first.
        EXPECT_EQ (XorShift::step (x), e);
        EXPECT_EQ (g.next(), e);
    }
}

TEST (XorShift, SeedZeroStandsForTheDefault)
{
    // Shifts and xors turn a state of 0 into 0 again, so an unreplaced zero seed would give zeros
    // forever.
    XorShift zero (0), golden (0x9E3779B9u), plain;
    for (int i = 0; i < 100; ++i)
    {
        const auto a = zero.next();
        EXPECT_EQ (a, golden.next());
        EXPECT_EQ (a, plain.next());
    }
    XorShift g (5);
    g.reseed (0);
    EXPECT_EQ (g.state, XorShift::defaultSeed);
}

TEST (XorShift, UniformUsesTheTop24BitsAndStaysInRange)
{
    EXPECT_EQ (XorShift::toUniform (0u), 0.0f);
    // Dropping the low 8 bits leaves 16777215, which a float holds exactly; all 32 bits would
    // round up to 1.0.
    EXPECT_EQ (XorShift::toUniform (0xFFFFFFFFu), 16777215.0f / 16777216.0f);
    EXPECT_EQ (XorShift::toUniform (0x80000000u), 0.5f);
    EXPECT_EQ (XorShift::toUniform (0x000000FFu), 0.0f);

    XorShift g (12345);
    double sum = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const float w = g.white();
        ASSERT_GE (w, -1.0f);
        ASSERT_LT (w, 1.0f);
        sum += w;
    }
    // The mean's standard error is about 0.577 / sqrt (100000) = 0.0018, far inside 0.02.
    EXPECT_NEAR (sum / 100000.0, 0.0, 0.02);
}
