#include <gtest/gtest.h>

#include "engine/master/MasterFx.h"
#include "engine/master/TruePeakLimiter.h"
#include "engine/master/MasterSignals.h"
#include "model/ParamInfo.h"

#include "common/Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>

using namespace rmx;
using namespace rmx::testsignals;
using rmx::test::peakOf;

namespace
{
// One master bus at a rate and level, run in chunks over stereo buffers. A callback can
// change the parameters before any chunk (by the chunk's first sample).
struct Bus
{
    std::unique_ptr<MasterFx> fx = std::make_unique<MasterFx>();
    double rate;
    QualityLevel level;

    Bus (double r, QualityLevel q, const MasterFx::Params& p = {}) : rate (r), level (q)
    {
        fx->params = p;
        fx->prepare (rate, q, q == QualityLevel::Studio);
    }

    Stereo run (const Stereo& in, int chunk = 256,
                const std::function<void (size_t, MasterFx&)>& beforeChunk = {})
    {
        Stereo out = in;
        for (size_t i = 0; i < out.size(); i += (size_t) chunk)
        {
            if (beforeChunk)
                beforeChunk (i, *fx);
            const int n = (int) std::min ((size_t) chunk, out.size() - i);
            fx->process (out.left.data() + i, out.right.data() + i, n);
        }
        return out;
    }
};

Stereo both (const std::vector<float>& x)
{
    Stereo s;
    s.left = s.right = x;
    return s;
}

// The largest step between neighbouring samples.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float s = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        s = std::max (s, std::abs (x[i] - x[i - 1]));
    return s;
}

double db (double x) { return 20.0 * std::log10 (x); }

// Phase delay of `out` against `in` at frequency f, in samples (over the second half).
double phaseDelay (const std::vector<float>& in, const std::vector<float>& out, double f, double rate)
{
    std::complex<double> a, b;
    for (size_t i = in.size() / 2; i < in.size(); ++i)
    {
        const auto e = std::polar (1.0, -2.0 * pi * f * (double) i / rate);
        a += (double) in[i] * e;
        b += (double) out[i] * e;
    }
    double phase = std::arg (a / b);
    if (phase < 0.0)
        phase += 2.0 * pi;
    return phase / (2.0 * pi * f) * rate;
}

constexpr QualityLevel levels[] = { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio };
} // namespace

//==============================================================================
TEST (MasterFx, DefaultsPassTheMixUnchangedAndStudioDelaysItByTheLookahead)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        Stereo in;
        in.left = pinkNoise (1.0, 20000, 1);
        in.right = pinkNoise (1.0, 20000, 2);
        for (auto q : levels)
        {
            SCOPED_TRACE (std::to_string (rate) + " level " + std::to_string ((int) q));
            Bus bus (rate, q);
            const auto out = bus.run (in, 100);
            const int delay = q == QualityLevel::Studio ? TruePeakLimiter::lookAheadFor (rate) : 0;
            EXPECT_EQ (bus.fx->getLookAhead(), TruePeakLimiter::lookAheadFor (rate));
            EXPECT_EQ (bus.fx->getPathState(), q == QualityLevel::Studio ? 1 : 0);
            for (size_t i = 0; i < in.size(); ++i)
            {
                const float l = i >= (size_t) delay ? in.left[i - (size_t) delay] : 0.0f;
                const float r = i >= (size_t) delay ? in.right[i - (size_t) delay] : 0.0f;
                ASSERT_EQ (out.left[i], l) << i;
                ASSERT_EQ (out.right[i], r) << i;
            }
            EXPECT_EQ (bus.fx->getCompressorReductionDb(), 0.0f);
            EXPECT_EQ (bus.fx->getLimiterReductionDb(), 0.0f);
        }
    }
    EXPECT_EQ (TruePeakLimiter::lookAheadFor (48000.0), 72);
    EXPECT_EQ (TruePeakLimiter::lookAheadFor (44100.0), 66);
}

