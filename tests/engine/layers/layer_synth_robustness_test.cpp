/*
 * Stress-tests the layer voice by rendering short hits with extreme or non-finite input and
 * checking the samples that come out. Each hit goes through renderFor, which builds a patch,
 * prepares and starts a fresh voice, then condenses the rendered blocks into an Outcome. The first
 * test pushes one slot field at a time, the second pushes the fields together, and the third turns
 * to knobs, velocity, seeds and pitch ratios. A running counter spreads the renders over sample
 * rates and qualities, which keeps the number of hits manageable.
 */
#include <gtest/gtest.h>

#include "engine/layers/LayerSynthVoice.h"
#include "model/BaseSounds.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace rmx;

// Whatever a (sanitised) patch, the knobs, the velocity or the pad's pitch
// ratios hold, a voice gives finite samples and ends.

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float qnan = std::numeric_limits<float>::quiet_NaN();

    const double rates[] { 44100.0, 48000.0, 96000.0, 192000.0 };
    const QualityLevel qualities[] { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio };

    // The peak covers finite samples only, so it means little unless finite is also true. ended
    // stays false when the time runs out before the voice stops.
    struct Outcome
    {
        bool finite = true;
        double peak = 0.0;
        bool ended = false;
    };

    // A non-null ratios must point to at least 256 values, because the same pointer is passed
    // again for each block.
    Outcome renderFor (const LayerPatchData& data, double rate, QualityLevel q, const LayerPlay& play,
                       float velocity, std::uint32_t seed, double seconds, const float* ratios = nullptr)
    {
        // start gets only a raw pointer, so this reference keeps the patch alive for the whole
        // render.
        LayerPatch::Ptr patch (new LayerPatch (data));
        LayerSynthVoice v;
        v.prepare (rate, q);
        v.start (patch.get(), velocity, seed, play);

        Outcome o;
        const int total = (int) (rate * seconds);
        std::vector<float> l (256), r (256);
        // Blocks are always full, so the render can run past total: 0.12 s at 48 kHz is 5760
        // samples, which takes 23 blocks or 5888 samples.
        for (int done = 0; done < total; done += 256)
        {
            const bool more = v.render (l.data(), r.data(), ratios, 256);
            // The block is scanned before the result of render is acted on, so the block in which
            // the voice ends is checked too.
            for (int i = 0; i < 256; ++i)
            {
                if (! std::isfinite (l[(size_t) i]) || ! std::isfinite (r[(size_t) i]))
                    o.finite = false;
                else
                    o.peak = std::max (o.peak, (double) std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i])));
            }
            if (! more)
            {
                o.ended = true;
                break;
            }
        }
        return o;
    }

    // Every slot playing, with generators and filters rotated by `turn`.
    LayerPatchData allSlots (int turn)
    {
        LayerPatchData d;
        for (int i = 0; i < 4; ++i)
        {
            d.slots[i] = LayerPatch::defaultSlot (i);
            // With turn 4 the slots get types 5, 6, 1, 2 and filters 4, 0, 1, 2. Six turns take
            // each slot through all six types and all five filters.
            d.slots[i].type = 1 + (i + turn) % 6;
            d.slots[i].filterType = (i + turn) % 5;
            d.slots[i].length = 60.0f;
        }
        return d;
    }

    using Setter = std::function<void (LayerSlotData&, float)>;
    // lo and hi are the nominal limits from which the test values are derived; set writes one
    // value into one slot.
    struct Field { const char* name; float lo; float hi; Setter set; };
}

