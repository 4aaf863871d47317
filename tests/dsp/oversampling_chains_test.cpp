/*
 * Checks the compact oversampling chains against the full Interpolator and Decimator. Seeded noise
 * goes through both kinds in the same two-block split, and the outputs are compared with exact
 * float equality, so one differing rounding fails a test. Designs that a compact chain cannot hold
 * are offered as well, to pin down the refusal and the plain copying that follows it. A chain
 * needs setDesign before process, and its filter state runs on from call to call until a reset or
 * a new design.
 */
#include <gtest/gtest.h>

#include "dsp/Oversampling.h"

#include <random>
#include <vector>

using namespace rmx;

namespace
{
// The same seed gives the same samples on each call, so a failing case can be repeated.
std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& s : v)
        s = dist (rng);
    return v;
}

// Up-samples in two uneven blocks, so that the states carry across calls.
template <typename Up>
std::vector<float> up (Up& chain, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() * (size_t) factor);
    // The input must hold at least 37 samples, or rest goes negative. With 256 samples at x4, the
    // calls take 37 and 219 inputs, and the second writes from output 148.
    const int first = 37, rest = (int) in.size() - first;
    chain.process (in.data(), out.data(), first);
    chain.process (in.data() + first, out.data() + first * factor, rest);
    return out;
}

// Here the block lengths count low-rate outputs: at x4 the first call reads 148 high-rate samples
// for its 37 outputs, so the second starts reading at 148.
template <typename Down>
std::vector<float> down (Down& chain, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() / (size_t) factor);
    const int first = 37, rest = (int) out.size() - first;
    chain.process (in.data(), out.data(), first);
    chain.process (in.data() + first * factor, out.data() + first, rest);
    return out;
}
} // namespace

TEST (OversamplingChains, ChainsSizedFor120dBGiveTheBitsOfTheFullOnes)
{
    // The compact chains run the same code on smaller states: for every 120 dB design
    // they take, each output must be the full chain's to the bit.
    unsigned seed = 1;
    for (double rate : { 8000.0, 44100.0, 48000.0, 87758.0, 96000.0, 192000.0 })
        for (int factor : { 2, 4, 8 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz x" << factor);
            const auto d = OversamplingDesign::make (rate, factor, 120.0);
            const auto low = noise (256, ++seed);
            const auto high = noise (256 * (size_t) factor, ++seed);

            Interpolator fullUp;
            Decimator fullDown;
            fullUp.setDesign (d);
            fullDown.setDesign (d);
            const auto expectedUp = up (fullUp, low, factor);
            const auto expectedDown = down (fullDown, high, factor);

            Interpolator120UpTo8 up8;
            ASSERT_TRUE (up8.setDesign (d));
            EXPECT_EQ (up (up8, low, factor), expectedUp);

            Interpolator120UpTo4 up4;
            Decimator120UpTo4 down4;
            // A x8 design has three stages, so both of these chains must refuse it, and the output
            // checks below run for x2 and x4 alone.
            ASSERT_EQ (up4.setDesign (d), factor <= 4);
            ASSERT_EQ (down4.setDesign (d), factor <= 4);
            if (factor <= 4)
            {
                EXPECT_EQ (up (up4, low, factor), expectedUp);
                EXPECT_EQ (down (down4, high, factor), expectedDown);

                // A reset starts again from silence.
                up4.reset();
                down4.reset();
                EXPECT_EQ (up (up4, low, factor), expectedUp);
                EXPECT_EQ (down (down4, high, factor), expectedDown);
            }
        }
}

TEST (OversamplingChains, ADesignTooLargeForTheStatesIsRefusedAndNeverOverruns)
{
    // More sections than the slot next to the base rate holds, or more stages than the
    // chain has: refused, the chain copies its input, writes nothing past it, and a
    // design that fits afterwards works as in a fresh chain.
    const auto steep = OversamplingDesign::make (44100.0, 2, 160.0);
    // Guards the premise: if this design fitted the slot, the refusals below would prove nothing.
    ASSERT_GT (steep.stages[0].numCoefs, Interpolator120UpTo4::capacity (0));
    const auto eight = OversamplingDesign::make (48000.0, 8, 120.0);

    for (const auto* d : { &steep, &eight })
    {
        EXPECT_FALSE (Interpolator120UpTo4::fits (*d));
        EXPECT_FALSE (Decimator120UpTo4::fits (*d));

        Interpolator120UpTo4 up4;
        Decimator120UpTo4 down4;
        EXPECT_FALSE (up4.setDesign (*d));
        EXPECT_FALSE (down4.setDesign (*d));
        EXPECT_EQ (up4.factor, 1);
        EXPECT_EQ (down4.factor, 1);

        const auto in = noise (64, 9u);
        // The noise stays within -1 to 1, so 7 cannot come from it, and the last 16 elements show
        // any write past the 64 requested.
        std::vector<float> out (80, 7.0f);
        up4.process (in.data(), out.data(), 64);
        EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 64), in);
        EXPECT_EQ (std::vector<float> (out.begin() + 64, out.end()), std::vector<float> (16, 7.0f));
        // Wipes the first chain's copy, which would otherwise pass for the decimator's output.
        std::fill (out.begin(), out.end(), 7.0f);
        down4.process (in.data(), out.data(), 64);
        EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 64), in);
        EXPECT_EQ (std::vector<float> (out.begin() + 64, out.end()), std::vector<float> (16, 7.0f));
    }

    EXPECT_FALSE (Interpolator120UpTo8::fits (steep));
    EXPECT_TRUE (Interpolator120UpTo8::fits (eight));
    EXPECT_TRUE (Interpolator::fits (steep));

    const auto fine = OversamplingDesign::make (44100.0, 4, 120.0);
    Interpolator120UpTo4 reused, fresh;
    // The refusal is provoked on purpose, so that the next design is loaded over a refused one.
    reused.setDesign (steep);
    ASSERT_TRUE (reused.setDesign (fine));
    ASSERT_TRUE (fresh.setDesign (fine));
    const auto in = noise (100, 3u);
    EXPECT_EQ (up (reused, in, 4), up (fresh, in, 4));
}
