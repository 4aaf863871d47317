#include <gtest/gtest.h>

#include "engine/fx/ReverbFx.h"
#include "engine/fx/SendTestSignals.h"

using namespace rmx;
using namespace rmx::test;

namespace
{
constexpr double rate = 48000.0;

// Plate's output level times the fixed return scale: the return gain at 0 dB.
constexpr float plateReturnGain = 0.85f * 0.35f;

// Level in dB of windows of the louder channel.
std::vector<double> windowLevels (const Stereo& s, int window)
{
    std::vector<double> levels;
    for (size_t i = 0; i + (size_t) window <= s.size(); i += (size_t) window)
        levels.push_back (toDb (std::max (rmsOf (s.left, i, i + (size_t) window),
                                          rmsOf (s.right, i, i + (size_t) window))));
    return levels;
}

// Seconds until the windowed level of a burst's response has fallen 60 dB from
// its loudest window, measured on the straight part between -10 and -40 dB.
double decayTime (const Stereo& response, double sampleRate = rate)
{
    const int window = samplesOf (0.01, sampleRate);
    const auto levels = windowLevels (response, window);
    const auto top = *std::max_element (levels.begin(), levels.end());
    const size_t peakAt = (size_t) (std::max_element (levels.begin(), levels.end()) - levels.begin());
    double t10 = -1.0, t40 = -1.0;
    for (size_t i = peakAt; i < levels.size(); ++i)
    {
        if (t10 < 0.0 && levels[i] < top - 10.0)
            t10 = (double) i * window / sampleRate;
        if (t40 < 0.0 && levels[i] < top - 40.0)
            t40 = (double) i * window / sampleRate;
    }
    return t40 > t10 && t10 >= 0.0 ? (t40 - t10) * 2.0 : -1.0;
}
} // namespace

TEST (ReverbFx, SilentSendStaysSilentAndAsleep)
{
    ReverbFx fx;
    fx.prepare (rate);
    Stereo in ((size_t) samplesOf (1.0, rate));
    const auto out = runEffect (fx, in, [&] (int) { EXPECT_TRUE (fx.isAsleep()); });
    EXPECT_EQ (peakOf (out.left), 0.0f);
    EXPECT_EQ (peakOf (out.right), 0.0f);
    EXPECT_TRUE (fx.isAsleep());
}

TEST (ReverbFx, SilentBeforePrepare)
{
    ReverbFx fx;
    const auto out = runEffect (fx, noise (1000));
    EXPECT_EQ (peakOf (out.left), 0.0f);
    EXPECT_EQ (peakOf (out.right), 0.0f);
}

TEST (ReverbFx, PrepareTakesABadRateAs48k)
{
    for (double bad : { 0.0, -44100.0, std::nan ("") })
    {
        ReverbFx fx;
        fx.prepare (bad);
        EXPECT_EQ (fx.getSampleRate(), 48000.0);
    }
}

TEST (ReverbFx, ImpulseDecaysOverTheSetTimeThenSleeps)
{
    // Defaults: Plate, size 0.5, decay 1.6 s. A wide low cut keeps the decay
    // measurement on the broadband body of the tail.
    ReverbFx fx;
    fx.prepare (rate);
    const auto response = runEffect (fx, impulse (samplesOf (8.0, rate)));
    EXPECT_NEAR (decayTime (response), 1.6, 0.25);

    // The network's own output is the return divided by the return gain (width 1).
    long lastAudible = -1;
    for (size_t i = 0; i < response.size(); ++i)
        if (std::max (std::abs (response.left[i]), std::abs (response.right[i])) >= 1.0e-7f * plateReturnGain)
            lastAudible = (long) i;
    ASSERT_GT (lastAudible, samplesOf (2.0, rate));

    // Asleep about 1/3 s after the tail fell below -140 dB, silent ever after.
    ReverbFx again;
    again.prepare (rate);
    long sleptAt = -1;
    runEffect (again, impulse (samplesOf (8.0, rate)), [&] (int start) {
        if (sleptAt < 0 && again.isAsleep() && start > 0)
            sleptAt = start;
    });
    ASSERT_GT (sleptAt, 0);
    const double gap = (double) (sleptAt - lastAudible) / rate;
    EXPECT_GT (gap, 0.3339);
    EXPECT_LT (gap, 0.3339 + 512.0 / rate);
    EXPECT_EQ (peakOf (response.left, (size_t) sleptAt), 0.0f);
}

