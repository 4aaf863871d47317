#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "engine/layers/LayerWaveTables.h"
#include "dsp/GeneratedTables.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <thread>
#include <vector>

using rmx::layergen::WaveTables;

namespace
{
    using rmx::dsp::pi;

    // Magnitude of harmonic k of one stored cycle (plain DFT of one bin).
    double harmonicMagnitude (const WaveTables::Mip& m, int k)
    {
        std::complex<double> sum;
        for (int n = 0; n < m.size; ++n)
            sum += (double) m.data[n + 1] * std::polar (1.0, -2.0 * pi * k * n / m.size);
        return 2.0 * std::abs (sum) / m.size;
    }
}

TEST (LayerWaveTables, StoreHoldsEveryLevelWithGuards)
{
    const auto& t = WaveTables::instance();
    EXPECT_EQ (t.storeSize(), 799089u);

    EXPECT_EQ (WaveTables::harmonicsForLevel (0), 840);
    EXPECT_EQ (WaveTables::sizeForLevel (0), 32768);
    EXPECT_EQ (WaveTables::sizeForLevel (3), 16384);
    EXPECT_EQ (WaveTables::sizeForLevel (14), 4096);
    EXPECT_EQ (WaveTables::sizeForLevel (15), 2048); // the minimum size starts here
    EXPECT_EQ (WaveTables::harmonicsForLevel (38), 1);
    EXPECT_EQ (WaveTables::harmonicsForLevel (39), 0);
    EXPECT_EQ (WaveTables::harmonicsForLevel (40), 0);

    for (int wave = 0; wave < WaveTables::numWaves; ++wave)
        for (int level = 0; level < WaveTables::numLevels; ++level)
        {
            const auto& m = t.mip (wave, level);
            ASSERT_EQ (m.size, WaveTables::sizeForLevel (level));
            ASSERT_EQ (m.mask, m.size - 1);
            EXPECT_EQ (m.data[0], m.data[m.size]);
            EXPECT_EQ (m.data[m.size + 1], m.data[1]);
            EXPECT_EQ (m.data[m.size + 2], m.data[2]);
        }

    // Tables follow one another: each starts size + 3 floats after the one before.
    EXPECT_EQ (t.mip (1, 0).data - t.mip (0, 0).data, 32768 + 3);
    EXPECT_EQ (t.mip (0, 1).data - t.mip (2, 0).data, 32768 + 3);

    for (int wave = 0; wave < WaveTables::numWaves; ++wave)
        for (int level : { 39, 40 })
        {
            const auto& m = t.mip (wave, level);
            for (int i = 0; i < m.size + 3; ++i)
                ASSERT_EQ (m.data[i], 0.0f);
        }
}

// The tables come built into the program; they must be what the design computes in
// this very process, bit for bit, guard values included.
TEST (LayerWaveTables, BuiltInTablesAreTheDesignBitForBit)
{
    const auto builtIn = rmx::dsp::generated::table (rmx::dsp::generated::Table::waves);
    ASSERT_EQ (builtIn.size, WaveTables::numFloats()) << "the program holds no built-in wave tables";
    const auto& t = WaveTables::instance();
    EXPECT_EQ (t.mip (0, 0).data, builtIn.data);

    std::vector<float> designed (WaveTables::numFloats());
    WaveTables::design (designed.data());
    EXPECT_EQ (std::memcmp (designed.data(), builtIn.data, designed.size() * sizeof (float)), 0);
}

TEST (LayerWaveTables, BuiltOnceForAllThreads)
{
    const WaveTables* seen[4] {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&seen, i] { seen[i] = &WaveTables::instance(); });
    for (auto& th : threads)
        th.join();
    for (auto* p : seen)
        EXPECT_EQ (p, &WaveTables::instance());
}

