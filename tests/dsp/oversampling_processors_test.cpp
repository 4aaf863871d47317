#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "dsp/Oversampling.h"
#include "common/ThreadsAtOnce.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace rmx;

namespace
{
using rmx::dsp::pi;

// A plain, one-stage-at-a-time reference: every section of a path runs over the whole
// signal before the next one, and each x2 stage over the whole signal before the next
// stage. The processors interleave all of this per sample; the values must not change.
struct ReferenceStage
{
    const HalfbandCoefficients& h;

    std::vector<float> allpassPath (std::vector<float> x, int firstSection) const
    {
        for (int i = firstSection; i < h.numCoefs; i += 2)
        {
            float x1 = 0.0f, y1 = 0.0f;
            for (auto& s : x)
            {
                const float y = (s - y1) * h.coefs[i] + x1;
                x1 = s;
                y1 = y;
                s = y;
            }
        }
        return x;
    }

    std::vector<float> up (const std::vector<float>& x) const
    {
        const auto p0 = allpassPath (x, 0), p1 = allpassPath (x, 1);
        std::vector<float> out;
        for (size_t i = 0; i < x.size(); ++i)
        {
            out.push_back (p0[i]);
            out.push_back (p1[i]);
        }
        return out;
    }

    std::vector<float> down (const std::vector<float>& x) const
    {
        std::vector<float> even, odd;
        for (size_t i = 0; i + 1 < x.size(); i += 2)
        {
            even.push_back (x[i]);
            odd.push_back (x[i + 1]);
        }
        const auto p0 = allpassPath (odd, 0), p1 = allpassPath (even, 1);
        std::vector<float> out;
        for (size_t i = 0; i < p0.size(); ++i)
            out.push_back (0.5f * (p0[i] + p1[i]));
        return out;
    }
};

std::vector<float> referenceUp (const OversamplingDesign& d, std::vector<float> x)
{
    for (int s = d.numStages - 1; s >= 0; --s)
        x = ReferenceStage { d.stages[s] }.up (x);
    return x;
}

std::vector<float> referenceDown (const OversamplingDesign& d, std::vector<float> x)
{
    for (int s = 0; s < d.numStages; ++s)
        x = ReferenceStage { d.stages[s] }.down (x);
    return x;
}

std::vector<float> noise (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (n);
    for (auto& s : v)
        s = dist (rng);
    return v;
}

std::vector<float> sine (size_t n, double cyclesPerSample, double phase = 0.0)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (float) std::sin (2.0 * pi * cyclesPerSample * (double) i + phase);
    return v;
}

// Amplitude of one frequency over a window (Hann-weighted, so leakage from other
// tones stays far below the levels checked).
double toneAmplitude (const float* x, size_t n, double cyclesPerSample)
{
    std::complex<double> acc;
    double wsum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) n);
        acc += w * (double) x[i] * std::polar (1.0, -2.0 * pi * cyclesPerSample * (double) i);
        wsum += w;
    }
    return 2.0 * std::abs (acc) / wsum;
}

double toDb (double a) { return 20.0 * std::log10 (std::max (a, 1e-30)); }
} // namespace

