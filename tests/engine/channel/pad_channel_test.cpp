/*
 * Drives a real PadChannel through ChannelRig and checks its output stage, controls, tone, EQ and
 * transient shaper against closed formulas, a reference loop or a twin channel. A test writes raw
 * values into the rig, calls activate() so that they hold from the first sample, then runs a
 * buffer through processStages and processOutput chunk by chunk. A value written after activate()
 * is reached by a ramp instead, so the order of set() and activate() decides what is being tested.
 * Changes during a run come from a callback at chunk starts. Where two ways of processing must
 * agree, the comparison is exact to the bit, so even a different rounding order can fail it.
 */
#include <gtest/gtest.h>

#include "engine/channel/PadChannelRig.h"

#include <cstring>
#include <limits>
#include <random>
#include <tuple>

using namespace rmx;
using namespace rmx::test;

namespace
{
// Sample rates for the two tests whose claims must hold regardless of rate: unchanged default
// output and finite output.
constexpr double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

std::vector<float> constant (int length, float value)
{
    return std::vector<float> ((size_t) length, value);
}
} // namespace

//==============================================================================
TEST (PadChannel, DefaultValuesPassTheSignalUnchangedAndUndelayed)
{
    for (double rate : rates)
    {
        ChannelRig rig (rate);
        rig.activate();
        const int length = 3000;
        // A fixed seed gives the same noise on every run, so a failing index can be reproduced.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> l ((size_t) length), r ((size_t) length);
        for (int i = 0; i < length; ++i) { l[(size_t) i] = noise (random); r[(size_t) i] = noise (random); }

        // 3000 samples in chunks of 100 make 30 calls, so state carried from one chunk to the next
        // is covered as well.
        const auto out = rig.run (l, r, 100);
        SCOPED_TRACE (rate);

        // Exact equality at the same index demands two things at once: each stage leaves the
        // samples untouched at default values, and no latency shifts them. A stage that multiplies
        // by 0.99999 or delays by one sample fails here.
        for (int i = 0; i < length; ++i)
        {
            ASSERT_EQ (out.left[(size_t) i], l[(size_t) i]) << i;
            ASSERT_EQ (out.right[(size_t) i], r[(size_t) i]) << i;
        }
        EXPECT_EQ (*std::max_element (out.sendALeft.begin(), out.sendALeft.end()), 0.0f);
        EXPECT_EQ (*std::max_element (out.sendBRight.begin(), out.sendBRight.end()), 0.0f);
    }
}

//==============================================================================
TEST (PadChannelOutput, LevelInDecibelsWithMinus60Silent)
{
    // The gain is 10^(dB/20), so -6 dB gives 0.501187 and 12 dB gives 3.981072. The last two rows
    // pin the jump at the bottom: -59.9 dB still passes 0.00101158, while -60 dB is exactly 0 and
    // not 0.001.
    const struct { float db; float gain; } cases[] = {
        { 0.0f, 1.0f }, { -6.0f, 0.501187f }, { 12.0f, 3.981072f }, { -20.0f, 0.1f },
        { -59.9f, 0.00101158f }, { -60.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ChannelRig rig;
        rig.set (PadParam::volume, c.db);
        // Activating after the value is set makes the level hold from sample 0; without it the
        // loop below would meet the ramp from the default level.
        rig.activate();
        const auto out = rig.run (constant (1024, 0.5f));
        SCOPED_TRACE (c.db);
        for (int i = 0; i < 1024; ++i)
        {
            // The tolerance grows with gains above 1 because float rounding does: at 12 dB it is
            // about 4e-6 instead of 1e-6.
            ASSERT_NEAR (out.left[(size_t) i], 0.5f * c.gain, 1.0e-6f * std::max (1.0f, c.gain)) << i;
            ASSERT_EQ (out.left[(size_t) i], out.right[(size_t) i]);
        }
        // The input is 0.5 throughout, so a peak of 0 shows that the peak is taken after the level
        // is applied.
        if (c.gain == 0.0f)
            EXPECT_EQ (out.peak, 0.0f);
    }
}

TEST (PadChannelOutput, PanLaws)
{
    const float s2 = std::sqrt (2.0f);
    const float quarterPi = (float) (pi / 4.0);
    // Equal power uses the angle (pan + 1) * pi / 4, scaled by sqrt(2): pan 0.5 gives 67.5
    // degrees, so left is about 0.541 and right about 1.307. The other law only turns down the
    // side panned away from: pan 0.5 halves the left and keeps the right at 1, pan -0.25 leaves
    // the right at 0.75.
    const struct { float pan; bool equalPower; float left, right; } cases[] = {
        { 0.0f, true, 1.0f, 1.0f },
        { 0.0f, false, 1.0f, 1.0f },
        { -1.0f, true, s2, 0.0f },      // normalised to 1 at the centre
        { 1.0f, true, 0.0f, s2 },
        { 0.5f, true, std::cos (1.5f * quarterPi) * s2, std::sin (1.5f * quarterPi) * s2 },
        { -1.0f, false, 1.0f, 0.0f },
        { 0.5f, false, 0.5f, 1.0f },
        { -0.25f, false, 1.0f, 0.75f },
    };

    for (const auto& c : cases)
    {
        ChannelRig rig;
        rig.set (PadParam::pan, c.pan);
        rig.equalPower = c.equalPower;
        rig.activate();
        const auto out = rig.run (constant (512, 1.0f));
        SCOPED_TRACE (testing::Message() << "pan " << c.pan << " equal power " << c.equalPower);
        EXPECT_NEAR (out.left[500], c.left, 1.0e-5f);
        EXPECT_NEAR (out.right[500], c.right, 1.0e-5f);
    }
}

TEST (PadChannelOutput, SendsArePostFaderAndGateSilencesEverything)
{
    // With the linear pan law, pan 0.5 halves the left, so the two sides differ and a send that
    // tapped the signal before level or pan would not match the comparisons below.
    ChannelRig rig;
    rig.set (PadParam::volume, -6.0f);
    rig.set (PadParam::pan, 0.5f);
    rig.set (PadParam::sendA, -6.0f);
    rig.set (PadParam::sendB, 0.0f);
    rig.activate();
    auto out = rig.run (sine (440.0, 48000.0, 2048, 0.5f));

    for (int i = 0; i < 2048; ++i)
    {
        // The outputs start at zero, so they hold just this channel's contribution. The expected
        // send is that contribution times the send gain, 0.501187 for -6 dB.
        ASSERT_NEAR (out.sendALeft[(size_t) i], out.left[(size_t) i] * 0.501187f, 1.0e-6f);
        ASSERT_NEAR (out.sendARight[(size_t) i], out.right[(size_t) i] * 0.501187f, 1.0e-6f);
        // A send at 0 dB multiplies by exactly 1, so the match must be exact.
        ASSERT_EQ (out.sendBLeft[(size_t) i], out.left[(size_t) i]);
        ASSERT_EQ (out.sendBRight[(size_t) i], out.right[(size_t) i]);
    }
    // The right side carries the peak: 0.5 * 0.501187 * 1 is about 0.25, while the left reaches
    // half of that.
    EXPECT_GT (out.peak, 0.2f);

    // Muted (gate 0): the channel still runs but adds nothing anywhere.
    rig.gate = 0.0f;
    // The same channel is used again, so it needs a new activation: otherwise the gate would ramp
    // down from 1 and the start of the run would be audible.
    rig.activate();
    out = rig.run (sine (440.0, 48000.0, 2048, 0.5f));
    // The comparison is by magnitude, so a negative leftover counts as much as a positive one.
    for (const auto* v : { &out.left, &out.right, &out.sendALeft, &out.sendBRight })
        EXPECT_EQ (*std::max_element (v->begin(), v->end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }), 0.0f);
    EXPECT_EQ (rig.channel->getSilentCount(), 0);   // its input was not silent

    // A send at -60 dB writes nothing.
    rig.gate = 1.0f;
    rig.set (PadParam::sendA, -60.0f);
    rig.activate();
    out = rig.run (sine (440.0, 48000.0, 2048, 0.5f));
    EXPECT_EQ (*std::max_element (out.sendALeft.begin(), out.sendALeft.end()), 0.0f);
}

