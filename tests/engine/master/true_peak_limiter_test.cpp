#include <gtest/gtest.h>

#include "engine/master/TruePeakLimiter.h"
#include "engine/master/MasterSignals.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace rmx;
using namespace rmx::testsignals;

TEST (TruePeakLimiter, RateDependentLengths)
{
    struct Row { double rate; int L, A, B, W, ringSize, queueSize; };
    const Row rows[] = {
        { 44100.0, 66, 18, 18, 35, 2048, 64 },
        { 48000.0, 72, 21, 21, 41, 2048, 64 },
        { 96000.0, 144, 57, 57, 113, 2048, 128 },
        { 192000.0, 288, 129, 129, 257, 2048, 512 },
        { 22050.0, 36, 3, 3, 5, 1024, 8 },
        { 0.0, 72, 21, 21, 41, 2048, 64 },      // no rate: 48 kHz
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        EXPECT_EQ (TruePeakLimiter::lookAheadFor (r.rate), r.L);
        TruePeakLimiter lim;
        lim.prepare (r.rate, 1.0f, 0.0f);
        EXPECT_EQ (lim.lookahead, r.L);
        EXPECT_EQ (lim.averageA, r.A);
        EXPECT_EQ (lim.averageB, r.B);
        EXPECT_EQ (lim.window, r.W);
        EXPECT_EQ ((int) lim.ringLeft.size(), r.ringSize);
        EXPECT_EQ ((int) lim.queueValues.size(), r.queueSize);
    }
}

TEST (TruePeakInterpolator, FindsPeaksBetweenSamplesTLate)
{
    for (int phases : { 4, 8, 16 })
    {
        SCOPED_TRACE (phases);
        TruePeakInterpolator tp;
        tp.design (phases, phases == 4 ? 12 : 32, phases == 4 ? 6.0 : 5.0);

        // Each phase's filter passes DC at unity gain.
        for (int j = 0; j < phases - 1; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < 2 * tp.tapsPerSide; ++k)
                sum += tp.coefs[k * tp.stride + j];
            EXPECT_NEAR (sum, 1.0, 1e-5);
        }

        // A sine at a quarter of the rate, 45 degrees off: every sample is at 0.707 of
        // the amplitude, the true peak lies halfway between.
        const auto x = sineWave (12000.0, 1.0, 48000.0, 1024, pi / 4.0);
        std::vector<float> out (256);
        float peak = 0.0f, samplePeak = 0.0f;
        for (int start = 0; start < 1024; start += 256)
        {
            tp.process (x.data() + start, nullptr, 256, out.data());
            if (start >= 256)
                for (int i = 0; i < 256; ++i)
                    peak = std::max (peak, out[(size_t) i]);
        }
        for (float s : x)
            samplePeak = std::max (samplePeak, std::abs (s));
        EXPECT_NEAR (samplePeak, 0.7071f, 1e-3f);
        EXPECT_GT (peak, 0.98f);
        EXPECT_LT (peak, 1.02f);
    }

    // The reading of a single sample comes out T samples late, on two outputs, and the
    // second channel keeps the larger value.
    TruePeakInterpolator tp;
    tp.design (4, 12, 6.0);
    std::vector<float> left (64, 0.0f), right (64, 0.0f), out (64);
    left[5] = 0.5f;
    right[5] = -0.8f;
    tp.process (left.data(), right.data(), 64, out.data());
    EXPECT_FLOAT_EQ (out[5 + 12 - 1], 0.8f);
    EXPECT_FLOAT_EQ (out[5 + 12], 0.8f);
    EXPECT_LT (out[5 + 12 - 2], 0.8f);
}

