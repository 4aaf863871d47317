#include <gtest/gtest.h>

#include "engine/master/LoudnessMeter.h"
#include "engine/master/MasterSignals.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace rmx;
using namespace rmx::testsignals;

namespace
{
void feed (LoudnessMeter& meter, const Stereo& s, size_t from, size_t to, int chunk = 256)
{
    for (size_t i = from; i < to; i += (size_t) chunk)
    {
        const int n = (int) std::min ((size_t) chunk, to - i);
        meter.process (s.left.data() + i, s.right.data() + i, n);
    }
}

Stereo leftOnly (std::vector<float> left)
{
    Stereo s;
    s.right.assign (left.size(), 0.0f);
    s.left = std::move (left);
    return s;
}

double toDb (double linear) { return 20.0 * std::log10 (linear); }

// A near-ideal band-limited peak: 16 phases of a 128-tap Kaiser (beta 8) sinc in double.
double idealTruePeak (const std::vector<float>& x)
{
    constexpr int P = 16, T = 64;
    auto i0 = [] (double v)
    {
        const double q = v * v / 4.0;
        double s = 1.0, t = 1.0;
        for (int i = 1; i < 200 && t > 1e-17 * s; ++i)
            s += (t *= q / ((double) i * i));
        return s;
    };
    std::vector<double> c ((size_t) (P * 2 * T));
    for (int j = 0; j < P; ++j)
        for (int k = 0; k < 2 * T; ++k)
        {
            const double t = (T - 1 - k) + (double) j / P, u = t / T;
            const double w = std::abs (u) < 1.0 ? i0 (8.0 * std::sqrt (1.0 - u * u)) / i0 (8.0) : 0.0;
            c[(size_t) (j * 2 * T + k)] = w * (std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t));
        }
    double best = 0.0;
    for (size_t n = 0; n + 2 * T < x.size(); ++n)
        for (int j = 0; j < P; ++j)
        {
            double a = 0.0;
            for (int k = 0; k < 2 * T; ++k)
                a += c[(size_t) (j * 2 * T + k)] * x[n + (size_t) k];
            best = std::max (best, std::abs (a));
        }
    return best;
}
} // namespace

//==============================================================================
TEST (LoudnessMeter, SilenceReadsTheFloorAndNoIntegratedValue)
{
    LoudnessMeter meter;
    meter.prepare (48000.0);
    EXPECT_EQ (meter.getShortTermLufs(), LoudnessMeter::noReading);
    EXPECT_EQ (meter.getSegmentCount(), 0);

    Stereo silence (48000);
    feed (meter, silence, 0, silence.size());

    EXPECT_EQ (meter.getSegmentCount(), 10);
    EXPECT_NEAR (meter.getShortTermLufs(), -0.691 + 10.0 * std::log10 (1e-30), 1e-9);
    EXPECT_EQ (meter.getIntegratedLufs(), LoudnessMeter::noReading);
    EXPECT_EQ (meter.getTruePeak(), 0.0f);
}

TEST (LoudnessMeter, FullScaleSineAt997HzReadsMinus3LufsInOneChannelAnd0InBoth)
{
    const double rate = 48000.0;
    const auto tone = sineWave (997.0, 1.0, rate, (size_t) (3.0 * rate));

    LoudnessMeter oneChannel;
    oneChannel.prepare (rate);
    const auto left = leftOnly (tone);
    feed (oneChannel, left, 0, left.size());
    EXPECT_NEAR (oneChannel.getShortTermLufs(), -3.01, 0.05);
    EXPECT_NEAR (oneChannel.getIntegratedLufs(), -3.01, 0.05);
    EXPECT_NEAR (oneChannel.getTruePeak(), 1.0f, 0.01f);

    LoudnessMeter both;
    both.prepare (rate);
    Stereo s;
    s.left = s.right = tone;
    feed (both, s, 0, s.size());
    EXPECT_NEAR (both.getShortTermLufs(), 0.0, 0.05);
    EXPECT_NEAR (both.getIntegratedLufs(), 0.0, 0.05);
}

