#include <gtest/gtest.h>

#include "engine/channel/PadChannelRig.h"
#include "dsp/GeneratedTables.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>

using namespace rmx;
using namespace rmx::test;

namespace
{
constexpr QualityLevel qualities[] = { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio };
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

const char* qualityName (QualityLevel q)
{
    return q == QualityLevel::Eco ? "Eco" : (q == QualityLevel::Studio ? "Studio" : "Standard");
}

ChannelRig drivenRig (double rate, QualityLevel quality, int type, float drive)
{
    ChannelRig rig (rate, quality);
    rig.set (PadParam::driveType, (float) type);
    rig.set (PadParam::drive, drive);
    rig.activate();
    return rig;
}

// Envelope of one frequency, sample by sample: quadrature products averaged over
// exactly one period, which removes the double-frequency term.
std::vector<double> envelope (const std::vector<float>& y, double freq, double rate)
{
    const int period = (int) std::lround (rate / freq);
    std::vector<double> env (y.size(), 0.0);
    double s = 0.0, c = 0.0;
    for (size_t i = 0; i < y.size(); ++i)
    {
        const double w = 2.0 * pi * freq * (double) i / rate;
        s += y[i] * std::sin (w);
        c += y[i] * std::cos (w);
        if (i >= (size_t) period)
        {
            const double w0 = 2.0 * pi * freq * (double) (i - (size_t) period) / rate;
            s -= y[i - (size_t) period] * std::sin (w0);
            c -= y[i - (size_t) period] * std::cos (w0);
            env[i] = 2.0 * std::sqrt (s * s + c * c) / period;
        }
    }
    return env;
}

std::string fixed (double value, int decimals)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

// Lag of b behind a in samples, from the peak of their cross-correlation with a
// parabola through the three best points.
double crossCorrelationLag (const std::vector<float>& a, const std::vector<float>& b, int maxLag)
{
    auto corr = [&] (int lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i < a.size(); ++i)
        {
            const long j = (long) i + lag;
            if (j >= 0 && j < (long) b.size())
                sum += (double) a[i] * b[(size_t) j];
        }
        return sum;
    };

    int best = -maxLag;
    double bestValue = corr (best);
    for (int lag = -maxLag + 1; lag <= maxLag; ++lag)
        if (const double v = corr (lag); v > bestValue)
        {
            best = lag;
            bestValue = v;
        }

    const double l = corr (best - 1), r = corr (best + 1);
    const double denom = l - 2.0 * bestValue + r;
    return best + (denom != 0.0 ? 0.5 * (l - r) / denom : 0.0);
}
} // namespace

//==============================================================================
TEST (PadDriveCurves, IntegralIsTheAntiderivativeOfEachCurve)
{
    for (int type : { 0, 1, 2, 7 })
        for (double gain : { 1.0, 3.1623, 31.623 })
            for (double bias : { 0.0, 0.35 })
            {
                const double b = type == PadChannel::tape ? bias : 0.0;
                for (double x = -1.5; x <= 1.5; x += 0.01)
                {
                    const double h = 1.0e-6;
                    const double slope = (PadChannel::shapeIntegral (x + h, type, gain, b)
                                        - PadChannel::shapeIntegral (x - h, type, gain, b)) / (2.0 * h);
                    ASSERT_NEAR (slope, PadChannel::shapeCurve (gain * x + b, type, b), 2.0e-5)
                        << "type " << type << " gain " << gain << " x " << x;
                }
            }

    // Hard: a - (a - 0.75)^2 between the knees, 1 beyond, odd.
    EXPECT_DOUBLE_EQ (PadChannel::shapeCurve (0.5, PadChannel::hard, 0.0), 0.5);
    EXPECT_DOUBLE_EQ (PadChannel::shapeCurve (-1.0, PadChannel::hard, 0.0), -0.9375);
    EXPECT_DOUBLE_EQ (PadChannel::shapeCurve (3.0, PadChannel::hard, 0.0), 1.0);
    // Tape passes 0 through 0 whatever the bias.
    EXPECT_DOUBLE_EQ (PadChannel::shapeCurve (0.35, PadChannel::tape, 0.35), 0.0);
}