TEST (ReverbFx, DecayTimeHoldsAtEveryRate)
{
    // Undamped, so that the whole band decays at the set time whatever the rate.
    for (double r : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (float decay : { 0.5f, 4.0f })
        {
            ReverbFx fx;
            fx.params.decay = decay;
            fx.params.damping = 0.0f;
            fx.prepare (r);
            const auto response = runEffect (fx, impulse (samplesOf (decay * 2.0 + 1.0, r)));
            EXPECT_NEAR (decayTime (response, r), decay, 0.1 * decay) << decay << " s at " << r;
        }
}

TEST (ReverbFx, WakesOnInputAfterSleeping)
{
    // Without modulation the response does not depend on where the line phases are.
    ReverbFx fx;
    fx.params.modulation = 0.0f;
    fx.prepare (rate);
    auto in = impulse (samplesOf (10.0, rate));
    const int second = samplesOf (9.0, rate);
    in.left[(size_t) second] = 1.0f;
    in.right[(size_t) second] = 1.0f;
    bool sleptBetween = false;
    const auto out = runEffect (fx, in, [&] (int start) {
        if (start > samplesOf (8.0, rate) && start < second)
            sleptBetween = sleptBetween || fx.isAsleep();
    });
    EXPECT_TRUE (sleptBetween);
    EXPECT_GT (peakOf (out.left, (size_t) second), 1.0e-3f);
    // The woken reverb answers the second impulse as the fresh one answered the first.
    for (int i = 0; i < samplesOf (0.5, rate); ++i)
        ASSERT_NEAR (out.left[(size_t) (second + i)], out.left[(size_t) i], 1.0e-4f) << i;
}

TEST (ReverbFx, PreDelayHoldsBackTheOnset)
{
    for (float ms : { 0.0f, 50.0f, 200.0f })
    {
        ReverbFx fx;
        fx.params.preDelayMs = ms;
        fx.prepare (rate);
        const auto out = runEffect (fx, impulse (samplesOf (0.5, rate)));
        const auto held = (size_t) (ms * 0.001 * rate);
        EXPECT_EQ (peakOf (out.left, 0, held), 0.0f) << ms;
        EXPECT_EQ (peakOf (out.right, 0, held), 0.0f) << ms;
        EXPECT_GT (peakOf (out.left, held, held + (size_t) samplesOf (0.03, rate)), 1.0e-4f) << ms;
    }
}

TEST (ReverbFx, WidthBlendsTowardsMono)
{
    for (float width : { 0.0f, 1.0f })
    {
        ReverbFx fx;
        fx.params.width = width;
        fx.prepare (rate);
        const auto out = runEffect (fx, noise (samplesOf (0.5, rate)));
        double difference = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
            difference = std::max (difference, (double) std::abs (out.left[i] - out.right[i]));
        if (width == 0.0f)
            EXPECT_EQ (difference, 0.0);
        else
            EXPECT_GT (difference, 0.01);
    }
}

TEST (ReverbFx, ReturnOffIsSilentWhileTheNetworkRuns)
{
    ReverbFx fx;
    fx.params.returnDb = -60.0f;
    fx.prepare (rate);
    const int playing = samplesOf (0.5, rate);
    auto in = noise (playing);
    in.append (Stereo ((size_t) samplesOf (6.0, rate)));
    bool awakeWhilePlaying = true;
    bool sleptAfter = false;
    const auto out = runEffect (fx, in, [&] (int start) {
        if (start > 0 && start < playing)
            awakeWhilePlaying = awakeWhilePlaying && ! fx.isAsleep();
        if (start > playing)
            sleptAfter = sleptAfter || fx.isAsleep();
    });
    EXPECT_EQ (peakOf (out.left), 0.0f);
    EXPECT_TRUE (awakeWhilePlaying);
    EXPECT_TRUE (sleptAfter);

    // Brought back up while the tail rings, the return is heard again.
    ReverbFx on;
    on.params.returnDb = -60.0f;
    on.prepare (rate);
    const auto back = runEffect (on, in, [&] (int start) {
        if (start >= playing)
            on.params.returnDb = 0.0f;
    });
    EXPECT_GT (peakOf (back.left, (size_t) playing), 1.0e-3f);
}

TEST (ReverbFx, DampingShortensTheHighsOnly)
{
    // Decay time of a 5 kHz burst over that of a 400 Hz burst, in Hall.
    auto highOverLow = [] (float damping) {
        double times[2];
        const double freqs[2] = { 5000.0, 400.0 };
        for (int f = 0; f < 2; ++f)
        {
            ReverbFx fx;
            fx.params.mode = 2;
            fx.params.damping = damping;
            fx.params.decay = 2.0f;
            fx.params.lowCutHz = 20.0f;
            fx.prepare (rate);
            auto in = sine (freqs[f], rate, samplesOf (0.05, rate));
            in.append (Stereo ((size_t) samplesOf (5.0, rate)));
            times[f] = decayTime (runEffect (fx, in));
        }
        return times[0] / times[1];
    };

    // Full damping in Hall: the damped part decays exp(-2.88) ~ 1/18 as long.
    EXPECT_LT (highOverLow (1.0f), 0.25);
    EXPECT_GT (highOverLow (0.0f), 0.75);
}