TEST (LoudnessMeter, NonFiniteChunkRestartsFiltersButKeepsTimingAndPeak)
{
    const double rate = 48000.0;
    LoudnessMeter meter;
    meter.prepare (rate);
    auto s = leftOnly (sineWave (997.0, 0.5, rate, (size_t) rate));
    feed (meter, s, 0, 24000);
    const float peakBefore = meter.getTruePeak();
    ASSERT_GT (peakBefore, 0.45f);

    Stereo bad (256);
    bad.left[10] = std::numeric_limits<float>::quiet_NaN();
    bad.right[20] = std::numeric_limits<float>::infinity();
    bad.left[30] = 100.0f;  // would raise the peak if the chunk were measured
    meter.process (bad.left.data(), bad.right.data(), 256);
    EXPECT_EQ (meter.getTruePeak(), peakBefore);

    feed (meter, s, 24000 + 256, s.size());
    EXPECT_EQ (meter.getSegmentCount(), 10);    // the bad chunk still counted as time
    EXPECT_NEAR (meter.getShortTermLufs(), -6.0 - 3.01, 0.1);
    EXPECT_NEAR (meter.getIntegratedLufs(), -6.0 - 3.01, 0.1);
    // The interpolator restarts from silence; the sine's return rings a little.
    EXPECT_NEAR (meter.getTruePeak(), peakBefore, 0.02f);
}

TEST (LoudnessMeter, ResetWhilePlayingStartsOver)
{
    const double rate = 44100.0;
    LoudnessMeter meter;
    meter.prepare (rate);
    auto loud = leftOnly (sineWave (997.0, 1.0, rate, (size_t) (2 * rate)));
    auto quiet = leftOnly (sineWave (997.0, 0.1, rate, (size_t) (2 * rate)));
    feed (meter, loud, 0, loud.size());

    meter.reset();
    EXPECT_EQ (meter.getTruePeak(), 0.0f);
    EXPECT_EQ (meter.getShortTermLufs(), LoudnessMeter::noReading);
    EXPECT_EQ (meter.getSegmentCount(), 0);

    const int seg = meter.getSegmentLength();
    EXPECT_EQ (seg, 4410);
    feed (meter, quiet, 0, (size_t) seg);
    // The new material's mean after the first 100 ms (the filter's start-up aside).
    EXPECT_NEAR (meter.getShortTermLufs(), -20.0 - 3.01, 0.1);
    EXPECT_EQ (meter.getIntegratedLufs(), LoudnessMeter::noReading);
    feed (meter, quiet, (size_t) seg, (size_t) (3 * seg));
    EXPECT_EQ (meter.getIntegratedLufs(), LoudnessMeter::noReading);    // three segments: no block yet
    feed (meter, quiet, (size_t) (3 * seg), (size_t) (4 * seg));
    EXPECT_NEAR (meter.getIntegratedLufs(), -23.01, 0.1);
    EXPECT_NEAR (meter.getTruePeak(), 0.1f, 0.002f);
}

//==============================================================================
// An independent oracle: libebur128 measures the same signals. Its limits are those of
// EBU Tech 3341 (+-0.1 LU for momentary, short-term and integrated loudness, true peak
// +0.2 / -0.4 dB).
//
// Where this meter differs from BS.1770 / R128 on purpose, the comparison avoids it:
// - short-term loudness during the first 3 s is the mean of what has been heard so far,
//   while R128 counts the missing time as silence: compared only after 3 s;
// - the relative gate is applied to 0.02 LU histogram bins (bin centre against the
//   gate) rather than to each block; for these signals that moves the integrated value
//   by far less than the tolerance;
// - the absolute gate keeps a block of exactly -70 LUFS (R128 keeps only blocks above);
// - the true peak is read with 4 phases at every rate (libebur128 oversamples less
//   at 96 kHz and above, so it is compared below 96 kHz only);
// - for broadband bursts near the top of the band (the drum pattern's noise onsets)
//   libebur128's shorter Hann-windowed filter reads up to 0.5 dB lower than this
//   meter's Kaiser filter; there the reading is held between libebur128 - 0.4 dB and a
//   near-ideal band-limited peak + 0.2 dB.
struct OracleCase
{
    std::string name;
    double rate;
    Stereo signal;
};

