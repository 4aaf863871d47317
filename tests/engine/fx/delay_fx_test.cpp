#include <gtest/gtest.h>

#include "engine/fx/DelayFx.h"
#include "engine/fx/SendTestSignals.h"

using namespace rmx;
using namespace rmx::test;

namespace
{
constexpr double rate = 48000.0;

// A clean echo: Digital, no feedback, no ping-pong, both filters off.
void makeClean (DelayFx& fx)
{
    fx.params.mode = 0;
    fx.params.feedback = 0.0f;
    fx.params.pingPong = false;
    fx.params.lowCutHz = 20.0f;
    fx.params.highCutHz = 20000.0f;
}

size_t loudestIndex (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

// Zero-crossing periods (in samples) of x in [from, to).
std::vector<double> periods (const std::vector<float>& x, size_t from, size_t to)
{
    std::vector<double> crossings, result;
    for (size_t i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back ((double) (i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    for (size_t i = 1; i < crossings.size(); ++i)
        result.push_back (crossings[i] - crossings[i - 1]);
    return result;
}
} // namespace

TEST (DelayDivisions, BeatsOfEveryKind)
{
    EXPECT_DOUBLE_EQ (delayDivisionBeats (0), 0.125 * 2.0 / 3.0);  // 1/32T
    EXPECT_DOUBLE_EQ (delayDivisionBeats (7), 0.5);                // 1/8
    EXPECT_DOUBLE_EQ (delayDivisionBeats (11), 1.5);               // 1/4D
    EXPECT_DOUBLE_EQ (delayDivisionBeats (17), 6.0);               // 1/1D
    EXPECT_DOUBLE_EQ (delayDivisionBeats (-3), delayDivisionBeats (0));
    EXPECT_DOUBLE_EQ (delayDivisionBeats (99), delayDivisionBeats (17));
}

TEST (DelayFx, SyncedEchoLandsOnTheNoteValue)
{
    struct Case { bool sync; int division; double tempo; float timeMs; double expectedMs; };
    const Case cases[] = {
        { true, 7, 120.0, 0.0f, 250.0 },             // 1/8 at 120
        { true, 0, 120.0, 0.0f, 41.6666667 },        // 1/32T
        { true, 17, 30.0, 0.0f, 4000.0 },            // 1/1D at 30: 12 s, limited to the line
        { true, 10, 90.0, 0.0f, 666.6666667 },       // 1/4 at 90
        { true, 7, 0.0, 0.0f, 250.0 },               // no tempo counts as 120
        { true, 7, 0.5, 0.0f, 250.0 },
        { true, 7, -90.0, 0.0f, 250.0 },
        { true, 7, std::nan (""), 0.0f, 250.0 },
        { true, 7, 1.0e12, 0.0f, 1.0 },              // limited to 1 ms
        { false, 7, 120.0, 100.0f, 100.0 },          // free time
        { false, 7, 120.0, 2000.0f, 2000.0 },
    };
    for (const auto& c : cases)
    {
        DelayFx fx;
        makeClean (fx);
        fx.params.sync = c.sync;
        fx.params.division = c.division;
        fx.params.tempo = c.tempo;
        fx.params.timeMs = c.timeMs;
        fx.prepare (rate);
        const auto out = runEffect (fx, impulse (samplesOf (c.expectedMs * 0.001 + 0.1, rate)), {}, true);
        // The line holds at most 4 s less 8 samples, and at least 2 samples.
        const double expected = std::clamp (c.expectedMs * 0.001 * rate, 2.0, 4.0 * rate - 8.0);
        EXPECT_NEAR (fx.getTargetDelay(), expected, 0.01) << c.division << " at " << c.tempo;

        // The echo comes back whole, on its sample (interpolated between two).
        const auto at = loudestIndex (out.left);
        EXPECT_NEAR ((double) at, expected, 1.0) << c.division << " at " << c.tempo;
        if (expected == std::floor (expected))
            EXPECT_NEAR (out.left[at], 1.0f, 1.0e-6f);
    }
}

TEST (DelayFx, EchoTimeHoldsAtEveryRate)
{
    for (double r : { 44100.0, 96000.0, 192000.0 })
    {
        DelayFx fx;
        makeClean (fx);
        fx.prepare (r);
        const auto out = runEffect (fx, impulse (samplesOf (0.3, r)));
        EXPECT_NEAR ((double) loudestIndex (out.left), 0.25 * r, 1.0) << r;
    }
}

TEST (DelayFx, PingPongBouncesTheMonoSum)
{
    DelayFx fx;
    makeClean (fx);
    fx.params.feedback = 0.95f;
    fx.params.pingPong = true;
    fx.prepare (rate);
    const int d = samplesOf (0.25, rate);
    const auto out = runEffect (fx, impulse (8 * d, 1.0f, 0.0f));

    float expected = 0.5f;
    for (int k = 1; k <= 6; ++k)
    {
        const bool left = (k % 2) == 1;
        const auto& loud = left ? out.left : out.right;
        const auto& quiet = left ? out.right : out.left;
        EXPECT_NEAR (loud[(size_t) (k * d)], expected, 1.0e-5f) << "repeat " << k;
        EXPECT_EQ (quiet[(size_t) (k * d)], 0.0f) << "repeat " << k;
        expected *= 0.95f;
    }
}

TEST (DelayFx, DuckingHoldsTheReturnDownWhileTheSendPlays)
{
    const int playing = samplesOf (1.0, rate);
    auto in = sine (440.0, rate, playing, 1.0f);
    in.append (Stereo ((size_t) samplesOf (2.5, rate)));

    auto run = [&] (float ducking) {
        DelayFx fx;
        makeClean (fx);
        fx.params.feedback = 0.9f;
        fx.params.ducking = ducking;
        fx.prepare (rate);
        return runEffect (fx, in);
    };
    const auto plain = run (0.0f);
    const auto ducked = run (1.0f);

    auto levelDifference = [&] (double from, double to) {
        const auto a = (size_t) samplesOf (from, rate), b = (size_t) samplesOf (to, rate);
        return toDb (rmsOf (ducked.left, a, b)) - toDb (rmsOf (plain.left, a, b));
    };
    EXPECT_NEAR (levelDifference (0.5, 1.0), -30.0, 0.5);
    // Recovered once the 250 ms release has carried the input below -40 dBFS.
    EXPECT_NEAR (levelDifference (2.5, 3.0), 0.0, 0.1);
    EXPECT_LT (levelDifference (1.1, 1.2), -10.0);
}

TEST (DelayFx, DigitalTimeChangeKeepsThePitchTapeBendsIt)
{
    // A steady sine with echoes of 250 ms; the time moves to 300 ms at 2 s.
    const double freq = 500.0;
    const int change = samplesOf (2.0, rate);
    const auto in = sine (freq, rate, samplesOf (3.0, rate));

    auto worstPeriodError = [&] (int mode) {
        DelayFx fx;
        makeClean (fx);
        fx.params.mode = mode;
        fx.params.sync = false;
        fx.params.timeMs = 250.0f;
        fx.prepare (rate);
        const auto out = runEffect (fx, in, [&] (int start) {
            if (start >= change)
                fx.params.timeMs = 300.0f;
        });
        double worst = 0.0;
        for (auto p : periods (out.left, (size_t) change, (size_t) (change + samplesOf (0.2, rate))))
            worst = std::max (worst, std::abs (p / (rate / freq) - 1.0));
        return worst;
    };
    EXPECT_LT (worstPeriodError (0), 0.01);
    EXPECT_GT (worstPeriodError (1), 0.05);
}

TEST (DelayFx, SleepsOnceTheEchoesHaveDiedAway)
{
    DelayFx fx;
    makeClean (fx);
    fx.prepare (rate);
    const int d = samplesOf (0.25, rate);
    long sleptAt = -1;
    const auto out = runEffect (fx, impulse (samplesOf (1.0, rate)), [&] (int start) {
        if (sleptAt < 0 && start > 0 && fx.isAsleep())
            sleptAt = start;
    });
    // The echo ends at d + 2 (the interpolation's last tap); asleep the delay time
    // plus 50 ms later, at the end of that chunk.
    ASSERT_GT (sleptAt, 0);
    const long quietFrom = d + 3;
    EXPECT_GT (sleptAt - quietFrom, d + samplesOf (0.05, rate));
    EXPECT_LE (sleptAt - quietFrom, d + samplesOf (0.05, rate) + 256);
    EXPECT_EQ (peakOf (out.left, (size_t) quietFrom), 0.0f);
}

TEST (DelayFx, WakingNeverReplaysEchoesFromBeforeTheSleep)
{
    // Two seconds of send at 1/8, then silence until the delay sleeps; while asleep
    // the time becomes 1/2 (1 s). A single hit then wakes it: nothing may come back
    // before that hit's own echo, 1 s later.
    DelayFx fx;
    makeClean (fx);
    fx.prepare (rate);
    const int playing = samplesOf (2.0, rate);
    const int hit = samplesOf (4.0, rate);
    auto in = noise (playing, 0.5f);
    in.append (Stereo ((size_t) samplesOf (4.0, rate)));
    in.left[(size_t) hit] = 1.0f;

    bool asleepBeforeHit = false;
    const auto out = runEffect (fx, in, [&] (int start) {
        if (start >= samplesOf (3.0, rate))
            fx.params.division = 13;
        if (start < hit && start > playing)
            asleepBeforeHit = fx.isAsleep();
    });
    ASSERT_TRUE (asleepBeforeHit);
    const auto echo = (size_t) (hit + samplesOf (1.0, rate));
    EXPECT_EQ (peakOf (out.left, (size_t) hit, echo - 2), 0.0f);
    EXPECT_EQ (peakOf (out.right, (size_t) hit, echo - 2), 0.0f);
    EXPECT_NEAR (out.left[echo], 1.0f, 1.0e-6f);
}

TEST (DelayFx, ReturnOffIsSilent)
{
    DelayFx fx;
    fx.params.returnDb = -60.0f;
    fx.prepare (rate);
    const auto out = runEffect (fx, noise (samplesOf (1.0, rate)));
    EXPECT_EQ (peakOf (out.left), 0.0f);
    EXPECT_EQ (peakOf (out.right), 0.0f);
}

TEST (DelayFx, SilentBeforePrepareAndWhileTheSendIsSilent)
{
    DelayFx unprepared;
    EXPECT_EQ (peakOf (runEffect (unprepared, noise (1000)).left), 0.0f);

    DelayFx fx;
    fx.prepare (rate);
    const auto out = runEffect (fx, Stereo ((size_t) samplesOf (1.0, rate)),
                                [&] (int) { EXPECT_TRUE (fx.isAsleep()); });
    EXPECT_EQ (peakOf (out.left), 0.0f);
}

//==============================================================================
// The lines wrap at their exact length, 4.01 s + 24 samples: 176,865 (odd) at
// 44.1 kHz and 192,504 at 48 kHz. These renders run past several wraps.

namespace
{
// The longest delay the line serves, 4 s less 8 samples, free-running.
void makeLongest (DelayFx& fx, double r, float timeMs = 4000.0f)
{
    makeClean (fx);
    fx.params.sync = false;
    fx.params.timeMs = timeMs;
    fx.prepare (r);
}
} // namespace

TEST (DelayFx, EchoesOfTheLongestTimeLandExactlyPastManyWraps)
{
    // A hit on the left with feedback and ping-pong: repeat k comes back at exactly
    // k times the delay, on alternating sides, at 0.5 x 0.95^(k-1); every other sample
    // of both sides is exactly silent.
    for (double r : { 44100.0, 48000.0 })
    {
        DelayFx fx;
        makeLongest (fx, r);
        fx.params.feedback = 0.95f;
        fx.params.pingPong = true;
        const auto d = (size_t) (4.0 * r - 8.0);
        const int repeats = 7;   // about six wraps of the line
        const auto out = runEffect (fx, impulse ((int) (repeats * d + 10), 1.0f, 0.0f), {}, true);

        float expected = 0.5f;
        int strays = 0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const size_t k = i / d;
            const bool echo = i % d == 0 && k > 0;
            const bool left = k % 2 == 1;
            const float wantL = echo && left ? expected : 0.0f;
            const float wantR = echo && ! left ? expected : 0.0f;
            if (echo)
            {
                EXPECT_EQ (out.left[i], wantL) << "repeat " << k << " at " << r;
                EXPECT_EQ (out.right[i], wantR) << "repeat " << k << " at " << r;
                expected *= 0.95f;
            }
            else if (out.left[i] != 0.0f || out.right[i] != 0.0f)
            {
                if (strays++ == 0)
                    ADD_FAILURE() << "sound at " << i << " between repeats at " << r;
            }
        }
        EXPECT_EQ (strays, 0) << r;
    }
}

TEST (DelayFx, FractionalReadsAcrossTheWrapMatchAnUnwrappedLine)
{
    // Without feedback the line holds the input, so every output sample is the
    // Catmull-Rom read of the input itself. Two lines' worth of noise puts all four
    // taps on both sides of the wrap at every delay: close behind the write index,
    // in the middle and at the far end of the line.
    for (double r : { 44100.0, 48000.0 })
        for (double delay : { 2.5, 1000.25, 4.0 * r - 8.375 })
        {
            DelayFx fx;
            makeLongest (fx, r, (float) (delay * 1000.0 / r));
            const int lineLength = (int) (4.01 * r) + 24;
            const auto in = noise (2 * lineLength + 1000, 0.5f, 7);
            const auto out = runEffect (fx, in, {}, true);

            const float target = fx.getTargetDelay();
            const auto d = (long) target;
            const float t = target - (float) d;
            ASSERT_GT (t, 0.1f) << delay;

            int mismatches = 0;
            for (long i = 0; i < (long) in.size(); ++i)
            {
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto& x = ch == 0 ? in.left : in.right;
                    auto past = [&] (long age) { return i - age >= 0 ? x[(size_t) (i - age)] : 0.0f; };
                    const float want = sends::catmullRom (past (d - 1), past (d), past (d + 1), past (d + 2), t);
                    const float got = (ch == 0 ? out.left : out.right)[(size_t) i];
                    if (bitsOf (got) != bitsOf (want) && mismatches++ == 0)
                        ADD_FAILURE() << "first mismatch at " << i << " (delay " << target << " at " << r
                                      << "): " << got << " != " << want;
                }
            }
            EXPECT_EQ (mismatches, 0) << "delay " << target << " at " << r;
        }
}

TEST (DelayFx, LongRendersKeepTheirFingerprints)
{
    // Five seconds of noise at the longest time with feedback and the default
    // filters, then silence, rendered for 14 s: the repeats, the tape's gliding
    // reads and the sleep's silence all run across the lines' wraps. A change of any
    // number here is a change of sound; if it was meant, paste the printed values.
    struct Case { int mode; double rate; std::uint64_t fingerprint; };
    const Case cases[] = {
        { 0, 44100.0, 0x2012a9e85ca8e53dull },
        { 1, 44100.0, 0x719546082d2e10e8ull },
        { 0, 48000.0, 0xcd9e776e8395ee8bull },
        { 1, 48000.0, 0x765aaf389a865d4full },
    };
    for (const auto& c : cases)
    {
        DelayFx fx;
        fx.params.mode = c.mode;
        fx.params.sync = false;
        fx.params.timeMs = 4000.0f;
        fx.params.feedback = 0.8f;
        fx.prepare (c.rate);
        auto in = noise (samplesOf (5.0, c.rate), 0.5f, 3);
        in.append (Stereo ((size_t) samplesOf (9.0, c.rate)));
        const auto out = runEffect (fx, in, {}, true);

        std::uint64_t h = 0xcbf29ce484222325ull;   // FNV-1a over the bits of both sides
        for (const auto* side : { &out.left, &out.right })
            for (float v : *side)
                for (int b = 0; b < 32; b += 8)
                {
                    h ^= (bitsOf (v) >> b) & 0xffu;
                    h *= 0x100000001b3ull;
                }
        EXPECT_EQ (h, c.fingerprint) << "{ " << c.mode << ", " << c.rate << ", 0x" << std::hex << h << "ull },";
    }
}
