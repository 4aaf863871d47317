#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "engine/layers/LayerGenerators.h"

#include <cmath>
#include <complex>
#include <vector>

using namespace rmx;
using namespace rmx::layergen;

namespace
{
    using rmx::dsp::pi;

    // Runs one generator at a steady frequency and amp 1 and returns its
    // oversampled output.
    struct GenRun
    {
        double rate = 48000.0;
        int factor = 1;
        std::uint32_t seeds[2] { 0x1234567u, 0x89abcdefu };

        std::vector<float> left, right;

        void run (const LayerSlotData& slot, int samples, double hz, double startPhase = 0.0)
        {
            const auto colouring = NoiseColouring::make (rate);
            const auto design = OversamplingDesign::make (rate, factor, 120.0);
            GeneratorContext ctx;
            ctx.factor = factor;
            ctx.rate = rate;
            ctx.oversampledRate = rate * factor;
            ctx.tables = &WaveTables::instance();
            ctx.colouring = &colouring;
            ctx.design = &design;

            Generator g;
            g.start (slot, startPhase, seeds, ctx);
            stereo = g.isStereo();
            left.assign ((size_t) (samples * factor), 0.0f);
            right.assign ((size_t) (samples * factor), 0.0f);

            for (int done = 0; done < samples; done += maxSlice)
            {
                const int count = std::min (maxSlice, samples - done);
                Knots k {};
                for (int i = 0; i < count; ++i)
                {
                    k.freq0[i] = k.freq1[i] = hz;
                    k.amp0[i] = k.amp1[i] = 1.0f;
                    k.active[i] = true;
                }
                g.fillIndexKnots (k, count);
                g.render (k, count, ctx, left.data() + done * factor, right.data() + done * factor);
            }
        }

        bool stereo = false;
    };

    LayerSlotData slotOf (LayerType type, float shape = 0.0f, float colour = 0.0f, float spread = 0.0f)
    {
        LayerSlotData s;
        s.type = (int) type;
        s.shape = shape;
        s.colour = colour;
        s.spread = spread;
        s.freq = 1000.0f;
        return s;
    }

    double peakOf (const std::vector<float>& x, size_t from = 0)
    {
        double p = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            p = std::max (p, (double) std::abs (x[i]));
        return p;
    }

    // Magnitude of harmonic k over a whole number of cycles of `period` samples.
    double harmonic (const std::vector<float>& x, int period, int k)
    {
        const int cycles = (int) x.size() / period;
        const int n = cycles * period;
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += (double) x[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / period);
        return 2.0 * std::abs (sum) / n;
    }

    // Mean square of the first difference over the mean square: about 2 for
    // white noise, small for noise whose energy sits low.
    double roughness (const std::vector<float>& x)
    {
        double e = 0.0, d = 0.0;
        for (size_t i = 1; i < x.size(); ++i)
        {
            e += (double) x[i] * x[i];
            const double diff = (double) x[i] - x[i - 1];
            d += diff * diff;
        }
        return d / e;
    }
}

