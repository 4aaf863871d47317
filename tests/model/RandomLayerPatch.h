#pragma once

#include "model/LayerPatch.h"

#include <random>

namespace rmx::testing
{

/** A curve of 2 .. 16 random nodes, repaired as a reader repairs it. */
inline LayerCurve randomCurve (std::mt19937& rng, bool isAmp)
{
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    LayerCurve c;
    c.count = std::uniform_int_distribution<int> (2, 16) (rng);
    for (int i = 0; i < c.count; ++i)
        c.nodes[i] = { u (rng), u (rng), u (rng) * 2.0f - 1.0f };
    return LayerPatch::sanitiseCurve (c, isAmp, LayerPatch::defaultSlot (0).amp);
}

/** Fills a slot at random: the generator and filter types from type(rng) and
    filter(rng), every float field from value(rng) in attribute order, then the
    switches and two random curves. */
template <typename Type, typename Filter, typename Value>
void fillRandomSlot (LayerSlotData& s, std::mt19937& rng, Type&& type, Filter&& filter, Value&& value)
{
    s.type = type (rng);
    s.filterType = filter (rng);
    for (float* f : { &s.shape, &s.colour, &s.spread, &s.level, &s.pan, &s.freq, &s.pitchAmt, &s.length,
                      &s.cutoff, &s.reso, &s.filterEnv, &s.filterDecay, &s.drive, &s.delay, &s.phase,
                      &s.velLevel, &s.velPitch })
        *f = value (rng);
    s.invert = rng() & 1;
    s.mute = rng() & 1;
    s.solo = rng() & 1;
    s.amp = randomCurve (rng, true);
    s.pitch = randomCurve (rng, false);
}

} // namespace rmx::testing