TEST (PadDriveCurves, AntiAliasedSampleIsTheCurveAveragedBetweenInputs)
{
    PadChannel channel;
    const int type = PadChannel::soft;
    const float gain = 4.0f;
    PadChannel::AdaaState state;

    // From 0.1 to 0.6: the mean of tanh (4x) over the interval.
    channel.shapeAdaa (state, 0.1f, type, gain, 0.0f, false);
    const float y = channel.shapeAdaa (state, 0.6f, type, gain, 0.0f, false);
    const double expected = (std::log (std::cosh (2.4)) - std::log (std::cosh (0.4f * 1.0))) / 4.0 / 0.5;
    EXPECT_NEAR (y, expected, 1.0e-5);

    // Equal inputs take the curve itself at that point.
    const float same = channel.shapeAdaa (state, 0.6f, type, gain, 0.0f, false);
    EXPECT_NEAR (same, std::tanh (2.4), 1.0e-6);

    // A new gain with refresh recomputes the stored antiderivative.
    const float refreshed = channel.shapeAdaa (state, 0.2f, type, 2.0f, 0.0f, true);
    const double mean = (std::log (std::cosh (0.4)) - std::log (std::cosh (1.2))) / 2.0 / (0.2 - 0.6);
    EXPECT_NEAR (refreshed, mean, 1.0e-5);
}