TEST (TruePeakLimiter, GainIsDownExactlyWhenThePeakLeavesTheDelay)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        TruePeakLimiter lim;
        lim.prepare (rate, 0.5f, 1.0f);
        const int L = lim.lookahead;

        // A single full-scale sample at input position p; gains come out for position
        // i - L. Run it through the interpolator the way the master bus does.
        const int total = 4096, p = 1000;
        std::vector<float> x ((size_t) total, 0.0f), peaks (256), gains ((size_t) total);
        x[(size_t) p] = 1.0f;
        for (int start = 0; start < total; start += 256)
        {
            lim.interpolator.process (x.data() + start, x.data() + start, 256, peaks.data());
            for (int i = 0; i < 256; ++i)
                gains[(size_t) (start + i)] = lim.step (peaks[(size_t) i], true, 0.5f);
        }

        const float target = 0.5f * 0.999999f / 1.0f;    // the interpolated peak of a lone sample is the sample
        // Untouched until the interpolator first reports the sample (T = 32 late, on
        // the span that ends at it), exactly at its lowest when it leaves the delay.
        EXPECT_EQ (gains[(size_t) (p + 30)], 1.0f);
        EXPECT_LT (gains[(size_t) (p + 31)], 1.0f);
        EXPECT_GT (gains[(size_t) (p + L - 2)], target);
        EXPECT_NEAR (gains[(size_t) (p + L)], target, 1e-6f);
        EXPECT_LE (gains[(size_t) (p + L)] * 1.0f, 0.5f);
        for (int i = p + L - 1; i <= p + L + 1; ++i)
            EXPECT_NEAR (gains[(size_t) i], target, 1e-6f);

        // Then the 80 ms release: after 80 ms 1 - 1/e of the way back.
        const int tau = (int) std::lround (0.08 * rate);
        if (p + L + 2 + tau < total)
        {
            const float g = gains[(size_t) (p + L + 1 + tau)];
            EXPECT_NEAR ((g - target) / (1.0f - target), 1.0f - std::exp (-1.0f), 0.03f);
        }
    }
}

TEST (TruePeakLimiter, NotEngagedStaysExactlyOneAndReturnsToExactlyOne)
{
    TruePeakLimiter lim;
    lim.prepare (48000.0, 0.5f, 3.0f);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (lim.step (2.0f, false, 0.5f), 1.0f);

    // Engaged for a burst, then quiet: the moving averages and the released gain come
    // back to exactly 1.
    for (int i = 0; i < 300; ++i)
        lim.step (0.9f, true, 0.5f);
    float g = 0.0f;
    for (int i = 0; i < 2 * 48000; ++i)     // 2 s: 25 release time constants
        g = lim.step (0.1f, true, 0.5f);
    EXPECT_EQ (g, 1.0f);
}

TEST (TruePeakLimiter, PrimingRebuildsTheStateOfARunningLimiter)
{
    // Two limiters see the same ring contents; one ran all along, the other is primed
    // just before the chunk. Priming starts the interpolator from silence, whose onset
    // ringing may pull the gain a little lower (then released over 80 ms), never higher.
    TruePeakLimiter running, primed;
    running.prepare (48000.0, 0.3f, 1.0f);
    primed.prepare (48000.0, 0.3f, 1.0f);
    const auto x = sineWave (3000.0, 0.8, 48000.0, 4096, 0.3);

    std::vector<float> peaks (256);
    for (int start = 0; start < 2048; start += 256)
    {
        running.interpolator.process (x.data() + start, x.data() + start, 256, peaks.data());
        for (int i = 0; i < 256; ++i)
            running.step (peaks[(size_t) i], true, 0.3f);
    }
    for (int i = 0; i < 2048; ++i)
    {
        primed.ringLeft[(size_t) primed.ringIndex (i)] = x[(size_t) i];
        primed.ringRight[(size_t) primed.ringIndex (i)] = x[(size_t) i];
    }
    primed.prime (2048, true, 0.3f);
    EXPECT_FALSE (primed.needsPriming);

    std::vector<float> p2 (256);
    running.interpolator.process (x.data() + 2048, x.data() + 2048, 256, peaks.data());
    primed.interpolator.process (x.data() + 2048, x.data() + 2048, 256, p2.data());
    for (int i = 0; i < 256; ++i)
    {
        const float a = running.step (peaks[(size_t) i], true, 0.3f);
        const float b = primed.step (p2[(size_t) i], true, 0.3f);
        ASSERT_NEAR (b, a, 0.01f * a) << i;
        ASSERT_LE (b, a + 1e-6f) << i;
    }
}

TEST (TruePeakInterpolator, NoReadingExceedsTheBoundAndSkippingKeepsTheHistory)
{
    for (int phases : { 4, 8, 16 })
    {
        SCOPED_TRACE (phases);
        TruePeakInterpolator full, skipping;
        full.design (phases, 32, 5.0);
        skipping.design (phases, 32, 5.0);

        // Loud and quiet stretches, so that the bound comes from the history as well
        // as from the chunk itself.
        const auto loud = pinkNoise (1.0, 4096, 7u);
        const auto quiet = sineWave (9000.0, 0.05, 48000.0, 4096, 0.7);
        std::vector<float> left (4096), right (4096);
        for (size_t i = 0; i < left.size(); ++i)
        {
            const bool isLoud = (i / 300) % 3 == 0;
            left[i] = isLoud ? loud[i] : quiet[i];
            right[i] = isLoud ? -0.5f * quiet[i] : 0.8f * loud[4095 - i];
        }

        std::vector<float> a (256), b (256);
        int chunk = 0;
        for (size_t start = 0; start + 64 <= left.size(); start += 64, ++chunk)
        {
            const float* l = left.data() + start;
            const float* r = right.data() + start;
            const float bound = full.readingBound (l, r, 64);
            full.process (l, r, 64, a.data());
            for (int i = 0; i < 64; ++i)
                ASSERT_LE (a[(size_t) i], bound) << start + (size_t) i;

            // Every third chunk the second interpolator takes its input without
            // readings; in the other chunks its readings equal the first's.
            if (chunk % 3 == 1)
            {
                skipping.skip (l, r, 64);
                continue;
            }
            skipping.process (l, r, 64, b.data());
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (b[(size_t) i], a[(size_t) i]) << start + (size_t) i;
        }

        // The last reading alone is the same as the last of all readings.
        const float last = skipping.processLast (left.data(), right.data(), 64);
        full.process (left.data(), right.data(), 64, a.data());
        EXPECT_EQ (last, a[63]);
    }
}