static std::vector<OracleCase> oracleCases()
{
    std::vector<OracleCase> cases;
    const double seconds = 5.0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto n = (size_t) (rate * seconds);
        const std::string r = std::to_string ((int) rate);

        cases.push_back ({ "sine997_left_fs_" + r, rate, leftOnly (sineWave (997.0, 1.0, rate, n)) });

        Stereo low;
        low.left = sineWave (60.0, 0.5, rate, n);
        low.right = sineWave (60.0, 0.25, rate, n, 1.0);
        cases.push_back ({ "sine60_-6dB_" + r, rate, low });

        Stereo high;
        high.left = high.right = sineWave (8000.0, 0.1, rate, n);
        cases.push_back ({ "sine8k_-20dB_" + r, rate, high });

        Stereo inter;      // inter-sample peaks: a quarter of the rate, 45 degrees off
        inter.left = inter.right = sineWave (rate / 4.0, 0.5, rate, n, pi / 4.0);
        cases.push_back ({ "sine_fs4_isp_" + r, rate, inter });

        Stereo pink;
        pink.left = pinkNoise (1.0, n, 7);
        pink.right = pinkNoise (1.0, n, 11);
        cases.push_back ({ "pink_" + r, rate, pink });

        cases.push_back ({ "drums_" + r, rate, drumPattern (rate, seconds) });
    }

    // Quiet passages around loud ones exercise both gates.
    {
        const double rate = 48000.0;
        Stereo gated ((size_t) (rate * 8));
        const auto loud = pinkNoise (1.0, (size_t) (rate * 2), 3);
        const auto soft = sineWave (440.0, 0.003, rate, (size_t) (rate * 2));     // about -53 LUFS
        for (size_t i = 0; i < loud.size(); ++i)
        {
            gated.left[i] = gated.right[i] = loud[i];
            gated.left[i + 2 * (size_t) rate] = soft[i];
            gated.left[i + 6 * (size_t) rate] = gated.right[i + 6 * (size_t) rate] = 0.5f * loud[i];
        }
        cases.push_back ({ "gating_48000", rate, gated });
    }
    return cases;
}

