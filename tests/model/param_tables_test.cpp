/*
 * Checks the pad, layer and host parameter tables as data: the consistency of each row, the match
 * between enum values and string ids, the clamping of bad indices, and selected choice lists and
 * flags. The sweeping loops go through allTables(), which pairs each accessor with its row count
 * so that one loop serves the three tables. The tests share no mutable state of their own. The
 * threaded test at the end meets untouched tables only when no earlier test in the process has
 * read them.
 */
#include "model/ParamInfo.h"
#include "model/SynthModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace rmx;

namespace
{
    struct Table
    {
        const char* name;
        int size;
        // The accessor has to return a reference itself. One that returned a row by value would
        // leave the caller with a dangling reference.
        std::function<const ParamInfo& (int)> row;
    };

    // A further table gets the row checks and the flag sweep only once it is listed here.
    std::vector<Table> allTables()
    {
        return { { "pad", numPadParams, padParamInfo },
                 { "layer", numLayerParams, layerParamInfo },
                 { "host", numHostParams, hostParamInfo } };
    }
}

// EXPECT lets one run report several bad rows, and the trace names the table, index and id of
// each.
TEST (ParamTables, RowsAreConsistent)
{
    for (const auto& t : allTables())
    {
        // A fresh set for each table, so ids must be unique within a table but may recur in
        // another.
        std::set<std::string> ids;

        // The loop must stop at size: an index past the end clamps to the last row, which would
        // then be reported as a duplicate id.
        for (int i = 0; i < t.size; ++i)
        {
            const auto& p = t.row (i);
            SCOPED_TRACE (std::string (t.name) + " row " + std::to_string (i) + " " + p.id);

            EXPECT_TRUE (ids.insert (p.id).second) << "duplicate id";
            EXPECT_GT (std::string (p.name).size(), 0u);
            EXPECT_GT (std::string (p.help).size(), 0u);
            EXPECT_LT (p.minValue, p.maxValue);
            EXPECT_GE (p.defaultValue, p.minValue);
            EXPECT_LE (p.defaultValue, p.maxValue);
            // Kinds and units are held to fixed number ranges, so adding one beyond them fails
            // here until the bound is raised.
            EXPECT_GE (p.kind, 0);
            EXPECT_LE (p.kind, 4);
            EXPECT_GE (p.unit, 0);
            EXPECT_LE (p.unit, 9);

            // Whole rows round their values, so a default of 2.5 would turn into 3 and could never
            // be restored exactly.
            if (p.isWhole())
            {
                EXPECT_EQ (p.defaultValue, std::round (p.defaultValue));
                EXPECT_EQ (p.minValue, std::round (p.minValue));
                EXPECT_EQ (p.maxValue, std::round (p.maxValue));
            }

            if (p.kind == ParamInfo::toggle)
            {
                EXPECT_EQ (p.minValue, 0.0f);
                EXPECT_EQ (p.maxValue, 1.0f);
            }

            if (p.kind == ParamInfo::choice)
            {
                // A missing list ends the whole test here, so the remaining rows and tables go
                // unchecked in that run.
                ASSERT_NE (p.choices, nullptr);
                EXPECT_EQ (p.minValue, 0.0f);
                // Choice values are list indices counted from 0, so the 10 synth models need a
                // maximum of 9.
                EXPECT_EQ ((float) (p.numChoices - 1), p.maxValue);
            }
            else
            {
                EXPECT_EQ (p.choices, nullptr);
                EXPECT_EQ (p.numChoices, 0);
            }

            // A logarithmic row must stay positive inside its range after the offset.
            if (p.kind == ParamInfo::logarithmic)
                EXPECT_GT (p.minValue + p.logOffset, 0.0f);
            else
                EXPECT_EQ (p.logOffset, 0.0f);

            // The default is a fixed point of the normalised mapping (hosts reset to it).
            EXPECT_EQ (p.fromNormalised (p.toNormalised (p.defaultValue)), p.defaultValue);
        }
    }
}

