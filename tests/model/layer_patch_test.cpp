/*
 * Pins down the rules for layer patch data: how LayerPatch repairs, validates and compares it and
 * how LayerCurve turns its nodes into values. Many tests take the default patch, damage one or
 * more fields and look at what sanitise, isValid or equal make of it. The link between them is
 * that repaired data must pass isValid and must not change when repaired again. The last test
 * follows the reference count and the life counters of a LayerPatch object.
 */
#include <gtest/gtest.h>
#include "model/LayerPatch.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace rmx;

namespace
{
    constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
    constexpr float infF = std::numeric_limits<float>::infinity();

    LayerPatchData defaultPatch()
    {
        LayerPatchData d;
        for (int s = 0; s < LayerPatchData::numSlots; ++s)
            d.slots[s] = LayerPatch::defaultSlot (s);
        return d;
    }

    // A fresh curve already has a count of 2, so it is set to 0 before nodes are added. There is
    // no bound check: pass at most LayerCurve::maxNodes nodes. Array entries that get no node keep
    // their fresh values.
    LayerCurve curveOf (std::initializer_list<LayerCurveNode> nodes)
    {
        LayerCurve c;
        c.count = 0;
        for (const auto& n : nodes)
            c.nodes[c.count++] = n;
        return c;
    }

    void expectCurve (const LayerCurve& c, std::initializer_list<LayerCurveNode> nodes)
    {
        // A wrong count ends the check before nodes are compared, so i never runs past the curve's
        // own nodes.
        ASSERT_EQ (c.count, (int) nodes.size());
        int i = 0;
        for (const auto& n : nodes)
        {
            EXPECT_FLOAT_EQ (c.nodes[i].time, n.time) << "node " << i;
            EXPECT_FLOAT_EQ (c.nodes[i].value, n.value) << "node " << i;
            EXPECT_FLOAT_EQ (c.nodes[i].bend, n.bend) << "node " << i;
            ++i;
        }
    }

    bool sameCurve (const LayerCurve& a, const LayerCurve& b)
    {
        // LayerPatch::equal compares slots, so both curves go into otherwise equal fresh slots.
        // Pitch curves go through amp as well, since both fields are of one type.
        LayerSlotData x, y;
        x.amp = a;
        y.amp = b;
        return LayerPatch::equal (x, y);
    }

    // The returned verdict is dropped; an empty list means that the data is valid.
    juce::StringArray problemsOf (const LayerPatchData& d)
    {
        juce::StringArray errors;
        LayerPatch::isValid (d, &errors);
        return errors;
    }
} // namespace

//==============================================================================
TEST (LayerCurve, FreshCurveIsTheBlankTwoNodeCurve)
{
    LayerCurve c;
    EXPECT_EQ (c.count, 2);
    EXPECT_EQ (c.nodes[0].time, 0.0f);
    EXPECT_EQ (c.nodes[1].time, 1.0f);
    // Goes over the whole array and not just the two used nodes, so leftover contents past the
    // count would show.
    for (int i = 0; i < LayerCurve::maxNodes; ++i)
    {
        EXPECT_EQ (c.nodes[i].value, 0.0f);
        EXPECT_EQ (c.nodes[i].bend, 0.0f);
        if (i > 1)
            EXPECT_EQ (c.nodes[i].time, 0.0f);
    }
}

TEST (LayerPatch, SlotNamesAreClamped)
{
    EXPECT_STREQ (layerSlotName (0), "BODY");
    EXPECT_STREQ (layerSlotName (1), "TONE");
    EXPECT_STREQ (layerSlotName (2), "CLICK");
    EXPECT_STREQ (layerSlotName (3), "NOISE");
    EXPECT_STREQ (layerSlotName (-7), "BODY");
    EXPECT_STREQ (layerSlotName (4), "NOISE");
}

TEST (LayerPatch, DefaultSlotsAreValidAndClampTheirIndex)
{
    const auto d = defaultPatch();
    EXPECT_TRUE (LayerPatch::isValid (d, nullptr));
    EXPECT_TRUE (LayerPatch::equal (LayerPatch::sanitise (d), d)) << "defaults must survive repair unchanged";

    EXPECT_TRUE (LayerPatch::equal (LayerPatch::defaultSlot (-1), LayerPatch::defaultSlot (0)));
    EXPECT_TRUE (LayerPatch::equal (LayerPatch::defaultSlot (9), LayerPatch::defaultSlot (3)));

    for (int s = 0; s < 4; ++s)
    {
        const auto slot = LayerPatch::defaultSlot (s);
        EXPECT_EQ (slot.filterDecay, 200.0f);
        EXPECT_EQ (slot.pan, 0.0f);
        EXPECT_FALSE (slot.invert || slot.mute || slot.solo);
    }

    const auto body = LayerPatch::defaultSlot (0);
    EXPECT_EQ (body.type, (int) LayerType::Sine);
    EXPECT_EQ (body.cutoff, 20000.0f);
    EXPECT_EQ (body.filterType, (int) LayerFilterType::Off);
    const auto click = LayerPatch::defaultSlot (2);
    EXPECT_EQ (click.shape, 0.33333334f);
    EXPECT_EQ (click.filterType, (int) LayerFilterType::HP12);
}