TEST (PadChannelOutput, StopsAtTheFirstNonFiniteOrHugeResultAndCountsSilence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The positions cover the first sample, the last one and two in between; the values cover NaN,
    // infinity and finite results that are too large in either direction.
    const struct { float bad; int at; } cases[] = { { nan, 10 }, { inf, 0 }, { 1.0e10f, 200 }, { -1.0e10f, 255 } };

    for (const auto& c : cases)
    {
        ChannelRig rig;
        rig.activate();
        std::vector<float> left (256, 0.25f), right (256, 0.25f), dest (256, 0.0f), destR (256, 0.0f);
        // The bad value sits on the right only, yet the left destination is the one checked below:
        // a failure on one side has to stop both.
        right[(size_t) c.at] = c.bad;
        PadChannel::OutputTargets targets;
        targets.left = dest.data();
        targets.right = destR.data();
        const auto result = rig.channel->processOutput (left.data(), right.data(), 256, rig.values, false, 1.0f, targets);
        EXPECT_EQ (result.failedAt, c.at);
        // Samples before the failure are written in full; the failing one and those after it leave
        // the destination at 0.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ (dest[(size_t) i], i < c.at ? 0.25f : 0.0f);
    }

    // A result just below 2^33 passes.
    {
        ChannelRig rig;
        rig.activate();
        // The limit 2^33 is 8589934592, so 8.0e9 lies just under it and the 1.0e10 of the cases
        // above lies over it.
        std::vector<float> big (16, 8.0e9f), dest (16, 0.0f);
        PadChannel::OutputTargets targets;
        targets.left = dest.data();
        const auto result = rig.channel->processOutput (big.data(), big.data(), 16, rig.values, false, 1.0f, targets);
        EXPECT_EQ (result.failedAt, -1);
        EXPECT_EQ (result.peak, 8.0e9f);
    }

    // The silent count grows over samples below 1e-8 on both sides and restarts otherwise.
    ChannelRig rig;
    rig.activate();
    // 5e-9 is below the 1e-8 threshold but not zero, so the count must work by threshold and not
    // by a test for exact silence.
    std::vector<float> quiet (300, 5.0e-9f), loud (1, 0.1f), dest (300, 0.0f);
    PadChannel::OutputTargets targets;
    targets.left = dest.data();
    rig.channel->processOutput (quiet.data(), quiet.data(), 256, rig.values, false, 1.0f, targets);
    EXPECT_EQ (rig.channel->getSilentCount(), 256);
    // One loud sample on the left is enough to restart the count, although the right is still
    // quiet.
    rig.channel->processOutput (loud.data(), quiet.data(), 1, rig.values, false, 1.0f, targets);
    EXPECT_EQ (rig.channel->getSilentCount(), 0);
}