TEST (MasterFx, CompressorStaticReductionAndAutomaticMakeup)
{
    // A full-scale sine at threshold -12 dB, ratio 4: 9 dB of reduction, half of it
    // made up automatically (4.5 dB).
    const double rate = 48000.0;
    const auto in = both (sineWave (1000.0, 1.0, rate, (size_t) rate));

    MasterFx::Params p;
    p.compOn = true;
    p.compThresholdDb = -12.0f;
    p.compRatio = 4.0f;
    p.compAutoMakeup = true;
    Bus automatic (rate, QualityLevel::Standard, p);
    const auto out = automatic.run (in);
    EXPECT_NEAR (automatic.fx->getCompressorReductionDb(), 9.0f, 0.1f);
    EXPECT_NEAR (db (peakOf (out.left, in.size() / 2)), 4.5 - 9.0, 0.15);

    p.compAutoMakeup = false;
    p.compMakeupDb = 2.0f;
    Bus manual (rate, QualityLevel::Standard, p);
    const auto outManual = manual.run (in);
    EXPECT_NEAR (db (peakOf (outManual.left, in.size() / 2)), 2.0 - 9.0, 0.15);

    // Mix 0 leaves the dry signal exactly; mix 0.5 blends by amplitude.
    p.compMix = 0.0f;
    Bus dry (rate, QualityLevel::Standard, p);
    const auto outDry = dry.run (in);
    EXPECT_EQ (outDry.left, in.left);
    p.compMix = 0.5f;
    Bus half (rate, QualityLevel::Standard, p);
    const auto outHalf = half.run (in);
    const double g = std::pow (10.0, (2.0 - 9.0) / 20.0);
    EXPECT_NEAR (peakOf (outHalf.left, in.size() / 2), 0.5 * (1.0 + g), 0.01);
}

TEST (MasterFx, CompressorAttackAndReleaseTimes)
{
    const double rate = 48000.0;
    const size_t n = (size_t) (0.5 * rate), loudEnd = n / 2;
    // Loud square-ish level (a DC-free high-frequency sine keeps the peak detector steady).
    auto x = sineWave (6000.0, 1.0, rate, n, pi / 4.0);
    for (size_t i = loudEnd; i < n; ++i)
        x[i] *= 0.001f;

    MasterFx::Params p;
    p.compOn = true;
    p.compAttackMs = 10.0f;
    p.compReleaseMs = 120.0f;
    Bus bus (rate, QualityLevel::Standard, p);
    std::vector<float> meter;
    bus.run (both (x), 16, [&] (size_t, MasterFx& fx) { meter.push_back (fx.getCompressorReductionDb()); });
    meter.push_back (bus.fx->getCompressorReductionDb());
    auto at = [&] (double seconds) { return meter[(size_t) (seconds * rate / 16.0)]; };

    const float full = at (0.2);
    EXPECT_NEAR (full, 9.0f, 0.1f);
    // The attack smooths the rise with its time constant.
    EXPECT_NEAR (at (0.010) / full, 1.0 - std::exp (-1.0), 0.03);
    // Release (120 ms) then attack smoothing (10 ms) in series.
    const double t = 0.12, expected = (0.12 * std::exp (-t / 0.12) - 0.01 * std::exp (-t / 0.01)) / 0.11;
    EXPECT_NEAR (at (loudEnd / rate + t) / full, expected, 0.03);
}

