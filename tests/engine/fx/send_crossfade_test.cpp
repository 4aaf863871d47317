// Every change of a send effect's setting, made while a steady sine plays through
// it, must reach the return without a click: modes and characters crossfade, the
// return and ping-pong fade, times crossfade or glide, the effect wakes softly.

#include <gtest/gtest.h>

#include "engine/fx/DelayFx.h"
#include "engine/fx/ReverbFx.h"
#include "engine/fx/SendTestSignals.h"

using namespace rmx;
using namespace rmx::test;

namespace
{
constexpr double freq = 220.0;

// A step in the return larger than this many times the steepest slope of a sine
// of the test frequency at the local level counts as a click. A hard switch
// between two taps or two modes gives 3 to 100; smooth changes stay below 1.7.
constexpr double clickRatio = 2.0;

template <typename Fx>
struct Change
{
    const char* name;
    std::function<void (typename Fx::Params&)> before, after;
};

// Runs the sine for 1.5 s with `before` applied, then applies `after` and runs
// 1 s more; returns the worst step ratio after the change.
template <typename Fx>
double worstStepAfterChange (const Change<Fx>& change, double rate)
{
    Fx fx;
    change.before (fx.params);
    fx.prepare (rate);
    const int at = samplesOf (1.5, rate);
    const auto in = sine (freq, rate, samplesOf (2.5, rate));
    bool changed = false;
    const auto out = runEffect (fx, in, [&] (int start) {
        if (! changed && start >= at)
        {
            change.after (fx.params);
            changed = true;
        }
    }, true);
    EXPECT_TRUE (allFinite (out)) << change.name;
    return std::max (worstStepRatio (out.left, (size_t) at - 1000, out.size(), freq, rate),
                     worstStepRatio (out.right, (size_t) at - 1000, out.size(), freq, rate));
}

void noChange (ReverbFx::Params&) {}
void noDelayChange (DelayFx::Params&) {}
} // namespace

TEST (SendCrossfades, ReverbChangesAreClickFree)
{
    using P = ReverbFx::Params;
    const std::vector<Change<ReverbFx>> changes = {
        { "Room to Plate", [] (P& p) { p.mode = 0; }, [] (P& p) { p.mode = 1; } },
        { "Plate to Hall", [] (P& p) { p.mode = 1; }, [] (P& p) { p.mode = 2; } },
        { "Hall to Room", [] (P& p) { p.mode = 2; }, [] (P& p) { p.mode = 0; } },
        { "size 0 to 1", [] (P& p) { p.size = 0.0f; }, [] (P& p) { p.size = 1.0f; } },
        { "decay 1.6 to 2.4", noChange, [] (P& p) { p.decay = 2.4f; } },
        { "damping 0 to 1", [] (P& p) { p.damping = 0.0f; }, [] (P& p) { p.damping = 1.0f; } },
        { "pre-delay 10 to 11 ms", [] (P& p) { p.preDelayMs = 10.0f; }, [] (P& p) { p.preDelayMs = 11.0f; } },
        { "pre-delay 0 to 200 ms", [] (P& p) { p.preDelayMs = 0.0f; }, [] (P& p) { p.preDelayMs = 200.0f; } },
        { "low cut 20 to 500 Hz", [] (P& p) { p.lowCutHz = 20.0f; }, [] (P& p) { p.lowCutHz = 500.0f; } },
        { "width 0 to 1", [] (P& p) { p.width = 0.0f; }, [] (P& p) { p.width = 1.0f; } },
        { "modulation 0 to 1", [] (P& p) { p.modulation = 0.0f; }, [] (P& p) { p.modulation = 1.0f; } },
        { "return on", [] (P& p) { p.returnDb = -60.0f; }, [] (P& p) { p.returnDb = 0.0f; } },
        { "return off", noChange, [] (P& p) { p.returnDb = -60.0f; } },
    };
    for (double rate : { 48000.0, 96000.0 })
        for (const auto& c : changes)
            EXPECT_LT (worstStepAfterChange (c, rate), clickRatio) << c.name << " at " << rate;
}