TEST (LayerSynthRobustness, EverySlotFieldOverItsRangeAndBeyond)
{
    // The two integer fields turn non-finite values into 0 and clamp the rest before the cast,
    // since converting an out-of-range float to int is undefined behaviour.
    const Field fields[] {
        { "shape", 0, 1, [] (LayerSlotData& s, float x) { s.shape = x; } },
        { "colour", 0, 1, [] (LayerSlotData& s, float x) { s.colour = x; } },
        { "spread", 0, 1, [] (LayerSlotData& s, float x) { s.spread = x; } },
        { "level", -60, 12, [] (LayerSlotData& s, float x) { s.level = x; } },
        { "pan", -1, 1, [] (LayerSlotData& s, float x) { s.pan = x; } },
        { "freq", 20, 20000, [] (LayerSlotData& s, float x) { s.freq = x; } },
        { "pitchAmt", -48, 96, [] (LayerSlotData& s, float x) { s.pitchAmt = x; } },
        { "length", 1, 8000, [] (LayerSlotData& s, float x) { s.length = x; } },
        { "cutoff", 20, 20000, [] (LayerSlotData& s, float x) { s.cutoff = x; } },
        { "reso", 0, 1, [] (LayerSlotData& s, float x) { s.reso = x; } },
        { "filterEnv", -96, 96, [] (LayerSlotData& s, float x) { s.filterEnv = x; } },
        { "filterDecay", 1, 4000, [] (LayerSlotData& s, float x) { s.filterDecay = x; } },
        { "drive", 0, 1, [] (LayerSlotData& s, float x) { s.drive = x; } },
        { "delay", 0, 100, [] (LayerSlotData& s, float x) { s.delay = x; } },
        { "phase", 0, 360, [] (LayerSlotData& s, float x) { s.phase = x; } },
        { "velLevel", 0, 1, [] (LayerSlotData& s, float x) { s.velLevel = x; } },
        { "velPitch", -1, 1, [] (LayerSlotData& s, float x) { s.velPitch = x; } },
        { "type", -3, 9, [] (LayerSlotData& s, float x) { s.type = std::isfinite (x) ? (int) std::clamp (x, -1e6f, 1e6f) : 0; } },
        { "filterType", -3, 9, [] (LayerSlotData& s, float x) { s.filterType = std::isfinite (x) ? (int) std::clamp (x, -1e6f, 1e6f) : 0; } },
    };

    // The rate changes with each render and the quality after every four, so the pairs repeat
    // after 12 renders. Render 7 runs at 192 kHz in Standard.
    int combo = 0;
    for (const auto& f : fields)
    {
        const float span = f.hi - f.lo;
        // The list covers both limits, points just inside them, one interior point and values a
        // full span outside. For pan, with span 2, the finite steps are -3, -1, -0.998, -0.26,
        // 0.998, 1 and 3.
        const float values[] { -inf, qnan, -1e30f, f.lo - span, f.lo, f.lo + 0.001f * span, f.lo + 0.37f * span,
                               f.hi - 0.001f * span, f.hi, f.hi + span, 1e30f, inf };
        for (float x : values)
            for (int turn = 0; turn < 6; ++turn, ++combo)
            {
                auto d = allSlots (turn);
                for (auto& s : d.slots)
                    f.set (s, x);
                const double rate = rates[combo % 4];
                const auto q = qualities[(combo / 4) % 3];
                // The unsigned product wraps, giving scattered but repeatable seeds. The end of
                // the voice is not asserted, because 0.12 s can be too short for a long slot or a
                // ringing filter.
                const auto o = renderFor (d, rate, q, {}, 1.0f, (std::uint32_t) combo * 2654435761u, 0.12);
                ASSERT_TRUE (o.finite) << f.name << " = " << x << " turn " << turn << " rate " << rate << " q " << (int) q;
                // A loose bound that catches output which grows out of control while still being
                // finite.
                ASSERT_LT (o.peak, 1.0e5) << f.name << " = " << x << " turn " << turn;
            }
    }
}