TEST (LayerGenerators, SineOvertonesAndBandLimit)
{
    GenRun g;
    // Shape 0: a pure sine from the start phase.
    g.run (slotOf (LayerType::Sine), 2000, 750.0, 0.25);
    for (int i = 0; i < 2000; i += 7)
        ASSERT_NEAR (g.left[(size_t) i], std::sin (2.0 * pi * (0.25 + i * 750.0 / 48000.0)), 2e-4) << i;
    EXPECT_EQ (g.left, g.right);

    // Colour picks odd against even overtones (period 64 samples at 750 Hz).
    struct Case { float colour; bool even; bool odd; };
    for (const auto& c : { Case { 0.0f, true, false }, Case { 0.5f, true, true }, Case { 1.0f, false, true } })
    {
        g.run (slotOf (LayerType::Sine, 1.0f, c.colour), 64 * 40, 750.0);
        EXPECT_GT (harmonic (g.left, 64, 1), 0.3);
        EXPECT_EQ (harmonic (g.left, 64, 2) > 0.05, c.even) << c.colour;
        EXPECT_EQ (harmonic (g.left, 64, 4) > 0.05, c.even) << c.colour;
        EXPECT_EQ (harmonic (g.left, 64, 3) > 0.05, c.odd) << c.colour;
        EXPECT_EQ (harmonic (g.left, 64, 5) > 0.03, c.odd) << c.colour;
        EXPECT_LT (harmonic (g.left, 64, 7), 1e-4);
    }

    // 19 kHz plays at half strength, above 20 kHz nothing.
    g.rate = 96000.0;
    g.run (slotOf (LayerType::Sine), 4000, 19000.0);
    EXPECT_NEAR (peakOf (g.left), 0.5, 0.01);
    g.run (slotOf (LayerType::Sine), 4000, 20500.0);
    EXPECT_EQ (peakOf (g.left), 0.0);

    // Overtones above 20 kHz fade out while the fundamental stays.
    g.run (slotOf (LayerType::Sine, 1.0f, 0.5f), 96 * 40, 6000.0); // period 16 samples
    EXPECT_LT (harmonic (g.left, 16, 4), 1e-4); // 24 kHz
    EXPECT_GT (harmonic (g.left, 16, 3), 0.05); // 18 kHz
}

TEST (LayerGenerators, WaveForms)
{
    const auto& t = WaveTables::instance();
    const double hz = 187.5; // 256 samples per cycle at 48 kHz
    const auto level = WaveTables::levelFor (hz);
    GenRun g;

    // shape 0.5 is the saw table alone, shape 0 the triangle.
    struct Case { float shape; int wave; };
    for (const auto& c : { Case { 0.5f, WaveTables::saw }, Case { 0.0f, WaveTables::triangle } })
    {
        g.run (slotOf (LayerType::Wave, c.shape), 512, hz);
        for (int i = 0; i < 512; i += 5)
            ASSERT_NEAR (g.left[(size_t) i], t.lookup (c.wave, level, std::fmod (i * hz / 48000.0, 1.0)), 1e-5) << i;
        EXPECT_FALSE (g.stereo);
    }

    // shape 1 with colour 0: a square from two saws half a cycle apart.
    g.run (slotOf (LayerType::Wave, 1.0f, 0.0f), 512, hz);
    EXPECT_NEAR (g.left[64], -1.0, 0.05);  // first half of the cycle
    EXPECT_NEAR (g.left[192], 1.0, 0.05);  // second half
    EXPECT_NEAR (peakOf (g.left), 1.0, 0.2);

    // Narrower pulses keep their level bounded by the normaliser.
    g.run (slotOf (LayerType::Wave, 1.0f, 1.0f), 1024, hz);
    EXPECT_LT (peakOf (g.left), 1.3);

    // spread detunes two oscillators +-20 cents into left and right.
    g.run (slotOf (LayerType::Wave, 0.5f, 0.0f, 1.0f), 48000, 100.0);
    EXPECT_TRUE (g.stereo);
    auto crossings = [] (const std::vector<float>& x)
    {
        int n = 0;
        for (size_t i = 1; i < x.size(); ++i)
            n += (x[i - 1] > 0.0f) && (x[i] <= 0.0f); // the saw's fall, once per cycle
        return n;
    };
    EXPECT_NEAR (crossings (g.left), 100.0 * std::exp2 (20.0 / 1200.0), 1.5);
    EXPECT_NEAR (crossings (g.right), 100.0 / std::exp2 (20.0 / 1200.0), 1.5);
}

