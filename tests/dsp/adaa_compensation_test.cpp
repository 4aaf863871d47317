#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "dsp/GeneratedTables.h"
#include "dsp/Oversampling.h"
#include "common/ThreadsAtOnce.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace rmx;

namespace
{
using rmx::dsp::pi;

double responseDb (const AdaaCompensation& c, double freq, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * pi * freq / rate);
    return 20.0 * std::log10 (std::abs (((double) c.b0 + (double) c.b1 * z1) / (1.0 - (double) c.a1 * z1)));
}

AdaaCompensation::FitPoints frequencies (double bandHz)
{
    AdaaCompensation::FitPoints f {};
    for (int i = 0; i < AdaaCompensation::numFitPoints; ++i)
        f[(size_t) i] = i * bandHz / 40.0;
    return f;
}

// Largest deviation of the filter from the targets, evaluated from its float coefficients.
double worstDeviation (const AdaaCompensation& c, const AdaaCompensation::FitPoints& f,
                       const AdaaCompensation::FitPoints& t, double rate)
{
    double worst = 0.0;
    for (size_t i = 0; i < f.size(); ++i)
        worst = std::max (worst, std::abs (responseDb (c, f[i], rate) - t[i]));
    return worst;
}
} // namespace

TEST (AdaaCompensation, FitFindsAReachableShelfAndReportsItsError)
{
    // Targets made by a first-order shelf that the model can represent exactly: the
    // fit must land on it, starting from the grid and refining with the simplex.
    struct Case { double p; double z0; double maxPole; };
    const Case cases[] = { { 0.3, -0.2, 0.6 }, { -0.43, 0.17, 0.6 }, { 0.91, 0.55, 0.9995 } };
    const double rate = 96000.0;
    const auto f = frequencies (20000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "p " << c.p << ", z0 " << c.z0);
        const double k = (1.0 - c.p) / (1.0 - c.z0);
        AdaaCompensation exact;
        exact.b0 = (float) k;
        exact.b1 = (float) (-c.z0 * k);
        exact.a1 = (float) c.p;

        AdaaCompensation::FitPoints t {};
        for (size_t i = 0; i < f.size(); ++i)
            t[i] = responseDb (exact, f[i], rate);

        const auto got = AdaaCompensation::fit (f, t, rate, c.maxPole);
        EXPECT_NEAR (got.a1, c.p, 2e-3);
        EXPECT_NEAR (got.b0 + got.b1, 1.0f - got.a1, 1e-5f);   // unity gain at 0 Hz
        EXPECT_LT (got.maxErrorDb, 0.01f);
        EXPECT_LT (worstDeviation (got, f, t, rate), 0.01);
    }
}

TEST (AdaaCompensation, FitKeepsThePoleInsideItsLimitAndStaysFlatWhenNothingIsAsked)
{
    const double rate = 48000.0;
    const auto f = frequencies (20000.0);

    // Flat targets: nothing beats the flat response, so the identity comes back.
    const AdaaCompensation::FitPoints flat {};
    const auto identity = AdaaCompensation::fit (f, flat, rate, 0.6);
    EXPECT_EQ (identity.b0, 1.0f);
    EXPECT_EQ (identity.b1, 0.0f);
    EXPECT_EQ (identity.a1, 0.0f);
    EXPECT_EQ (identity.maxErrorDb, 0.0f);

    // A steep low-pass wants a pole near 1; the limit holds it back and the reported
    // error is the real one.
    AdaaCompensation::FitPoints steep {};
    for (size_t i = 0; i < f.size(); ++i)
        steep[i] = -10.0 * std::log10 (1.0 + std::pow (f[i] / 500.0, 2.0));

    const auto limited = AdaaCompensation::fit (f, steep, rate, 0.6);
    EXPECT_LE (std::abs (limited.a1), 0.6f);
    EXPECT_NEAR (limited.maxErrorDb, worstDeviation (limited, f, steep, rate), 1e-3);

    const auto free = AdaaCompensation::fit (f, steep, rate, 0.9995);
    EXPECT_GT (free.a1, 0.6f);
    EXPECT_LT (free.maxErrorDb, limited.maxErrorDb);
}

