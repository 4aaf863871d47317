/*
 * Plays a drawn curve as a chain of segments: reset() binds the curve and prepares segment 0, and
 * next() moves to later segments as the sample count n passes their ends. After the full length it
 * holds the last node's value.
 */
#include "engine/layers/LayerCurveCursor.h"

#include <algorithm>
#include <cmath>

namespace rmx::layergen
{

void CurveCursor::reset (const LayerCurve& c, double lengthSamples) noexcept
{
    curve = &c;
    length = lengthSamples;
    n = 0.0;
    numNodes = std::clamp (c.count, 2, LayerCurve::maxNodes);
    endValue = (double) c.nodes[numNodes - 1].value;
    lastGiven = (double) c.nodes[0].value;
    enterSegment (0);
}

void CurveCursor::enterSegment (int k) noexcept
{
    const auto& a = curve->nodes[k];
    const auto& b = curve->nodes[k + 1];
    segment = k;
    segStart = (double) a.time * length;
    segEnd = (double) b.time * length;
    startValue = (double) a.value;
    difference = (double) b.value - startValue;

    const double u = 8.0 * (double) a.bend;
    const double span = std::max (segEnd - segStart, 1e-12);
    straight = std::abs (u) < 1e-9;
    if (straight)
    {
        slope = difference / span;
    }
    else
    {
        factor = difference / std::expm1 (u);
        multiplier = std::exp (u / span);
        // Node times rarely fall on whole samples, so the exponential starts from the distance n
        // already lies past segStart.
        running = std::exp ((n - segStart) * u / span);
    }
}

double CurveCursor::next() noexcept
{
    if (length <= n)
    {
        n += 1.0;
        lastGiven = endValue;
        return endValue;
    }

    // A loop, since segments shorter than a sample may all end by n; the last segment is never
    // left.
    while (segEnd <= n && segment + 2 < numNodes)
        enterSegment (segment + 1);

    double value;
    if (straight)
    {
        value = (n - segStart) * slope + startValue;
    }
    else
    {
        value = (running - 1.0) * factor + startValue;
        running *= multiplier;
    }

    n += 1.0;
    lastGiven = value;
    return value;
}

} // namespace rmx::layergen