TEST (LayerWaveTables, WaveShapes)
{
    const auto& t = WaveTables::instance();

    // Square: +1 in the first half, -1 in the second.
    EXPECT_NEAR (t.lookup (WaveTables::square, 0, 0.0f, 0.25), 1.0, 0.01);
    EXPECT_NEAR (t.lookup (WaveTables::square, 0, 0.0f, 0.75), -1.0, 0.01);
    // Saw: a rising ramp from -1 to 1.
    EXPECT_NEAR (t.lookup (WaveTables::saw, 0, 0.0f, 0.25), -0.5, 0.01);
    EXPECT_NEAR (t.lookup (WaveTables::saw, 0, 0.0f, 0.75), 0.5, 0.01);
    // Triangle: peaks at a quarter cycle.
    EXPECT_NEAR (t.lookup (WaveTables::triangle, 0, 0.0f, 0.25), 1.0, 0.01);
    EXPECT_NEAR (t.lookup (WaveTables::triangle, 0, 0.0f, 0.75), -1.0, 0.01);
    EXPECT_NEAR (t.lookup (WaveTables::triangle, 0, 0.0f, 0.5), 0.0, 0.01);

    // The ends of the cycle meet (the guards cover the wrap).
    for (int wave = 0; wave < 3; ++wave)
        for (int level : { 0, 10, 22, 38 })
            EXPECT_NEAR (t.lookup (wave, level, 0.0f, 0.0), t.lookup (wave, level, 0.0f, 1.0 - 1e-9), 1e-4)
                << "wave " << wave << " level " << level;

    // A single-harmonic level is a sine.
    EXPECT_NEAR (t.lookup (WaveTables::square, 38, 0.0f, 0.25), 4.0 / pi, 1e-4);
    EXPECT_NEAR (t.lookup (WaveTables::saw, 38, 0.0f, 0.25), -2.0 / pi, 1e-4);
}

TEST (LayerWaveTables, SpectraStopAtTheLevelsHarmonicCount)
{
    const auto& t = WaveTables::instance();
    struct Case { int wave; int level; int lastHarmonic; double amplitude; };
    for (const auto& c : { Case { WaveTables::saw, 22, 18, 2.0 / (18 * pi) },
                           Case { WaveTables::saw, 23, 15, 2.0 / (15 * pi) },
                           Case { WaveTables::square, 30, 3, 4.0 / (3 * pi) },
                           Case { WaveTables::triangle, 28, 5, 8.0 / (25 * pi * pi) } })
    {
        const auto& m = t.mip (c.wave, c.level);
        EXPECT_NEAR (harmonicMagnitude (m, c.lastHarmonic), c.amplitude, 1e-5) << c.level;
        EXPECT_LT (harmonicMagnitude (m, c.lastHarmonic + 1), 1e-6) << c.level;
        EXPECT_LT (harmonicMagnitude (m, c.lastHarmonic + 2), 1e-6) << c.level;
    }
}

TEST (LayerWaveTables, LevelChoice)
{
    struct Case { double hz; int level; float fraction; float tolerance; };
    const Case cases[] {
        { 20.0, 0, 0.0f, 0.0f },      // level 0 alone
        { 10.0, 0, 0.0f, 0.0f },      // below the first level
        { 0.0, 0, 0.0f, 0.0f },
        { 1000.0, 22, 0.58f, 0.04f }, // blends levels 22 and 23 (0.58 by the exact log2)
        { 10240.0, 36, 0.0f, 0.01f }, // single-sine tables from here up
        { 16000.0, 38, 0.58f, 0.04f }, // level 38 fading into the silent 39
        { 17600.0, 39, 1.0f, 0.0f },
        { 1.0e9, 39, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto l = WaveTables::levelFor (c.hz);
        EXPECT_EQ (l.level, c.level) << c.hz;
        EXPECT_NEAR (l.fraction, c.fraction, c.tolerance) << c.hz;
    }

    // The approximate log2 is exact at powers of two and close in between.
    EXPECT_NEAR (WaveTables::approxLog2 (8.0), 3.0, 1e-12);
    for (double x = 1.0; x < 4.0; x += 0.01)
        ASSERT_NEAR (WaveTables::approxLog2 (x), std::log2 (x), 0.011) << x;

    // Level 38 begins near 14,482 Hz and level 39 (silence) near 17,222 Hz
    // (the approximate log2 moves the edges by a little).
    EXPECT_EQ (WaveTables::levelFor (14300.0).level, 37);
    EXPECT_EQ (WaveTables::levelFor (14700.0).level, 38);
    EXPECT_EQ (WaveTables::levelFor (17100.0).level, 38);
    EXPECT_EQ (WaveTables::levelFor (17600.0).level, 39);

    // Above that the tables give silence.
    const auto& t = WaveTables::instance();
    EXPECT_EQ (t.lookup (WaveTables::saw, WaveTables::levelFor (18000.0), 0.3), 0.0f);
}

TEST (LayerWaveTables, BlendBetweenLevels)
{
    const auto& t = WaveTables::instance();
    const double ph = 0.1;
    const float a = t.lookup (WaveTables::saw, 22, 0.0f, ph);
    const float b = t.lookup (WaveTables::saw, 23, 0.0f, ph);
    EXPECT_NEAR (t.lookup (WaveTables::saw, 22, 0.58f, ph), a + 0.58f * (b - a), 1e-6);
    EXPECT_NE (a, b);
}