TEST (Oversampling, ProcessorsFollowTheSequentialRecurrenceExactly)
{
    for (double rate : { 44100.0, 48000.0 })
        for (int factor : { 2, 4, 8 })
            for (double atten : { 120.0, 140.0 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz x" << factor << " " << atten << " dB");
                const auto d = OversamplingDesign::make (rate, factor, atten);
                const auto in = noise (300, (unsigned) factor);

                Interpolator up;
                up.setDesign (d);
                std::vector<float> upOut (in.size() * (size_t) factor);
                up.process (in.data(), upOut.data(), (int) in.size());
                EXPECT_EQ (upOut, referenceUp (d, in));

                const auto highIn = noise (in.size() * (size_t) factor, 7u);
                Decimator down;
                down.setDesign (d);
                std::vector<float> downOut (in.size());
                down.process (highIn.data(), downOut.data(), (int) in.size());
                EXPECT_EQ (downOut, referenceDown (d, highIn));
            }
}

TEST (Oversampling, StateCarriesAcrossBlocksUntilTheDesignIsLoadedAgain)
{
    const auto d = OversamplingDesign::make (48000.0, 8, 120.0);
    const auto in = noise (256, 3u);

    Interpolator whole, pieces;
    whole.setDesign (d);
    pieces.setDesign (d);
    std::vector<float> a (in.size() * 8), b (in.size() * 8);
    whole.process (in.data(), a.data(), (int) in.size());

    int pos = 0;
    for (int len : { 1, 7, 0, 64, 100, 84 })
    {
        pieces.process (in.data() + pos, b.data() + pos * 8, len);
        pos += len;
    }
    ASSERT_EQ (pos, 256);
    EXPECT_EQ (a, b);

    // Loading the design again (or a reset) starts from silence: same output as fresh.
    std::vector<float> again (in.size() * 8);
    pieces.setDesign (d);
    pieces.process (in.data(), again.data(), (int) in.size());
    EXPECT_EQ (a, again);
    whole.reset();
    whole.process (in.data(), again.data(), (int) in.size());
    EXPECT_EQ (a, again);

    Decimator dWhole, dPieces;
    dWhole.setDesign (d);
    dPieces.setDesign (d);
    std::vector<float> x (a.size() / 8), y (a.size() / 8);
    dWhole.process (a.data(), x.data(), (int) x.size());
    dPieces.process (a.data(), y.data(), 5);
    dPieces.process (a.data() + 40, y.data() + 5, (int) y.size() - 5);
    EXPECT_EQ (x, y);
}

TEST (Oversampling, ImpulseGivesFactorOutputsPerInputInTimeOrder)
{
    // An impulse through the x4 up-sampler: the response is the cascade of both stages'
    // impulse responses, so it starts at output 0, and for every input exactly four
    // outputs are written (the fifth slot of a short buffer stays untouched).
    const auto d = OversamplingDesign::make (48000.0, 4, 120.0);
    Interpolator up;
    up.setDesign (d);

    float in[2] = { 1.0f, 0.0f };
    float out[9];
    std::fill (std::begin (out), std::end (out), 123.0f);
    up.process (in, out, 2);
    EXPECT_EQ (out[8], 123.0f);

    // First output: path 0 of both stages from a fresh state multiplies by each even coefficient.
    float first = 1.0f;
    for (int s = 1; s >= 0; --s)
        for (int i = 0; i < d.stages[s].numCoefs; i += 2)
            first *= d.stages[s].coefs[i];
    EXPECT_FLOAT_EQ (out[0], first);

    // The decimator reads 4n samples and writes n.
    Decimator down;
    down.setDesign (d);
    float high[12] = { 1.0f };
    float low[4] = { 0.0f, 0.0f, 0.0f, 123.0f };
    down.process (high, low, 3);
    EXPECT_EQ (low[3], 123.0f);
    EXPECT_NE (low[0], 0.0f);
}

TEST (Oversampling, FactorOneCopiesTheInput)
{
    for (int asked : { 1, 0 })
    {
        const auto d = OversamplingDesign::make (48000.0, asked, 120.0);
        const auto in = noise (32, 1u);
        std::vector<float> out (in.size(), 0.0f);

        Interpolator up;
        up.setDesign (d);
        up.process (in.data(), out.data(), (int) in.size());
        EXPECT_EQ (out, in);

        std::fill (out.begin(), out.end(), 0.0f);
        Decimator down;
        down.setDesign (d);
        down.process (in.data(), out.data(), (int) in.size());
        EXPECT_EQ (out, in);
    }

    // A design with stages loaded over a factor-one one leaves no stale stages behind,
    // and the other way round.
    Interpolator up;
    const auto eight = OversamplingDesign::make (48000.0, 8, 120.0), one = OversamplingDesign::make (48000.0, 1, 120.0);
    up.setDesign (eight);
    up.setDesign (one);
    for (const auto& slot : up.slots)
        EXPECT_EQ (slot.coefficients->numCoefs, 0);
}

TEST (Oversampling, UpSamplingLeavesNoImagesAndDownSamplingNoAliases)
{
    // Up: a 10 kHz tone at 48 kHz, raised by 2, 4 and 8. The images sit at k x 48 kHz
    // +- 10 kHz; they must be about 120 dB down while the tone keeps its level.
    const double rate = 48000.0, tone = 10000.0;
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << "x" << factor);
        const auto d = OversamplingDesign::make (rate, factor, 120.0);
        Interpolator up;
        up.setDesign (d);

        const auto in = sine (4096, tone / rate);
        std::vector<float> out (in.size() * (size_t) factor);
        up.process (in.data(), out.data(), (int) in.size());

        const size_t skip = 512 * (size_t) factor;   // past the filters' settling
        const size_t n = out.size() - skip;
        const double highRate = rate * factor;
        EXPECT_NEAR (toneAmplitude (out.data() + skip, n, tone / highRate), 1.0, 1e-3);

        for (int k = 1; k < factor; ++k)
            for (double image : { k * rate - tone, k * rate + tone })
                if (image < highRate / 2)
                    EXPECT_LT (toDb (toneAmplitude (out.data() + skip, n, image / highRate)), -110.0)
                        << "image at " << image;
    }

    // Down: tones in the stop band of the x8 chain must not fold into the audio band.
    const auto d8 = OversamplingDesign::make (rate, 8, 120.0);
    for (double f : { 30000.0, 70000.0, 150000.0 })
    {
        SCOPED_TRACE (testing::Message() << "tone " << f << " Hz at x8");
        Decimator down;
        down.setDesign (d8);
        const auto in = sine (8 * 4096, f / (8 * rate));
        std::vector<float> out (4096);
        down.process (in.data(), out.data(), 4096);

        const double alias = std::abs (f - std::round (f / rate) * rate);
        EXPECT_LT (toDb (toneAmplitude (out.data() + 512, 4096 - 512, alias / rate)), -110.0);
    }
}