TEST (LayerSynthRobustness, ExtremeCornersOfEveryGenerator)
{
    // All fields at their maxima (or minima) together, for every generator
    // and filter, with the knobs pushing the same way.
    const float knobsHigh[8] { 1, 1, 1, 1, 1, 1, 1, 1 };
    // The levels sit just above 0 because 0 would switch the slots off and nothing would play.
    // 0.001 gives about -59.93 dB.
    const float knobsLow[8] { 0, 0, 0.001f, 0.001f, 0.001f, 0.001f, 0, 0 };

    // Three qualities against four rates means that 12 renders in a row meet each rate and quality
    // pair once.
    int combo = 0;
    for (int type = 1; type <= 6; ++type)
        for (int filter = 0; filter <= 4; ++filter)
            for (bool high : { true, false })
            {
                LayerPatchData d;
                for (int i = 0; i < 4; ++i)
                {
                    auto& s = d.slots[i];
                    s = LayerPatch::defaultSlot (i);
                    s.type = type;
                    s.filterType = filter;
                    // Finite but far outside the nominal ranges, so these values exercise limiting
                    // and not the handling of NaN or infinity.
                    const float v = high ? 1e9f : -1e9f;
                    s.shape = s.colour = s.spread = s.reso = s.drive = s.velLevel = v;
                    s.level = s.pan = s.freq = s.pitchAmt = s.cutoff = s.filterEnv = v;
                    s.filterDecay = s.delay = s.phase = s.velPitch = v;
                    // The high LENGTH knob gives 400 %, so 200 ms becomes 800 ms and fits in the
                    // one-second render, where the voice has to end.
                    s.length = high ? 200.0f : 1.0f; // keep the render short
                }
                for (auto q : qualities)
                    {
                        const double rate = rates[combo++ % 4];
                        const auto play = layerPlayFromKnobs (high ? knobsHigh : knobsLow);
                        const auto o = renderFor (d, rate, q, play, high ? 1.0f : 0.0f, 0, 1.0);
                        ASSERT_TRUE (o.finite) << type << " " << filter << " " << high << " " << rate;
                        ASSERT_TRUE (o.ended) << type << " " << filter << " " << high << " " << rate;
                        ASSERT_LT (o.peak, 1.0e5);
                    }
            }
}

TEST (LayerSynthRobustness, AnyKnobsVelocitySeedAndPitchRatios)
{
    const float odd[] { qnan, inf, -inf, -1e30f, -1.0f, 0.0f, 1e-7f, 0.5f, 0.9999f, 1.0f, 2.0f, 1e30f };
    const auto kick = LayerPatch::sanitise (layerBaseSound (0));
    const auto cymbal = LayerPatch::sanitise (layerBaseSound (7));
    const auto perc = LayerPatch::sanitise (layerBaseSound (6));

    int combo = 0;
    for (float k : odd)
        for (int knob = 0; knob < 8; ++knob, ++combo)
        {
            // The knob under test replaces one of these playable positions. A level of 0.9 is -60
            // + 64.8 = +4.8 dB, so the other slots stay audible.
            float knobs[8] { 0.5f, 0.5f, 0.9f, 0.9f, 0.9f, 0.9f, 0.5f, 0.5f };
            knobs[knob] = k;
            const auto& d = combo % 3 == 0 ? kick : (combo % 3 == 1 ? cymbal : perc);
            // k is also the velocity, so the raw value reaches start even where layerPlayFromKnobs
            // has already tamed it for the knob.
            const auto o = renderFor (d, rates[combo % 4], qualities[combo % 3], layerPlayFromKnobs (knobs),
                                      k, (std::uint32_t) combo * 0x9E3779B9u, 0.1);
            ASSERT_TRUE (o.finite) << "knob " << knob << " = " << k;
        }

    // Hand-made play records with values no knob can give.
    LayerPlay wild;
    // Filling the record by hand bypasses the clamping in layerPlayFromKnobs, so the voice itself
    // has to cope. Levels 1 to 3 keep their 0 dB default, so those slots are not turned off here.
    wild.lengthPercent = qnan;
    wild.pitchPercent = inf;
    wild.drivePercent = -inf;
    wild.colourSemitones = qnan;
    wild.levelDb[0] = 1e30f;
    EXPECT_TRUE (renderFor (kick, 48000.0, QualityLevel::Studio, wild, 1.0f, 1, 0.2).finite);

    for (float ratio : odd)
    {
        // The length must match the block size in renderFor, which reads this buffer again for
        // each block.
        std::vector<float> ratios (256, ratio);
        for (const auto* d : { &kick, &cymbal, &perc })
            for (auto q : qualities)
            {
                const auto o = renderFor (*d, 48000.0, q, {}, 1.0f, 3, 0.1, ratios.data());
                ASSERT_TRUE (o.finite) << "ratio " << ratio;
                ASSERT_LT (o.peak, 1.0e5) << "ratio " << ratio;
            }
    }

    // Includes 0 and the largest 32-bit value, so a generator that would stick or overflow at
    // either end shows up.
    for (std::uint32_t seed : { 0u, 1u, 0x9E3779B9u, 0x3C6EF372u, 0xFFFFFFFFu })
        EXPECT_TRUE (renderFor (perc, 96000.0, QualityLevel::Standard, {}, 1.0f, seed, 0.1).finite);
}