// The level table and the Tape tables at the rates hosts run at come built into the
// program: they must be what the design computes in this very process, bit for bit.
TEST (PadDriveTables, BuiltTablesAreTheDesignBitForBit)
{
    const auto builtLevels = dsp::generated::table (dsp::generated::Table::driveLevels);
    ASSERT_EQ (builtLevels.size, (size_t) (drivetables::numShapedTypes * drivetables::numLevelEntries))
        << "the program holds no built level table";
    const auto& levels = PadChannel::compensationTable();
    std::vector<float> designed ((size_t) (drivetables::numShapedTypes * drivetables::numLevelEntries));
    drivetables::designLevels (designed.data());
    EXPECT_EQ (std::memcmp (levels[0].data(), designed.data(), designed.size() * sizeof (float)), 0);

    const auto builtTape = dsp::generated::table (dsp::generated::Table::tapeTables);
    ASSERT_EQ (builtTape.size, (size_t) (dsp::generated::numBuiltRates * 2 * PadChannel::numTapeEntries
                                         * AdaaCompensation::numFloats))
        << "the program holds no built Tape tables";

    for (double rate : dsp::generated::builtRates)
        for (int factor : { 2, 8 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, x" << factor);
            const auto* table = PadChannel::tapeEcoTableFor (rate, factor);
            ASSERT_NE (table, nullptr);
            EXPECT_EQ (table->sampleRate, rate);
            EXPECT_EQ (table->factor, factor);
            AdaaCompensation fitted[PadChannel::numTapeEntries];
            drivetables::designTapeTable (rate, factor, fitted);
            EXPECT_EQ (std::memcmp (table->entries.data(), fitted, sizeof fitted), 0);
        }

    // At any other rate the table is designed when first asked for.
    const auto* other = PadChannel::tapeEcoTableFor (50000.0, 2);
    AdaaCompensation fitted[PadChannel::numTapeEntries];
    drivetables::designTapeTable (50000.0, 2, fitted);
    EXPECT_EQ (std::memcmp (other->entries.data(), fitted, sizeof fitted), 0);
}

//==============================================================================
TEST (PadDrive, SoftAndHardFollowTheirCurvesWithTheDryMixBelow02)
{
    const auto& table = PadChannel::compensationTable();
    const double rate = 48000.0;
    const auto input = sine (50.0, rate, 9600, 0.5f);

    for (int type : { PadChannel::soft, PadChannel::hard })
        for (float drive : { 0.1f, 0.2f, 0.5f, 1.0f })
            for (auto quality : qualities)
            {
                auto rig = drivenRig (rate, quality, type, drive);
                const auto out = rig.run (input);
                const double gain = std::pow (10.0, 30.0 * drive / 20.0);
                const double wet = std::min (1.0, 5.0 * drive);
                const double level = table[(size_t) type][(size_t) std::lround (drive * 64.0f)];

                double worst = 0.0;
                for (int i = 2000; i < 9600 - rig.driveDelay(); ++i)
                {
                    const double x = input[(size_t) i];
                    const double expected = level * (x + (PadChannel::shapeCurve (gain * x, type, 0.0) - x) * wet);
                    worst = std::max (worst, std::abs (out.left[(size_t) (i + rig.driveDelay())] - expected));
                }
                EXPECT_LT (worst, 0.03) << "type " << type << " drive " << drive << " " << qualityName (quality);
            }
}

TEST (PadDrive, SineComesOutAtTheLevelItWentIn)
{
    const double rate = 48000.0;
    const auto input = sine (200.0, rate, 24000, 0.5f);
    const double inRms = rms (input, 4800, 24000);

    for (int type : { PadChannel::soft, PadChannel::hard, PadChannel::tape })
        for (float drive : { 0.05f, 0.3f, 0.7f, 1.0f })
            for (auto quality : qualities)
            {
                auto rig = drivenRig (rate, quality, type, drive);
                const auto out = rig.run (input);
                const double db = toDb (rms (out.left, 4800, 24000) / inRms);
                EXPECT_NEAR (db, 0.0, 1.0) << "type " << type << " drive " << drive << " " << qualityName (quality);
            }
}

TEST (PadDrive, TapeAddsEvenHarmonicsAndSoundsAlikeAtEveryQuality)
{
    const double rate = 48000.0;

    // The bias makes Tape asymmetric; Soft and Hard stay odd.
    for (int type : { PadChannel::soft, PadChannel::hard, PadChannel::tape })
    {
        auto rig = drivenRig (rate, QualityLevel::Standard, type, 0.6f);
        const auto out = rig.run (sine (200.0, rate, 24000, 0.5f));
        const double fundamental = measureTone (out.left, 200.0, rate, 4800, 24000).amplitude;
        const double second = measureTone (out.left, 400.0, rate, 4800, 24000).amplitude;
        if (type == PadChannel::tape)
            EXPECT_GT (toDb (second / fundamental), -40.0);
        else
            EXPECT_LT (toDb (second / fundamental), -80.0) << type;
    }

    // Small signals at high frequencies: the response of the x2 and x8 paths (their
    // compensation and Tape's fitted filter) matches the x4 path.
    for (double r : { 44100.0, 48000.0, 96000.0 })
        for (int type : { PadChannel::soft, PadChannel::tape })
            for (double freq : { 2000.0, 8000.0, 14000.0, 18000.0 })
            {
                double levels[3] {};
                for (int q = 0; q < 3; ++q)
                {
                    auto rig = drivenRig (r, qualities[q], type, 0.5f);
                    const auto out = rig.run (sine (freq, r, 16384, 0.01f));
                    levels[q] = toDb (measureTone (out.left, freq, r, 8192, 16384).amplitude / 0.01);
                }
                SCOPED_TRACE (testing::Message() << "rate " << r << " type " << type << " at " << freq);
                EXPECT_NEAR (levels[0], levels[1], 0.5);
                EXPECT_NEAR (levels[2], levels[1], 0.5);
            }
}

TEST (PadDrive, CrushHoldsAndQuantises)
{
    const struct { double rate; int hold; } cases[] = { { 44100.0, 16 }, { 48000.0, 16 }, { 96000.0, 32 }, { 192000.0, 64 } };

    for (const auto& c : cases)
    {
        auto rig = drivenRig (c.rate, QualityLevel::Studio, PadChannel::crush, 1.0f);
        const int length = 4096;
        std::vector<float> ramp ((size_t) length);
        for (int i = 0; i < length; ++i)
            ramp[(size_t) i] = -0.9f + 1.8f * (float) i / length;
        const auto out = rig.run (ramp);

        // Held values are multiples of 1/8 and change only every `hold` samples.
        std::vector<int> changes;
        for (int i = rig.driveDelay() + 1; i < length; ++i)
        {
            ASSERT_EQ (out.left[(size_t) i] * 8.0f, std::round (out.left[(size_t) i] * 8.0f)) << i;
            if (out.left[(size_t) i] != out.left[(size_t) i - 1])
                changes.push_back (i);
        }
        ASSERT_GT (changes.size(), 4u);
        for (size_t k = 1; k < changes.size(); ++k)
            EXPECT_EQ ((changes[k] - changes[k - 1]) % c.hold, 0) << c.rate;
        // The held value is the quantised input of the sample that was taken.
        const int taken = changes[2] - rig.driveDelay();
        EXPECT_EQ (out.left[(size_t) changes[2]], std::round (ramp[(size_t) taken] * 8.0f) / 8.0f);
    }
}

TEST (PadDrive, DriveZeroPassesTheSignalOnceItsFadeHasEnded)
{
    for (int type : { 0, 1, 2, 3 })
    {
        auto rig = drivenRig (48000.0, QualityLevel::Standard, type, 0.6f);
        const auto input = sine (300.0, 48000.0, 4096, 0.7f);
        const auto out = rig.run (input, 256, [&] (int start)
        {
            if (start == 512)
                rig.set (PadParam::drive, 0.0f);
        });

        EXPECT_FALSE (rig.channel->isDriveRunning());
        // 10 ms of fade from sample 512; from the next chunk on the stage is skipped
        // and the signal passes undelayed.
        for (int i = 1280; i < 4096; ++i)
            ASSERT_EQ (out.left[(size_t) i], input[(size_t) i]) << "type " << type << " at " << i;
    }
}

//==============================================================================
TEST (PadDriveAlignment, ResamplingDelayIsTheBestWholeSampleMatchOfTheFilters)
{
    for (double rate : rates)
        for (int factor : { 2, 4, 8 })
        {
            const auto design = OversamplingDesign::make (rate, factor, 140.0);
            Interpolator up;
            Decimator down;
            up.setDesign (design);
            down.setDesign (design);
            const int n = 2048;
            std::vector<float> x ((size_t) n, 0.0f), over ((size_t) (n * factor)), y ((size_t) n);
            x[0] = 1.0f;
            up.process (x.data(), over.data(), n);
            down.process (over.data(), y.data(), n);

            // Unwrapped phase of the measured impulse response up to the top of the band.
            const double top = std::min (12000.0, 0.3 * rate);
            std::vector<double> freqs, phases;
            double previous = 0.0, unwrapped = 0.0;
            for (double f = 50.0; f <= top; f += 50.0)
            {
                std::complex<double> sum = 0.0;
                for (int i = 0; i < n; ++i)
                    sum += (double) y[(size_t) i] * std::polar (1.0, -2.0 * pi * f * i / rate);
                double step = std::arg (sum) - previous;
                while (step > pi) step -= 2.0 * pi;
                while (step < -pi) step += 2.0 * pi;
                unwrapped += step;
                previous = std::arg (sum);
                freqs.push_back (f);
                phases.push_back (unwrapped);
            }

            auto worstError = [&] (int delay)
            {
                double worst = 0.0;
                for (size_t k = 0; k < freqs.size(); ++k)
                    worst = std::max (worst, std::abs (-phases[k] / (2.0 * pi * freqs[k] / rate) - delay));
                return worst;
            };

            const int chosen = PadChannel::resamplingDelay (rate, factor);
            SCOPED_TRACE (testing::Message() << rate << " x" << factor << " delay " << chosen);
            EXPECT_LT (worstError (chosen), 0.75);     // in samples, at any frequency of the band
            for (int other = 0; other < 16; ++other)
                EXPECT_GE (worstError (other), worstError (chosen) - 0.01) << other;
        }
}

// The alignment lines are only as long as the largest delay needs: the delay at the
// lowest rates (where the filters' transition bands are relatively narrowest) must fit
// with room, so the search never stops at the lines' end.
TEST (PadDriveAlignment, EveryRatesDriveDelayFitsTheAlignmentLines)
{
    for (double rate = 8000.0; rate <= 800000.0; rate *= 1.05)
        for (int factor : { 2, 4, 8 })
            EXPECT_LT (PadChannel::resamplingDelay (rate, factor), PadChannel::maxDriveDelay / 2)
                << rate << " x" << factor;
}

TEST (PadDriveDelay, DrivenPadIsLateOnlyByItsResamplingFiltersAtEveryCharacterAndQuality)
{
    // The delay of a driven pad is measured from the outside (the lag of a short
    // band-limited hit, by cross-correlation with the clean one) and recorded per
    // rate, quality, character and drive. An undriven pad is not delayed at all.
    for (double rate : rates)
    {
        const int length = 4096;
        std::vector<float> hit ((size_t) length, 0.0f);
        const int burst = (int) (0.003 * rate);
        for (int i = 0; i < burst; ++i)
            hit[(size_t) (1000 + i)] = 0.4f * (float) (std::sin (2.0 * pi * 1500.0 * i / rate)
                                                      * 0.5 * (1.0 - std::cos (2.0 * pi * i / burst)));

        ChannelRig clean (rate);
        clean.activate();
        ASSERT_EQ (clean.run (hit).left, hit);

        for (auto quality : qualities)
            for (int type : { 0, 1, 2, 3 })
                for (float drive : { 0.05f, 0.5f })
                {
                    auto rig = drivenRig (rate, quality, type, drive);
                    const double lag = crossCorrelationLag (hit, rig.run (hit).left, 100);
                    const auto key = testing::Message() << "delay " << (int) rate << " Hz " << qualityName (quality)
                                                        << " " << driveTypeNames[type] << " drive " << fixed (drive, 2);
                    SCOPED_TRACE (key);
                    std::printf ("[ delay    ] %s: %.2f samples (drive delay %d)\n", key.GetString().c_str(), lag, rig.driveDelay());
                    testing::Test::RecordProperty (key.GetString(), fixed (lag, 2));

                    // Every character and quality is late by the same whole number of
                    // samples, the slowest resampling delay. Tape's low-pass and Crush's
                    // hold are part of their sound and add their own delay: a hold of P
                    // samples, mixed in with the weight w, lags by w (P - 1) / 2.
                    EXPECT_EQ (rig.driveDelay(), std::max ({ PadChannel::resamplingDelay (rate, 2),
                                                             PadChannel::resamplingDelay (rate, 4),
                                                             PadChannel::resamplingDelay (rate, 8) }));
                    EXPECT_LE (rig.driveDelay(), 8);
                    if (type == PadChannel::tape)
                    {
                        EXPECT_GT (lag, rig.driveDelay() - 0.5);
                        EXPECT_LT (lag, rig.driveDelay() + 2.5);
                    }
                    else
                    {
                        const double rateFactor = rate < 87759.0 ? 1.0 : (rate < 175518.0 ? 2.0 : 4.0);
                        const double hold = (15.0 * drive + 1.0) * rateFactor;
                        const double ownDelay = type == PadChannel::crush ? std::min (1.0, 5.0 * drive) * (hold - 1.0) / 2.0 : 0.0;
                        EXPECT_NEAR (lag, rig.driveDelay() + ownDelay, 0.75);
                    }
                }
    }
}

TEST (PadDriveDelay, SwitchingTheDriveOnOrOffCombsOnlyDuringItsFadeAndNeverClicks)
{
    // The on/off fade mixes the undelayed dry signal with the driven one, late by the
    // drive delay d: for those 10 ms the sum combs (it notches rate / 2d when the fade
    // is halfway). The comb is measured and recorded; it must end with the fade, and
    // the fade must not click.
    for (double rate : rates)
        for (auto quality : qualities)
        {
            const int d = ChannelRig (rate, quality).driveDelay();
            ASSERT_GE (d, 1);
            // The notch frequency, and one an octave below it, in the audible band.
            for (int period : { 2 * d, 4 * d })
            {
                const double freq = rate / period;
                if (freq > 20000.0)
                    continue;
                ChannelRig rig (rate, quality);
                rig.set (PadParam::driveType, (float) PadChannel::soft);
                rig.activate();
                const int length = 48 * 256, on = 16 * 256, off = 32 * 256;
                const auto input = sine (freq, rate, length, 0.05f);
                const auto out = rig.run (input, 256, [&] (int start)
                {
                    if (start == on)  rig.set (PadParam::drive, 0.002f);
                    if (start == off) rig.set (PadParam::drive, 0.0f);
                });

                const auto env = envelope (out.left, freq, rate);
                const int fade = rig.channel->getSmoothingLength();
                const auto key = testing::Message() << "comb " << (int) rate << " Hz " << qualityName (quality)
                                                    << " at " << (int) freq << " Hz";
                SCOPED_TRACE (key);

                for (int edge : { on, off })
                {
                    const double dip = *std::min_element (env.begin() + edge, env.begin() + edge + fade + period);
                    std::printf ("[ comb     ] %s, %s: deepest %.1f dB over %d samples\n", key.GetString().c_str(),
                                 edge == on ? "on" : "off", toDb (dip / 0.05), fade);
                    testing::Test::RecordProperty ((testing::Message() << key << (edge == on ? " on" : " off")).GetString(),
                                                   fixed (toDb (dip / 0.05), 1));

                    // Before the fade and from one period after it the level is whole.
                    const int settled = edge + fade + period;
                    for (int i = edge - 1024; i < edge; ++i)
                        ASSERT_NEAR (toDb (env[(size_t) i] / 0.05), 0.0, 0.2) << i;
                    for (int i = settled; i < settled + 1024; ++i)
                        ASSERT_NEAR (toDb (env[(size_t) i] / 0.05), 0.0, 0.2) << i;

                    // No click: the fade bends the signal no more than the steady
                    // dry and driven signals bend themselves.
                    const double steady = std::max (maxCurvature (out.left, edge - 1024, edge),
                                                    maxCurvature (out.left, settled, settled + 1024));
                    EXPECT_LE (maxCurvature (out.left, edge, edge + fade + period), 1.05 * steady + 1.0e-4);
                }
            }
        }
}

//==============================================================================
TEST (PadDriveSlots, QualityChangeCrossfadesWithoutClicks)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int type : { 0, 2 })
        {
            auto rig = drivenRig (rate, QualityLevel::Standard, type, 0.3f);
            const int length = 96 * 256;
            const auto input = sine (150.0, rate, length, 0.3f);
            const int changes[] = { 32 * 256, 48 * 256, 64 * 256, 80 * 256 };
            const QualityLevel levels[] = { QualityLevel::Studio, QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio };
            std::vector<int> factorAfter;

            const auto out = rig.run (input, 256, [&] (int start)
            {
                for (int k = 0; k < 4; ++k)
                {
                    if (start == changes[k])
                    {
                        rig.channel->setQuality (levels[k], false);
                        EXPECT_NE (rig.channel->getCurrentSlot().factor, rig.channel->getOversamplingFactor());
                    }
                    if (start == changes[k] + 256)
                        EXPECT_TRUE (rig.channel->isSlotCrossfading());
                    if (start == changes[k] + 4 * 256)
                    {
                        EXPECT_FALSE (rig.channel->isSlotCrossfading());
                        factorAfter.push_back (rig.channel->getCurrentSlot().factor);
                    }
                }
            });

            EXPECT_EQ (factorAfter, (std::vector<int> { 8, 2, 4, 8 }));

            const double steady = maxCurvature (out.left, 8 * 256, changes[0]);
            const auto env = envelope (out.left, 150.0, rate);
            const double steadyLevel = env[(size_t) changes[0] - 1];
            for (int change : changes)
            {
                SCOPED_TRACE (testing::Message() << rate << " type " << type << " change at " << change);
                EXPECT_LE (maxCurvature (out.left, change, change + 2048), 1.5 * steady + 0.01);
                for (int i = change; i < change + 2048; ++i)
                    ASSERT_NEAR (toDb (env[(size_t) i] / steadyLevel), 0.0, 0.3) << i;
            }
        }
}