TEST (AdaaCompensation, DesignFlattensOrMatchesTheLoss)
{
    struct Case { double rate; int factor; int match; };
    const Case cases[] = { { 48000.0, 2, 0 }, { 44100.0, 2, 4 }, { 48000.0, 8, 4 }, { 96000.0, 2, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz x" << c.factor << " match " << c.match);
        const double R = c.rate * c.factor;
        const double band = std::min (0.45 * c.rate, 20000.0);
        const auto f = frequencies (band);

        AdaaCompensation::FitPoints t {};
        for (size_t i = 0; i < f.size(); ++i)
        {
            const double loss = std::cos (pi * f[i] / R);
            const double wanted = c.match < 1 ? 1.0 : std::cos (pi * f[i] / (c.rate * c.match));
            t[i] = 20.0 * std::log10 (wanted / loss);
        }

        // A boost towards high frequencies to undo the loss or to match the smaller
        // loss of a higher factor; a cut to match the larger loss of a lower factor.
        if (c.match < 1 || c.match > c.factor)
            EXPECT_GE (*std::min_element (t.begin(), t.end()), 0.0);
        else
            EXPECT_LE (*std::max_element (t.begin(), t.end()), 0.0);

        const auto comp = AdaaCompensation::design (c.rate, c.factor, c.match);
        EXPECT_LE (std::abs (comp.a1), 0.6f);
        EXPECT_NEAR (comp.maxErrorDb, worstDeviation (comp, f, t, R), 1e-3);
        EXPECT_LT (comp.maxErrorDb, 0.3f);
        EXPECT_LT (comp.maxErrorDb, std::max (std::abs (t.front()), std::abs (t.back())));
    }
}

TEST (AdaaCompensation, DesignCacheHoldsThirtyTwoDistinctEntries)
{
    // Rates no other test uses, so the entries below are new to the process-wide cache.
    const int before = AdaaCompensation::numCachedDesigns();

    const auto first = AdaaCompensation::design (31001.0, 2, 0);
    const int afterFirst = AdaaCompensation::numCachedDesigns();
    const auto second = AdaaCompensation::design (31001.0, 2, 0);
    EXPECT_EQ (AdaaCompensation::numCachedDesigns(), afterFirst);
    EXPECT_EQ (std::memcmp (&first, &second, sizeof (first)), 0);
    if (before < 32)
        EXPECT_EQ (afterFirst, before + 1);

    // The rate is compared exactly: a rate a hair away is another entry.
    AdaaCompensation::design (std::nextafter (31001.0, 1e9), 2, 0);
    if (afterFirst < 32)
        EXPECT_EQ (AdaaCompensation::numCachedDesigns(), afterFirst + 1);

    for (int i = 0; AdaaCompensation::numCachedDesigns() < 32; ++i)
        AdaaCompensation::design (32000.0 + i, 2, 0);
    EXPECT_EQ (AdaaCompensation::numCachedDesigns(), 32);

    // Past the limit, new arguments are computed each time and not stored.
    const auto a = AdaaCompensation::design (33333.0, 8, 4);
    const auto b = AdaaCompensation::design (33333.0, 8, 4);
    EXPECT_EQ (AdaaCompensation::numCachedDesigns(), 32);
    EXPECT_EQ (std::memcmp (&a, &b, sizeof (a)), 0);
    EXPECT_EQ (std::memcmp (&first, &second, sizeof (first)), 0);
}

TEST (AdaaCompensation, ThreadsAskingForTheSameDesignShareOneEntry)
{
    // Engines prepare on different threads (the plug-in's and an offline export's):
    // all of them get the same coefficients and the cache keeps a single entry.
    const int before = AdaaCompensation::numCachedDesigns();
    constexpr int numThreads = 8;
    std::vector<AdaaCompensation> results (numThreads);
    rmx::test::runAtOnce (numThreads, [&] (int i) { results[(size_t) i] = AdaaCompensation::design (47999.0, 8, 4); });

    for (const auto& r : results)
        EXPECT_EQ (std::memcmp (&r, &results[0], sizeof (r)), 0);

    if (before < 32)
        EXPECT_EQ (AdaaCompensation::numCachedDesigns(), before + 1);

    const auto later = AdaaCompensation::design (47999.0, 8, 4);
    EXPECT_EQ (std::memcmp (&later, &results[0], sizeof (later)), 0);
}

// The designs at the rates hosts run at come built into the program: they must be the
// very fits, bit for bit, and asking for them must neither fit nor fill the cache.
TEST (AdaaCompensation, BuiltDesignsAreTheFitsBitForBit)
{
    const auto built = dsp::generated::table (dsp::generated::Table::adaaDesigns);
    ASSERT_EQ (built.size, (size_t) (dsp::generated::numBuiltRates * AdaaCompensation::numBuiltKeys
                                     * AdaaCompensation::numFloats))
        << "the program holds no built designs";

    const int before = AdaaCompensation::numCachedDesigns();
    for (double rate : dsp::generated::builtRates)
        for (const auto& key : AdaaCompensation::builtKeys)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, x" << key[0] << " matching x" << key[1]);
            const auto got = AdaaCompensation::design (rate, key[0], key[1]);
            const auto fitted = AdaaCompensation::designFit (rate, key[0], key[1]);
            EXPECT_EQ (std::memcmp (&got, &fitted, sizeof (got)), 0);
        }
    EXPECT_EQ (AdaaCompensation::numCachedDesigns(), before);

    // A key the program does not hold at a built rate is fitted as before.
    const auto other = AdaaCompensation::design (48000.0, 4, 0);
    const auto otherFitted = AdaaCompensation::designFit (48000.0, 4, 0);
    EXPECT_EQ (std::memcmp (&other, &otherFitted, sizeof (other)), 0);
}