TEST (MasterFx, SidechainHighPassKeepsBassFromPumping)
{
    // At 20 Hz (the default) the detector hears the full signal; just above, the
    // high-pass runs and takes out even a constant offset.
    const double rate = 48000.0;
    const auto bass = both (sineWave (50.0, 1.0, rate, (size_t) rate));
    Stereo offset ((size_t) rate);
    std::fill (offset.left.begin(), offset.left.end(), 0.5f);
    std::fill (offset.right.begin(), offset.right.end(), 0.5f);

    struct Case { const char* name; const Stereo& in; float hz; float minReduction, maxReduction; };
    const Case cases[] = {
        { "50 Hz, unfiltered", bass, 20.0f, 8.5f, 9.1f },
        { "50 Hz, 300 Hz high-pass", bass, 300.0f, 0.0f, 0.5f },
        { "offset, unfiltered", offset, 20.0f, 4.4f, 4.6f },     // -6 dB against -12: 4.5 dB
        { "offset, 20.6 Hz high-pass", offset, 20.6f, 0.0f, 0.01f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasterFx::Params p;
        p.compOn = true;
        p.compSidechainHz = c.hz;
        Bus bus (rate, QualityLevel::Standard, p);
        bus.run (c.in);
        EXPECT_GE (bus.fx->getCompressorReductionDb(), c.minReduction);
        EXPECT_LE (bus.fx->getCompressorReductionDb(), c.maxReduction);
    }
}

TEST (MasterFx, CompressorSwitchedOffFadesOutThenIdles)
{
    const double rate = 48000.0;
    const auto in = both (sineWave (1000.0, 1.0, rate, (size_t) rate));
    MasterFx::Params p;
    p.compOn = true;
    Bus bus (rate, QualityLevel::Standard, p);
    const size_t offAt = (size_t) (0.5 * rate);
    const auto out = bus.run (in, 64, [&] (size_t i, MasterFx& fx) { fx.params.compOn = i < offAt; });
    EXPECT_EQ (bus.fx->getCompressorReductionDb(), 0.0f);
    // 10 ms after the switch the output is the input again.
    const size_t settled = offAt + (size_t) (0.01 * rate) + 64;
    for (size_t i = settled; i < in.size(); ++i)
        ASSERT_EQ (out.left[i], in.left[i]) << i;
    EXPECT_LT (largestStep (out.left, offAt - 100, settled + 100), 0.2f);
}

TEST (MasterFx, SamplePeakLimiterHoldsTheCeilingAndReleases)
{
    const double rate = 48000.0;
    Stereo in (48000);
    std::fill (in.left.begin(), in.left.end(), 0.5f);
    std::fill (in.right.begin(), in.right.end(), 0.5f);
    in.left[1000] = 1.0f;

    MasterFx::Params p;
    p.limiterOn = true;
    p.limiterCeilingDb = -1.0f;
    Bus bus (rate, QualityLevel::Standard, p);
    const auto out = bus.run (in);
    const float c = std::pow (10.0f, -1.0f / 20.0f);
    EXPECT_FLOAT_EQ (out.left[1000], c);
    EXPECT_FLOAT_EQ (out.right[1000], 0.5f * c);
    // 80 ms later the gain has come back 1 - 1/e of the way.
    const float g = out.right[1000 + (size_t) (0.08 * rate)] / 0.5f;
    EXPECT_NEAR ((g - c) / (1.0f - c), 1.0f - std::exp (-1.0f), 0.01f);
    EXPECT_GT (bus.fx->getLimiterReductionDb(), 0.0f);

    // A ceiling below the range counts as -12 dB.
    p.limiterCeilingDb = -20.0f;
    Bus low (rate, QualityLevel::Standard, p);
    const auto outLow = low.run (both (sineWave (1000.0, 1.0, rate, 9600)));
    EXPECT_NEAR (peakOf (outLow.left), std::pow (10.0f, -12.0f / 20.0f), 1e-4f);
}

TEST (MasterFx, LimiterReleasesToExactlyOneAndTheMeterToZero)
{
    // Switched off after limiting, the sample-peak gain must come all the way back: a
    // float release stalls about 1e-4 short of 1 and would keep the meter above 0.
    for (double rate : { 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        MasterFx::Params p;
        p.limiterOn = true;
        p.limiterCeilingDb = -6.0f;
        Bus bus (rate, QualityLevel::Standard, p);
        const auto in = both (sineWave (1000.0, 1.0, rate, (size_t) (3 * rate)));
        const auto out = bus.run (in, 256, [&] (size_t i, MasterFx& fx) { fx.params.limiterOn = i < (size_t) (0.1 * rate); });
        EXPECT_EQ (bus.fx->getLimiterReductionDb(), 0.0f);
        const size_t last = in.size() - 256;
        for (size_t i = last; i < in.size(); ++i)
            ASSERT_EQ (out.left[i], in.left[i]);
    }
}

TEST (MasterFx, TruePeakPathKeepsInterSamplePeaksUnderTheCeiling)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const size_t n = (size_t) rate;
        const auto drums = drumPattern (rate, 1.0);
        Stereo loud = drums;
        for (size_t i = 0; i < n; ++i)
        {
            loud.left[i] *= 4.0f;
            loud.right[i] *= 4.0f;
        }
        // At 192 kHz the limiter interpolates 4 phases, plenty for music, whose content
        // ends far below half that rate; the drum pattern's white-noise bursts reach up
        // to 96 kHz there, so they are left to the lower rates.
        std::vector<Stereo> signals = { both (sineWave (rate / 4.0, 1.5, rate, n, pi / 4.0)),
                                        both (pinkNoise (6.0, n, 5)) };
        if (rate < 192000.0)
            signals.push_back (loud);
        for (const auto& s : signals)
        {
            SCOPED_TRACE (rate);
            MasterFx::Params p;
            p.limiterOn = true;
            p.limiterCeilingDb = -1.0f;
            Bus bus (rate, QualityLevel::Studio, p);
            const auto out = bus.run (s, 200);

            auto measure = [&] (int ph, int taps, double beta)
            {
                TruePeakInterpolator meter;
                meter.design (ph, taps, beta);
                std::vector<float> peaks (256);
                float truePeak = 0.0f;
                for (size_t i = 0; i < n; i += 256)
                {
                    const int m = (int) std::min<size_t> (256, n - i);
                    meter.process (out.left.data() + i, out.right.data() + i, m, peaks.data());
                    for (int j = 0; j < m; ++j)
                        truePeak = std::max (truePeak, peaks[(size_t) j]);
                }
                return truePeak;
            };
            // Every sample stays under the ceiling; the 4x oversampled peak (read with a
            // long filter) within 0.05 dB of it, and the loudness meter's shorter filter
            // within its own +0.2 dB tolerance. The residue comes from the gain itself
            // moving under the interpolation filter's span.
            const float c = std::pow (10.0f, -1.0f / 20.0f);
            EXPECT_LE (peakOf (out.left), c);
            EXPECT_LE (peakOf (out.right), c);
            EXPECT_LE (db (measure (4, 32, 5.0)), -1.0 + 0.05);
            EXPECT_LE (db (measure (4, 12, 6.0)), -1.0 + 0.2);
            EXPECT_GT (db (measure (4, 32, 5.0)), -1.5);
            EXPECT_GT (bus.fx->getLimiterReductionDb(), 0.0f);
        }
    }
}