TEST (TruePeakInterpolator, LargestReadingAboveIsTheMaximumOfEveryReadingBitForBit)
{
    // Against the running maximum of process()'s readings: a burst, quiet stretches
    // that only spans of a chunk may pass over, silence, a louder hit; chunk lengths
    // across the span length; a floor of 0, the running maximum, and one above every
    // reading. The histories must stay the same: the next readings agree too.
    const auto noise = pinkNoise (1.0, 12000, 5u);
    std::vector<float> left (12000), right (12000);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const float level = i < 700 ? 0.6f : (i < 4000 ? 0.2f * (float) ((i / 37) % 2) : (i < 6000 ? 0.0f : (i < 6100 ? 0.9f : 0.3f)));
        left[i] = level * noise[i];
        right[i] = -0.7f * level * noise[11999 - i];
    }

    struct Case { int phases, tapsPerSide; double beta; };
    for (const auto& design : { Case { 4, 12, 6.0 }, Case { 8, 32, 5.0 }, Case { 16, 32, 5.0 } })
        for (int floorKind = 0; floorKind < 3; ++floorKind)
        {
            SCOPED_TRACE (testing::Message() << design.phases << " phases, floor kind " << floorKind);
            TruePeakInterpolator full, fast;
            full.design (design.phases, design.tapsPerSide, design.beta);
            fast.design (design.phases, design.tapsPerSide, design.beta);

            std::vector<float> readings (256);
            float running = 0.0f;
            const int sizes[] = { 256, 31, 32, 33, 1, 100, 64 };
            size_t at = 0;
            for (int k = 0; at < left.size(); ++k)
            {
                const int n = (int) std::min ((size_t) sizes[k % 7], left.size() - at);
                const float floor = floorKind == 0 ? 0.0f : (floorKind == 1 ? running : 100.0f);
                full.process (left.data() + at, right.data() + at, n, readings.data());
                float expected = floor;
                for (int i = 0; i < n; ++i)
                    expected = std::max (expected, readings[(size_t) i]);
                running = std::max (running, expected);

                const float got = fast.largestReadingAbove (left.data() + at, right.data() + at, n, floor);
                ASSERT_EQ (got, expected) << at;
                ASSERT_EQ (fast.zeroRun, full.zeroRun) << at;
                at += (size_t) n;
            }

            const float probe[3] = { 0.25f, -0.5f, 0.125f };
            EXPECT_EQ (fast.processLast (probe, probe, 3), full.processLast (probe, probe, 3));
        }
}