TEST (PadDriveSlots, QualityCrossfadeDoesNotCombFilter)
{
    // Slots at different factors line up with each other as they do with the dry signal.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int period : { 36, 10, 7, 4 })
        {
            const double freq = rate / period;
            auto rig = drivenRig (rate, QualityLevel::Eco, PadChannel::soft, 0.002f);
            const int length = 40 * 256;
            const auto out = rig.run (sine (freq, rate, length, 0.05f), 256, [&] (int start)
            {
                if (start == 8 * 256)  rig.channel->setQuality (QualityLevel::Studio, false);
                if (start == 16 * 256) rig.channel->setQuality (QualityLevel::Standard, false);
                if (start == 24 * 256) rig.channel->setQuality (QualityLevel::Eco, false);
                if (start == 32 * 256) rig.channel->setQuality (QualityLevel::Studio, false);
            });
            const auto env = envelope (out.left, freq, rate);
            const double lowest = *std::min_element (env.begin() + 4 * 256, env.end());
            EXPECT_GT (toDb (lowest / 0.05), -1.5) << rate << " at " << freq;
        }
}

TEST (PadDriveSlots, CharacterChangeCrossfadesOver20msAndTurnsBack)
{
    auto rig = drivenRig (48000.0, QualityLevel::Standard, PadChannel::soft, 0.4f);
    const auto input = sine (110.0, 48000.0, 256, 0.5f);
    auto chunk = [&] { rig.run (input); };

    chunk();
    rig.set (PadParam::driveType, (float) PadChannel::hard);
    chunk();
    EXPECT_TRUE (rig.channel->isSlotCrossfading());
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::hard);
    chunk();
    chunk();
    EXPECT_TRUE (rig.channel->isSlotCrossfading());     // 768 of 960 samples
    chunk();
    EXPECT_FALSE (rig.channel->isSlotCrossfading());

    // Back to Hard a quarter of the way to Soft (256 of 960 samples): the fade turns
    // back from the point reached and takes those 256 samples, not 960.
    rig.set (PadParam::driveType, (float) PadChannel::soft);
    chunk();
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::soft);
    rig.set (PadParam::driveType, (float) PadChannel::hard);
    chunk();
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::hard);
    EXPECT_FALSE (rig.channel->isSlotCrossfading());

    // A request other than the slot fading out waits for the running fade.
    rig.set (PadParam::driveType, (float) PadChannel::soft);
    chunk();                                            // 704 samples left
    rig.set (PadParam::driveType, (float) PadChannel::tape);
    chunk();                                            // 448 left
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::soft);
    chunk();                                            // 192 left
    chunk();                                            // ends within this chunk
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::soft);
    EXPECT_FALSE (rig.channel->isSlotCrossfading());
    chunk();
    EXPECT_EQ (rig.channel->getCurrentSlot().type, PadChannel::tape);
    EXPECT_TRUE (rig.channel->isSlotCrossfading());
}