TEST (MasterFx, MasterVolumeRampsAndSilences)
{
    const double rate = 48000.0;
    Stereo in (9600);
    std::fill (in.left.begin(), in.left.end(), 0.5f);
    std::fill (in.right.begin(), in.right.end(), 0.5f);

    MasterFx::Params p;
    p.masterVolumeDb = -60.0f;
    Bus silent (rate, QualityLevel::Eco, p);
    EXPECT_EQ (peakOf (silent.run (in).left), 0.0f);

    Bus bus (rate, QualityLevel::Eco);
    const auto out = bus.run (in, 256, [&] (size_t i, MasterFx& fx) { fx.params.masterVolumeDb = i < 1024 ? 0.0f : -6.0f; });
    const float target = std::pow (10.0f, -6.0f / 20.0f);
    const size_t ramp = (size_t) (0.02 * rate);
    EXPECT_EQ (out.left[1023], 0.5f);
    // A straight line over 20 ms, then exactly the target.
    EXPECT_NEAR (out.left[1024 + ramp / 2 - 1], 0.5f * (1.0f + target) / 2.0f, 1e-3f);
    EXPECT_FLOAT_EQ (out.left[1024 + ramp], 0.5f * target);
    EXPECT_FLOAT_EQ (out.left.back(), 0.5f * target);
}