TEST (Oversampling, RoundTripKeepsTheAudioBandAndDelaysIt)
{
    for (int factor : { 2, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << "x" << factor);
        const auto d = OversamplingDesign::make (44100.0, factor, 140.0);
        Interpolator up;
        Decimator down;
        up.setDesign (d);
        down.setDesign (d);

        const auto in = sine (4096, 1000.0 / 44100.0);
        std::vector<float> high (in.size() * (size_t) factor), out (in.size());
        up.process (in.data(), high.data(), (int) in.size());
        down.process (high.data(), out.data(), (int) in.size());

        EXPECT_NEAR (toneAmplitude (out.data() + 1024, 3072, 1000.0 / 44100.0), 1.0, 1e-3);
    }
}

TEST (Oversampling, StagePhaseIsThePhaseOfTheDecimatorStage)
{
    // Feed a slow sine at the stage's input rate through a one-stage decimator and
    // measure the phase of the output at the low rate: output i stands at input 2i.
    for (double atten : { 120.0, 140.0 })
    {
        const auto d = OversamplingDesign::make (48000.0, 2, atten);
        const double omega = 2.0 * pi * 1000.0 / 96000.0;
        Decimator down;
        down.setDesign (d);

        const auto in = sine (2 * 8192, omega / (2.0 * pi));
        std::vector<float> out (8192);
        down.process (in.data(), out.data(), 8192);

        // Correlate against e^{-j 2 omega i} over the settled part.
        std::complex<double> acc;
        for (size_t i = 2048; i < out.size(); ++i)
            acc += (double) out[i] * std::polar (1.0, -2.0 * omega * (double) i);
        const double measured = std::arg (acc) + pi / 2.0;   // sin = cos shifted by -pi/2

        const double expected = stagePhase (d.stages[0], omega);
        EXPECT_NEAR (std::remainder (measured - expected, 2.0 * pi), 0.0, 1e-3) << atten;
    }
}