TEST (PadDriveSlots, QualityOfAnIdleDriveTakesEffectAtOnce)
{
    ChannelRig rig;
    rig.activate();
    EXPECT_EQ (rig.channel->getCurrentSlot().factor, 4);
    rig.channel->setQuality (QualityLevel::Eco, false);
    EXPECT_EQ (rig.channel->getCurrentSlot().factor, 2);
    rig.channel->setQuality (QualityLevel::Studio, false);
    EXPECT_EQ (rig.channel->getCurrentSlot().factor, 8);

    // A running drive keeps its slot until its next chunk crossfades.
    rig.set (PadParam::drive, 0.5f);
    rig.activate();
    EXPECT_TRUE (rig.channel->isDriveRunning());
    rig.channel->setQuality (QualityLevel::Eco, false);
    EXPECT_EQ (rig.channel->getCurrentSlot().factor, 8);
    rig.run (sine (200.0, 48000.0, 256, 0.5f));
    EXPECT_EQ (rig.channel->getCurrentSlot().factor, 2);
    EXPECT_TRUE (rig.channel->isSlotCrossfading());

    // Preparing again at another rate, with the factor unchanged, loads that rate's
    // designs: the channel then plays exactly like one prepared there from the start.
    rig.channel->prepare (96000.0, QualityLevel::Eco);
    rig.activate();
    auto fresh = drivenRig (96000.0, QualityLevel::Eco, PadChannel::soft, 0.5f);
    const auto input = sine (3000.0, 96000.0, 4096, 0.5f);
    EXPECT_EQ (rig.run (input).left, fresh.run (input).left);
}