TEST (TruePeakInterpolator, ReadingsAreThePlainSumsBitForBit)
{
    // The readings computed several outputs at a time must equal, bit for bit, each
    // column's products summed in tap order in float, one output after another (the
    // loudness meter's and the true-peak limiter's designs; chunk lengths that do and
    // do not fill whole groups of outputs; one channel and two).
    struct Case { int phases, tapsPerSide; bool stereo; };
    for (const Case c : { Case { 4, 12, true }, Case { 4, 12, false }, Case { 8, 32, true }, Case { 16, 32, true },
                          Case { 16, 32, false }, Case { 3, 5, true } })
    {
        SCOPED_TRACE (testing::Message() << c.phases << " phases, " << c.tapsPerSide << " taps a side, stereo " << c.stereo);
        TruePeakInterpolator tp;
        tp.design (c.phases, c.tapsPerSide, 6.0);
        const int taps = 2 * c.tapsPerSide;

        const auto noise = pinkNoise (0.9, 2048, 11u);
        const auto sine = sineWave (11000.0, 0.7, 48000.0, 2048, 0.3);
        std::vector<float> histories[2] { std::vector<float> ((size_t) taps - 1, 0.0f), std::vector<float> ((size_t) taps - 1, 0.0f) };

        std::vector<float> readings (256);
        size_t start = 0;
        for (const int n : { 1, 7, 8, 9, 64, 255, 256, 3, 17, 200 })
        {
            const float* l = noise.data() + start;
            const float* r = sine.data() + start;
            tp.process (l, c.stereo ? r : nullptr, n, readings.data());

            for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
                histories[ch].insert (histories[ch].end(), (ch == 0 ? l : r), (ch == 0 ? l : r) + n);

            for (int j = 0; j < n; ++j)
            {
                float expected = 0.0f;
                for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
                {
                    const float* x = histories[ch].data() + histories[ch].size() - (size_t) (n + taps - 1) + (size_t) j;
                    float m = std::max (std::abs (x[c.tapsPerSide - 1]), std::abs (x[c.tapsPerSide]));
                    for (int column = 0; column < tp.stride; ++column)
                    {
                        float sum = 0.0f;
                        for (int k = 0; k < taps; ++k)
                            sum += tp.coefs[k * tp.stride + column] * x[k];
                        m = std::max (m, std::abs (sum));
                    }
                    expected = std::max (expected, m);
                }
                ASSERT_EQ (readings[(size_t) j], expected) << "chunk of " << n << ", reading " << j;
            }
            start += (size_t) n;
        }
    }
}

TEST (TruePeakInterpolator, ReadingsOfGroupedOutputsMatchSingleOnesWithNonFiniteInputs)
{
    // process() computes outputs in groups, processLast() its last output alone: with
    // infinities and not-a-number among the inputs, and designs that leave columns
    // unused, the last reading must still be the same, bit for bit.
    const float specials[] = { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(), -0.0f };
    for (const int phases : { 2, 3, 4, 8, 16 })
    {
        SCOPED_TRACE (phases);
        TruePeakInterpolator grouped, single;
        grouped.design (phases, 12, 6.0);
        single.design (phases, 12, 6.0);

        auto left = pinkNoise (0.9, 4096, 5u);
        auto right = pinkNoise (0.7, 4096, 9u);
        for (size_t i = 40; i < left.size(); i += 97)
            ((i / 97) % 2 == 0 ? left : right)[i] = specials[(i / 97) % 4];

        std::vector<float> readings (256);
        size_t start = 0;
        for (int chunk = 0; start + 64 <= left.size(); ++chunk)
        {
            const int n = chunk % 3 == 0 ? 8 : (chunk % 3 == 1 ? 16 : 64);
            grouped.process (left.data() + start, right.data() + start, n, readings.data());
            const float last = single.processLast (left.data() + start, right.data() + start, n);
            const float expected = readings[(size_t) n - 1];
            if (std::isnan (expected))
                ASSERT_TRUE (std::isnan (last)) << start;
            else
                ASSERT_EQ (std::signbit (last), std::signbit (expected)) << start;
            if (! std::isnan (expected))
                ASSERT_EQ (last, expected) << start;
            start += (size_t) n;
        }
    }
}

TEST (TruePeakLimiter, SkippingAtRestMatchesStepping)
{
    // Two limiters see the same signal; the second skips its disengaged chunks while
    // at rest. Every gain, also after the limiter engages again, must be the same.
    TruePeakLimiter stepping, skipping;
    stepping.prepare (48000.0, 0.5f, 1.0f);
    skipping.prepare (48000.0, 0.5f, 1.0f);
    const auto x = pinkNoise (1.5, 48000, 11u);
    const auto y = sineWave (5000.0, 1.2, 48000.0, 48000, 0.2);

    std::vector<float> p1 (64), p2 (64);
    int skipped = 0;
    for (int chunk = 0; chunk * 64 + 64 <= 48000; ++chunk)
    {
        const float* l = x.data() + chunk * 64;
        const float* r = y.data() + chunk * 64;
        const bool engaged = (chunk / 150) % 2 == 1;   // off for 200 ms, on for 200 ms, ...

        stepping.interpolator.process (l, r, 64, p1.data());
        const bool rest = ! engaged && skipping.isAtRest();
        if (rest)
        {
            skipping.skipAtRest (l, r, 64);
            ++skipped;
        }
        else
        {
            skipping.interpolator.process (l, r, 64, p2.data());
        }

        for (int i = 0; i < 64; ++i)
        {
            const float a = stepping.step (p1[(size_t) i], engaged, 0.5f);
            const float b = rest ? 1.0f : skipping.step (p2[(size_t) i], engaged, 0.5f);
            ASSERT_EQ (b, a) << chunk * 64 + i;
        }
    }

    EXPECT_GT (skipped, 100);
}