TEST (SendCrossfades, ReverbModeTurnedBackMidCrossfade)
{
    // Plate to Hall and back to Plate 5 ms later: the fade turns back from where it is.
    const double rate = 48000.0;
    ReverbFx fx;
    fx.prepare (rate);
    const int at = samplesOf (1.5, rate);
    const auto out = runEffect (fx, sine (freq, rate, samplesOf (2.0, rate)), [&] (int start) {
        fx.params.mode = (start >= at && start < at + samplesOf (0.005, rate)) ? 2 : 1;
    }, true);
    EXPECT_LT (worstStepRatio (out.left, (size_t) at - 1000, out.size(), freq, rate), clickRatio);

    // No gap opens while the banks cross: the level never drops far.
    const double before = rmsOf (out.left, (size_t) at - 4800, (size_t) at);
    for (int w = 0; w < 20; ++w)
    {
        const auto from = (size_t) (at + w * 48);
        EXPECT_GT (rmsOf (out.left, from, from + 480), 0.3 * before) << w;
    }
}

TEST (SendCrossfades, DelayChangesAreClickFree)
{
    using P = DelayFx::Params;
    auto digital = [] (P& p) { p.mode = 0; p.feedback = 0.6f; };
    auto tape = [] (P& p) { p.mode = 1; p.feedback = 0.6f; };
    const std::vector<Change<DelayFx>> changes = {
        { "Digital 250 to 300 ms", [] (P& p) { p.sync = false; p.timeMs = 250.0f; p.feedback = 0.6f; },
                                   [] (P& p) { p.timeMs = 300.0f; } },
        { "Tape 250 to 300 ms", [] (P& p) { p.mode = 1; p.sync = false; p.timeMs = 250.0f; p.feedback = 0.6f; },
                                [] (P& p) { p.timeMs = 300.0f; } },
        { "division 1/8 to 1/4", digital, [] (P& p) { p.division = 10; } },
        { "tempo 120 to 90", digital, [] (P& p) { p.tempo = 90.0; } },
        { "tempo lost", digital, [] (P& p) { p.tempo = 0.0; } },
        { "sync off", digital, [] (P& p) { p.sync = false; p.timeMs = 400.0f; } },
        { "Digital to Tape", digital, [] (P& p) { p.mode = 1; } },
        { "Tape to Digital", tape, [] (P& p) { p.mode = 0; } },
        { "ping-pong off", digital, [] (P& p) { p.pingPong = false; } },
        { "ping-pong on", [] (P& p) { p.pingPong = false; p.feedback = 0.6f; }, [] (P& p) { p.pingPong = true; } },
        { "feedback 0 to 0.95", noDelayChange, [] (P& p) { p.feedback = 0.95f; } },
        { "return on", [] (P& p) { p.returnDb = -60.0f; }, [] (P& p) { p.returnDb = 0.0f; } },
        { "return off", digital, [] (P& p) { p.returnDb = -60.0f; } },
    };
    for (double rate : { 48000.0, 96000.0 })
        for (const auto& c : changes)
            EXPECT_LT (worstStepAfterChange (c, rate), clickRatio) << c.name << " at " << rate;
}

TEST (SendCrossfades, TempoRampIsClickFree)
{
    // The host tempo drifts every block from 120 to 140 over a second.
    const double rate = 48000.0;
    DelayFx fx;
    fx.params.feedback = 0.6f;
    fx.prepare (rate);
    const int from = samplesOf (1.0, rate), to = samplesOf (2.0, rate);
    const auto out = runEffect (fx, sine (freq, rate, samplesOf (3.0, rate)), [&] (int start) {
        fx.params.tempo = 120.0 + 20.0 * std::clamp ((double) (start - from) / (to - from), 0.0, 1.0);
    }, true);
    EXPECT_LT (worstStepRatio (out.left, (size_t) from, out.size(), freq, rate), clickRatio);
    EXPECT_LT (worstStepRatio (out.right, (size_t) from, out.size(), freq, rate), clickRatio);
}

TEST (SendCrossfades, WakingIsClickFree)
{
    // Asleep for a second, then a sine starts on the send.
    const double rate = 48000.0;
    Stereo in ((size_t) samplesOf (1.0, rate));
    in.append (sine (freq, rate, samplesOf (1.0, rate)));

    ReverbFx reverb;
    reverb.prepare (rate);
    const auto r = runEffect (reverb, in, {}, true);
    EXPECT_GT (peakOf (r.left), 0.01f);
    EXPECT_LT (worstStepRatio (r.left, 0, r.size(), freq, rate), clickRatio);

    DelayFx delay;
    delay.prepare (rate);
    const auto d = runEffect (delay, in, {}, true);
    EXPECT_GT (peakOf (d.left), 0.01f);
    EXPECT_LT (worstStepRatio (d.left, 0, d.size(), freq, rate), clickRatio);
}