TEST (PadChannelOutput, AChunkAddsBitForBitWhatItsSamplesAddOneByOne)
{
    // The output stage works a chunk in passes; taken one sample at a time, every
    // pass sees one sample. Both must add the same bits into the mix and both sends
    // while level, pan, sends and the gate ramp, and count the same silence.
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> left (4096), right (4096);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = dist (rng);
        // Sample 3500 keeps its random left value while the right is already quiet. It breaks the
        // silent run once, so the count must start again at 3501.
        right[i] = i >= 3000 ? 1.0e-9f : dist (rng);     // silence (below 1e-8) from 3000 on
        if (i >= 3000 && i != 3500)
            left[i] = -2.0e-9f;
    }

    // The callback sees each chunk start. The change points are multiples of 256, so chunks of 256
    // and of 1 apply them at the same sample. They lie 512 samples apart, longer than the
    // 480-sample ramp at 48 kHz, so one ramp ends before the next begins.
    auto render = [&] (int chunk)
    {
        ChannelRig rig;
        rig.set (PadParam::sendA, -12.0f);
        rig.activate();
        auto out = rig.run (left, right, chunk, [&] (int start)
        {
            switch (start)
            {
                case 256:  rig.set (PadParam::volume, -7.0f); rig.set (PadParam::pan, 0.3f); break;
                case 768:  rig.set (PadParam::sendB, -3.0f); rig.set (PadParam::sendA, -60.0f); break;
                case 1280: rig.gate = 0.0f; break;
                case 1792: rig.gate = 1.0f; rig.equalPower = true; rig.set (PadParam::pan, -0.6f); break;
                default: break;
            }
        });
        return std::make_pair (out, rig.channel->getSilentCount());
    };

    const auto [whole, wholeSilent] = render (256);
    const auto [single, singleSilent] = render (1);
    // Comparing memory is stricter than comparing floats: it also tells 0.0 from -0.0.
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0;
    };

    EXPECT_TRUE (same (whole.left, single.left));
    EXPECT_TRUE (same (whole.right, single.right));
    EXPECT_TRUE (same (whole.sendALeft, single.sendALeft));
    EXPECT_TRUE (same (whole.sendARight, single.sendARight));
    EXPECT_TRUE (same (whole.sendBLeft, single.sendBLeft));
    EXPECT_TRUE (same (whole.sendBRight, single.sendBRight));
    EXPECT_EQ (whole.peak, single.peak);
    EXPECT_EQ (wholeSilent, singleSilent);
    // Samples 3501 to 4095 are silent on both sides, which makes 595; a count that ignored the
    // loud sample at 3500 would give 1096.
    EXPECT_EQ (wholeSilent, 4096 - 3501);
}

TEST (PadChannelOutput, AfterAFailureTheRampsStandWhereASampleBySamplePassStops)
{
    // The failing sample has taken its level and pan step, not its send step; a
    // caller that goes on without activating the channel hears the ramps go on from
    // there, as a sample by sample pass would leave them.
    const int failAt = 100;
    std::vector<float> first (256, 0.25f), next (256, -0.125f);
    first[(size_t) failAt] = std::numeric_limits<float>::quiet_NaN();

    auto render = [&] (bool oneByOne)
    {
        ChannelRig rig;
        // Activating at the defaults and setting the targets afterwards starts the ramps at the
        // first processed sample. They take 480 steps, so the failure at sample 100 hits them on
        // the way.
        rig.activate();
        rig.set (PadParam::volume, -9.0f);
        rig.set (PadParam::sendA, -6.0f);
        rig.set (PadParam::pan, 0.5f);

        std::vector<float> mixL (256), mixR (256), aL (256), aR (256);
        // The fields are left and right of the mix, then of send A, then of send B, which gets no
        // destination here.
        PadChannel::OutputTargets targets { mixL.data(), mixR.data(), aL.data(), aR.data(), nullptr, nullptr };
        int failedAt = -1;

        if (oneByOne)
        {
            // The loop includes the failing sample, because that sample still takes part of its
            // steps. The destinations are not advanced, so each call adds into index 0; that sum
            // is discarded below.
            for (int i = 0; i <= failAt; ++i)
            {
                const auto r = rig.channel->processOutput (first.data() + i, first.data() + i, 1, rig.values, false, 1.0f, targets);
                // failedAt counts from the start of the call, so in a call of one sample a failure
                // is reported as 0 and the absolute position is i.
                if (r.failedAt == 0)
                    failedAt = i;
            }
        }
        else
        {
            failedAt = rig.channel->processOutput (first.data(), first.data(), 256, rig.values, false, 1.0f, targets).failedAt;
        }

        // The output stage adds to what is there, and the two ways leave different sums behind.
        // Both compared buffers must be cleared so that they hold only what the next chunk adds.
        std::fill (mixL.begin(), mixL.end(), 0.0f);
        std::fill (aL.begin(), aL.end(), 0.0f);
        // There is no activate() before this call: it would put level, pan and sends on their
        // targets and erase the ramp positions under test.
        rig.channel->processOutput (next.data(), next.data(), 256, rig.values, false, 1.0f, targets);
        return std::make_tuple (failedAt, mixL, aL);
    };

    const auto chunked = render (false);
    const auto single = render (true);
    EXPECT_EQ (std::get<0> (chunked), failAt);
    EXPECT_EQ (std::get<0> (single), failAt);
    EXPECT_EQ (std::get<1> (chunked), std::get<1> (single));
    EXPECT_EQ (std::get<2> (chunked), std::get<2> (single));
    // After 101 steps up to the failure and 256 more, the ramp stands at 357 of 480. Had it
    // already settled, the comparisons above would say nothing about its position.
    EXPECT_NE (std::get<1> (chunked)[0], std::get<1> (chunked)[255]);     // still ramping
}