// Spot checks along each table catch a row inserted without its enumerator, or the reverse,
// because the ids after it shift.
TEST (ParamTables, IndexNamesMatchIds)
{
// #name turns the enumerator itself into the expected id, so both must be spelled alike,
// underscores included.
#define RMX_EXPECT_ID(table, ns, name) EXPECT_STREQ (table (ns::name).id, #name)
    RMX_EXPECT_ID (padParamInfo, PadParam, volume);
    RMX_EXPECT_ID (padParamInfo, PadParam, output);
    RMX_EXPECT_ID (padParamInfo, PadParam, chokeGroup);
    RMX_EXPECT_ID (padParamInfo, PadParam, ampHold);
    RMX_EXPECT_ID (padParamInfo, PadParam, cutoff);
    RMX_EXPECT_ID (padParamInfo, PadParam, eqMidQ);
    RMX_EXPECT_ID (padParamInfo, PadParam, source);
    RMX_EXPECT_ID (padParamInfo, PadParam, synthModel);
    RMX_EXPECT_ID (padParamInfo, PadParam, synthLevel);
    RMX_EXPECT_ID (padParamInfo, PadParam, synP1);
    RMX_EXPECT_ID (padParamInfo, PadParam, synP8);
    RMX_EXPECT_ID (layerParamInfo, LayerParam, gain);
    RMX_EXPECT_ID (layerParamInfo, LayerParam, reverse);
    RMX_EXPECT_ID (layerParamInfo, LayerParam, velHi);
    RMX_EXPECT_ID (layerParamInfo, LayerParam, normGain);
    RMX_EXPECT_ID (hostParamInfo, HostParam, master_volume);
    RMX_EXPECT_ID (hostParamInfo, HostParam, limiter_ceiling);
    RMX_EXPECT_ID (hostParamInfo, HostParam, dly_return);
    RMX_EXPECT_ID (hostParamInfo, HostParam, macro_1);
    RMX_EXPECT_ID (hostParamInfo, HostParam, macro_16);
#undef RMX_EXPECT_ID

    // The last enumerator must sit on the last row, which catches an entry appended on one side
    // only.
    EXPECT_EQ ((int) PadParam::synP8, numPadParams - 1);
    EXPECT_EQ ((int) LayerParam::normGain, numLayerParams - 1);
    EXPECT_EQ ((int) HostParam::macro_16, numHostParams - 1);
    // With eight knobs from 44 on, synP8 is row 51 and the pad table has 52 rows.
    EXPECT_EQ (firstSynthKnobParam, 44);

    // Macros are reached by adding to macro_1, so their rows must be contiguous and in order.
    // Names count from 1: m = 4 expects macro_5.
    for (int m = 0; m < numMacros; ++m)
        EXPECT_EQ (std::string (hostParamInfo (HostParam::macro_1 + m).id), "macro_" + std::to_string (m + 1));

    for (int k = 0; k < numSynthKnobs; ++k)
        EXPECT_EQ (std::string (padParamInfo (firstSynthKnobParam + k).id), "synP" + std::to_string (k + 1));
}

// Indices below 0 give the first row and indices past the end give the last, so a bad index still
// yields a real row.
TEST (ParamTables, AccessorsClampTheIndex)
{
    EXPECT_STREQ (padParamInfo (-5).id, "volume");
    EXPECT_STREQ (padParamInfo (60).id, "synP8");
    EXPECT_STREQ (layerParamInfo (13).id, "normGain");
    EXPECT_STREQ (layerParamInfo (-1).id, "gain");
    EXPECT_STREQ (hostParamInfo (50).id, "macro_16");
    EXPECT_STREQ (hostParamInfo (-100).id, "master_volume");

    // The same row object every time: rows live as long as the program.
    EXPECT_EQ (&padParamInfo (7), &padParamInfo (7));
}

