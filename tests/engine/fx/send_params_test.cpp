// Whatever values reach the send effects (NaN, infinities, far out of range), at
// every common rate, their returns stay finite and bounded.

#include <gtest/gtest.h>

#include "engine/fx/DelayFx.h"
#include "engine/fx/ReverbFx.h"
#include "engine/fx/SendTail.h"
#include "model/ParamInfo.h"
#include "engine/fx/SendTestSignals.h"

#include <limits>

using namespace rmx;
using namespace rmx::test;

namespace
{
// NaN needs an entry of its own: comparisons with it are false, so std::clamp hands it back, while
// the infinities and 1e9 are pulled to a limit. Zero is there for divisions and logarithms.
const float badValues[] = { std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1.0e9f, -1.0e9f, 0.0f };

const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };

// Noise bursts with gaps, so that the effect sleeps and wakes with the value in place.
Stereo testSignal (double rate)
{
    // The pieces last 0.35 s in all. runSpoiled changes the value at 0.1 s, where the first burst
    // ends, so the bad value is in place through the first gap, the second burst and the closing
    // silence.
    auto s = noise (samplesOf (0.1, rate), 0.5f);
    s.append (Stereo ((size_t) samplesOf (0.05, rate)));
    s.append (noise (samplesOf (0.1, rate), 0.5f, 2));
    s.append (Stereo ((size_t) samplesOf (0.1, rate)));
    return s;
}

// Runs the effect with sane values for 0.1 s, then with `spoil` applied from
// then on (so both the smoothed and the first-update paths meet the value).
template <typename Fx, typename Spoil>
Stereo runSpoiled (double rate, Spoil spoil)
{
    Fx fx;
    fx.prepare (rate);
    const int at = samplesOf (0.1, rate);
    // The callback gets the start of a block, so the value lands in the first block that begins at
    // or after 0.1 s. It is written again for each later block.
    return runEffect (fx, testSignal (rate), [&] (int start) {
        if (start >= at)
            spoil (fx.params);
    }, true);
}

bool bounded (const Stereo& s, float limit = 100.0f)
{
    // Finiteness is asked separately because a peak found by comparisons can step over a NaN. The
    // limit of 100 is 40 dB above full scale: it catches a runaway feedback loop, not a loud
    // setting.
    return allFinite (s) && peakOf (s.left) < limit && peakOf (s.right) < limit;
}

using ReverbField = float ReverbFx::Params::*;
using DelayField = float DelayFx::Params::*;
} // namespace

TEST (SendParams, DefaultsAreTheHostTableDefaults)
{
    const ReverbFx::Params r;
    // The order must follow the host parameters from rev_mode on, since the loop pairs entry i
    // with rev_mode + i. The mode is cast so that it can sit among the floats.
    const float reverbValues[] = { (float) r.mode, r.size, r.decay, r.damping, r.preDelayMs,
                                   r.lowCutHz, r.width, r.modulation, r.returnDb };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (reverbValues[i], hostParamInfo (HostParam::rev_mode + i).defaultValue)
            << hostParamInfo (HostParam::rev_mode + i).id;

    const DelayFx::Params d;
    const float delayValues[] = { (float) d.mode, d.sync ? 1.0f : 0.0f, (float) d.division, d.timeMs,
                                  d.feedback, d.pingPong ? 1.0f : 0.0f, d.lowCutHz, d.highCutHz,
                                  d.ducking, d.returnDb };
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (delayValues[i], hostParamInfo (HostParam::dly_mode + i).defaultValue)
            << hostParamInfo (HostParam::dly_mode + i).id;
    // Tempo is not among the ten delay values compared above, so its default is checked by hand.
    EXPECT_EQ (d.tempo, 120.0);
}

