#pragma once

#include "model/LayerPatch.h"

namespace rmx::layergen
{

/** Walks a drawn curve sample by sample over a length of L samples, giving
    LayerCurve::valueAt (n / L) for n = 0, 1, 2, ... without a search or a
    transcendental call per sample: straight segments add a slope, bent
    segments multiply a running exponential. */
class CurveCursor
{
public:
    /** Audio thread or any thread that owns the voice. The curve must outlive
        the cursor's use (the voice keeps its patch alive). */
    void reset (const LayerCurve& curve, double lengthSamples) noexcept;

    /** Audio thread (or the owner's thread). The value at the current sample,
        then moves on by one sample. */
    double next() noexcept;

    /** The value that next() gave last. */
    double last() const noexcept { return lastGiven; }

private:
    void enterSegment (int k) noexcept;

    const LayerCurve* curve = nullptr;
    double length = 1.0;
    double n = 0.0;
    int numNodes = 2;

    int segment = 0;
    double segStart = 0.0, segEnd = 0.0;
    double startValue = 0.0, difference = 0.0;
    bool straight = true;
    double slope = 0.0;
    double factor = 0.0, running = 1.0, multiplier = 1.0;

    double endValue = 0.0;
    double lastGiven = 0.0;
};

} // namespace rmx::layergen