TEST (LayerGenerators, FmIndexLimitAndDecay)
{
    GenRun g;
    g.rate = 96000.0;
    // At 15 kHz with ratio 2 no index keeps the sidebands below 20 kHz: a plain sine.
    const float ratio2 = (2.0f - 0.5f) / 11.5f;
    g.run (slotOf (LayerType::FM, ratio2, 1.0f, 1.0f), 1000, 15000.0);
    for (int i = 0; i < 1000; i += 3)
        ASSERT_NEAR (g.left[(size_t) i], std::sin (2.0 * pi * i * 15000.0 / 96000.0), 2e-3) << i;

    // At 200 Hz the index is free: the output is no longer a sine.
    g.rate = 48000.0;
    g.run (slotOf (LayerType::FM, ratio2, 1.0f, 1.0f), 240 * 20, 200.0);
    EXPECT_GT (harmonic (g.left, 240, 3), 0.1);

    // With spread 0 the index falls with a 5 ms time constant.
    LayerSlotData s = slotOf (LayerType::FM, ratio2, 1.0f, 0.0f);
    const auto colouring = NoiseColouring::make (48000.0);
    const auto design = OversamplingDesign::make (48000.0, 1, 120.0);
    GeneratorContext ctx { 1, 48000.0, 48000.0, &WaveTables::instance(), &colouring, &design };
    Generator gen;
    const std::uint32_t seeds[2] { 1, 2 };
    gen.start (s, 0.0, seeds, ctx);
    float lastIndex = 0.0f;
    for (int done = 0; done < 240; done += maxSlice)
    {
        Knots k {};
        for (int i = 0; i < maxSlice; ++i)
            k.active[i] = true;
        gen.fillIndexKnots (k, maxSlice);
        if (done == 0)
            EXPECT_FLOAT_EQ (k.index0[0], 8.0f);
        lastIndex = k.index1[maxSlice - 1];
    }
    EXPECT_NEAR (lastIndex, 8.0 * std::exp (-256.0 / 240.0), 0.01);
}

TEST (LayerGenerators, NoiseColoursGrainAndStereo)
{
    GenRun g;
    g.run (slotOf (LayerType::Noise, 0.0f), 48000, 1000.0);
    const double white = roughness (g.left);
    g.run (slotOf (LayerType::Noise, 0.5f), 48000, 1000.0);
    const double pink = roughness (g.left);
    g.run (slotOf (LayerType::Noise, 1.0f), 48000, 1000.0);
    const double brown = roughness (g.left);
    EXPECT_NEAR (white, 2.0, 0.1);
    EXPECT_LT (pink, 0.8 * white);
    EXPECT_LT (brown, 0.1 * pink);
    EXPECT_FALSE (g.stereo);
    EXPECT_EQ (g.left, g.right);

    // White noise has unit-ish level: 0.866 * uniform(-1, 1) has RMS 0.5.
    g.run (slotOf (LayerType::Noise, 0.0f), 48000, 1000.0);
    double e = 0.0;
    for (float v : g.left)
        e += (double) v * v;
    EXPECT_NEAR (std::sqrt (e / g.left.size()), 0.5, 0.02);

    // The seeds decide the noise.
    const auto first = g.left;
    g.run (slotOf (LayerType::Noise, 0.0f), 48000, 1000.0);
    EXPECT_EQ (g.left, first);
    g.seeds[0] ^= 1;
    g.run (slotOf (LayerType::Noise, 0.0f), 48000, 1000.0);
    EXPECT_NE (g.left, first);

    // Grain: colour 1 holds each value for 48000 / 500 = 96 samples.
    g.run (slotOf (LayerType::Noise, 0.0f, 1.0f), 960, 1000.0);
    int changes = 0;
    for (size_t i = 1; i < g.left.size(); ++i)
        changes += g.left[i] != g.left[i - 1];
    EXPECT_NEAR (changes, 9, 1);

    // Full spread: two independent channels.
    g.run (slotOf (LayerType::Noise, 0.0f, 0.0f, 1.0f), 48000, 1000.0);
    EXPECT_TRUE (g.stereo);
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < g.left.size(); ++i)
    {
        lr += (double) g.left[i] * g.right[i];
        ll += (double) g.left[i] * g.left[i];
        rr += (double) g.right[i] * g.right[i];
    }
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.05);

    // Oversampled noise passes the up-sampler: F values per sample, finite, bounded.
    g.factor = 4;
    g.run (slotOf (LayerType::Noise, 0.7f, 0.3f, 0.5f), 4800, 1000.0);
    EXPECT_EQ (g.left.size(), 4800u * 4u);
    for (float v : g.left)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_GT (peakOf (g.left), 0.05);
}