TEST (MasterFx, SaturationIsUnityForQuietSignalsAndRemovesItsOffset)
{
    for (auto q : levels)
    {
        SCOPED_TRACE ((int) q);
        const double rate = 48000.0;
        MasterFx::Params p;
        p.satDrive = 1.0f;
        Bus quiet (rate, q, p);
        const auto in = both (sineWave (1000.0, 0.001, rate, (size_t) rate));
        const auto out = quiet.run (in);
        const double ratio = peakOf (out.left, in.size() / 2) / peakOf (in.left, in.size() / 2);
        EXPECT_NEAR (db (ratio), 0.0, 0.05);

        // Loud: the bias makes even harmonics and an offset, which the 5 Hz DC blocker
        // removes; the peaks are rounded off.
        Bus loud (rate, q, p);
        const auto outLoud = loud.run (both (sineWave (100.0, 0.8, rate, (size_t) (2 * rate))));
        double mean = 0.0;
        for (size_t i = outLoud.size() / 2; i < outLoud.size(); ++i)
            mean += outLoud.left[i];
        mean /= (double) (outLoud.size() / 2);
        EXPECT_LT (std::abs (mean), 1e-3);
        EXPECT_LT (peakOf (outLoud.left, outLoud.size() / 2), 0.5f);
    }
}

TEST (MasterFx, SaturationSwitchedOnJoinsARunningOneAfterItsRamps)
{
    // Drive from 0 to 1 in one block: the drive and the on ramp take 20 ms each (in
    // parallel); the slot primed from the recent past then plays what a saturation that
    // ran all along plays.
    for (auto q : levels)
    {
        SCOPED_TRACE ((int) q);
        const double rate = 48000.0;
        const auto in = both (sineWave (220.0, 0.7, rate, (size_t) (0.5 * rate)));
        MasterFx::Params on;
        on.satDrive = 1.0f;
        Bus running (rate, q, on);
        const auto steady = running.run (in);

        Bus switched (rate, q);
        const size_t at = 4096;
        const auto out = switched.run (in, 256, [&] (size_t i, MasterFx& fx) { fx.params.satDrive = i >= at ? 1.0f : 0.0f; });

        const size_t delay = q == QualityLevel::Studio ? (size_t) TruePeakLimiter::lookAheadFor (rate) : 0;
        for (size_t i = delay; i < at; ++i)
            ASSERT_EQ (out.left[i], in.left[i - delay]);
        // Half way through the ramps it is neither dry nor fully saturated.
        const size_t half = at + (size_t) (0.01 * rate);
        EXPECT_GT (std::min (std::abs (out.left[half] - steady.left[half]), std::abs (out.left[half] - in.left[half - delay])), 1e-3f);
        float worst = 0.0f;
        for (size_t i = at + (size_t) (0.03 * rate); i < in.size(); ++i)
            worst = std::max (worst, std::abs (out.left[i] - steady.left[i]));
        EXPECT_LT (worst, 2e-3f);
    }
}

