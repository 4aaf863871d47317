#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "dsp/Oversampling.h"

#include <cmath>
#include <complex>

using namespace rmx;

namespace
{
// Magnitude of a stage's half-band response at omega (radians per sample at its
// input rate), from the same allpass polyphase form that the processors run.
double stageMagnitude (const HalfbandCoefficients& h, double omega)
{
    std::complex<double> p0 (1.0), p1 (1.0);
    const auto zm2 = std::polar (1.0, -2.0 * omega);
    for (int i = 0; i < h.numCoefs; ++i)
    {
        const double a = h.coefs[i];
        ((i & 1) == 0 ? p0 : p1) *= (a + zm2) / (1.0 + a * zm2);
    }
    return std::abs (0.5 * (p0 + std::polar (1.0, -omega) * p1));
}
} // namespace

TEST (HalfbandDesign, CoefficientCountsPerRateFactorAndAttenuation)
{
    struct Case { double rate; int factor; int stage; double atten; int numCoefs; double transition; };
    const Case cases[] = {
        { 48000.0, 2, 0, 120.0,  8, 0.0833333 },
        { 48000.0, 2, 0, 140.0,  9, 0.0833333 },
        { 44100.0, 2, 0, 120.0, 10, 0.0465 },
        { 44100.0, 2, 0, 140.0, 11, 0.0465 },
        { 48000.0, 4, 0, 120.0,  4, 0.2916667 },
        { 48000.0, 4, 0, 140.0,  5, 0.2916667 },
        { 48000.0, 8, 0, 120.0,  3, 0.3958333 },
        { 48000.0, 8, 0, 140.0,  3, 0.3958333 },
        // The last stage of a x4 or x8 design is the x2 stage.
        { 48000.0, 4, 1, 120.0,  8, 0.0833333 },
        { 48000.0, 8, 2, 140.0,  9, 0.0833333 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz x" << c.factor << " stage " << c.stage << " " << c.atten << " dB");
        const auto d = OversamplingDesign::make (c.rate, c.factor, c.atten);
        const auto& s = d.stages[c.stage];
        EXPECT_EQ (s.numCoefs, c.numCoefs);
        EXPECT_NEAR (s.transition, c.transition, 1e-4);
        EXPECT_GE (s.attenuationDb, c.atten);

        for (int i = s.numCoefs; i < HalfbandCoefficients::maxCoefs; ++i)
            EXPECT_EQ (s.coefs[i], 0.0f);

        // Allpass coefficients of a half-band design lie in (0, 1) and rise along the chain.
        for (int i = 0; i < s.numCoefs; ++i)
        {
            EXPECT_GT (s.coefs[i], 0.0f);
            EXPECT_LT (s.coefs[i], 1.0f);
            if (i > 0)
                EXPECT_GT (s.coefs[i], s.coefs[i - 1]);
        }
    }
}

TEST (HalfbandDesign, ResponseMeetsTheStopBandAndPassesThePassBand)
{
    using rmx::dsp::pi;

    for (double tw : { 0.0465, 0.0833333, 0.2916667, 0.3958333 })
        for (double atten : { 120.0, 140.0 })
        {
            SCOPED_TRACE (testing::Message() << "transition " << tw << ", " << atten << " dB");
            const auto h = HalfbandCoefficients::design (atten, tw);
            double worstStop = 0.0, worstPass = 0.0;

            for (int i = 0; i <= 400; ++i)
            {
                const double fPass = (0.25 - tw / 2.0) * i / 400.0;
                const double fStop = 0.25 + tw / 2.0 + (0.25 - tw / 2.0) * i / 400.0;
                worstPass = std::max (worstPass, std::abs (1.0 - stageMagnitude (h, 2.0 * pi * fPass)));
                worstStop = std::max (worstStop, stageMagnitude (h, 2.0 * pi * fStop));
            }

            // Float coefficients cost a few dB of the designed attenuation at 140 dB
            // with the narrow transition of 44.1 kHz (about 132 dB reached).
            EXPECT_LT (20.0 * std::log10 (worstStop), -(atten - 8.0)) << "pass " << worstPass;
            EXPECT_LT (worstPass, 1e-5);
        }
}

TEST (HalfbandDesign, ClampsTheTransitionAndCapsTheOrder)
{
    EXPECT_EQ (HalfbandCoefficients::design (120.0, 0.6).transition, 0.4999);
    EXPECT_EQ (HalfbandCoefficients::design (120.0, 0.0).transition, 0.0001);
    EXPECT_EQ (HalfbandCoefficients::design (120.0, -1.0).transition, 0.0001);

    // A request beyond order 33 gets 16 coefficients and reports what they reach.
    const auto capped = HalfbandCoefficients::design (300.0, 0.01);
    EXPECT_EQ (capped.numCoefs, 16);
    EXPECT_LT (capped.attenuationDb, 300.0);
    EXPECT_GT (capped.attenuationDb, 0.0);

    // The widest transition still gives the smallest stage (order 3, one coefficient).
    const auto tiny = HalfbandCoefficients::design (20.0, 0.4999);
    EXPECT_EQ (tiny.numCoefs, 1);

    // Requests too weak for any order fall back to the smallest stage.
    for (double atten : { 0.5, 0.0, -10.0, std::nan ("") })
        EXPECT_EQ (HalfbandCoefficients::design (atten, 0.1).numCoefs, 1) << atten;
}

TEST (OversamplingDesign, FactorsRoundDownToTwoFourOrEight)
{
    struct Case { int asked; int factor; int stages; };
    const Case cases[] = { { -3, 1, 0 }, { 0, 1, 0 }, { 1, 1, 0 }, { 2, 2, 1 }, { 3, 2, 1 },
                           { 4, 4, 2 }, { 7, 4, 2 }, { 8, 8, 3 }, { 16, 8, 3 } };

    for (const auto& c : cases)
    {
        const auto d = OversamplingDesign::make (48000.0, c.asked, 120.0);
        EXPECT_EQ (d.factor, c.factor) << c.asked;
        ASSERT_EQ (d.numStages, c.stages) << c.asked;

        for (int s = 0; s < OversamplingDesign::maxStages; ++s)
            EXPECT_EQ (d.stages[s].numCoefs > 0, s < c.stages) << c.asked << " stage " << s;
    }
}

TEST (OversamplingDesign, PassBandEdgeIsCappedAtTwentyKilohertz)
{
    // Below about 44101.4 Hz the edge is 0.4535 x rate, above it 20 kHz:
    // transition = 0.5 - 2p / (2 rate) for the x2 stage.
    const auto at441 = OversamplingDesign::make (44100.0, 2, 120.0);
    EXPECT_NEAR (at441.stages[0].transition, 0.5 - 19999.35 / 44100.0, 1e-12);

    const auto at96 = OversamplingDesign::make (96000.0, 2, 120.0);
    EXPECT_NEAR (at96.stages[0].transition, 0.5 - 20000.0 / 96000.0, 1e-12);

    const auto justAbove = OversamplingDesign::make (44101.5, 2, 120.0);
    EXPECT_NEAR (justAbove.stages[0].transition, 0.5 - 20000.0 / 44101.5, 1e-12);

    // Each stage centres its transition on a quarter of its own rate: 0.5 - 2p / m.
    const auto x8 = OversamplingDesign::make (48000.0, 8, 120.0);
    EXPECT_NEAR (x8.stages[0].transition, 0.5 - 40000.0 / (8 * 48000.0), 1e-12);
    EXPECT_NEAR (x8.stages[1].transition, 0.5 - 40000.0 / (4 * 48000.0), 1e-12);
    EXPECT_NEAR (x8.stages[2].transition, 0.5 - 40000.0 / (2 * 48000.0), 1e-12);
}
