#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "engine/layers/LayerSlotFilter.h"

#include <cmath>
#include <vector>

using namespace rmx;
using namespace rmx::layergen;

namespace
{
    using rmx::dsp::pi;

    LayerSlotData filterSlot (LayerFilterType type, float cutoff, float reso = 0.0f)
    {
        LayerSlotData s = LayerPatch::defaultSlot (0);
        s.filterType = (int) type;
        s.cutoff = cutoff;
        s.reso = reso;
        s.filterEnv = 0.0f;
        return s;
    }

    // Filters `samples` samples (F values each) of the input in slices of 32
    // and returns the output.
    std::vector<float> runFilter (SlotFilter& f, std::vector<float> x, int factor, const float ratio = 1.0f)
    {
        std::vector<float> right (x.size());
        const float ratios[32] { ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio,
                                 ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio,
                                 ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio, ratio };
        const int samples = (int) x.size() / factor;
        for (int done = 0; done < samples; done += 32)
        {
            const int count = std::min (32, samples - done);
            f.process (x.data() + done * factor, right.data() + done * factor, false, count, done, ratios);
        }
        return x;
    }

    // Steady-state gain of the filter for a sine at hz (rate 48 kHz, x1).
    double gainAt (const LayerSlotData& s, double hz)
    {
        SlotFilter f;
        f.start (s, 0.0f, 1.0, 48000.0, 1, false);
        std::vector<float> x (48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (float) std::sin (2.0 * pi * hz * (double) i / 48000.0);
        const auto y = runFilter (f, x, 1);
        double peak = 0.0;
        for (size_t i = 24000; i < y.size(); ++i)
            peak = std::max (peak, (double) std::abs (y[i]));
        return peak;
    }

    double db (double g) { return 20.0 * std::log10 (g); }
}

TEST (LayerSlotFilter, Responses)
{
    struct Case { LayerFilterType type; double hz; double expectedDb; double tolerance; };
    const Case cases[] {
        { LayerFilterType::LP12, 100.0, 0.0, 0.1 },
        { LayerFilterType::LP12, 1000.0, -3.01, 0.1 },  // Q 0.7071 at the cutoff
        { LayerFilterType::LP12, 4000.0, -24.6, 0.3 },  // 12 dB per octave (bilinear)
        { LayerFilterType::LP24, 1000.0, -3.01, 0.15 }, // the two stages make a 4th-order Butterworth
        { LayerFilterType::LP24, 4000.0, -48.2, 1.0 },
        { LayerFilterType::HP12, 10000.0, 0.0, 0.1 },
        { LayerFilterType::HP12, 250.0, -24.1, 0.5 },
        { LayerFilterType::BP12, 1000.0, 0.0, 0.1 },
        { LayerFilterType::BP12, 100.0, -16.9, 0.3 },
    };
    for (const auto& c : cases)
    {
        const auto s = filterSlot (c.type, 1000.0f);
        EXPECT_NEAR (db (gainAt (s, c.hz)), c.expectedDb, c.tolerance) << (int) c.type << " at " << c.hz;
    }

    // Resonance raises the peak at the cutoff: Q = 0.7071 * 28 at reso 1.
    EXPECT_NEAR (gainAt (filterSlot (LayerFilterType::LP12, 1000.0f, 1.0f), 1000.0), 0.7071 * 28.0, 0.5);

    // The colour shift moves the cutoff: -12 semitones halves it.
    SlotFilter f;
    f.start (filterSlot (LayerFilterType::LP12, 2000.0f), -12.0f, 1.0, 48000.0, 1, false);
    std::vector<float> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * pi * 1000.0 * (double) i / 48000.0);
    const auto y = runFilter (f, x, 1);
    double peak = 0.0;
    for (size_t i = 24000; i < y.size(); ++i)
        peak = std::max (peak, (double) std::abs (y[i]));
    EXPECT_NEAR (db (peak), -3.01, 0.1);
}