//==============================================================================
TEST (PadChannelControls, NewHitTakesValuesAtOnceAndChangesWhileSoundingRampOver10ms)
{
    ChannelRig rig;
    rig.set (PadParam::volume, -20.0f);
    rig.activate();
    // The callback runs at chunk starts only, so the change must be a multiple of the chunk length
    // 256.
    const int change = 512;
    const auto out = rig.run (constant (2048, 0.5f), 256, [&] (int start)
    {
        if (start == change)
            rig.set (PadParam::volume, 0.0f);
    });

    // -20 dB is a gain of 0.1, and 0.1 * 0.5 is 0.05.
    EXPECT_FLOAT_EQ (out.left[0], 0.05f);        // first sample already at -20 dB
    EXPECT_FLOAT_EQ (out.left[change - 1], 0.05f);
    const int ramp = rig.channel->getSmoothingLength();
    EXPECT_EQ (ramp, 480);
    // The ramp is linear in gain, not in decibels, and the sample at the change already takes the
    // first step: for k = 0 the gain is 0.1 + 0.9 / 480 = 0.101875, for k = 479 it is 1. It also
    // runs across a chunk boundary, at sample 768.
    for (int k = 0; k < ramp; ++k)
        ASSERT_NEAR (out.left[(size_t) (change + k)], 0.5f * (0.1f + 0.9f * (k + 1) / (float) ramp), 1.0e-5f) << k;
    // After the last step the gain must be exactly the target, with no rounding error left over
    // from the ramp.
    EXPECT_EQ (out.left[change + ramp], 0.5f);
}

namespace
{
// One control movement. The extra value stays fixed throughout and is left out when extraIndex is
// negative.
struct Sweep
{
    const char* name;
    int index;
    float from, to;
    int extraIndex = -1;        // a value that makes the control audible
    float extraValue = 0.0f;
};

// The frequency and Q rows need a band gain of 18 dB and the drive type rows some drive, since
// they would otherwise change nothing audible. The detector check further down picks rows by
// position, so new rows belong at the end.
const Sweep sweeps[] = {
    { "volume", PadParam::volume, -60.0f, 12.0f },
    { "volume down", PadParam::volume, 12.0f, -60.0f },
    { "pan", PadParam::pan, -1.0f, 1.0f },
    { "sendA", PadParam::sendA, -60.0f, 6.0f },
    { "punch", PadParam::transAttack, -1.0f, 1.0f },
    { "sustain", PadParam::transSustain, 1.0f, -1.0f },
    { "tone", PadParam::tone, -1.0f, 1.0f },
    { "eq low gain", PadParam::eqLowGain, -18.0f, 18.0f },
    { "eq mid gain", PadParam::eqMidGain, 18.0f, -18.0f },
    { "eq high gain", PadParam::eqHighGain, -18.0f, 18.0f },
    { "eq gain off", PadParam::eqLowGain, 18.0f, 0.0f },
    { "eq low freq", PadParam::eqLowFreq, 40.0f, 600.0f, PadParam::eqLowGain, 18.0f },
    { "eq mid freq", PadParam::eqMidFreq, 200.0f, 8000.0f, PadParam::eqMidGain, 18.0f },
    { "eq mid q", PadParam::eqMidQ, 6.0f, 0.3f, PadParam::eqMidGain, 18.0f },
    { "eq high freq", PadParam::eqHighFreq, 16000.0f, 1500.0f, PadParam::eqHighGain, 18.0f },
    { "drive on", PadParam::drive, 0.0f, 0.4f },
    { "drive off", PadParam::drive, 0.4f, 0.0f },
    { "drive amount", PadParam::drive, 0.1f, 0.5f },
    { "drive type soft to hard", PadParam::driveType, 0.0f, 1.0f, PadParam::drive, 0.3f },
    { "drive type hard to tape", PadParam::driveType, 1.0f, 2.0f, PadParam::drive, 0.3f },
    { "drive type tape to crush", PadParam::driveType, 2.0f, 3.0f, PadParam::drive, 0.3f },
};

// Largest curvature of the output, away from the change and in the 50 ms after it.
struct SweepResult
{
    double steady = 0.0, during = 0.0;
};

// A steady 100 Hz sine; the control moves from `from` to `to` at 0.1 s, either while
// sounding (ramped) or, for the detector's own check, by a new hit (a step).
SweepResult runSweep (const Sweep& s, bool asNewHit)
{
    ChannelRig rig;
    if (s.extraIndex >= 0)
        rig.set (s.extraIndex, s.extraValue);
    rig.set (s.index, s.from);
    rig.activate();

    // 4864 is 19 * 256. The 100 Hz sine has a period of 480 samples and is 64 samples into one
    // there, at about 0.74 of its amplitude, so a sudden gain change makes a visible jump instead
    // of falling on a zero crossing.
    const int length = 24000, change = 4864;    // change on a chunk boundary
    const auto input = sine (100.0, 48000.0, length, 0.25f);
    const auto out = rig.run (input, 256, [&] (int start)
    {
        if (start == change)
        {
            rig.set (s.index, s.to);
            // A new hit takes the value without a ramp, which turns the same movement into a step.
            if (asNewHit)
                rig.activate();
        }
    });

    SweepResult result;
    // Pan moves left and right in opposite directions and a send level shows up only in the send,
    // so all three outputs are searched.
    for (const auto* v : { &out.left, &out.right, &out.sendALeft })
    {
        // The reference covers both settings: before the change without the first 50 ms, and the
        // last 100 ms after it. The rougher of the two counts, so a control that ends louder or
        // more distorted is not mistaken for a click.
        result.steady = std::max ({ result.steady, maxCurvature (*v, 2400, change),
                                    maxCurvature (*v, length - 4800, length) });
        // 2400 samples are 50 ms, five times the ramp, so filters that are still settling after it
        // are included.
        result.during = std::max (result.during, maxCurvature (*v, change, change + 2400));
    }
    return result;
}
} // namespace