//==============================================================================
// Channels that share one set of work buffers, rendered in turn chunk by chunk
// (as the engine renders its pads), sound exactly as channels with buffers of
// their own, through every path that uses the buffers: the drive fading in (dry
// mix), a character change (slot crossfade) and a quality change while driven
// (a primed slot). The shared buffers start as NaN: nothing may read a sample
// that the same call has not written.
TEST (PadDriveSlots, ChannelsSharingWorkBuffersSoundAsChannelsWithTheirOwn)
{
    PadChannel::Scratch shared;
    std::fill (std::begin (shared.driveValues), std::end (shared.driveValues), std::nanf (""));
    for (auto* buffer : { shared.dryLeft, shared.dryRight, shared.fadeLeft, shared.fadeRight })
        std::fill (buffer, buffer + PadChannel::maxChunk, std::nanf (""));
    std::fill (std::begin (shared.overLeft), std::end (shared.overLeft), std::nanf (""));
    std::fill (std::begin (shared.overRight), std::end (shared.overRight), std::nanf (""));

    for (const double rate : { 44100.0, 96000.0 })
    {
        ChannelRig own[2] { ChannelRig (rate), ChannelRig (rate) };
        ChannelRig sharing[2] { ChannelRig (rate), ChannelRig (rate) };

        for (auto& rig : sharing)
        {
            rig.channel = std::make_unique<PadChannel> (&shared);
            rig.channel->prepare (rate, QualityLevel::Standard);
        }

        const std::vector<float> inputs[2] { sine (110.0, rate, 256 * 12, 0.5f),
                                             sine (1730.0, rate, 256 * 12, 0.8f) };
        std::vector<float> outputs[2][2];    // [own, sharing][channel]

        for (int chunk = 0; chunk < 12; ++chunk)
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 2; ++s)
                {
                    auto& rig = s == 0 ? own[c] : sharing[c];
                    if (chunk == 0)
                    {
                        rig.set (PadParam::driveType, (float) (c == 0 ? PadChannel::soft : PadChannel::tape));
                        rig.set (PadParam::drive, 0.0f);
                        rig.activate();
                    }
                    if (chunk == 1)
                        rig.set (PadParam::drive, 0.6f);
                    if (chunk == 4)
                        rig.set (PadParam::driveType, (float) (c == 0 ? PadChannel::hard : PadChannel::soft));
                    if (chunk == 8)
                        rig.channel->setQuality (c == 0 ? QualityLevel::Studio : QualityLevel::Eco, false);

                    const auto begin = inputs[c].begin() + chunk * 256;
                    const auto out = rig.run (std::vector<float> (begin, begin + 256));
                    outputs[s][c].insert (outputs[s][c].end(), out.left.begin(), out.left.end());
                    outputs[s][c].insert (outputs[s][c].end(), out.right.begin(), out.right.end());
                }

        for (int c = 0; c < 2; ++c)
        {
            ASSERT_EQ (outputs[0][c].size(), outputs[1][c].size());
            EXPECT_EQ (0, std::memcmp (outputs[0][c].data(), outputs[1][c].data(),
                                       outputs[0][c].size() * sizeof (float)))
                << "channel " << c << " at " << rate;
        }

        EXPECT_GT (rms (outputs[0][0], 0, (int) outputs[0][0].size()), 0.1);
    }
}