//==============================================================================
TEST (LayerPatchSanitise, FieldRepairs)
{
    struct Case
    {
        const char* what;
        int slot;
        float LayerSlotData::*field;
        float in;
        float expected;
    };

    // Two rules: NaN and infinities take the default of that very slot, while finite numbers out
    // of range move to the nearer bound. So a freq of +inf becomes 50, not the upper bound, while
    // 5 becomes 20; NaN as level gives -6 in slot 1.
    const Case cases[] = {
        { "NaN level takes TONE's default", 1, &LayerSlotData::level, nanF, -6.0f },
        { "level below range", 0, &LayerSlotData::level, -80.0f, -60.0f },
        { "level above range", 0, &LayerSlotData::level, 20.0f, 12.0f },
        { "freq below range", 0, &LayerSlotData::freq, 5.0f, 20.0f },
        { "freq +inf takes the default", 0, &LayerSlotData::freq, infF, 50.0f },
        { "pan -inf becomes 0", 3, &LayerSlotData::pan, -infF, 0.0f },
        { "cutoff NaN takes TONE's cutoff", 1, &LayerSlotData::cutoff, nanF, 2500.0f },
        { "length huge", 2, &LayerSlotData::length, 1.0e30f, 8000.0f },
        { "length zero", 2, &LayerSlotData::length, 0.0f, 1.0f },
        { "pitchAmt low", 0, &LayerSlotData::pitchAmt, -100.0f, -48.0f },
        { "filterDecay low", 3, &LayerSlotData::filterDecay, -5.0f, 1.0f },
        { "phase high", 0, &LayerSlotData::phase, 720.0f, 360.0f },
        { "velPitch low", 0, &LayerSlotData::velPitch, -3.0f, -1.0f },
        { "delay in range is kept", 0, &LayerSlotData::delay, 12.5f, 12.5f },
        { "shape NaN takes CLICK's shape", 2, &LayerSlotData::shape, nanF, 0.33333334f },
    };

    for (const auto& c : cases)
    {
        auto d = defaultPatch();
        d.slots[c.slot].*(c.field) = c.in;
        const auto r = LayerPatch::sanitise (d);
        EXPECT_EQ (r.slots[c.slot].*(c.field), c.expected) << c.what;
        // The rest of the patch is at its defaults, so this verdict depends on the repaired field
        // alone.
        EXPECT_TRUE (LayerPatch::isValid (r, nullptr)) << c.what;
    }
}

TEST (LayerPatchSanitise, ChoicesOutsideTheirRangeSwitchOff)
{
    struct Case
    {
        int type, filterType, expectedType, expectedFilter;
    };
    // Choices are not clamped: type 7 becomes 0, though 6 is the highest valid one, and filterType
    // 5 becomes 0 where 4 is kept. The two are repaired apart, so { 7, 4 } keeps its filter.
    const Case cases[] = {
        { 9, -1, 0, 0 },
        { -3, 5, 0, 0 },
        { 7, 4, 0, 4 },
        { 6, 0, 6, 0 },
        { 0, 3, 0, 3 },
    };

    for (const auto& c : cases)
    {
        auto d = defaultPatch();
        d.slots[2].type = c.type;
        d.slots[2].filterType = c.filterType;
        const auto r = LayerPatch::sanitise (d);
        EXPECT_EQ (r.slots[2].type, c.expectedType) << c.type;
        EXPECT_EQ (r.slots[2].filterType, c.expectedFilter) << c.filterType;
    }
}

TEST (LayerPatchSanitise, SwitchesAreCopied)
{
    auto d = defaultPatch();
    d.slots[1].invert = true;
    d.slots[2].mute = true;
    d.slots[3].solo = true;
    const auto r = LayerPatch::sanitise (d);
    EXPECT_TRUE (r.slots[1].invert);
    EXPECT_TRUE (r.slots[2].mute);
    EXPECT_TRUE (r.slots[3].solo);
    EXPECT_FALSE (r.slots[0].invert || r.slots[0].mute || r.slots[0].solo);
}