TEST (LoudnessOracle, AgreesWithLibebur128WithinTech3341Tolerances)
{
    for (const auto& c : oracleCases())
    {
        SCOPED_TRACE (c.name);

        ebur128_state* ref = ebur128_init (2, (unsigned long) c.rate,
                                           EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE (ref, nullptr);

        LoudnessMeter meter;
        meter.prepare (c.rate);
        const size_t seg = (size_t) meter.getSegmentLength();
        std::vector<float> interleaved (2 * seg);

        double worstMomentary = 0.0, worstShortTerm = 0.0;
        for (size_t start = 0; start + seg <= c.signal.size(); start += seg)
        {
            // The meter in odd chunk sizes; the oracle one segment at a time.
            for (size_t i = start; i < start + seg;)
            {
                const int n = (int) std::min<size_t> (start + seg - i, 177);
                meter.process (c.signal.left.data() + i, c.signal.right.data() + i, n);
                i += (size_t) n;
            }
            for (size_t i = 0; i < seg; ++i)
            {
                interleaved[2 * i] = c.signal.left[start + i];
                interleaved[2 * i + 1] = c.signal.right[start + i];
            }
            ASSERT_EQ (ebur128_add_frames_float (ref, interleaved.data(), seg), EBUR128_SUCCESS);

            const size_t segments = start / seg + 1;
            double m = 0.0, s = 0.0;
            if (segments >= 4 && ebur128_loudness_momentary (ref, &m) == EBUR128_SUCCESS && m > -70.0)
                worstMomentary = std::max (worstMomentary, std::abs (meter.getBlockLufs() - m));
            if (segments >= 30 && ebur128_loudness_shortterm (ref, &s) == EBUR128_SUCCESS && s > -70.0)
                worstShortTerm = std::max (worstShortTerm, std::abs (meter.getShortTermLufs() - s));
        }
        EXPECT_LE (worstMomentary, 0.1);
        EXPECT_LE (worstShortTerm, 0.1);

        double integrated = 0.0;
        ASSERT_EQ (ebur128_loudness_global (ref, &integrated), EBUR128_SUCCESS);
        EXPECT_NEAR (meter.getIntegratedLufs(), integrated, 0.1);

        if (c.rate < 96000.0)
        {
            double peakL = 0.0, peakR = 0.0;
            ebur128_true_peak (ref, 0, &peakL);
            ebur128_true_peak (ref, 1, &peakR);
            const double refDb = toDb (std::max (peakL, peakR));
            const double ours = toDb (meter.getTruePeak());
            const bool broadband = c.name.rfind ("drums", 0) == 0;
            const double upper = broadband ? toDb (std::max (idealTruePeak (c.signal.left), idealTruePeak (c.signal.right)))
                                           : refDb;
            EXPECT_LE (ours - upper, 0.2);
            EXPECT_GE (ours - refDb, -0.4);
        }
        ebur128_destroy (&ref);
    }
}

TEST (LoudnessMeter, TruePeakIsTheLargestReadingAlsoAcrossQuietStretches)
{
    // The held true peak against the running maximum of the same interpolator's
    // readings: quiet passages after a loud one, silence, and a louder hit later
    // must all leave exactly the same value.
    LoudnessMeter meter;
    meter.prepare (48000.0);
    TruePeakInterpolator reference;
    reference.design (4, 12, 6.0);

    const auto noise = pinkNoise (1.0, 48000, 3u);
    Stereo s;
    s.left.assign (48000, 0.0f);
    s.right.assign (48000, 0.0f);
    for (size_t i = 0; i < 48000; ++i)
    {
        const float level = i < 2000 ? 0.6f : (i < 12000 ? 0.05f : (i < 20000 ? 0.0f : (i < 21000 ? 0.9f : 0.3f)));
        s.left[i] = level * noise[i];
        s.right[i] = -level * noise[47999 - i];
    }

    std::vector<float> readings (256);
    float expected = 0.0f, afterFirstBurst = 0.0f;
    const int sizes[] = { 64, 100, 256, 300, 17 };
    size_t at = 0;
    for (int k = 0; at < 48000; ++k)
    {
        const int n = (int) std::min ((size_t) sizes[k % 5], 48000 - at);
        meter.process (s.left.data() + at, s.right.data() + at, n);
        for (int done = 0; done < n; done += 256)
        {
            const int piece = std::min (n - done, 256);
            reference.process (s.left.data() + at + (size_t) done, s.right.data() + at + (size_t) done, piece, readings.data());
            for (int i = 0; i < piece; ++i)
                expected = std::max (expected, readings[(size_t) i]);
        }
        at += (size_t) n;
        ASSERT_EQ (meter.getTruePeak(), expected) << at;
        if (at <= 12000)
            afterFirstBurst = expected;
    }
    EXPECT_GT (afterFirstBurst, 0.0f);
    EXPECT_GT (expected, afterFirstBurst);   // the later, louder hit was measured
}

TEST (LoudnessMeter, SegmentSumsAreTheOneChannelAfterTheOtherSumsBitForBit)
{
    // The meter may weight both channels side by side; its readings must still be
    // those of each channel filtered in turn and its squares added left first, piece
    // by piece, in double. Chunks short and long (over 256 the channels run in turn),
    // one reading after one segment and one after two (the filters carried over).
    const auto k = KWeighting::forRate (48000.0);
    const auto music = drumPattern (48000.0, 0.2);
    constexpr int segment = 4800;

    for (const int chunk : { 1, 37, 256, 300, 4800 })
    {
        SCOPED_TRACE (chunk);
        LoudnessMeter meter;
        meter.prepare (48000.0);

        double memory[2][2][4] {};
        double segmentMeans[2] {};
        for (int s = 0; s < 2; ++s)
        {
            double segmentSum = 0.0;
            for (int done = 0; done < segment; done += chunk)
            {
                const int n = std::min (chunk, segment - done);
                const size_t at = (size_t) (s * segment + done);
                meter.process (music.left.data() + at, music.right.data() + at, n);

                double sum = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                {
                    double* a = memory[ch][0];
                    double* b = memory[ch][1];
                    const float* in = (ch == 0 ? music.left : music.right).data() + at;
                    for (int i = 0; i < n; ++i)
                    {
                        const double x = (double) in[i];
                        const double y = k.shelf[0] * x + k.shelf[1] * a[0] + k.shelf[2] * a[1] - k.shelf[3] * a[2] - k.shelf[4] * a[3];
                        a[1] = a[0]; a[0] = x; a[3] = a[2]; a[2] = y;
                        const double v = k.highPass[0] * y + k.highPass[1] * b[0] + k.highPass[2] * b[1] - k.highPass[3] * b[2] - k.highPass[4] * b[3];
                        b[1] = b[0]; b[0] = y; b[3] = b[2]; b[2] = v;
                        sum += v * v;
                    }
                }
                segmentSum += sum;
                for (auto& channel : memory)
                    for (auto& stage : channel)
                        for (int j = 2; j < 4; ++j)
                            if (std::abs (stage[j]) < 1e-30)
                                stage[j] = 0.0;
            }
            segmentMeans[s] = segmentSum / (double) segment;

            const double mean = s == 0 ? (0.0 + segmentMeans[0]) / 1.0 : ((0.0 + segmentMeans[1]) + segmentMeans[0]) / 2.0;
            ASSERT_EQ (meter.getShortTermLufs(), -0.691 + 10.0 * std::log10 (std::max (1e-30, mean))) << "segment " << s;
        }
    }
}