TEST (PadChannelControls, SweepingAnyControlOnASteadySineMakesNoStep)
{
    for (const auto& s : sweeps)
    {
        const auto r = runSweep (s, false);
        SCOPED_TRACE (s.name);
        // The fixed 0.01 carries the bound for clean signals: a 100 Hz sine of amplitude 0.25 has
        // a curvature of only about 0.00004. The kink where a ramp starts stays below it, 0.0015
        // for the volume sweep, while a volume step reaches about 0.74.
        EXPECT_LE (r.during, 1.5 * r.steady + 0.01) << "steady " << r.steady;
    }

    // The detector does see a control taken as a step.
    for (int i : { 0, 2, 6, 18 })
    {
        const auto r = runSweep (sweeps[i], true);
        EXPECT_GT (r.during, 1.5 * r.steady + 0.01) << sweeps[i].name;
    }
}

//==============================================================================
TEST (PadChannelTone, TiltsNineDecibelsEachWayAround800Hz)
{
    // Probes far from the split, where the tilt has reached its shelf.
    const struct { float tone; double freq; double gain; } cases[] = {
        { 1.0f, 8.0, 0.355 }, { 1.0f, 23000.0, 2.818 },
        { -1.0f, 8.0, 2.818 }, { -1.0f, 23000.0, 0.355 },
        { 0.5f, 8.0, 0.596 }, { 0.5f, 23000.0, 1.679 },
    };

    for (const auto& c : cases)
    {
        ChannelRig rig;
        rig.set (PadParam::tone, c.tone);
        rig.activate();
        const auto out = rig.run (sine (c.freq, 48000.0, 48000, 0.1f));
        // The first half second is left out so that the filter has settled. The second half holds
        // whole periods of both probes, 4 at 8 Hz and 11500 at 23 kHz, so the correlation is not
        // skewed by a partial one.
        const double gain = measureTone (out.left, c.freq, 48000.0, 24000, 48000).amplitude / 0.1;
        // The gains are 9 dB times the tone value: 2.818 and 0.355 at full tilt, 1.679 and 0.596
        // for 4.5 dB at half. Comparing the ratio makes the 1 percent apply equally to boosts and
        // cuts.
        EXPECT_NEAR (gain / c.gain, 1.0, 0.01) << "tone " << c.tone << " at " << c.freq;
    }
}