TEST (SendParams, ReverbSurvivesAnyValueAtAnyRate)
{
    // Member pointers let one loop spoil any float field. The mode is not a float and has its own
    // loop below.
    const ReverbField fields[] = { &ReverbFx::Params::size, &ReverbFx::Params::decay,
                                   &ReverbFx::Params::damping, &ReverbFx::Params::preDelayMs,
                                   &ReverbFx::Params::lowCutHz, &ReverbFx::Params::width,
                                   &ReverbFx::Params::modulation, &ReverbFx::Params::returnDb };
    for (double rate : rates)
    {
        for (auto field : fields)
            for (float v : badValues)
                EXPECT_TRUE (bounded (runSpoiled<ReverbFx> (rate, [&] (ReverbFx::Params& p) { p.*field = v; })))
                    << "field " << (&field - fields) << " = " << v << " at " << rate;

        // The crossfade tests use modes 0 to 2, so 3 is the first value past them. The others lie
        // below zero and far above.
        for (int mode : { -7, 3, 1 << 30 })
            EXPECT_TRUE (bounded (runSpoiled<ReverbFx> (rate, [&] (ReverbFx::Params& p) { p.mode = mode; })))
                << "mode " << mode << " at " << rate;

        // The runs above leave the other fields at their defaults. Here all float fields go bad
        // together, so a fault that needs two of them shows up.
        for (float v : badValues)
            EXPECT_TRUE (bounded (runSpoiled<ReverbFx> (rate, [&] (ReverbFx::Params& p) {
                for (auto field : fields)
                    p.*field = v;
            }))) << "all = " << v << " at " << rate;
    }
}

TEST (SendParams, DelaySurvivesAnyValueAtAnyRate)
{
    const DelayField fields[] = { &DelayFx::Params::timeMs, &DelayFx::Params::feedback,
                                  &DelayFx::Params::lowCutHz, &DelayFx::Params::highCutHz,
                                  &DelayFx::Params::ducking, &DelayFx::Params::returnDb };
    for (double rate : rates)
    {
        // Both sync states are run because the delay time comes from timeMs with sync off, but
        // from division and tempo with it on.
        for (auto field : fields)
            for (float v : badValues)
                for (bool sync : { false, true })
                    EXPECT_TRUE (bounded (runSpoiled<DelayFx> (rate, [&] (DelayFx::Params& p) {
                        p.sync = sync;
                        p.*field = v;
                    }))) << "field " << (&field - fields) << " = " << v << " sync " << sync << " at " << rate;

        for (float v : badValues)
        {
            // Tempo is a double, so it cannot be in the float field list. Sync stays at its
            // default, on, so the tempo does set the delay time; at 0 a beat of 60 / tempo seconds
            // would have no finite length.
            EXPECT_TRUE (bounded (runSpoiled<DelayFx> (rate, [&] (DelayFx::Params& p) { p.tempo = v; })))
                << "tempo " << v << " at " << rate;
            EXPECT_TRUE (bounded (runSpoiled<DelayFx> (rate, [&] (DelayFx::Params& p) {
                for (auto field : fields)
                    p.*field = v;
                p.tempo = v;
                p.mode = 1;
            }))) << "all = " << v << " at " << rate;
        }

        // 18 is one past 17, the highest division these tests set. The same number goes to mode
        // and division, so both are out of range at once.
        for (int choice : { -7, 18, 1 << 30 })
            EXPECT_TRUE (bounded (runSpoiled<DelayFx> (rate, [&] (DelayFx::Params& p) {
                p.mode = choice;
                p.division = choice;
            }))) << "choices " << choice << " at " << rate;
    }
}

