/*
 * Checks how KitBuilder spreads classified files over 128 pads and sets a pad's starting values
 * for its category. The tests make ScannedFile lists in memory, pass them to distribute and read
 * the placements, whose indexes refer to the sorted list inside the Distribution, not to the
 * input. The last test works on a KitState alone and uses revision counters to see how often it
 * was written.
 */
#include <gtest/gtest.h>

#include "app/sampletools/KitBuilder.h"
#include "model/ParamInfo.h"

#include <map>
#include <memory>

using namespace rmx;

namespace
{
// Takes pairs of category and count. Numbering runs on across the pairs, so { 0, 3 }, { 1, 2 }
// makes files 1 to 3 of category 0 and files 4 and 5 of category 1. Natural order keeps this
// sequence even past "File 9.wav".
std::vector<ScannedFile> filesOf (std::initializer_list<std::pair<int, int>> categoryCounts)
{
    std::vector<ScannedFile> files;
    int n = 0;
    for (auto [category, count] : categoryCounts)
        for (int i = 0; i < count; ++i)
        {
            ScannedFile f;
            f.relativePath = "File " + juce::String (++n) + ".wav";
            f.category = category;
            files.push_back (f);
        }
    return files;
}

/** pad -> relative path of the file placed there. */
std::map<int, juce::String> padsOf (const Distribution& d)
{
    std::map<int, juce::String> pads;
    for (const auto& p : d.placements)
    {
        // emplace leaves an existing entry alone and returns false, which exposes a pad that was
        // given out twice.
        EXPECT_TRUE (pads.emplace (p.pad, d.files[(size_t) p.fileIndex].relativePath).second) << "pad used twice: " << p.pad;
        // A file can be reached through its placement or through its category list, and both
        // routes must lead to the same index.
        EXPECT_EQ (d.byCategory[(size_t) p.category][(size_t) p.indexInCategory], p.fileIndex);
    }
    return pads;
}
}