//==============================================================================
// Every switch the bus promises to make smoothly, on a steady sine: no step between two
// samples may be much larger than the sine's own largest step.
TEST (MasterFx, SwitchesAreClickFree)
{
    const double rate = 48000.0;
    const double f = 100.0, a = 0.5;
    const float sineStep = (float) (2.0 * pi * f * a / rate);
    const size_t n = (size_t) (0.6 * rate), switchAt = (size_t) (0.3 * rate);

    struct Case
    {
        std::string name;
        QualityLevel level;
        MasterFx::Params before;
        std::function<void (MasterFx&)> change;
    };

    MasterFx::Params compressing;
    compressing.compOn = true;
    compressing.compThresholdDb = -30.0f;
    compressing.compRatio = 20.0f;
    compressing.compAttackMs = 0.1f;
    MasterFx::Params saturating;
    saturating.satDrive = 1.0f;
    MasterFx::Params clipping;          // the clipper's knee reaches into the sine
    clipping.limiterOn = true;
    clipping.limiterMode = 1;
    clipping.limiterCeilingDb = -1.5f;
    MasterFx::Params limiting;
    limiting.limiterOn = true;
    limiting.limiterCeilingDb = -9.0f;

    const std::vector<Case> cases = {
        { "compressor on", QualityLevel::Standard, {}, [] (MasterFx& fx) { fx.params.compOn = true; fx.params.compThresholdDb = -30.0f; fx.params.compRatio = 20.0f; } },
        { "compressor off", QualityLevel::Standard, compressing, [] (MasterFx& fx) { fx.params.compOn = false; } },
        { "saturation on", QualityLevel::Standard, {}, [] (MasterFx& fx) { fx.params.satDrive = 1.0f; } },
        { "saturation off", QualityLevel::Studio, saturating, [] (MasterFx& fx) { fx.params.satDrive = 0.0f; } },
        { "saturation Eco to Standard", QualityLevel::Eco, saturating, [] (MasterFx& fx) { fx.setQuality (QualityLevel::Standard, false); } },
        { "saturation Standard to Studio", QualityLevel::Standard, saturating, [] (MasterFx& fx) { fx.setQuality (QualityLevel::Studio, false); } },
        { "saturation Studio to Eco", QualityLevel::Studio, saturating, [] (MasterFx& fx) { fx.setQuality (QualityLevel::Eco, false); } },
        { "limiter to clipper", QualityLevel::Standard, limiting, [] (MasterFx& fx) { fx.params.limiterMode = 1; } },
        { "clipper to limiter", QualityLevel::Standard, clipping, [] (MasterFx& fx) { fx.params.limiterMode = 0; } },
        { "clipper on", QualityLevel::Standard, {}, [] (MasterFx& fx) { fx.params.limiterOn = true; fx.params.limiterMode = 1; fx.params.limiterCeilingDb = -1.5f; } },
        { "clipper off", QualityLevel::Standard, clipping, [] (MasterFx& fx) { fx.params.limiterOn = false; } },
        { "true-peak clipper on", QualityLevel::Studio, {}, [] (MasterFx& fx) { fx.params.limiterOn = true; fx.params.limiterMode = 1; fx.params.limiterCeilingDb = -1.5f; } },
        { "true-peak limiter to clipper", QualityLevel::Studio, limiting, [] (MasterFx& fx) { fx.params.limiterMode = 1; } },
        { "limiter path to true peak", QualityLevel::Standard, limiting, [] (MasterFx& fx) { fx.setTruePeakMode (true); } },
        { "limiter path to sample peak", QualityLevel::Studio, limiting, [] (MasterFx& fx) { fx.setTruePeakMode (false); } },
        { "clipper path to true peak", QualityLevel::Standard, clipping, [] (MasterFx& fx) { fx.setTruePeakMode (true); } },
        { "volume down", QualityLevel::Standard, {}, [] (MasterFx& fx) { fx.params.masterVolumeDb = -60.0f; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Bus bus (rate, c.level, c.before);
        const auto in = both (sineWave (f, a, rate, n));
        bool switched = false;
        const auto out = bus.run (in, 128, [&] (size_t i, MasterFx& fx)
        {
            if (i >= switchAt && ! switched)
            {
                c.change (fx);
                switched = true;
            }
        });
        EXPECT_LT (largestStep (out.left, switchAt - 2000, switchAt + 4000), 1.5f * sineStep);
        EXPECT_LT (largestStep (out.right, switchAt - 2000, switchAt + 4000), 1.5f * sineStep);
    }

    // A path crossfade, or a saturation slot crossfade, turned back half way continues
    // from where it was.
    Bus path (rate, QualityLevel::Standard, limiting);
    const auto outPath = path.run (both (sineWave (f, a, rate, n)), 64, [&] (size_t i, MasterFx& fx)
    {
        if (i == switchAt)
            fx.setTruePeakMode (true);
        if (i == switchAt + 256)
            fx.setTruePeakMode (false);
    });
    EXPECT_LT (largestStep (outPath.left, switchAt - 2000, switchAt + 4000), 1.5f * sineStep);

    Bus slots (rate, QualityLevel::Standard, saturating);
    const auto outSlots = slots.run (both (sineWave (f, a, rate, n)), 64, [&] (size_t i, MasterFx& fx)
    {
        if (i == switchAt)
            fx.setQuality (QualityLevel::Studio, false);
        if (i == switchAt + 256)
            fx.setQuality (QualityLevel::Standard, false);
    });
    EXPECT_LT (largestStep (outSlots.left, switchAt - 2000, switchAt + 4000), 1.5f * sineStep);
}

//==============================================================================
// Host parameters anywhere in their ranges, changed every chunk, at every rate and
// level: the output stays finite and, with the limiter on, within the ceiling.
TEST (MasterFx, NoNonFiniteOutputForAnyHostValues)
{
    auto range = [] (int index) { const auto& info = hostParamInfo (index); return std::make_pair (info.minValue, info.maxValue); };
    Noise rng { 99 };
    auto pick = [&] (int index)
    {
        const auto [lo, hi] = range (index);
        const float u = 0.5f * (rng.next() + 1.0f);
        // Often the very ends of the range.
        return u < 0.2f ? lo : (u > 0.8f ? hi : lo + (hi - lo) * u);
    };

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (auto q : levels)
        {
            SCOPED_TRACE (std::to_string (rate) + " level " + std::to_string ((int) q));
            Bus bus (rate, q);
            Stereo in;
            in.left = pinkNoise (8.0, 96000, 21);
            in.right = pinkNoise (8.0, 96000, 22);
            for (size_t i = 0; i < in.size(); i += 4000)
                in.left[i] = 1000.0f;   // wild peaks too
            size_t chunk = 0;
            bool limiterOn = false;
            float ceiling = 0.0f, volume = 0.0f;
            for (size_t i = 0; i < in.size(); i += 256, ++chunk)
            {
                auto& p = bus.fx->params;
                p.masterVolumeDb = pick (HostParam::master_volume);
                p.compOn = pick (HostParam::comp_on) >= 0.5f;
                p.compThresholdDb = pick (HostParam::comp_threshold);
                p.compRatio = pick (HostParam::comp_ratio);
                p.compAttackMs = pick (HostParam::comp_attack);
                p.compReleaseMs = pick (HostParam::comp_release);
                p.compAutoMakeup = pick (HostParam::comp_auto) >= 0.5f;
                p.compMakeupDb = pick (HostParam::comp_makeup);
                p.compMix = pick (HostParam::comp_mix);
                p.compSidechainHz = pick (HostParam::comp_sc_hp);
                p.satDrive = pick (HostParam::sat_drive);
                p.limiterOn = pick (HostParam::limiter_on) >= 0.5f;
                p.limiterMode = (int) pick (HostParam::limiter_mode);
                p.limiterCeilingDb = pick (HostParam::limiter_ceiling);
                // Hold the limiter and volume still for stretches so the bound can be checked.
                if (chunk % 40 != 0)
                {
                    p.limiterOn = limiterOn;
                    p.limiterCeilingDb = ceiling;
                    p.masterVolumeDb = volume;
                }
                limiterOn = p.limiterOn;
                ceiling = p.limiterCeilingDb;
                volume = p.masterVolumeDb;
                if (chunk % 97 == 0)
                    bus.fx->setQuality ((QualityLevel) (chunk / 97 % 3), false);
                if (chunk % 131 == 0)
                    bus.fx->setTruePeakMode (! bus.fx->isTruePeakMode());

                const int m = (int) std::min<size_t> (256, in.size() - i);
                bus.fx->process (in.left.data() + i, in.right.data() + i, m);
                for (int j = 0; j < m; ++j)
                {
                    ASSERT_TRUE (std::isfinite (in.left[i + (size_t) j]) && std::isfinite (in.right[i + (size_t) j])) << i + (size_t) j;
                    if (limiterOn && chunk % 40 >= 20)     // volume ramp and look-ahead have passed
                    {
                        const float bound = std::pow (10.0f, (ceiling + std::max (volume, -60.0f)) / 20.0f) * 1.0001f;
                        ASSERT_LE (std::abs (in.left[i + (size_t) j]), bound) << i + (size_t) j;
                    }
                }
                ASSERT_TRUE (std::isfinite (bus.fx->getCompressorReductionDb()));
                ASSERT_TRUE (std::isfinite (bus.fx->getLimiterReductionDb()));
            }
        }
    }
}

//==============================================================================
// The saturation's and the clippers' oversampling filters delay the main mix a little,
// uncompensated and unreported. Measured here against the look-ahead, so that a change
// that made the offset grow would show.
TEST (MasterFx, OversamplingDelaysStaySmallAgainstTheLookahead)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (auto q : levels)
        {
            const auto in = sineWave (1000.0, 0.01, rate, (size_t) (rate / 2));
            MasterFx::Params sat;
            sat.satDrive = 0.5f;
            Bus satBus (rate, q, sat);
            const auto satOut = satBus.run (both (in));
            MasterFx::Params clip;
            clip.limiterOn = true;
            clip.limiterMode = 1;
            Bus clipBus (rate, q, clip);
            const auto clipOut = clipBus.run (both (in));

            const int lookahead = q == QualityLevel::Studio ? TruePeakLimiter::lookAheadFor (rate) : 0;
            // The phase at 1 kHz tells the delay modulo one period; the offsets sought are
            // far shorter than half of it.
            const double period = rate / 1000.0;
            auto offset = [&] (const std::vector<float>& out)
            {
                const double d = std::fmod (phaseDelay (in, out, 1000.0, rate) - lookahead + 10.0 * period, period);
                return d > period / 2.0 ? d - period : d;
            };
            const double satDelay = offset (satOut.left);
            const double clipDelay = offset (clipOut.left);
            const std::string key = std::to_string ((int) rate) + "_" + std::to_string ((int) q);
            RecordProperty ("sat_delay_" + key, std::to_string (satDelay));
            RecordProperty ("clip_delay_" + key, std::to_string (clipDelay));
            std::printf ("rate %6d level %d: saturation %.2f samples, clipper %.2f samples (look-ahead %d)\n",
                         (int) rate, (int) q, satDelay, clipDelay, lookahead);
            EXPECT_LT (std::abs (satDelay), 0.2e-3 * rate);
            EXPECT_LT (std::abs (clipDelay), 0.2e-3 * rate);
        }
    }
}