// The cases build on each other: reverb and delay keep their settings from one step to the next,
// so moving a step changes what the later ones expect.
TEST (SendTail, FollowsTheReverbAndDelaySettings)
{
    ReverbFx::Params reverb;
    DelayFx::Params delay;

    // Defaults: the reverb's 1.5 x 1.6 s + 10 ms + 0.1 s outlasts the delay.
    EXPECT_NEAR (sendTailSeconds (reverb, delay), 2.51, 1.0e-6);

    // A return at -60 dB counts as off, and with both off the tail is exactly 0. The reverb stays
    // off from here on, so the next results are the delay's alone.
    reverb.returnDb = -60.0f;
    delay.returnDb = -60.0f;
    EXPECT_EQ (sendTailSeconds (reverb, delay), 0.0);

    // 1/1D at 120 is 3 s; without feedback one echo.
    delay.returnDb = 0.0f;
    // Four beats of 0.5 s, dotted, give 4 x 0.5 x 1.5 = 3 s.
    delay.division = 17;
    delay.feedback = 0.0f;
    EXPECT_NEAR (sendTailSeconds (reverb, delay), 3.0, 1.0e-9);

    // 1/8 at 0.5 feedback: 1 + ln 1000 / ln 2 echoes of 250 ms.
    delay.division = 7;
    // Each pass halves the echo, so falling to a thousandth (-60 dB) takes ln 1000 / ln 2 = 9.97
    // passes. With the first echo that is 10.97 x 0.25 s, about 2.74 s.
    delay.feedback = 0.5f;
    EXPECT_NEAR (sendTailSeconds (reverb, delay), 0.25 * (1.0 + 6.907755278982137 / std::log (2.0)), 1.0e-5);

    // 2 s free time at 0.95 feedback rings about 271 s: reported as 20 s.
    delay.sync = false;
    delay.timeMs = 2000.0f;
    // 1 + 6.908 / 0.0513 gives about 135.7 echoes of 2 s each. The cap replaces that sum, so the
    // result can be compared exactly.
    delay.feedback = 0.95f;
    EXPECT_EQ (sendTailSeconds (reverb, delay), 20.0);

    // Nothing the host could send makes the report leave 0 .. 20 s.
    for (float v : badValues)
    {
        ReverbFx::Params r;
        DelayFx::Params d;
        r.decay = r.preDelayMs = r.returnDb = v;
        d.timeMs = d.feedback = d.returnDb = v;
        d.tempo = v;
        const double tail = sendTailSeconds (r, d);
        // A NaN tail fails here too, because both comparisons are then false.
        EXPECT_TRUE (tail >= 0.0 && tail <= 20.0) << v;
    }
}

TEST (SendParams, HostValuesReachTheirEffects)
{
    // The numbers all differ and the two delay switches are opposite, so two fields swapped in
    // setParams would be noticed.
    HostValues host;
    host.revMode = 2;
    host.revSize = 0.1f;
    host.revDecay = 3.0f;
    host.revDamp = 0.2f;
    host.revPredelay = 40.0f;
    host.revLowCut = 300.0f;
    host.revWidth = 0.7f;
    host.revMod = 0.9f;
    host.revReturn = -6.0f;
    host.dlyMode = 1;
    host.dlySync = false;
    host.dlyDivision = 12;
    host.dlyTime = 333.0f;
    host.dlyFeedback = 0.5f;
    host.dlyPingPong = true;
    host.dlyLowCut = 90.0f;
    host.dlyHighCut = 5000.0f;
    host.dlyDuck = 0.25f;
    host.dlyReturn = -3.0f;
    host.tempo = 97.0;

    ReverbFx reverb;
    reverb.setParams (host);
    const auto& r = reverb.params;
    // Exact comparison is meant: setParams has to pass the values on without scaling or rounding
    // them.
    EXPECT_EQ (r.mode, 2);
    EXPECT_EQ (r.size, 0.1f);
    EXPECT_EQ (r.decay, 3.0f);
    EXPECT_EQ (r.damping, 0.2f);
    EXPECT_EQ (r.preDelayMs, 40.0f);
    EXPECT_EQ (r.lowCutHz, 300.0f);
    EXPECT_EQ (r.width, 0.7f);
    EXPECT_EQ (r.modulation, 0.9f);
    EXPECT_EQ (r.returnDb, -6.0f);

    DelayFx delay;
    delay.setParams (host);
    const auto& d = delay.params;
    EXPECT_EQ (d.mode, 1);
    EXPECT_FALSE (d.sync);
    EXPECT_EQ (d.division, 12);
    EXPECT_EQ (d.timeMs, 333.0f);
    EXPECT_EQ (d.feedback, 0.5f);
    EXPECT_TRUE (d.pingPong);
    EXPECT_EQ (d.lowCutHz, 90.0f);
    EXPECT_EQ (d.highCutHz, 5000.0f);
    EXPECT_EQ (d.ducking, 0.25f);
    EXPECT_EQ (d.returnDb, -3.0f);
    EXPECT_EQ (d.tempo, 97.0);

    // The tail report reads the same groups: reverb 1.5 x 3 s + 40 ms + 0.1 s.
    EXPECT_NEAR (sendTailSeconds (host), std::max (4.64, 0.333 * (1.0 - 6.907755278982137 / std::log (0.5))), 1.0e-6);
}