TEST (ParamTables, ChoiceListsAndFlags)
{
    const auto& synth = padParamInfo (PadParam::synthModel);
    EXPECT_EQ (synth.numChoices, 10);
    EXPECT_EQ (synth.defaultValue, 0.0f);
    EXPECT_STREQ (synth.choices[0], "Off");
    EXPECT_STREQ (synth.choices[9], "Layers");
    // This compares addresses, not texts: the row must point at modelNames itself, so the two
    // lists cannot drift apart.
    EXPECT_EQ (synth.choices, modelNames);

    EXPECT_EQ (padParamInfo (PadParam::source).numChoices, 3);
    EXPECT_EQ (padParamInfo (PadParam::output).numChoices, 16);
    EXPECT_STREQ (padParamInfo (PadParam::output).choices[15], "Out 16");
    EXPECT_EQ (hostParamInfo (HostParam::dly_division).numChoices, 18);
    EXPECT_STREQ (hostParamInfo (HostParam::dly_division).choices[7], "1/8");

    // Exactly the rows that say "Off" at their minimum / "Full" at their maximum.
    std::set<std::string> offRows, fullRows;

    // The sets hold bare ids, so a flagged id that occurred in two tables would be counted once.
    for (const auto& t : allTables())
        for (int i = 0; i < t.size; ++i)
        {
            if (t.row (i).offAtMin) offRows.insert (t.row (i).id);
            if (t.row (i).fullAtMax) fullRows.insert (t.row (i).id);
        }

    // Comparing whole sets catches a flag set on an extra row as well as one that is missing.
    EXPECT_EQ (offRows, (std::set<std::string> { "volume", "sendA", "sendB", "chokeGroup",
                                                  "master_volume", "rev_return", "dly_return" }));
    EXPECT_EQ (fullRows, (std::set<std::string> { "ampHold" }));

    // The four logarithmic rows that start at 0 carry an offset of 1.
    EXPECT_EQ (padParamInfo (PadParam::ampAttack).logOffset, 1.0f);
    // The logarithm of 0 is minus infinity; with the offset the scale can start at log (0 + 1) =
    // 0.
    EXPECT_EQ (padParamInfo (PadParam::ampHold).logOffset, 1.0f);
    EXPECT_EQ (layerParamInfo (LayerParam::fadeIn).logOffset, 1.0f);
    EXPECT_EQ (layerParamInfo (LayerParam::fadeOut).logOffset, 1.0f);

    // Non-integral defaults are the nearest floats of their decimals.
    EXPECT_EQ (padParamInfo (PadParam::velToVol).defaultValue, 0.8f);
    EXPECT_EQ (padParamInfo (PadParam::eqMidQ).minValue, 0.3f);
    EXPECT_EQ (hostParamInfo (HostParam::limiter_ceiling).defaultValue, -0.3f);
    EXPECT_EQ (hostParamInfo (HostParam::dly_feedback).maxValue, 0.95f);
}

// Eight threads read all three tables at once, so a table visible before it is completely filled
// would show an empty or wrong id.
TEST (ParamTables, FirstUseFromManyThreadsSeesWholeTables)
{
    // Run on its own (as ctest does) this is the tables' first use.
    std::vector<std::thread> threads;
    std::atomic<int> bad { 0 };
    // Holds the threads back until all are created, so that their first reads overlap instead of
    // running one after another.
    std::atomic<bool> go { false };

    // t is copied because the loop changes it while the threads run. The flag and the counter are
    // shared by reference and must outlive the threads, which the joins below ensure.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t]
        {
            while (! go.load())
                std::this_thread::yield();

            // 60 exceeds the 52 pad rows and the 50 host rows, so the clamped indices are read
            // too.
            for (int i = 0; i < 60; ++i)
            {
                // Each thread starts 7 rows after the one before and wraps round: t = 3 begins at
                // 21 and still visits all 60 indices.
                const int index = (i + t * 7) % 60;

                if (std::string (padParamInfo (index).id).empty()
                    || std::string (layerParamInfo (index).id).empty()
                    || std::string (hostParamInfo (index).id).empty())
                    ++bad;
            }

            if (std::string (padParamInfo (51).id) != "synP8" || std::string (hostParamInfo (49).id) != "macro_16")
                ++bad;
        });

    go = true;

    // Joining comes before reading the counter, and destroying a thread that is still joinable
    // would terminate the program.
    for (auto& th : threads)
        th.join();

    EXPECT_EQ (bad.load(), 0);
}