//==============================================================================
TEST (PadChannelEq, BandsActAtTheirFrequencies)
{
    // The probes rely on the default band frequencies, so changing those defaults moves the
    // expected values. A shelf has half its decibels at its corner, 6 of 12; a peak has all of
    // them at its centre. Tolerances are wider where the response is still approaching its final
    // level, as at 20 kHz.
    const struct { const char* name; int gainIndex; float gainDb; double probe; double expectDb; double tolerance; } cases[] = {
        { "low shelf at its corner", PadParam::eqLowGain, 12.0f, 100.0, 6.0, 0.1 },
        { "low shelf below", PadParam::eqLowGain, 12.0f, 15.0, 12.0, 0.5 },
        { "low shelf above", PadParam::eqLowGain, 12.0f, 3000.0, 0.0, 0.2 },
        { "low shelf cut", PadParam::eqLowGain, -18.0f, 15.0, -18.0, 0.8 },
        { "mid peak at its centre", PadParam::eqMidGain, -12.0f, 1000.0, -12.0, 0.1 },
        { "mid peak far below", PadParam::eqMidGain, -12.0f, 60.0, 0.0, 0.3 },
        { "mid peak far above", PadParam::eqMidGain, -12.0f, 16000.0, 0.0, 0.3 },
        { "high shelf at its corner", PadParam::eqHighGain, 12.0f, 8000.0, 6.0, 0.1 },
        { "high shelf below", PadParam::eqHighGain, 12.0f, 300.0, 0.0, 0.2 },
        { "high shelf above", PadParam::eqHighGain, 12.0f, 20000.0, 12.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        ChannelRig rig;
        rig.set (c.gainIndex, c.gainDb);
        rig.activate();
        const auto out = rig.run (sine (c.probe, 48000.0, 48000, 0.1f));
        // At 15 Hz the measured half second holds 7.5 periods. That is still exact, because the
        // products with sine and cosine repeat at twice the probe frequency and so complete 15
        // cycles.
        const double db = toDb (measureTone (out.left, c.probe, 48000.0, 24000, 48000).amplitude / 0.1);
        EXPECT_NEAR (db, c.expectDb, c.tolerance) << c.name;
    }
}

TEST (PadChannelEq, MidQBelowItsRangeIsComputedAs005)
{
    auto render = [] (float q)
    {
        ChannelRig rig;
        rig.set (PadParam::eqMidGain, 9.0f);
        // The rig writes the value straight into the channel's values, so 0.01 arrives unclamped
        // and the channel itself has to limit it.
        rig.set (PadParam::eqMidQ, q);
        rig.activate();
        // 700 Hz lies on the flank of the mid band, where the width matters; at the centre the
        // gain would be the same for any Q.
        return rig.run (sine (700.0, 48000.0, 4096, 0.3f)).left;
    };

    const auto a = render (0.01f), b = render (0.05f), c = render (0.3f);
    EXPECT_EQ (a, b);
    // Shows that Q does change this signal, without which the equality above would prove nothing.
    EXPECT_NE (b, c);
}

//==============================================================================
namespace
{
// Per-sample gain of the channel where the input is not tiny (output aligned by the latency).
std::vector<double> gainsDb (const std::vector<float>& in, const std::vector<float>& out, int latency, int from, int to)
{
    std::vector<double> g;
    for (int i = from; i < to; ++i)
        if (std::abs (in[(size_t) i]) > 1.0e-3f)
            g.push_back (toDb (out[(size_t) (i + latency)] / in[(size_t) i]));
    return g;
}
} // namespace

TEST (PadChannelShaper, PunchShapesTheAttackAndSustainTheTail)
{
    // Silence, then a 1 kHz hit that holds for 20 ms and decays with 100 ms.
    const double rate = 48000.0;
    // The 100 ms of silence in front keeps both envelopes at zero, so the hit meets them at rest.
    const int onset = 4800, length = 48000;
    std::vector<float> hit ((size_t) length, 0.0f);
    for (int i = onset; i < length; ++i)
    {
        const double t = (i - onset) / rate;
        hit[(size_t) i] = 0.5f * (float) (std::sin (2.0 * pi * 1000.0 * t) * (t < 0.02 ? 1.0 : std::exp (-(t - 0.02) / 0.1)));
    }

    auto render = [&] (float punch, float sustain)
    {
        ChannelRig rig;
        rig.set (PadParam::transAttack, punch);
        rig.set (PadParam::transSustain, sustain);
        rig.activate();
        return rig.run (hit);
    };

    const auto neutral = render (0.0f, 0.0f);
    // Level against the neutral render over the same window, so the hit's own decay cancels out
    // and only the shaper's effect remains.
    auto windowDb = [&] (const std::vector<float>& x, int from, int to)
    {
        return toDb (rms (x, from, to) / rms (neutral.left, from, to));
    };

    const int attack0 = onset, attack1 = onset + 240;             // first 5 ms
    const int tail0 = onset + 12000, tail1 = onset + 16800;       // 250 to 350 ms

    EXPECT_GT (windowDb (render (1.0f, 0.0f).left, attack0, attack1), 6.0);
    EXPECT_LT (windowDb (render (-1.0f, 0.0f).left, attack0, attack1), -3.0);
    EXPECT_GT (windowDb (render (0.0f, 1.0f).left, tail0, tail1), 3.0);
    EXPECT_LT (windowDb (render (0.0f, -1.0f).left, tail0, tail1), -3.0);
    // During the attack the fast envelope is above the slow one, while Sustain acts when it is
    // below, so the first 5 ms must stay almost as they were.
    EXPECT_NEAR (windowDb (render (0.0f, -1.0f).left, attack0, attack1), 0.0, 0.5);

}

TEST (PadChannelShaper, GainFollowsTheEnvelopeDifference)
{
    // Sample by sample (chunks of 1), the gain applied must be the one the envelopes
    // call for: Punch +1 on a fast envelope 13 dB above the slow one boosts by 6 dB,
    // Sustain -1 in a tail far below the slow envelope cuts by 24 dB at most.
    const double rate = 48000.0;
    std::vector<float> input = sine (1000.0, rate, 96000 + 24000, 1.0f);
    for (size_t i = 0; i < 2400; ++i)
        input[i] = 0.0f;                      // a hit after silence
    for (size_t i = 96000; i < input.size(); ++i)
        input[i] *= 0.01f;                    // then a drop by 40 dB

    for (const float punch : { 1.0f, 0.0f })
    {
        // Each pass uses one control alone, so the gain of a sample comes from a single term of
        // the formula.
        const float sustain = punch == 0.0f ? -1.0f : 0.0f;
        ChannelRig rig (rate);
        rig.set (PadParam::transAttack, punch);
        rig.set (PadParam::transSustain, sustain);
        rig.activate();

        std::vector<float> l (1), r (1);
        double at13 = 0.0, lowest = 0.0, lowestD = 0.0;
        int checked = 0;

        for (size_t i = 0; i < input.size(); ++i)
        {
            l[0] = r[0] = input[i];
            // The stage works in place, so l[0] divided by the input is the gain it applied.
            rig.channel->processTransientShaper (l.data(), r.data(), 1, rig.values);
            // Near a zero crossing the quotient would be unreliable. The skip comes after the
            // call, so the envelopes have still taken the sample.
            if (std::abs (input[i]) < 1.0e-3f)
                continue;

            const double d = toDb ((rig.channel->getFastEnvelope() + 1.0e-6) / (rig.channel->getSlowEnvelope() + 1.0e-6));
            // Both terms have a dead band of 1 dB. With Punch 1, d = 13 gives (13 - 1) * 0.5 = 6
            // dB. With Sustain -1, d = -30 gives -29 dB, which the limit turns into -24.
            const double expected = std::clamp (std::max (0.0, d - 1.0) * punch * 0.5 + std::max (0.0, -1.0 - d) * sustain, -24.0, 24.0);
            const double gain = toDb (l[0] / input[i]);
            ASSERT_NEAR (gain, expected, 0.01) << "sample " << i << " d " << d;
            ++checked;

            if (std::abs (d - 13.0) < 0.05)
                at13 = gain;
            lowest = std::min (lowest, gain);
            lowestD = std::min (lowestD, d);
        }

        // Guards against a skip that removes too much: of 117600 samples after the silence, 2 in
        // each period of 48 lie on zero crossings, which leaves about 112700.
        EXPECT_GT (checked, 100000);
        if (punch > 0.0f)
        {
            // at13 stays 0 if the difference never comes near 13 dB, so this also proves that the
            // point was reached.
            EXPECT_NEAR (at13, 6.0, 0.05);
        }
        else
        {
            EXPECT_LT (lowestD, -30.0);
            EXPECT_NEAR (lowest, -24.0, 0.01);    // the limit, not -29 or more
        }
    }
}

TEST (PadChannelShaper, EnvelopesFollowEverySampleAtRestAndAtWork)
{
    // Both envelopes step by c e + (1 - c) x with the attack coefficient while the
    // level rises above them and the release one otherwise (0.5 / 50 ms fast, 25 /
    // 400 ms slow), bit for bit, whether the shaper is at rest (the chunk only
    // follows) or at work.
    std::mt19937 rng (9);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const double rate : { 44100.0, 96000.0 })
        for (const float punch : { 0.0f, 0.7f })
        {
            ChannelRig rig (rate);
            rig.set (PadParam::transAttack, punch);
            rig.activate();

            // The share of the old envelope kept per sample, falling to 1/e after the given time.
            // At 44.1 kHz, 0.5 ms is 22.05 samples, which gives about 0.956. The lower bound of
            // one sample does not take effect for the times and rates used here.
            auto coefficient = [rate] (double seconds) { return (float) std::exp (-1.0 / std::max (1.0, seconds * rate)); };
            const float fastAttack = coefficient (0.0005), fastRelease = coefficient (0.050);
            const float slowAttack = coefficient (0.025), slowRelease = coefficient (0.400);
            float fast = 0.0f, slow = 0.0f;

            std::vector<float> l (256), r (256);
            for (int chunk = 0; chunk < 40; ++chunk)
            {
                const float scale = chunk % 8 == 0 ? 1.0f : 0.6f / (float) (chunk % 8);   // hits and decays
                for (int i = 0; i < 256; ++i)
                {
                    l[(size_t) i] = scale * dist (rng);
                    // Every third sample is larger on the right and of opposite sign, so an
                    // envelope that followed the left alone, or the sum of both sides, would drift
                    // from the reference.
                    r[(size_t) i] = i % 3 == 0 ? -l[(size_t) i] * 1.5f : scale * dist (rng);

                    const float level = std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i]));
                    const float cf = level > fast ? fastAttack : fastRelease;
                    // Keep the form of this expression: a rearranged one can round differently,
                    // and the envelopes are compared exactly.
                    fast = cf * fast + (1.0f - cf) * level;
                    const float cs = level > slow ? slowAttack : slowRelease;
                    slow = cs * slow + (1.0f - cs) * level;
                }

                // The reference has to read the samples before this call, because an active shaper
                // overwrites them.
                rig.channel->processTransientShaper (l.data(), r.data(), 256, rig.values);
                ASSERT_EQ (rig.channel->getFastEnvelope(), fast) << rate << " " << punch << " chunk " << chunk;
                ASSERT_EQ (rig.channel->getSlowEnvelope(), slow) << rate << " " << punch << " chunk " << chunk;
            }
        }
}