TEST (LayerGenerators, MetalTuningSetsAndRing)
{
    struct Case { float shape; double ratios[6]; };
    const Case cases[] {
        { 0.0f, { 1, 1.483, 1.932, 2.546, 2.873, 3.761 } },
        { 0.5f, { 1, 1.341, 1.715, 2.233, 3.157, 4.112 } },
        { 1.0f, { 1, 1.618, 2.059, 2.778, 3.467, 5.321 } },
        { 0.25f, { 1, std::sqrt (1.483 * 1.341), std::sqrt (1.932 * 1.715), std::sqrt (2.546 * 2.233),
                   std::sqrt (2.873 * 3.157), std::sqrt (3.761 * 4.112) } },
    };
    for (const auto& c : cases)
    {
        double r[6];
        Generator::metalRatios (c.shape, r);
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR (r[j], c.ratios[j], 1e-9) << c.shape << " " << j;
    }

    GenRun g;
    g.run (slotOf (LayerType::Metal, 0.5f), 4800, 420.0);
    EXPECT_FALSE (g.stereo);
    EXPECT_EQ (g.left, g.right);
    EXPECT_GT (peakOf (g.left), 0.3);
    EXPECT_LE (peakOf (g.left), 1.3);

    g.factor = 2;
    g.run (slotOf (LayerType::Metal, 0.35f, 0.3f, 0.35f), 4800, 420.0);
    EXPECT_TRUE (g.stereo);
    EXPECT_NE (g.left, g.right);
    for (float v : g.left)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (LayerGenerators, ClickForms)
{
    GenRun g;
    // The CLICK default: a single sin^1.5 bump 0.316 ms wide.
    g.run (slotOf (LayerType::Click, 0.33333334f, 0.25f), 64, 1000.0);
    const double width = 0.1 * std::pow (100.0, 0.25); // ms
    int nonZero = 0;
    for (int i = 0; i < 64; ++i)
    {
        const double x = (i * 1000.0 / 48000.0) / width;
        const double expected = x < 1.0 ? std::pow (std::max (0.0, std::sin (pi * x)), 1.5) : 0.0;
        ASSERT_NEAR (g.left[(size_t) i], expected, 1e-5) << i;
        nonZero += g.left[(size_t) i] != 0.0f;
    }
    EXPECT_EQ (nonZero, (int) std::ceil (width * 48.0) - 1); // sample 0 is the bump's zero start

    // Twice the pitch makes the click half as long.
    g.run (slotOf (LayerType::Click, 0.0f, 0.5f), 200, 2000.0);
    int shortLen = 0;
    for (float v : g.left)
        shortLen += v != 0.0f;
    g.run (slotOf (LayerType::Click, 0.0f, 0.5f), 200, 1000.0);
    int longLen = 0;
    for (float v : g.left)
        longLen += v != 0.0f;
    EXPECT_NEAR (shortLen * 2, longLen, 2);

    // shape 1 is a noise burst under a raised cosine.
    g.run (slotOf (LayerType::Click, 1.0f, 1.0f), 960, 1000.0);
    int signChanges = 0;
    for (size_t i = 1; i < 480; ++i)
        signChanges += (g.left[i] > 0.0f) != (g.left[i - 1] > 0.0f);
    EXPECT_GT (signChanges, 100);
    EXPECT_LE (peakOf (g.left), 1.0);
    EXPECT_EQ (peakOf (g.left, 481), 0.0);
}