TEST (LayerSlotFilter, EnvelopeJumpFallsBackOverTheDecay)
{
    // LP at 200 Hz, jumping +48 semitones (to 3.2 kHz) and back within 50 ms:
    // a 2 kHz tone passes at first and is cut later.
    auto s = filterSlot (LayerFilterType::LP12, 200.0f);
    s.filterEnv = 48.0f;
    s.filterDecay = 50.0f;
    SlotFilter f;
    f.start (s, 0.0f, 1.0, 48000.0, 1, false);
    std::vector<float> x (9600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * pi * 2000.0 * (double) i / 48000.0);
    const auto y = runFilter (f, x, 1);
    double early = 0.0, late = 0.0;
    for (size_t i = 48; i < 240; ++i)
        early = std::max (early, (double) std::abs (y[i]));
    for (size_t i = 4800; i < 9600; ++i)
        late = std::max (late, (double) std::abs (y[i]));
    EXPECT_GT (early, 0.7);
    EXPECT_LT (late, 0.02);

    // The length knob stretches the decay: at 4x the filter is still well
    // open at 50 ms, when at 1x it has closed.
    SlotFilter slow;
    slow.start (s, 0.0f, 4.0, 48000.0, 1, false);
    const auto z = runFilter (slow, x, 1);
    double slowAt50 = 0.0, at50 = 0.0;
    for (size_t i = 2400; i < 2700; ++i)
    {
        slowAt50 = std::max (slowAt50, (double) std::abs (z[i]));
        at50 = std::max (at50, (double) std::abs (y[i]));
    }
    EXPECT_GT (slowAt50, 3.0 * at50);
}

TEST (LayerSlotFilter, TwoStreamsAreTwoFiltersAtHalfTheRate)
{
    // At x4 with two streams, the even values see a filter at 2R fed with the
    // even values only.
    const auto s = filterSlot (LayerFilterType::BP12, 3000.0f, 0.6f);
    std::vector<float> x (4 * 600);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (0.37 * (double) i) + ((i & 1) != 0 ? 0.5f : -0.25f);

    SlotFilter two;
    two.start (s, 0.0f, 1.0, 48000.0, 4, true);
    const auto y = runFilter (two, x, 4);

    std::vector<float> even (x.size() / 2);
    for (size_t i = 0; i < even.size(); ++i)
        even[i] = x[2 * i];
    SlotFilter half;
    half.start (s, 0.0f, 1.0, 48000.0, 2, false); // 2 * 48 kHz, one stream
    const auto ye = runFilter (half, even, 2);

    for (size_t i = 0; i < even.size(); ++i)
        ASSERT_EQ (y[2 * i], ye[i]) << i;
}

TEST (LayerSlotFilter, DriveCurve)
{
    SlotDrive off;
    off.start (0.0f, 0.0f);
    EXPECT_FALSE (off.on);
    off.start (0.5f, -100.0f); // the knob takes it back to 0
    EXPECT_FALSE (off.on);

    SlotDrive full;
    full.start (0.8f, 100.0f); // clamped to 1, so d = 0.5
    ASSERT_TRUE (full.on);
    EXPECT_FLOAT_EQ (full.d, 0.5f);
    EXPECT_NEAR (full.limit, 1.25 * std::sqrt (1.5 / 1.5), 1e-6);

    // Small signals get gain (1 + d) * G; beyond the limit the output stays flat.
    float small[1] { 0.001f };
    full.process (small, 1);
    const double g = 1.0 / std::sqrt (std::pow (1.0 + 0.5 - 0.24, 2.0) + std::pow (0.08, 2.0));
    EXPECT_NEAR (small[0], 0.001 * 1.5 * g, 1e-7);

    float big[3] { 1.25f, 5.0f, 1e30f };
    full.process (big, 3);
    EXPECT_EQ (big[0], big[1]);
    EXPECT_EQ (big[1], big[2]);

    // Monotonic up to the limit.
    float prev = -1.0e9f;
    for (float v = -1.25f; v <= 1.25f; v += 0.01f)
    {
        float y[1] { v };
        full.process (y, 1);
        ASSERT_GE (y[0], prev);
        prev = y[0];
    }
}
