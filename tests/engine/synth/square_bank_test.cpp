// A bank of squares summed four at a time must move every phase bit for bit as one
// oscillator at a time does, give the sum of the one-by-one values in its own lane
// order, and give the same bits in its AVX and its SSE2 form, so that a render does
// not depend on the processor.

#include "engine/synth/SquareBank.h"
#include "engine/synth/SynthBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace rmx
{
namespace
{

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameFloatBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0 || (a != a && b != b); }

/** One step one oscillator at a time, summed in the bank's lane order. */
double oneByOneSum (std::vector<double>& phases, const std::vector<float>& frequencies, float scale)
{
    const size_t n = phases.size();
    std::vector<double> values (n);
    for (size_t i = 0; i < n; ++i)
        values[i] = synth::squareWaveValue (phases[i], (double) (frequencies[i] * scale));
    double lanes[4] = { values[0], values[1], values[2], values[3] };
    for (size_t i = 4; i < n; i += 4)
        for (size_t j = 0; j < 4; ++j)
            lanes[j] += values[i + j];
    return (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
}

using BankForm = double (*) (double*, const float*, float, int) noexcept;

struct Form
{
    const char* name;
    BankForm sum;
};

std::vector<Form> forms()
{
    std::vector<Form> f { { "SSE2", synth::squareBankSumSse2 }, { "chosen", synth::squareBankSum } };
    if (synth::hasAvx())
        f.push_back ({ "AVX", synth::squareBankSumAvx });
    return f;
}

/** Runs every form side by side with the one-by-one reference for the given number
    of samples; phases and sums must match bit for bit. */
void expectSameAsOneByOne (const std::vector<double>& startPhases, const std::vector<float>& frequencies, float scale,
                           int samples, const char* what)
{
    for (const auto& form : forms())
    {
        auto phases = startPhases, reference = startPhases;
        for (int n = 0; n < samples; ++n)
        {
            const double expected = oneByOneSum (reference, frequencies, scale);
            const double actual = form.sum (phases.data(), frequencies.data(), scale, (int) phases.size());
            ASSERT_TRUE (sameBits (actual, expected) || (actual != actual && expected != expected))
                << what << ", " << form.name << " form, sample " << n << ": " << actual << " vs " << expected;
            for (size_t i = 0; i < phases.size(); ++i)
                ASSERT_TRUE (sameBits (phases[i], reference[i]) || (phases[i] != phases[i] && reference[i] != reference[i]))
                    << what << ", " << form.name << " form, sample " << n << ", oscillator " << i;
        }
    }

    // The run form, in runs of up to five samples: each sum rounded to float.
    auto phases = startPhases, reference = startPhases;
    for (int n = 0; n < samples;)
    {
        const int run = std::min (5, samples - n);
        std::vector<float> scales ((size_t) run, scale), sums ((size_t) run);
        synth::squareBankSums (phases.data(), frequencies.data(), scales.data(), sums.data(), run, (int) phases.size());
        for (int j = 0; j < run; ++j, ++n)
        {
            const float expected = (float) oneByOneSum (reference, frequencies, scale);
            ASSERT_TRUE (sameFloatBits (sums[(size_t) j], expected)) << what << ", run form, sample " << n;
        }
        for (size_t i = 0; i < phases.size(); ++i)
            ASSERT_TRUE (sameBits (phases[i], reference[i]) || (phases[i] != phases[i] && reference[i] != reference[i]))
                << what << ", run form, sample " << n << ", oscillator " << i;
    }
}

TEST (SquareBank, EdgeCasesMatchOneByOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    // With a scale of 1 the frequencies are the increments: just before and past
    // each edge, exact edges, an increment that moves a phase past 2 (the whole
    // step then goes one by one), zero, negative and NaN ones; then increments
    // over a quarter turn, where both edges of one oscillator are near.
    expectSameAsOneByOne ({ 0.0, 0.495, 0.499, 0.5, 0.995, 0.9999, 0.4, 0.9, 0.3, 0.7, 0.2, nan },
                          { 0.01f, 0.01f, 0.001f, 0.01f, 0.01f, 0.0002f, 0.1f, 0.2f, 0.0f, -0.1f, fnan, 0.01f }, 1.0f, 3,
                          "edges");
    expectSameAsOneByOne ({ 0.3, 0.7, 0.2, 0.1 }, { 0.2f, 1.5f, 0.3f, 0.05f }, 1.0f, 3, "past 2");
    expectSameAsOneByOne ({ 0.25, 0.75, 0.5 - 1e-17, 1.0 - 1e-16, 0.999, 0.001, 0.6, 0.1 },
                          { 0.25f, 0.25f, 0.3f, 0.4f, 0.0015f, 0.0015f, 0.45f, 0.26f }, 1.0f, 40, "over a quarter turn");
}

TEST (SquareBank, LongRunsMatchOneByOne)
{
    // Cymbal-like frequencies at 48 kHz for a second, and far up (3 to 18 kHz),
    // where edges come close together; every bank size.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int count : { 4, 8, 12, 16 })
        for (float top : { 1200.0f, 18000.0f })
        {
            std::vector<double> phases ((size_t) count);
            std::vector<float> frequencies ((size_t) count);
            for (int i = 0; i < count; ++i)
            {
                phases[(size_t) i] = unit (random);
                frequencies[(size_t) i] = (float) (top / 6.0 + (top - top / 6.0) * unit (random));
            }
            SCOPED_TRACE (testing::Message() << count << " squares up to " << top << " Hz");
            expectSameAsOneByOne (phases, frequencies, 1.0f / 48000.0f, 48000, "long run");
        }
}

TEST (SquareBank, RunsFollowTheirScalePerSample)
{
    // A pitch bend through every run, with one sample in the middle of a run whose
    // step moves phases past 2 (that step goes one by one between vector steps).
    std::mt19937 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int count : { 4, 8, 12, 16, 6 })
    {
        std::vector<double> phases ((size_t) count), reference;
        std::vector<float> frequencies ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            phases[(size_t) i] = unit (random);
            frequencies[(size_t) i] = (float) (200.0 + 9000.0 * unit (random));
        }
        reference = phases;

        for (int start = 0; start < 4800; start += 16)
        {
            float scales[16], sums[16];
            for (int j = 0; j < 16; ++j)
                scales[j] = (float) ((0.5 + 1.5 * ((start + j) % 1000) / 1000.0) / 48000.0);
            if (start == 160)
                scales[7] = 1.5f / 200.0f;
            synth::squareBankSums (phases.data(), frequencies.data(), scales, sums, 16, count);
            for (int j = 0; j < 16; ++j)
            {
                const float expected = (float) synth::squareBankSum (reference.data(), frequencies.data(), scales[j], count);
                ASSERT_TRUE (sameFloatBits (sums[j], expected)) << count << " squares, sample " << start + j;
            }
            ASSERT_EQ (phases, reference) << count << " squares, after sample " << start + 15;
        }
    }
}

TEST (SquareBank, OtherCountsGoOneByOneAndStayInTheBank)
{
    // Six squares are added in order; twenty move only the bank's sixteen; none
    // move nothing.
    for (int count : { 6, 20, 0, -4 })
        for (const auto& form : forms())
        {
            std::vector<double> phases (24, 0.3), reference (24, 0.3);
            const std::vector<float> frequencies (24, 0.01f);
            double expected = 0.0;
            for (int i = 0; i < std::min (count, synth::maxBankSquares); ++i)
                expected += synth::squareWaveValue (reference[(size_t) i], (double) 0.01f);
            EXPECT_EQ (form.sum (phases.data(), frequencies.data(), 1.0f, count), expected) << form.name << ", " << count;
            EXPECT_EQ (phases, reference) << form.name << ", " << count;
        }
}

} // namespace
} // namespace rmx