TEST (KitBuilder, PreferredNotesThenFill)
{
    // Three kicks, two snares, one closed hat.
    const auto d = KitBuilder::distribute (filesOf ({ { 0, 3 }, { 1, 2 }, { 2, 1 } }));
    const auto pads = padsOf (d);

    // Kicks take 36 and 41, snares 38 and 40, and the hat 42. The third kick has no preferred note
    // left and gets 37, the first free pad from 36 upwards.
    const std::map<int, juce::String> expected {
        { 36, "File 1.wav" }, { 41, "File 2.wav" }, { 38, "File 4.wav" }, { 40, "File 5.wav" },
        { 42, "File 6.wav" }, { 37, "File 3.wav" },
    };
    EXPECT_EQ (pads, expected);
    EXPECT_EQ (d.unplaced, 0);
    EXPECT_EQ (d.byCategory[0], (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (d.placements.back().pad, 37);  // the fill step comes last
}

// The first sixteen files fill pads 36 to 51, with the kick notes 36 and 41 in front. The pattern
// then repeats 16 pads higher: 52 and 57 come first, then 53 and 54.
TEST (KitBuilder, TwentyKicksUseTwoCycles)
{
    const auto d = KitBuilder::distribute (filesOf ({ { 0, 20 } }));
    std::vector<int> order;
    for (const auto& p : d.placements)
        order.push_back (p.pad);

    const std::vector<int> expected { 36, 41, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 57, 53, 54 };
    EXPECT_EQ (order, expected);
    for (size_t i = 0; i < d.placements.size(); ++i)
        EXPECT_EQ (d.placements[i].indexInCategory, (int) i);
    EXPECT_EQ (d.unplaced, 0);
}

// With 130 files for 128 pads, exactly two are left over. Categories outside 0 to 23 are clamped,
// so they can still index the category lists.
TEST (KitBuilder, EveryPadBeforeFilesAreLeftOver)
{
    auto files = filesOf ({ { 23, 40 }, { 21, 30 }, { 0, 20 }, { 1, 20 }, { 2, 20 } });
    ASSERT_EQ (files.size(), 130u);
    files[0].category = 99;  // clamped to 23
    files[1].category = -5;  // clamped to 0

    const auto d = KitBuilder::distribute (std::move (files));
    const auto pads = padsOf (d);
    EXPECT_EQ (pads.size(), 128u);
    // 128 distinct pads with 0 as the lowest and 127 as the highest leave no gap.
    EXPECT_EQ (pads.begin()->first, 0);
    EXPECT_EQ (pads.rbegin()->first, 127);
    EXPECT_EQ (d.unplaced, 2);

    // Categories without preferred notes are placed only by the fill step.
    const auto onlyFx = KitBuilder::distribute (filesOf ({ { 21, 2 }, { 22, 1 }, { 23, 1 } }));
    std::vector<int> fxPads;
    for (const auto& p : onlyFx.placements)
        fxPads.push_back (p.pad);
    // With no preferred notes to honour, the fill step simply counts up from pad 36.
    EXPECT_EQ (fxPads, (std::vector<int> { 36, 37, 38, 39 }));

    const auto none = KitBuilder::distribute ({});
    EXPECT_TRUE (none.placements.empty());
    EXPECT_EQ (none.unplaced, 0);
}

TEST (KitBuilder, FilesComeInNaturalOrder)
{
    // The input is in reverse order, so the test fails if distribute keeps the order it is given.
    std::vector<ScannedFile> files (3);
    files[0].relativePath = "Kick 10.wav";
    files[1].relativePath = "Kick 2.wav";
    files[2].relativePath = "Kick 1.wav";
    for (auto& f : files)
        f.category = 0;

    const auto d = KitBuilder::distribute (files);
    EXPECT_EQ (d.files[0].relativePath, "Kick 1.wav");
    EXPECT_EQ (d.files[2].relativePath, "Kick 10.wav");
    EXPECT_EQ (padsOf (d).at (36), "Kick 1.wav");
}

TEST (KitBuilder, CategoryDefaults)
{
    auto state = std::make_unique<KitState>();
    // Both values are moved away from what is expected below, which proves that the pad is reset
    // and not merely added to.
    state->setPadValue (46, PadParam::volume, -12.0f);
    state->setPadValue (46, PadParam::source, 1.0f);

    const int before = state->getPadRevision (46);
    KitBuilder::applyCategoryDefaults (*state, 46, 3);  // Hat Open
    // The exact count catches a write too many or too few, even one that leaves the values checked
    // below unchanged.
    EXPECT_EQ (state->getPadRevision (46), before + 6); // the reset and five values

    EXPECT_EQ (state->getPadValue (46, PadParam::volume), padParamInfo (PadParam::volume).defaultValue);
    EXPECT_EQ (state->getPadValue (46, PadParam::source), 0.0f);
    EXPECT_EQ (state->getPadValue (46, PadParam::chokeGroup), 1.0f);
    EXPECT_EQ (state->getPadValue (46, PadParam::chokeMode), 2.0f);
    EXPECT_EQ (state->getPadValue (46, PadParam::polyphony), 1.0f);
    EXPECT_EQ (state->getPadValue (46, PadParam::playMode), 0.0f);

    // Rows out of range are clamped at both ends: 99 acts as 23 here, and -1 as 0 further down.
    KitBuilder::applyCategoryDefaults (*state, 49, 99);  // Unknown row
    EXPECT_EQ (state->getPadValue (49, PadParam::polyphony), (float) categoryInfo (23).polyphony);
    KitBuilder::applyCategoryDefaults (*state, 42, -1);  // Kick row
    EXPECT_EQ (state->getPadValue (42, PadParam::chokeGroup), 0.0f);
    KitBuilder::applyCategoryDefaults (*state, 51, 14);  // Cymbal: polyphony 4
    EXPECT_EQ (state->getPadValue (51, PadParam::polyphony), 4.0f);

    // Pad 128 is one past the last pad. The call must change nothing, and an unchanged kit
    // revision shows that.
    const int kit = state->getKitRevision();
    KitBuilder::applyCategoryDefaults (*state, 128, 0);
    EXPECT_EQ (state->getKitRevision(), kit);
}
