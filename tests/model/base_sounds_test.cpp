/*
 * Checks the built-in drum patches and curve templates against the tables they come from. Single
 * sounds are pinned by worked values, while the loops take the expected slot fields from
 * soundTable() and compare them with what layerBaseSound() returns. Curves go two ways:
 * curveProblems() puts one into an otherwise default patch and collects the validator's remarks,
 * and expectUnchangedByRepair() sends it through the sanitiser and accepts no difference but the
 * last bend. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include "model/BaseSounds.h"
#include "model/Category.h"

#include <cstring>

using namespace rmx;

namespace
{
    // Returns the validator's remarks for one curve, empty if it is accepted. The other fields are
    // slot defaults, so a remark concerns the curve as long as the defaults are valid themselves.
    juce::StringArray curveProblems (const LayerCurve& c, bool isAmp)
    {
        LayerPatchData d;
        for (int s = 0; s < 4; ++s)
            d.slots[s] = LayerPatch::defaultSlot (s);
        (isAmp ? d.slots[0].amp : d.slots[0].pitch) = c;
        juce::StringArray errors;
        LayerPatch::isValid (d, &errors);
        return errors;
    }

    // Repair may only zero the unused bend of the last node.
    void expectUnchangedByRepair (const LayerCurve& c, bool isAmp, const juce::String& what)
    {
        auto expected = c;
        // With a count of 8 this is node 7. The count must be at least 1, or the index falls
        // before the array.
        expected.nodes[c.count - 1].bend = 0.0f;
        LayerSlotData a, b;
        // Pitch curves travel in the amp field too, since only the curve matters to equal() here;
        // isAmp alone tells the sanitiser which kind it gets.
        a.amp = LayerPatch::sanitiseCurve (c, isAmp, LayerCurve {});
        b.amp = expected;
        EXPECT_TRUE (LayerPatch::equal (a, b)) << what;
    }

    bool isCategoryKey (const char* key)
    {
        for (int i = 0; i < numCategories; ++i)
            if (std::strcmp (categoryInfo (i).key, key) == 0)
                return true;
        return false;
    }
} // namespace

TEST (BaseSounds, ClapWorkedExample)
{
    const auto clap = layerBaseSound (2);

    const auto& tone = clap.slots[1];
    EXPECT_EQ (tone.type, (int) LayerType::Noise);
    // Levels are the entry's level plus the sound's levelOffset, a float sum, hence the tolerance.
    EXPECT_NEAR (tone.level, -6.13f, 1.0e-5f);

    const auto& noise = clap.slots[3];
    EXPECT_EQ (noise.type, (int) LayerType::Noise);
    EXPECT_NEAR (noise.level, 1.87f, 1.0e-5f);
    EXPECT_EQ (noise.amp.count, 8);
    EXPECT_EQ (noise.filterType, (int) LayerFilterType::BP12);

    EXPECT_NEAR (clap.slots[2].level, -10.13f, 1.0e-5f);

    // BODY is not part of the clap: switched off, otherwise its defaults.
    auto expectedBody = LayerPatch::defaultSlot (0);
    expectedBody.type = (int) LayerType::Off;
    EXPECT_TRUE (LayerPatch::equal (clap.slots[0], expectedBody));
}

TEST (BaseSounds, RowIsClamped)
{
    EXPECT_TRUE (LayerPatch::equal (layerBaseSound (-3), layerBaseSound (0)));
    EXPECT_TRUE (LayerPatch::equal (layerBaseSound (12), layerBaseSound (7)));
    // Guards the two checks above: they would also pass if the rows were all alike.
    EXPECT_FALSE (LayerPatch::equal (layerBaseSound (0), layerBaseSound (7)));
}

TEST (BaseSounds, EverySoundIsAValidPatchBuiltFromItsEntries)
{
    const auto& table = soundTable();
    // Listed in row order, which the fixed row numbers in the other tests rely on as well. It
    // needs an entry for each row the loop visits.
    const char* labels[] = { "Kick", "Snare", "Clap", "Hat Closed", "Hat Open", "Tom", "Perc", "Cymbal" };

    for (int row = 0; row < numBaseSounds; ++row)
    {
        const auto& sound = table[(size_t) row];
        SCOPED_TRACE (sound.label);
        EXPECT_STREQ (sound.label, labels[row]);
        EXPECT_TRUE (isCategoryKey (sound.key)) << sound.key;

        const auto patch = layerBaseSound (row);
        juce::StringArray errors;
        EXPECT_TRUE (LayerPatch::isValid (patch, &errors)) << errors.joinIntoString ("; ");

        bool named[4] = {};
        for (const auto& e : sound.entries)
        {
            // An entry with a negative slot places nothing in the patch.
            if (e.slot < 0)
                continue;
            // Asserted because a slot of 4 or more would index past named and patch.slots below.
            ASSERT_LT (e.slot, 4);
            EXPECT_FALSE (named[e.slot]) << "a slot is named twice";
            named[e.slot] = true;

            const auto& s = patch.slots[e.slot];
            EXPECT_EQ (s.type, e.type);
            // Exact equality on purpose: a level that was clamped or rounded on its way into the
            // patch would fail.
            EXPECT_EQ (s.level, e.level + sound.levelOffset);
            EXPECT_EQ (s.freq, e.freq);
            EXPECT_EQ (s.cutoff, e.cutoff);
            EXPECT_EQ (s.amp.count, e.amp.count);
            // Fields the entries do not carry keep the slot's default.
            const auto d = LayerPatch::defaultSlot (e.slot);
            EXPECT_EQ (s.filterDecay, d.filterDecay);
            EXPECT_EQ (s.pan, d.pan);
        }

        for (int s = 0; s < 4; ++s)
            if (! named[s])
                EXPECT_EQ (patch.slots[s].type, (int) LayerType::Off) << layerSlotName (s);
    }
}

TEST (BaseSounds, KickAndTomBodyLoseOnlyTheirUnusedLastBend)
{
    for (int row : { 0, 5 })
    {
        const auto& body = soundTable()[(size_t) row].entries[0];
        ASSERT_EQ (body.slot, 0);
        // The table must hold a non-zero last bend, otherwise the zero found in the patch would
        // prove nothing.
        ASSERT_NE (body.amp.nodes[body.amp.count - 1].bend, 0.0f);

        const auto& amp = layerBaseSound (row).slots[0].amp;
        EXPECT_EQ (amp.nodes[amp.count - 1].bend, 0.0f);
        EXPECT_EQ (amp.nodes[1].bend, body.amp.nodes[1].bend);
    }
}

TEST (BaseSounds, EveryCurvePassesTheCurveCheck)
{
    for (const auto& sound : soundTable())
        for (const auto& e : sound.entries)
        {
            if (e.slot < 0)
                continue;
            const juce::String what = juce::String (sound.label) + " " + layerSlotName (e.slot);
            auto amp = e.amp;
            amp.nodes[amp.count - 1].bend = 0.0f; // the stored last bend is unused and out of the check's way
            EXPECT_TRUE (curveProblems (amp, true).isEmpty()) << what << ": " << curveProblems (amp, true).joinIntoString ("; ");
            // Unlike the amp curve, the pitch curve goes in as stored, so its last bend has to
            // satisfy the validator as it is.
            EXPECT_TRUE (curveProblems (e.pitch, false).isEmpty()) << what;
            // Repair gets the stored curve, not the copy with the zeroed bend, because the helper
            // allows for that bend itself.
            expectUnchangedByRepair (e.amp, true, what + " amp");
            expectUnchangedByRepair (e.pitch, false, what + " pitch");
        }
}

TEST (CurveTemplates, NamesInMenuOrderAndValidCurves)
{
    const char* ampNames[] = { "Snap", "Punch", "Long Fade", "Gate", "Soft Start",
                               "Swell", "Double Hit", "Body Tail", "Reverse", "Stutter" };
    const char* pitchNames[] = { "Drop", "Slow Drop", "Zap", "Steady", "Rise",
                                 "Dip", "Two Steps", "Wobble", "Late Fall", "Bounce" };

    // Equal addresses show that repeated calls return one and the same table, not a fresh copy.
    EXPECT_EQ (&ampTable(), &ampTable());
    EXPECT_EQ (&pitchTable(), &pitchTable());

    for (int i = 0; i < numCurveTemplates; ++i)
    {
        const auto& a = ampTable()[(size_t) i];
        EXPECT_STREQ (a.name, ampNames[i]);
        EXPECT_GT (std::strlen (a.help), 10u);
        EXPECT_TRUE (curveProblems (a.curve, true).isEmpty()) << a.name << ": " << curveProblems (a.curve, true).joinIntoString ("; ");
        expectUnchangedByRepair (a.curve, true, a.name);

        const auto& p = pitchTable()[(size_t) i];
        EXPECT_STREQ (p.name, pitchNames[i]);
        EXPECT_GT (std::strlen (p.help), 10u);
        EXPECT_TRUE (curveProblems (p.curve, false).isEmpty()) << p.name << ": " << curveProblems (p.curve, false).joinIntoString ("; ");
        expectUnchangedByRepair (p.curve, false, p.name);
    }

    // Spot values that the menus rely on.
    EXPECT_EQ (ampTable()[9].curve.count, 6);
    EXPECT_EQ (pitchTable()[7].curve.count, 7);
    EXPECT_EQ (pitchTable()[4].curve.nodes[1].value, 1.0f); // "Rise" ends at the top
    // "Drop" has come down to 0 by 0.25; the tolerance only absorbs rounding.
    EXPECT_NEAR (pitchTable()[0].curve.valueAt (0.25), 0.0, 1.0e-12);
}
