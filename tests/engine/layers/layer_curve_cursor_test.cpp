/*
 * Checks that a CurveCursor, stepped once per sample, gives the same values as asking the
 * LayerCurve directly at position n / length. One test does this for the curves of the shipped
 * tables, base sounds and default slots, the other for a curve with extreme bends and very short
 * segments. A cursor must be reset with a curve and a length before its first step.
 */
#include <gtest/gtest.h>

#include "engine/layers/LayerCurveCursor.h"
#include "model/BaseSounds.h"

#include <algorithm>
#include <cmath>
#include <vector>

using rmx::LayerCurve;
using rmx::layergen::CurveCursor;

namespace
{
    std::vector<LayerCurve> allShippedCurves()
    {
        std::vector<LayerCurve> curves;
        for (const auto& t : rmx::ampTable())
            curves.push_back (t.curve);
        for (const auto& t : rmx::pitchTable())
            curves.push_back (t.curve);
        for (int row = 0; row < rmx::numBaseSounds; ++row)
        {
            const auto patch = rmx::layerBaseSound (row);
            for (const auto& s : patch.slots)
            {
                curves.push_back (s.amp);
                curves.push_back (s.pitch);
            }
        }
        for (int slot = 0; slot < 4; ++slot)
        {
            curves.push_back (rmx::LayerPatch::defaultSlot (slot).amp);
            curves.push_back (rmx::LayerPatch::defaultSlot (slot).pitch);
        }
        return curves;
    }
}

TEST (LayerCurveCursor, FollowsValueAtSampleBySample)
{
    const auto curves = allShippedCurves();
    // Without this an empty list would let the loops below pass without checking anything.
    ASSERT_GT (curves.size(), 40u);

    for (double length : { 1.0, 3.7, 48.0, 960.5, 19200.0, 384000.0 })
        for (size_t c = 0; c < curves.size(); ++c)
        {
            CurveCursor cursor;
            cursor.reset (curves[c], length);
            // The 20 extra steps run past the curve's end, where both sides must still agree.
            const int steps = (int) length + 20;
            for (int n = 0; n < steps; ++n)
            {
                const double expected = curves[c].valueAt ((double) n / length);
                const double got = cursor.next();
                ASSERT_NEAR (got, expected, 1e-6) << "curve " << c << " length " << length << " n " << n;
                // last() repeats the value next() just gave and must not move the cursor.
                ASSERT_EQ (cursor.last(), got);
            }
        }
}

TEST (LayerCurveCursor, ShortSegmentsAndExtremeBends)
{
    // Inner nodes 0.0001 apart with full bends: a segment much shorter than
    // one sample must neither blow up nor stall the cursor.
    LayerCurve c;
    c.count = 5;
    c.nodes[0] = { 0.0f, 1.0f, -1.0f };
    c.nodes[1] = { 0.0001f, 0.2f, 1.0f };
    c.nodes[2] = { 0.0002f, 0.9f, -1.0f };
    c.nodes[3] = { 0.9999f, 0.5f, 1.0f };
    c.nodes[4] = { 1.0f, 0.0f, 0.0f };

    // A 0.0001 segment lasts 0.01 samples at length 100, so one step crosses several nodes, but
    // 600 samples at 6.0e6.
    for (double length : { 1.0, 2.5, 100.0, 20000.0, 6.0e6 })
    {
        CurveCursor cursor;
        cursor.reset (c, length);
        // The cap keeps the longest run short: 200000 of 6.0e6 samples reach position 0.033, past
        // the first three nodes.
        const int steps = (int) std::min (length + 5.0, 200000.0);
        for (int n = 0; n < steps; ++n)
        {
            const double v = cursor.next();
            ASSERT_TRUE (std::isfinite (v)) << length << " " << n;
            ASSERT_NEAR (v, c.valueAt ((double) n / length), 1e-6) << length << " " << n;
        }
    }
}