TEST (PadDriveSlots, ACopyOfAPreparedChannelSoundsAsTheChannelItCameFrom)
{
    // An engine makes a pad's channel as a copy of one prepared channel, where the pad
    // first sounds, however the quality has changed since: the copy then sounds bit for
    // bit as that channel would, also once the channel it came from is gone.
    PadChannel::Scratch shared;
    for (const double rate : { 44100.0, 96000.0 })
        for (const auto quality : { QualityLevel::Eco, QualityLevel::Studio })
        {
            SCOPED_TRACE (rate);
            SCOPED_TRACE ((int) quality);
            ChannelRig original (rate), copied (rate);
            original.channel = std::make_unique<PadChannel> (&shared, rate, QualityLevel::Standard);
            original.channel->setQuality (quality, false);

            auto prepared = std::make_unique<PadChannel> (&shared, rate, QualityLevel::Standard);
            prepared->setQuality (quality, false);
            copied.channel = std::make_unique<PadChannel> (*prepared);
            prepared.reset();

            std::vector<float> outputs[2];
            for (auto* rig : { &original, &copied })
            {
                rig->set (PadParam::driveType, (float) PadChannel::tape);
                rig->set (PadParam::drive, 0.7f);
                rig->set (PadParam::transAttack, 40.0f);
                rig->set (PadParam::tone, 0.3f);
                rig->activate();
                const auto out = rig->run (sine (220.0, rate, 256 * 10, 0.6f));
                auto& joined = outputs[rig == &original ? 0 : 1];
                joined = out.left;
                joined.insert (joined.end(), out.right.begin(), out.right.end());
            }

            ASSERT_EQ (outputs[0].size(), outputs[1].size());
            EXPECT_EQ (0, std::memcmp (outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof (float)));
            EXPECT_GT (rms (outputs[0], 0, (int) outputs[0].size()), 0.05);
        }
}