TEST (PadChannelShaper, RestingEnvelopesFollowedTogetherAreThoseOfEachChannelAloneOverAMidSoundSwitch)
{
    // Twin channels take the same sound: one of each pair follows its envelopes
    // alone, the other is followed with the other resting channels in vector lanes.
    // Mid-sound some of them switch Punch or Sustain on and from then shape with
    // the envelopes they arrived with; the sound and the envelopes must be the same
    // bit for bit. Counts cover a lone channel in a register, whole registers and a
    // second pass; rates differ per channel, chunks in length; hits, decays, exact
    // silence and values below 1e-20 that must be flushed.
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const int chunkLengths[] = { 256, 37, 1, 200 };

    for (const int count : { 2, 3, 8, 11 })
    {
        std::vector<std::unique_ptr<ChannelRig>> alone, together;
        for (int k = 0; k < count; ++k)
        {
            // Channels 2, 5 and 8 run at 96 kHz, so channels followed together need their own
            // coefficients.
            const double rate = k % 3 == 2 ? 96000.0 : 44100.0;
            alone.push_back (std::make_unique<ChannelRig> (rate));
            together.push_back (std::make_unique<ChannelRig> (rate));
            alone.back()->activate();
            together.back()->activate();
        }

        for (int chunk = 0; chunk < 40; ++chunk)
        {
            const int n = chunkLengths[chunk % 4];

            // Even channels switch, alternating between Punch and Sustain, and both twins get the
            // same value. The group of resting channels shrinks with them: of 11 channels 5
            // remain, of 2 just one.
            if (chunk == 20)
                for (int k = 0; k < count; k += 2)
                    for (auto* rig : { alone[(size_t) k].get(), together[(size_t) k].get() })
                        rig->set (k % 4 == 0 ? PadParam::transAttack : PadParam::transSustain, k % 4 == 0 ? 0.8f : -0.6f);

            std::vector<std::vector<float>> ls, rs;
            for (int k = 0; k < count; ++k)
            {
                const int phase = (chunk + k) % 8;
                // The phase is offset by the channel number, so within one chunk some channels are
                // loud while others decay, are exactly silent or carry only tiny values.
                const float scale = phase == 0 ? 1.0f : (phase == 5 ? 0.0f : (phase == 6 ? 1.0e-25f : 0.5f / (float) phase));
                std::vector<float> l ((size_t) n), r ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    l[(size_t) i] = scale * dist (rng);
                    r[(size_t) i] = i % 3 == 0 ? -1.5f * l[(size_t) i] : scale * dist (rng);
                }
                ls.push_back (l);
                rs.push_back (r);
            }
            // Each twin needs its own copy, since the stages write into the buffers.
            auto ls2 = ls, rs2 = rs;

            std::vector<PadChannel*> resting;
            std::vector<const float*> restingLeft, restingRight;
            // Asked anew for each chunk, so a channel whose control was switched on drops out of
            // the group and follows its envelopes itself.
            for (int k = 0; k < count; ++k)
                if (together[(size_t) k]->channel->shaperRestsFor (together[(size_t) k]->values))
                {
                    resting.push_back (together[(size_t) k]->channel.get());
                    restingLeft.push_back (ls2[(size_t) k].data());
                    restingRight.push_back (rs2[(size_t) k].data());
                }
            // This must run before processStages gets the same chunk, while the buffers still hold
            // the input. The stages then must not advance these envelopes a second time, or they
            // would part from those of the lone twin.
            PadChannel::followRestingShapers (resting.data(), restingLeft.data(), restingRight.data(),
                                              (int) resting.size(), n);

            for (int k = 0; k < count; ++k)
            {
                auto& a = *alone[(size_t) k];
                auto& t = *together[(size_t) k];
                a.channel->processStages (ls[(size_t) k].data(), rs[(size_t) k].data(), n, a.values);
                t.channel->processStages (ls2[(size_t) k].data(), rs2[(size_t) k].data(), n, t.values);

                const auto where = [&] { return "count " + std::to_string (count) + " channel " + std::to_string (k)
                                                + " chunk " + std::to_string (chunk); };
                ASSERT_EQ (0, std::memcmp (ls[(size_t) k].data(), ls2[(size_t) k].data(), sizeof (float) * (size_t) n)) << where();
                ASSERT_EQ (0, std::memcmp (rs[(size_t) k].data(), rs2[(size_t) k].data(), sizeof (float) * (size_t) n)) << where();
                ASSERT_EQ (a.channel->getFastEnvelope(), t.channel->getFastEnvelope()) << where();
                ASSERT_EQ (a.channel->getSlowEnvelope(), t.channel->getSlowEnvelope()) << where();
            }
        }

        // The switched channels shaped the sound, so the comparison covered shaping.
        EXPECT_TRUE (together[0]->channel->isShaperAtWork());
        EXPECT_GT (together[0]->channel->getSlowEnvelope(), 0.0f);
    }
}