TEST (Oversampling, StagePhaseOfAnEmptyStageAndItsGroupDelay)
{
    // No sections: 0.5 (1 + e^{jw}) has the phase w / 2.
    EXPECT_NEAR (stagePhase (HalfbandCoefficients {}, 0.3), 0.15, 1e-12);

    // The engine's delay read-out: a positive group delay of a few samples at 1 kHz,
    // longer for the narrower transition of 44.1 kHz.
    auto delayAt = [] (double rate) {
        const auto d = OversamplingDesign::make (rate, 2, 120.0);
        const double m = 2.0 * rate;
        const double w = 2.0 * pi * 1000.0 / m;
        double delta = stagePhase (d.stages[0], w + 0.00001) - stagePhase (d.stages[0], w - 0.00001);
        delta = std::remainder (delta, 2.0 * pi);
        return -delta / 0.00002 * rate / m;
    };
    const double d48 = delayAt (48000.0), d441 = delayAt (44100.0);
    EXPECT_GT (d48, 1.0);
    EXPECT_LT (d48, 20.0);
    EXPECT_GT (d441, d48);
}

TEST (Oversampling, SharedDesignsAreBuiltOncePerRequestAndAreWhatMakeGives)
{
    // Every instance reads its designs from one process-wide copy: threads asking
    // at once all get the same one, it holds what make() computes, bit for bit, and
    // a request that is not a number finds its one entry again.
    constexpr int numThreads = 8;
    std::vector<const OversamplingDesign*> seenA (numThreads), seenB (numThreads);
    rmx::test::runAtOnce (numThreads, [&] (int i) {
        seenA[(size_t) i] = &OversamplingDesign::shared (44100.0, 4, 120.0);
        seenB[(size_t) i] = &OversamplingDesign::shared (44100.0, 8, 140.0);
    });

    for (int i = 0; i < numThreads; ++i)
    {
        EXPECT_EQ (seenA[(size_t) i], seenA[0]);
        EXPECT_EQ (seenB[(size_t) i], seenB[0]);
    }
    EXPECT_NE (seenA[0], seenB[0]);
    EXPECT_NE (seenA[0], &OversamplingDesign::shared (48000.0, 4, 120.0));

    const auto same = [] (const OversamplingDesign& a, const OversamplingDesign& b)
    {
        if (a.factor != b.factor || a.numStages != b.numStages)
            return false;
        for (int s = 0; s < OversamplingDesign::maxStages; ++s)
            if (a.stages[s].numCoefs != b.stages[s].numCoefs
                || std::memcmp (a.stages[s].coefs, b.stages[s].coefs, sizeof (a.stages[s].coefs)) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE (same (*seenA[0], OversamplingDesign::make (44100.0, 4, 120.0)));
    EXPECT_TRUE (same (*seenB[0], OversamplingDesign::make (44100.0, 8, 140.0)));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (&OversamplingDesign::shared (nan, 2, 120.0), &OversamplingDesign::shared (nan, 2, 120.0));
}

namespace
{
// Up-samples in two uneven blocks, so that the states carry across calls.
template <typename Up>
std::vector<float> upInBlocks (Up& chain, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() * (size_t) factor);
    const int first = 37, rest = (int) in.size() - first;
    chain.process (in.data(), out.data(), first);
    chain.process (in.data() + first, out.data() + first * factor, rest);
    return out;
}

template <typename Down>
std::vector<float> downInBlocks (Down& chain, const std::vector<float>& in, int factor)
{
    std::vector<float> out (in.size() / (size_t) factor);
    const int first = 37, rest = (int) out.size() - first;
    chain.process (in.data(), out.data(), first);
    chain.process (in.data() + first * factor, out.data() + first, rest);
    return out;
}

/** A design, noise at its base and at its high rate, and what the chains with room for
    any design make of them: the bits every compact chain must give. */
struct FullChainCase
{
    FullChainCase (double rate, int factor, double attenuationDb, unsigned& seed)
        : design (OversamplingDesign::make (rate, factor, attenuationDb)),
          low (noise (256, ++seed)),
          high (noise (256 * (size_t) factor, ++seed))
    {
        Interpolator fullUp;
        Decimator fullDown;
        fullUp.setDesign (design);
        fullDown.setDesign (design);
        expectedUp = upInBlocks (fullUp, low, factor);
        expectedDown = downInBlocks (fullDown, high, factor);
    }

    const OversamplingDesign design;
    const std::vector<float> low, high;
    std::vector<float> expectedUp, expectedDown;
};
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
            const FullChainCase c (rate, factor, 120.0, seed);
            const auto& d = c.design;
            const auto& low = c.low;
            const auto& high = c.high;
            const auto& expectedUp = c.expectedUp;
            const auto& expectedDown = c.expectedDown;

            Interpolator120UpTo8 up8;
            ASSERT_TRUE (up8.setDesign (d));
            EXPECT_EQ (upInBlocks (up8, low, factor), expectedUp);

            Interpolator120UpTo4 up4;
            Decimator120UpTo4 down4;
            ASSERT_EQ (up4.setDesign (d), factor <= 4);
            ASSERT_EQ (down4.setDesign (d), factor <= 4);
            if (factor <= 4)
            {
                EXPECT_EQ (upInBlocks (up4, low, factor), expectedUp);
                EXPECT_EQ (downInBlocks (down4, high, factor), expectedDown);

                // A reset starts again from silence.
                up4.reset();
                down4.reset();
                EXPECT_EQ (upInBlocks (up4, low, factor), expectedUp);
                EXPECT_EQ (downInBlocks (down4, high, factor), expectedDown);
            }
        }
}

