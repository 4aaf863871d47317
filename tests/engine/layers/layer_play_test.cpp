/*
 * Checks how layerPlayFromKnobs turns eight knob positions into a LayerPlay record, from the null
 * and default cases through the range ends to non-finite input.
 */
#include <gtest/gtest.h>

#include "engine/layers/LayerPlay.h"

#include <cmath>
#include <limits>

using rmx::LayerPlay;
using rmx::layerPlayFromKnobs;

namespace
{
    // The expected array follows knob order: length, pitch, four levels, drive, colour. The
    // comparison allows a few float steps of rounding, so tests that need exact values use
    // EXPECT_EQ instead.
    void expectPlay (const LayerPlay& p, const float (&expected)[8])
    {
        EXPECT_FLOAT_EQ (p.lengthPercent, expected[0]);
        EXPECT_FLOAT_EQ (p.pitchPercent, expected[1]);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ (p.levelDb[i], expected[2 + i]) << "level " << i;
        EXPECT_FLOAT_EQ (p.drivePercent, expected[6]);
        EXPECT_FLOAT_EQ (p.colourSemitones, expected[7]);
    }
}

TEST (LayerPlay, NullKnobsGiveDefaults)
{
    expectPlay (layerPlayFromKnobs (nullptr), { 100, 100, 0, 0, 0, 0, 0, 0 });
    expectPlay (LayerPlay {}, { 100, 100, 0, 0, 0, 0, 0, 0 });
}

TEST (LayerPlay, KnobDefaultsLandExactly)
{
    // The model's default knob positions: LENGTH 0.5, PITCH 0.5, levels at 0 dB
    // (60/72), DRIVE 0.5, COLOUR 0.5.
    const float level0 = 60.0f / 72.0f;
    const float knobs[8] { 0.5f, 0.5f, level0, level0, level0, level0, 0.5f, 0.5f };
    const auto p = layerPlayFromKnobs (knobs);
    EXPECT_EQ (p.lengthPercent, 100.0f);
    EXPECT_EQ (p.pitchPercent, 100.0f);
    for (float l : p.levelDb)
        EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (p.drivePercent, 0.0f);
    EXPECT_EQ (p.colourSemitones, 0.0f);

    // Within the snap margin, still exact.
    const float near[8] { 0.5000008f, 0.500009f, level0 + 0.000009f, level0, level0, level0, 0.500009f, 0.500009f };
    // Without snapping, pitch 0.500009 would give 200 * 0.500009 = 100.0018, and the exact
    // comparisons would fail.
    const auto q = layerPlayFromKnobs (near);
    EXPECT_EQ (q.lengthPercent, 100.0f);
    EXPECT_EQ (q.pitchPercent, 100.0f);
    EXPECT_EQ (q.levelDb[0], 0.0f);
    EXPECT_EQ (q.drivePercent, 0.0f);
    EXPECT_EQ (q.colourSemitones, 0.0f);
}

TEST (LayerPlay, RangesAndOddValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    const float lows[8] { 0, 0, 0, 0, 0, 0, 0, 0 };
    // A level knob at 0 means off, so it gives -100 dB and not the -60 dB where the rest of its
    // range starts.
    expectPlay (layerPlayFromKnobs (lows), { 25, 0, -100, -100, -100, -100, -100, -48 });

    const float highs[8] { 1, 1, 1, 1, 1, 1, 1, 1 };
    expectPlay (layerPlayFromKnobs (highs), { 400, 200, 12, 12, 12, 12, 100, 48 });

    // NaN and infinities count as 0; values outside 0..1 are clamped.
    const float odd[8] { nan, inf, -inf, 7.0f, -3.0f, nan, 2.0f, -1.0f };
    // Infinity on the pitch knob gives 0 and not the maximum of 200, because the finite check
    // comes before the clamp.
    expectPlay (layerPlayFromKnobs (odd), { 25, 0, -100, 12, -100, -100, 100, -48 });

    // A level just above the bottom is a real level, not off.
    const float quiet[8] { 0.5f, 0.5f, 0.01f, 0.5f, 0.5f, 0.5f, 0.5f, 0.25f };
    // Levels above 0 follow -60 + 72 * knob, so 0.01 gives -59.28 and 0.5 gives -24. Colour
    // follows -48 + 96 * knob, so 0.25 gives -24.
    const auto p = layerPlayFromKnobs (quiet);
    EXPECT_NEAR (p.levelDb[0], -59.28f, 1e-4);
    EXPECT_NEAR (p.levelDb[1], -24.0f, 1e-4);
    EXPECT_NEAR (p.colourSemitones, -24.0f, 1e-4);
}
