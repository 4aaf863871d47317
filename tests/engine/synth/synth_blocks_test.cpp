// The oscillators of the metal models computed side by side must give, bit for bit,
// what one-at-a-time computation gives: phases, levels and edge corrections. The
// side-by-side sine partials move their phases bit for bit alike and give the sine
// of the same float angle to within 1.5e-7 (under three float steps near 1).

#include "engine/synth/SynthBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace rmx
{
namespace
{

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

void expectSameAsOneByOne (std::vector<double> phases, const std::vector<double>& increments, const char* what)
{
    const int count = (int) phases.size();
    auto expectedPhases = phases;
    std::vector<float> expected ((size_t) count), actual ((size_t) count);

    for (int i = 0; i < count; ++i)
        expected[(size_t) i] = synth::squareWave (expectedPhases[(size_t) i], increments[(size_t) i]);
    synth::squareWaves (phases.data(), increments.data(), actual.data(), count);

    for (int i = 0; i < count; ++i)
    {
        EXPECT_TRUE (sameBits (actual[(size_t) i], expected[(size_t) i]))
            << what << " oscillator " << i << ": " << actual[(size_t) i] << " vs " << expected[(size_t) i];
        EXPECT_TRUE (sameBits (phases[(size_t) i], expectedPhases[(size_t) i]))
            << what << " oscillator " << i << ": phase " << phases[(size_t) i] << " vs " << expectedPhases[(size_t) i];
    }
}

TEST (SquareWaves, EdgeCasesMatchOneByOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs of (phase, increment): just before and past each edge, exact edges, a
    // phase that lands past 2, zero, negative and NaN increments.
    expectSameAsOneByOne ({ 0.0, 0.495, 0.499, 0.5, 0.995, 0.9999, 0.4, 0.9, 0.3, 0.7, 0.2, nan },
                          { 0.01, 0.01, 0.001, 0.01, 0.01, 0.0002, 0.1, 1.5, 0.0, -0.1, nan, 0.01 },
                          "edges");
    expectSameAsOneByOne ({ 0.25, 0.75, 0.5 - 1e-17, 1.0 - 1e-16, 0.999, 0.001 },
                          { 0.25, 0.25, 1e-17, 1e-16, 0.0015, 0.0015 }, "exact halves");
}

TEST (SquareWaves, LongRunsMatchOneByOne)
{
    // Twelve oscillators at cymbal-like increments, run for a second of samples.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> phases (12), oneByOne, increments (12);
    for (int i = 0; i < 12; ++i)
    {
        phases[(size_t) i] = unit (random);
        increments[(size_t) i] = (100.0 + 5000.0 * unit (random)) / 48000.0;
    }
    oneByOne = phases;

    float a[12], b[12];
    for (int n = 0; n < 48000; ++n)
    {
        synth::squareWaves (phases.data(), increments.data(), a, 12);
        for (int i = 0; i < 12; ++i)
            b[i] = synth::squareWave (oneByOne[(size_t) i], increments[(size_t) i]);
        ASSERT_EQ (std::memcmp (a, b, sizeof a), 0) << "sample " << n;
        ASSERT_EQ (std::memcmp (phases.data(), oneByOne.data(), 12 * sizeof (double)), 0) << "sample " << n;
    }
}

/** The side-by-side partials for the counts the cases below use. */
void sinePartialsOf (int count, double* phases, const double* increments, float* out)
{
    switch (count)
    {
        case 1: synth::sinePartials<synth::FastMaths, 1> (phases, increments, out); break;
        case 3: synth::sinePartials<synth::FastMaths, 3> (phases, increments, out); break;
        case 5: synth::sinePartials<synth::FastMaths, 5> (phases, increments, out); break;
        case 7: synth::sinePartials<synth::FastMaths, 7> (phases, increments, out); break;
        default: FAIL() << "no case for " << count << " partials";
    }
}

/** Runs count sine partials side by side and one by one for the given number of
    samples; phases must match bit for bit, values lie within 1.5e-7 of the exact
    sine of the same float angle. */
void expectSinesAsOneByOne (std::vector<double> phases, const std::vector<double>& increments, int samples,
                            const char* what)
{
    const int count = (int) phases.size();
    auto oneByOne = phases;
    std::vector<float> actual ((size_t) count);

    for (int n = 0; n < samples; ++n)
    {
        std::vector<float> angles ((size_t) count);
        for (int i = 0; i < count; ++i)
            angles[(size_t) i] = synth::twoPiF * (float) oneByOne[(size_t) i];

        sinePartialsOf (count, phases.data(), increments.data(), actual.data());
        for (int i = 0; i < count; ++i)
        {
            const float expected = synth::sinePartial<synth::LibraryMaths> (oneByOne[(size_t) i], increments[(size_t) i]);
            const double exact = std::sin ((double) angles[(size_t) i]);
            const float v = actual[(size_t) i];
            ASSERT_TRUE (sameBits (phases[(size_t) i], oneByOne[(size_t) i]))
                << what << " partial " << i << " sample " << n << ": phase " << phases[(size_t) i];
            if (std::isnan (expected))
            {
                ASSERT_TRUE (std::isnan (v)) << what << " partial " << i;
                continue;
            }
            ASSERT_LE (std::abs ((double) v - exact), 1.5e-7)
                << what << " partial " << i << " sample " << n << ": angle " << angles[(size_t) i];
        }
    }
}

TEST (SinePartials, MatchOneByOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Quarter turns, the top of the phase (its float rounds up to 1), tiny and
    // negative phases, a phase that lands past 2, NaN; odd and even counts.
    expectSinesAsOneByOne ({ 0.0, 0.25, 0.5, 0.75, 1.0 - 1e-12, 1e-30, -0.3 }, { 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 },
                           1, "exact points");
    expectSinesAsOneByOne ({ 0.9, 0.2, 0.5 }, { 1.5, nan, -0.1 }, 2, "past 2, NaN, backwards");
    expectSinesAsOneByOne ({ 0.3 }, { 0.01 }, 200, "alone");

    // Five partials at bell-like increments, for a second of samples.
    std::mt19937 random (11);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    std::vector<double> phases (5), increments (5);
    for (int i = 0; i < 5; ++i)
    {
        phases[(size_t) i] = unit (random);
        increments[(size_t) i] = (300.0 + 8000.0 * unit (random)) / 44100.0;
    }
    expectSinesAsOneByOne (phases, increments, 44100, "bell");
}

} // namespace
} // namespace rmx