TEST (OversamplingChains, The140DbChainsTakeEveryRateAndMatchTheFullChain)
{
    // The pad drive's chains hold only what a 140 dB design needs: they must take the
    // design at any rate a host may run at, and give the full chain's output to the bit.
    unsigned seed = 7;
    for (double rate : { 1000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 87758.0, 96000.0,
                         176400.0, 192000.0, 384000.0, 768000.0 })
        for (int factor : { 2, 4, 8 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz x" << factor);
            const FullChainCase c (rate, factor, 140.0, seed);

            Interpolator140UpTo8 up;
            Decimator140UpTo8 down;
            ASSERT_TRUE (up.setDesign (c.design));
            ASSERT_TRUE (down.setDesign (c.design));
            EXPECT_EQ (upInBlocks (up, c.low, factor), c.expectedUp);
            EXPECT_EQ (downInBlocks (down, c.high, factor), c.expectedDown);
        }
}

TEST (OversamplingChains, ADesignTooLargeForTheStatesIsRefusedAndNeverOverruns)
{
    // More sections than the slot next to the base rate holds, or more stages than the
    // chain has: refused, the chain copies its input, writes nothing past it, and a
    // design that fits afterwards works as in a fresh chain.
    const auto steep = OversamplingDesign::make (44100.0, 2, 160.0);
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
        std::vector<float> out (80, 7.0f);
        up4.process (in.data(), out.data(), 64);
        EXPECT_EQ (std::vector<float> (out.begin(), out.begin() + 64), in);
        EXPECT_EQ (std::vector<float> (out.begin() + 64, out.end()), std::vector<float> (16, 7.0f));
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
    reused.setDesign (steep);
    ASSERT_TRUE (reused.setDesign (fine));
    ASSERT_TRUE (fresh.setDesign (fine));
    const auto in = noise (100, 3u);
    EXPECT_EQ (upInBlocks (reused, in, 4), upInBlocks (fresh, in, 4));
}