//==============================================================================
TEST (LayerPatchSanitiseCurve, TooFewNodesGiveTheFallback)
{
    const auto fallback = LayerPatch::defaultSlot (0).amp;

    // The lowest int is in the list because a count used in arithmetic or as an index before it is
    // tested could overflow there.
    for (int count : { 1, 0, -5, std::numeric_limits<int>::min() })
    {
        auto c = curveOf ({ { 0.0f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
        c.count = count;
        EXPECT_TRUE (sameCurve (LayerPatch::sanitiseCurve (c, true, fallback), fallback)) << count;
    }

    // Through sanitise, each slot gets its own default curve back.
    auto d = defaultPatch();
    d.slots[1].amp.count = 1;
    d.slots[3].pitch.count = 0;
    // Puts other nodes in place first: the expected curve is the slot's default, not the stored
    // one.
    d.slots[1].pitch = curveOf ({ { 0.0f, 0.3f, 0.0f }, { 1.0f, 0.3f, 0.0f } });
    d.slots[1].pitch.count = -5;
    const auto r = LayerPatch::sanitise (d);
    EXPECT_TRUE (sameCurve (r.slots[1].amp, LayerPatch::defaultSlot (1).amp));
    EXPECT_TRUE (sameCurve (r.slots[1].pitch, LayerPatch::defaultSlot (1).pitch));
    EXPECT_TRUE (sameCurve (r.slots[3].pitch, LayerPatch::defaultSlot (3).pitch));
}

TEST (LayerPatchSanitiseCurve, OnlyTheFirstSixteenNodesCount)
{
    for (int count : { 17, 40 })
    {
        LayerCurve c;
        c.count = count; // more than the array holds: only the stored 16 may be read
        // Times run from 0 to 15/20 = 0.75, so the last node must be moved to 1 while the inner
        // ones stay.
        for (int i = 0; i < LayerCurve::maxNodes; ++i)
            c.nodes[i] = { (float) i / 20.0f, (float) i / 16.0f, 0.0f };

        const auto r = LayerPatch::sanitiseCurve (c, false, LayerPatch::defaultSlot (0).pitch);
        ASSERT_EQ (r.count, 16) << count;
        EXPECT_EQ (r.nodes[0].time, 0.0f);
        for (int i = 1; i < 15; ++i)
            EXPECT_FLOAT_EQ (r.nodes[i].time, (float) i / 20.0f);
        EXPECT_EQ (r.nodes[15].time, 1.0f);
        EXPECT_FLOAT_EQ (r.nodes[15].value, 15.0f / 16.0f) << "the last of the first 16 nodes ends the curve";
    }
}

TEST (LayerPatchSanitiseCurve, LevelCurveEndsAtZeroPitchCurveKeepsItsEnd)
{
    // The bend of a segment belongs to the node at its start, so the last node's 0.4 has no use
    // and becomes 0 in both results; a level curve also has its last value forced from 0.7 to 0.
    const auto c = curveOf ({ { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.7f, 0.4f } });
    const auto fallback = LayerPatch::defaultSlot (1).amp;

    expectCurve (LayerPatch::sanitiseCurve (c, true, fallback), { { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.0f, 0.0f } });
    expectCurve (LayerPatch::sanitiseCurve (c, false, fallback), { { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.7f, 0.0f } });
}

TEST (LayerPatchSanitiseCurve, SortsNodesAndDropsCrowdedOnes)
{
    // The times 0.5, 0, 1, 0.50005: 0.50005 lies less than 0.0001 after 0.5.
    const auto c = curveOf ({ { 0.5f, 0.1f, 0.2f }, { 0.0f, 0.2f, -0.3f }, { 1.0f, 0.3f, 0.0f }, { 0.50005f, 0.4f, 0.0f } });
    const auto fallback = LayerPatch::defaultSlot (0).pitch;

    // 0.50005 is the one to go, as it comes after 0.5 in time; each remaining node takes its value
    // and bend along when it is moved.
    expectCurve (LayerPatch::sanitiseCurve (c, false, fallback),
                 { { 0.0f, 0.2f, -0.3f }, { 0.5f, 0.1f, 0.2f }, { 1.0f, 0.3f, 0.0f } });
    expectCurve (LayerPatch::sanitiseCurve (c, true, fallback),
                 { { 0.0f, 0.2f, -0.3f }, { 0.5f, 0.1f, 0.2f }, { 1.0f, 0.0f, 0.0f } });
}

TEST (LayerPatchSanitiseCurve, ShapeRepairs)
{
    const auto fallback = curveOf ({ { 0.0f, 0.9f, 0.0f }, { 0.5f, 0.8f, 0.0f }, { 1.0f, 0.7f, 0.0f } });

    struct Case
    {
        const char* what;
        LayerCurve in;
        bool isAmp;
        LayerCurve expected;
    };

    // Of two crowded inner nodes the later one goes, but near the end the inner node goes and the
    // end stays: 0.99995 is only 0.00005 before 1. A NaN time at index 1 of 3 nodes becomes 1 / (3
    // - 1) = 0.5, with the value 0.8 of fallback node 1. Index 3 lies past the three fallback
    // nodes, so -inf there takes the last value, 0.7.
    const Case cases[] = {
        { "two nodes in reverse order are swapped",
          curveOf ({ { 1.0f, 0.3f, 0.5f }, { 0.0f, 0.7f, -0.2f } }), false,
          curveOf ({ { 0.0f, 0.7f, -0.2f }, { 1.0f, 0.3f, 0.0f } }) },
        { "first and last nodes move to 0 and 1",
          curveOf ({ { 0.2f, 1.0f, 0.1f }, { 0.5f, 0.5f, 0.0f }, { 0.8f, 0.4f, 0.0f } }), false,
          curveOf ({ { 0.0f, 1.0f, 0.1f }, { 0.5f, 0.5f, 0.0f }, { 1.0f, 0.4f, 0.0f } }) },
        { "equal times keep their order, the later one is dropped",
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 0.5f, 0.8f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), true,
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
        { "inner node just before the end is dropped",
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.99995f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), true,
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
        { "inner node just after the start is dropped",
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.00005f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), true,
          curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }) },
        { "out-of-range numbers are clamped",
          curveOf ({ { -1.0f, 2.0f, -3.0f }, { 0.4f, -1.0f, 5.0f }, { 3.0f, 0.5f, 0.0f } }), false,
          curveOf ({ { 0.0f, 1.0f, -1.0f }, { 0.4f, 0.0f, 1.0f }, { 1.0f, 0.5f, 0.0f } }) },
        { "non-finite time is spread evenly, value from the fallback, bend 0",
          curveOf ({ { 0.0f, 0.1f, 0.0f }, { nanF, nanF, infF }, { 1.0f, 0.2f, 0.0f } }), false,
          curveOf ({ { 0.0f, 0.1f, 0.0f }, { 0.5f, 0.8f, 0.0f }, { 1.0f, 0.2f, 0.0f } }) },
        { "non-finite value past the fallback's nodes takes its last value",
          curveOf ({ { 0.0f, 0.1f, 0.0f }, { 0.2f, 0.1f, 0.0f }, { 0.4f, 0.1f, 0.0f }, { 0.6f, -infF, 0.0f }, { 1.0f, 0.5f, 0.0f } }), false,
          curveOf ({ { 0.0f, 0.1f, 0.0f }, { 0.2f, 0.1f, 0.0f }, { 0.4f, 0.1f, 0.0f }, { 0.6f, 0.7f, 0.0f }, { 1.0f, 0.5f, 0.0f } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = LayerPatch::sanitiseCurve (c.in, c.isAmp, fallback);
        ASSERT_EQ (r.count, c.expected.count);
        for (int i = 0; i < r.count; ++i)
        {
            EXPECT_FLOAT_EQ (r.nodes[i].time, c.expected.nodes[i].time) << i;
            EXPECT_FLOAT_EQ (r.nodes[i].value, c.expected.nodes[i].value) << i;
            EXPECT_FLOAT_EQ (r.nodes[i].bend, c.expected.nodes[i].bend) << i;
        }
    }
}

TEST (LayerPatchSanitise, AnyDamagedDataBecomesValidAndStaysPut)
{
    std::mt19937 rng (12345);
    // 0.50003 next to 0.5 produces times closer than the least distance of 0.0001, which a uniform
    // draw would rarely do.
    const float specials[] = { nanF, infF, -infF, 1.0e30f, -1.0e30f, -0.0f, 0.0f, 1.0f, 0.5f, 0.50003f };

    auto randomFloat = [&]
    {
        if (rng() % 4 == 0)
            return specials[rng() % std::size (specials)];
        // Half of these draws stay within -2 to 2, the others are stretched to about -60000 to
        // 60000, well past bounds such as the 8000 of length.
        return std::uniform_real_distribution<float> (-2.0f, 2.0f) (rng) * (rng() % 2 ? 1.0f : 30000.0f);
    };

    auto randomCurve = [&]
    {
        LayerCurve c;
        // Counts from -4 to 19, so both too few nodes and more than the array holds occur.
        c.count = (int) (rng() % 24) - 4;
        // Two thirds of the times fall near 0 to 1, so that sorting and crowding get real work;
        // times spread widely would mostly be clamped to an end.
        for (auto& n : c.nodes)
            n = { rng() % 3 ? std::uniform_real_distribution<float> (-0.2f, 1.2f) (rng) : randomFloat(),
                  randomFloat(), randomFloat() };
        return c;
    };

    for (int round = 0; round < 2000; ++round)
    {
        LayerPatchData d;
        for (auto& s : d.slots)
        {
            // From -3 to 8, with the valid choices 0 to 6 in between; filterType runs from -2 to 6
            // around 0 to 4.
            s.type = (int) (rng() % 12) - 3;
            s.filterType = (int) (rng() % 9) - 2;
            // The fields are listed by hand: a new float field is not damaged until it is added
            // here.
            for (float* f : { &s.shape, &s.colour, &s.spread, &s.level, &s.pan, &s.freq, &s.pitchAmt, &s.length,
                              &s.cutoff, &s.reso, &s.filterEnv, &s.filterDecay, &s.drive, &s.delay, &s.phase,
                              &s.velLevel, &s.velPitch })
                *f = randomFloat();
            s.amp = randomCurve();
            s.pitch = randomCurve();
        }

        const auto once = LayerPatch::sanitise (d);
        juce::StringArray errors;
        ASSERT_TRUE (LayerPatch::isValid (once, &errors)) << errors.joinIntoString ("; ");
        // equal is false wherever NaN is involved, so this also proves that no NaN is left.
        ASSERT_TRUE (LayerPatch::equal (LayerPatch::sanitise (once), once)) << "repair must be idempotent";
    }
}

//==============================================================================
TEST (LayerPatchIsValid, WorkedExampleGivesTwoMessagesInOrder)
{
    auto d = defaultPatch();
    d.slots[0].level = 20.0f;
    d.slots[3].pitch.count = 1;

    juce::StringArray errors;
    EXPECT_FALSE (LayerPatch::isValid (d, &errors));
    // Asserted before errors[0] and errors[1] are read; the problems come in slot order, BODY
    // being slot 0 and NOISE slot 3.
    ASSERT_EQ (errors.size(), 2);
    EXPECT_EQ (errors[0], "BODY: level");
    EXPECT_EQ (errors[1], "NOISE: pitch curve: node count 1");

    EXPECT_FALSE (LayerPatch::isValid (d, nullptr));
}

TEST (LayerPatchIsValid, ValueChecks)
{
    struct Case
    {
        const char* what;
        int slot;
        // A function instead of a member pointer, because some cases damage several fields or ones
        // of type int and bool.
        std::function<void (LayerSlotData&)> damage;
        juce::StringArray expected;
    };

    // Messages follow a fixed field order, not the order of damage: velPitch is set first in one
    // case and reported last. Bounds count as valid, such as level 12 and freq 20.
    const Case cases[] = {
        { "type", 1, [] (auto& s) { s.type = 7; }, { "TONE: type" } },
        { "negative type", 0, [] (auto& s) { s.type = -1; }, { "BODY: type" } },
        { "filterType", 2, [] (auto& s) { s.filterType = 5; }, { "CLICK: filterType" } },
        { "NaN cutoff", 1, [] (auto& s) { s.cutoff = nanF; }, { "TONE: cutoff" } },
        { "infinite phase", 3, [] (auto& s) { s.phase = infF; }, { "NOISE: phase" } },
        { "several fields in field order", 0,
          [] (auto& s) { s.velPitch = 2.0f; s.shape = -0.1f; s.length = 0.5f; s.filterType = 9; },
          { "BODY: filterType", "BODY: shape", "BODY: length", "BODY: velPitch" } },
        { "bounds are inside", 0,
          [] (auto& s) { s.level = 12.0f; s.freq = 20.0f; s.pitchAmt = -48.0f; s.length = 8000.0f; s.delay = 100.0f; s.pan = -1.0f; },
          {} },
        { "switches are not tested", 0, [] (auto& s) { s.invert = s.mute = s.solo = true; }, {} },
    };

    for (const auto& c : cases)
    {
        auto d = defaultPatch();
        c.damage (d.slots[c.slot]);
        EXPECT_EQ (problemsOf (d), c.expected) << c.what;
        EXPECT_EQ (LayerPatch::isValid (d, nullptr), c.expected.isEmpty()) << c.what;
    }
}

TEST (LayerPatchIsValid, CurveChecks)
{
    struct Case
    {
        const char* what;
        bool amp;
        LayerCurve curve;
        const char* expected; // nullptr: valid
    };

    auto withCount = [] (LayerCurve c, int count)
    {
        c.count = count;
        return c;
    };
    const auto good = curveOf ({ { 0.0f, 1.0f, -0.5f }, { 0.5f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } });

    // A curve gives at most one message, that of the first failed check. Within a node the range
    // is tested before the time, and lower nodes come before higher ones. Node 2 at 0.5 with value
    // 2, following 0.6, breaks two rules and is reported for its range; in "first check wins" node
    // 1 is named for its time although node 2 has a value of 7.
    const Case cases[] = {
        { "good", true, good, nullptr },
        { "count 0", true, withCount (good, 0), "node count 0" },
        { "count 17", false, withCount (good, 17), "node count 17" },
        { "negative count", false, withCount (good, -5), "node count -5" },
        { "NaN time", true, curveOf ({ { 0.0f, 1.0f, 0.0f }, { nanF, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 1 out of range" },
        { "value above 1", false, curveOf ({ { 0.0f, 1.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 0 out of range" },
        { "bend below -1", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, -1.5f } }), "node 1 out of range" },
        { "unused last bend still range-checked", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, infF } }), "node 1 out of range" },
        { "range before ascending", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.6f, 0.5f, 0.0f }, { 0.5f, 2.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 2 out of range" },
        { "times falling", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.6f, 0.5f, 0.0f }, { 0.5f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 2 time not ascending" },
        { "times too close", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.5f, 0.5f, 0.0f }, { 0.50002f, 0.5f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 2 time not ascending" },
        { "first check wins", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 0.5f, 7.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "node 1 time not ascending" },
        { "first time not 0", false, curveOf ({ { 0.1f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } }), "first time must be 0, last 1" },
        { "last time not 1", true, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 0.9f, 0.0f, 0.0f } }), "first time must be 0, last 1" },
        { "level curve ends above 0", true, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.2f, 0.0f } }), "amp curve must end at 0" },
        { "pitch curve may end anywhere", false, curveOf ({ { 0.0f, 1.0f, 0.0f }, { 1.0f, 0.2f, 0.0f } }), nullptr },
        { "sixteen nodes", false, [] { LayerCurve c; c.count = 16; for (int i = 0; i < 16; ++i) c.nodes[i] = { (float) i / 15.0f, 0.5f, 0.0f }; c.nodes[15].time = 1.0f; return c; }(), nullptr },
    };

    for (const auto& c : cases)
    {
        auto d = defaultPatch();
        (c.amp ? d.slots[2].amp : d.slots[2].pitch) = c.curve;
        juce::StringArray expected;
        if (c.expected != nullptr)
            expected.add (juce::String ("CLICK: ") + (c.amp ? "amp curve: " : "pitch curve: ") + c.expected);
        EXPECT_EQ (problemsOf (d), expected) << c.what;
    }
}

TEST (LayerPatchIsValid, EveryProblemOfEverySlotIsReported)
{
    auto d = defaultPatch();
    for (auto& s : d.slots)
    {
        s.type = 99;
        // Hits the last node in use, whatever the slot's count, since that is where a level curve
        // must be 0.
        s.amp.nodes[s.amp.count - 1].value = 0.5f;
        s.pitch.count = 40;
    }

    const auto errors = problemsOf (d);
    // Three problems in each of four slots: type, level curve, pitch curve. Those of slot s start
    // at s * 3, so CLICK's are 6, 7 and 8.
    ASSERT_EQ (errors.size(), 12);
    for (int s = 0; s < 4; ++s)
    {
        const juce::String name = layerSlotName (s);
        EXPECT_EQ (errors[s * 3], name + ": type");
        EXPECT_EQ (errors[s * 3 + 1], name + ": amp curve: amp curve must end at 0");
        EXPECT_EQ (errors[s * 3 + 2], name + ": pitch curve: node count 40");
    }
}

//==============================================================================
TEST (LayerPatchEqual, ComparesEveryMeaningfulBit)
{
    const auto base = defaultPatch();
    EXPECT_TRUE (LayerPatch::equal (base, base));
    const LayerPatchData copy = base;
    EXPECT_TRUE (LayerPatch::equal (base, copy));

    struct Case
    {
        const char* what;
        std::function<void (LayerPatchData&)> change;
        bool equalAfter;
    };

    // There is no tolerance: 0.001 on one level is enough. Two changes must leave the patches
    // equal because they don't alter the meaning: a node beyond the count, and -0 in place of 0,
    // which a comparison of raw bytes would tell apart.
    const Case cases[] = {
        { "level of the last slot", [] (auto& d) { d.slots[3].level += 0.001f; }, false },
        { "velPitch", [] (auto& d) { d.slots[1].velPitch = 0.5f; }, false },
        { "type", [] (auto& d) { d.slots[0].type = 2; }, false },
        { "filterType", [] (auto& d) { d.slots[0].filterType = 2; }, false },
        { "invert", [] (auto& d) { d.slots[2].invert = true; }, false },
        { "mute", [] (auto& d) { d.slots[2].mute = true; }, false },
        { "solo", [] (auto& d) { d.slots[2].solo = true; }, false },
        { "a node's bend", [] (auto& d) { d.slots[0].amp.nodes[1].bend = -0.31f; }, false },
        { "a pitch node's time", [] (auto& d) { d.slots[0].pitch.nodes[1].time = 0.16f; }, false },
        { "node count", [] (auto& d) { d.slots[1].amp.count = 3; d.slots[1].amp.nodes[2] = { 1.0f, 0.0f, 0.0f }; }, false },
        { "nodes past the count are ignored", [] (auto& d) { d.slots[1].amp.nodes[9] = { 0.4f, 0.4f, 0.4f }; }, true },
        { "minus zero equals zero", [] (auto& d) { d.slots[0].pan = -0.0f; d.slots[0].amp.nodes[0].bend = -0.0f; }, true },
    };

    for (const auto& c : cases)
    {
        auto changed = base;
        c.change (changed);
        EXPECT_EQ (LayerPatch::equal (base, changed), c.equalAfter) << c.what;
        EXPECT_EQ (LayerPatch::equal (changed, base), c.equalAfter) << c.what;
    }
}

TEST (LayerPatchEqual, NaNIsNeverEqualEvenToItself)
{
    auto d = defaultPatch();
    d.slots[2].drive = nanF;
    // The same object stands on both sides, so a shortcut for equal addresses would give true
    // here.
    EXPECT_FALSE (LayerPatch::equal (d, d));
    EXPECT_FALSE (LayerPatch::equal (d.slots[2], d.slots[2]));
    EXPECT_TRUE (LayerPatch::equal (d.slots[1], d.slots[1]));

    auto e = defaultPatch();
    e.slots[0].pitch.nodes[1].value = nanF;
    EXPECT_FALSE (LayerPatch::equal (e, e));
}

//==============================================================================
TEST (LayerCurveValueAt, DefaultBodyLevelCurve)
{
    const auto amp = LayerPatch::defaultSlot (0).amp;
    // The tolerance is needed because the node stores 0.6 as a float; 1 and 0 are exact in both
    // types and are compared more strictly below.
    EXPECT_NEAR (amp.valueAt (0.3), 0.6, 1.0e-6);
    EXPECT_DOUBLE_EQ (amp.valueAt (0.0), 1.0);
    // Positions outside 0 to 1 take the value of the nearer end.
    EXPECT_DOUBLE_EQ (amp.valueAt (-1.0), 1.0);
    EXPECT_DOUBLE_EQ (amp.valueAt (1.0), 0.0);
    EXPECT_DOUBLE_EQ (amp.valueAt (5.0), 0.0);
    // First segment is straight: half way from 1 to 0.6.
    EXPECT_NEAR (amp.valueAt (0.15), 0.8, 1.0e-6);
}

TEST (LayerCurveValueAt, BendsFollowTheExponentialLaw)
{
    for (float bend : { -1.0f, -0.5f, -0.1f, 0.0f, 0.25f, 1.0f })
    {
        // The level falls from 1 to 0 over the first half, so position 0.5 * f lies at fraction f
        // of the bent segment.
        const auto c = curveOf ({ { 0.0f, 1.0f, bend }, { 0.5f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } });
        for (double f : { 0.0, 0.1, 0.5, 0.9 })
        {
            const double u = 8.0 * (double) bend;
            // A bend of 0 would give 0 / 0, so the straight line stands in for it. For bend -0.5
            // and f 0.5: u = -4 and expm1(-2) / expm1(-4) = 0.8808, so the expected value is about
            // 0.119.
            const double shaped = bend == 0.0f ? f : std::expm1 (u * f) / std::expm1 (u);
            EXPECT_NEAR (c.valueAt (0.5 * f), 1.0 - shaped, 1.0e-9) << bend << " " << f;
        }
        EXPECT_NEAR (c.valueAt (0.5), 0.0, 1.0e-12);
    }

    // A negative bend makes a falling level drop quickly first.
    const auto fast = curveOf ({ { 0.0f, 1.0f, -0.5f }, { 1.0f, 0.0f, 0.0f } });
    const auto slow = curveOf ({ { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.0f } });
    // A quarter of the way in, fast is already down to about 0.356 and slow still at about 0.968.
    EXPECT_LT (fast.valueAt (0.25), 0.5);
    EXPECT_GT (slow.valueAt (0.25), 0.75);
}

TEST (LayerCurveValueAt, NodesAndDegenerateCurves)
{
    const auto c = curveOf ({ { 0.0f, 0.2f, 0.7f }, { 0.4f, 0.9f, -0.3f }, { 0.7f, 0.1f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
    EXPECT_NEAR (c.valueAt (0.4), 0.9, 1.0e-6);
    EXPECT_NEAR (c.valueAt (0.7), 0.1, 1.0e-6);
    EXPECT_NEAR (c.valueAt (0.85), 0.3, 1.0e-6); // straight last segment
    EXPECT_NEAR (c.valueAt (1.0), 0.5, 1.0e-6);

    // A count outside 2..16 is read as if clamped.
    auto zero = c;
    // Read as 2, so just the nodes at 0 and 0.4 count: 0.2 is half way between them, with bend
    // 0.7, and past 0.4 the value stays at 0.9.
    zero.count = 0;
    EXPECT_NEAR (zero.valueAt (0.2), 0.2 + (0.9 - 0.2) * std::expm1 (8.0 * 0.7f * 0.5) / std::expm1 (8.0 * 0.7f), 1.0e-6);
    EXPECT_NEAR (zero.valueAt (0.9), 0.9, 1.0e-6);

    auto many = c;
    // Read as 16, which takes in nodes that curveOf did not set, with times of 0; the test
    // therefore asks for a finite value and not for a certain one.
    many.count = 99;
    EXPECT_TRUE (std::isfinite (many.valueAt (0.99)));

    // Two nodes at the same time: the step is taken at once.
    const auto step = curveOf ({ { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.0f, 0.0f }, { 0.5f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });
    // A segment of length 0 has no fraction to work out; at exactly 0.5 the later node counts,
    // while 0.49 is still before the step.
    EXPECT_NEAR (step.valueAt (0.5), 1.0, 1.0e-12);
    EXPECT_NEAR (step.valueAt (0.49), 0.0, 1.0e-12);
}

//==============================================================================
TEST (LayerPatchObject, SanitisesAndCountsItsLife)
{
    // The counters are shared by the whole program, so the test compares with their values at its
    // start and not with 0.
    const int liveBefore = LayerPatch::numLive.load();
    const int deadBefore = LayerPatch::deadReads.load();

    auto d = defaultPatch();
    d.slots[1].level = nanF;
    d.slots[0].amp.count = 0;

    {
        auto* raw = new LayerPatch (d);
        // Nothing owns the object yet; the first Ptr takes it over, and the release of the last
        // one destroys it at the end of the block.
        EXPECT_EQ (raw->getReferenceCount(), 0);
        LayerPatch::Ptr p (raw);
        EXPECT_EQ (p->getReferenceCount(), 1);
        EXPECT_EQ (LayerPatch::numLive.load(), liveBefore + 1);

        EXPECT_EQ (p->data.slots[1].level, -6.0f);
        // The constructor repaired both damages: level went from NaN to -6 and the empty level
        // curve to its default, so the whole patch is the default again.
        EXPECT_TRUE (LayerPatch::equal (p->data, defaultPatch()));
        EXPECT_EQ (p->getCheckWord(), LayerPatch::liveMarker);
        EXPECT_TRUE (p->checkAlive());

        // Copying the pointer shares the object: the count rises and no second patch is made.
        LayerPatch::Ptr second = p;
        EXPECT_EQ (p->getReferenceCount(), 2);
    }

    EXPECT_EQ (LayerPatch::numLive.load(), liveBefore);
    EXPECT_EQ (LayerPatch::deadReads.load(), deadBefore);
    // With equal markers the check word could not tell a live object from a destroyed one.
    EXPECT_NE (LayerPatch::liveMarker, LayerPatch::deadMarker);
}