//==============================================================================
TEST (PadChannel, OutputStaysFiniteForAnyParameterValuesAtEveryRate)
{
    std::mt19937 random (20261216);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    auto draw = [&] (int index)
    {
        // Extremes are the likeliest trouble, so 30 percent of the draws give the minimum, 30
        // percent the maximum and the rest a value in between.
        const auto& info = padParamInfo (index);
        const float u = unit (random);
        const float v = u < 0.3f ? info.minValue
                      : u < 0.6f ? info.maxValue
                                 : info.minValue + (info.maxValue - info.minValue) * unit (random);
        return info.sanitise (v);
    };

    for (double rate : rates)
    {
        // One channel goes through all 30 sets, so filter states, envelopes and unfinished ramps
        // of one set run into the next.
        ChannelRig rig (rate);
        SCOPED_TRACE (rate);

        for (int set = 0; set < 30; ++set)
        {
            for (int i = 0; i < numPadParams; ++i)
                rig.set (i, draw (i));
            if (set % 5 == 0)
                rig.set (PadParam::eqMidQ, 0.01f);     // below the table's range
            rig.equalPower = unit (random) < 0.5f;
            rig.gate = unit (random) < 0.8f ? 1.0f : 0.0f;
            // Every third set begins as a new hit, the first included; the others ramp from the
            // previous values while sounding.
            if (set % 3 == 0)
                rig.activate();
            if (set % 4 == 1)
                rig.channel->setQuality (clampQuality ((int) (unit (random) * 3.0f)), false);

            // Loud noise, a low sine and a gap of silence, in chunks of random sizes.
            const int length = 2048;
            std::vector<float> l ((size_t) length), r ((size_t) length);
            for (int i = 0; i < length; ++i)
            {
                // Of the four blocks of 512 samples the third, 1024 to 1535, is silent, so the
                // channel also has to decay and pick up again.
                const float gap = (i / 512) % 3 == 2 ? 0.0f : 1.0f;
                l[(size_t) i] = gap * (2.0f * (unit (random) - 0.5f) * 4.0f + (float) std::sin (i * 0.004));
                r[(size_t) i] = gap * (float) std::sin (i * 0.004) * 3.0f;
            }
            // Lengths stay within the 256 samples used elsewhere: a draw of 0.5 gives 1 + 127 =
            // 128.
            const int chunk = 1 + (int) (unit (random) * 255.0f);
            const auto out = rig.run (l, r, chunk);

            // This check is needed beside the one for finite samples: the output stage stops
            // before writing a bad sample and the rig activates the channel again, so a failure
            // could leave finite output behind.
            ASSERT_EQ (out.failedAt, -1) << "set " << set;
            for (const auto* v : { &out.left, &out.right, &out.sendALeft, &out.sendARight, &out.sendBLeft, &out.sendBRight })
                for (float x : *v)
                    ASSERT_TRUE (std::isfinite (x)) << "set " << set;
        }
    }
}