TEST (MasterFx, TakesTheBlocksHostValuesByName)
{
    struct Host     // the fields the engine's host record carries for the master bus
    {
        float masterVolume = -3.0f;
        bool compOn = true;
        float compThreshold = -20.0f, compRatio = 8.0f, compAttack = 1.0f, compRelease = 300.0f;
        bool compAuto = false;
        float compMakeup = 6.0f, compMix = 0.25f, compScHp = 150.0f;
        float satDrive = 0.75f;
        bool limiterOn = true;
        int limiterMode = 1;
        float limiterCeiling = -2.0f;
    } host;

    MasterFx fx;
    fx.setParams (host);
    const auto& p = fx.params;
    EXPECT_EQ (p.masterVolumeDb, -3.0f);
    EXPECT_TRUE (p.compOn);
    EXPECT_EQ (p.compThresholdDb, -20.0f);
    EXPECT_EQ (p.compRatio, 8.0f);
    EXPECT_EQ (p.compAttackMs, 1.0f);
    EXPECT_EQ (p.compReleaseMs, 300.0f);
    EXPECT_FALSE (p.compAutoMakeup);
    EXPECT_EQ (p.compMakeupDb, 6.0f);
    EXPECT_EQ (p.compMix, 0.25f);
    EXPECT_EQ (p.compSidechainHz, 150.0f);
    EXPECT_EQ (p.satDrive, 0.75f);
    EXPECT_TRUE (p.limiterOn);
    EXPECT_EQ (p.limiterMode, 1);
    EXPECT_EQ (p.limiterCeilingDb, -2.0f);
}
