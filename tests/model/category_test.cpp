/*
 * Checks the category table through its lookup functions. Rows are reached by int or by Category,
 * and the table test walks them by index so that position, enum value and rank have to agree.
 * Colours are expected to follow from a row's group, which ties categoryColour() to groupColours.
 */
#include <gtest/gtest.h>
#include "model/Category.h"

#include <cstring>
#include <set>
#include <string>

using namespace rmx;

TEST (Category, LookupsClampTheIndex)
{
    // Comparing addresses proves that both calls reach the same row, not two rows with equal
    // contents.
    EXPECT_EQ (&categoryInfo (-1), &categoryInfo (Category::Kick));
    // A cast can give the enum a value that no enumerator has, so this overload must clamp too.
    EXPECT_EQ (&categoryInfo (Category (-1)), &categoryInfo (Category::Kick));
    EXPECT_EQ (&categoryInfo (24), &categoryInfo (Category::Unknown));
    EXPECT_EQ (&categoryInfo (1000), &categoryInfo (Category::Unknown));
    EXPECT_STREQ (categoryInfo (24).key, "Unknown");
    EXPECT_EQ (categoryColour (-5), categoryColour (Category::Kick));
    EXPECT_EQ (categoryColour (99), 0xff8b8d98u);
}

TEST (Category, TableIsConsistent)
{
    // Sets drop duplicates, so the size checks after the loop fail if two rows share a key, name
    // or rank.
    std::set<std::string> keys, names;
    std::set<int> ranks;

    for (int i = 0; i < numCategories; ++i)
    {
        const auto& r = categoryInfo (i);
        SCOPED_TRACE (r.key);
        // A row put in the wrong place shifts those after it and fails here. Rank counts from 1,
        // so row 0 has rank 1.
        EXPECT_EQ ((int) r.category, i);
        EXPECT_EQ (r.rank, i + 1);
        EXPECT_EQ (std::strchr (r.key, ' '), nullptr) << "keys are written in files without blanks";
        keys.insert (r.key);
        names.insert (r.displayName);
        ranks.insert (r.rank);

        ASSERT_GE (r.numNotes, 0);
        ASSERT_LE (r.numNotes, 3);
        // Used notes stand at the front and the rest hold -1: with numNotes 1, notes[0] is a MIDI
        // note and notes[1] and notes[2] are -1.
        for (int n = 0; n < 3; ++n)
        {
            if (n < r.numNotes)
                EXPECT_TRUE (r.notes[n] >= 0 && r.notes[n] <= 127);
            else
                EXPECT_EQ (r.notes[n], -1);
        }

        EXPECT_TRUE (r.group >= 0 && r.group < numCategoryGroups);
        // Comparing two conditions tests both directions: rows from FX on are in group 6, and no
        // earlier row is.
        EXPECT_EQ (r.group == 6, i >= (int) Category::FX) << "only FX, Vox and Unknown are 'other'";
        EXPECT_TRUE (r.chokeMode >= 0 && r.chokeMode <= 2);
        EXPECT_TRUE (r.polyphony == 1 || r.polyphony == 4);
        EXPECT_TRUE (r.targetDb < 0.0f && r.targetDb > -40.0f);
    }

    EXPECT_EQ (keys.size(), (size_t) numCategories);
    EXPECT_EQ (names.size(), (size_t) numCategories);
    EXPECT_EQ (ranks.size(), (size_t) numCategories);
}

TEST (Category, NotableRows)
{
    const auto& tomMid = categoryInfo (Category::TomMid);
    ASSERT_EQ (tomMid.numNotes, 3);
    // The order counts: 45 stands first although 43 is lower.
    EXPECT_EQ (tomMid.notes[0], 45);
    EXPECT_EQ (tomMid.notes[1], 43);
    EXPECT_EQ (tomMid.notes[2], 47);

    for (auto c : { Category::FX, Category::Vox, Category::Unknown })
        EXPECT_EQ (categoryInfo (c).numNotes, 0);

    // The hats share choke group 1: closed and pedal cut, open is cut.
    EXPECT_EQ (categoryInfo (Category::HatClosed).chokeGroup, 1);
    EXPECT_EQ (categoryInfo (Category::HatClosed).chokeMode, 1);
    EXPECT_EQ (categoryInfo (Category::HatPedal).chokeMode, 1);
    EXPECT_EQ (categoryInfo (Category::HatOpen).chokeMode, 2);
    EXPECT_EQ (categoryInfo (Category::Snare).chokeGroup, 0);

    for (auto c : { Category::Crash, Category::Ride, Category::Cymbal })
        EXPECT_EQ (categoryInfo (c).polyphony, 4);

    EXPECT_STREQ (categoryInfo (Category::Bass808).key, "Bass808");
    EXPECT_STREQ (categoryInfo (Category::Bass808).displayName, "808 Bass");
    EXPECT_STREQ (categoryInfo (Category::HatClosed).displayName, "Hat Closed");
}

TEST (Category, ColoursFollowTheGroup)
{
    struct Case
    {
        Category c;
        std::uint32_t colour;
    };
    // Literal colours, so that a changed entry in groupColours is noticed; the loop below would
    // follow such a change silently.
    const Case cases[] = {
        { Category::Kick, 0xffe5484du },
        { Category::Bass808, 0xffe5484du },
        { Category::Snap, 0xfff5a524u },
        { Category::Rim, 0xfff5a524u },
        { Category::HatPedal, 0xffe8d44du },
        { Category::TomHigh, 0xff46a758u },
        { Category::Cymbal, 0xff3e9be9u },
        { Category::Clave, 0xffa66be8u },
        { Category::FX, 0xff8b8d98u },
        { Category::Vox, 0xff8b8d98u },
        { Category::Unknown, 0xff8b8d98u },
    };
    for (const auto& c : cases)
        EXPECT_EQ (categoryColour (c.c), c.colour) << categoryInfo (c.c).key;

    for (int i = 0; i < numCategories; ++i)
        if (categoryInfo (i).group < 6)
            EXPECT_EQ (categoryColour (i), groupColours[categoryInfo (i).group]);
}
