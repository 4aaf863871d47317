/*
 * Spreads classified samples over the pads of a kit and gives a pad its category's starting
 * values. distribute sorts the files, groups their indices by category, then runs cycles of two
 * steps: each category's own notes first, then the free pads of a 16-pad block. Files that find no
 * pad are only counted. applyCategoryDefaults is separate and changes one pad of a KitState.
 */
#include "app/sampletools/KitBuilder.h"

#include "model/ParamInfo.h"

#include <algorithm>
#include <numeric>

namespace rmx
{

namespace
{
    /** The categories sorted by their placement rank, equal ranks in category order. */
    const std::array<int, numCategories>& rankOrder()
    {
        static const auto order = [] {
            std::array<int, numCategories> o {};
            std::iota (o.begin(), o.end(), 0);
            std::stable_sort (o.begin(), o.end(), [] (int a, int b) { return categoryInfo (a).rank < categoryInfo (b).rank; });
            return o;
        }();
        return order;
    }

    constexpr int maxCycles = 8;
    constexpr int blockSize = 16;
    constexpr int firstBase = 36;
}

Distribution KitBuilder::distribute (std::vector<ScannedFile> files)
{
    Distribution d;
    FolderScanner::sortNatural (files);
    d.files = std::move (files);

    // Out-of-range categories go to the nearest valid one. The indices refer to the sorted
    // d.files, so each category's list is in natural order.
    for (int i = 0; i < (int) d.files.size(); ++i)
        d.byCategory[(size_t) juce::jlimit (0, numCategories - 1, d.files[(size_t) i].category)].push_back (i);

    bool used[numPads] = {};
    std::array<int, numCategories> cursor {};
    int remaining = (int) d.files.size();
    int base = firstBase;

    // Callers must check hasNext and that the pad is free; the cursor then moves on, so no file is
    // placed twice.
    const auto place = [&] (int c, int pad) {
        const int index = cursor[(size_t) c]++;
        d.placements.push_back ({ pad, d.byCategory[(size_t) c][(size_t) index], c, index });
        used[pad] = true;
        --remaining;
    };
    const auto hasNext = [&] (int c) { return cursor[(size_t) c] < (int) d.byCategory[(size_t) c].size(); };

    for (int r = 0; r < maxCycles && remaining > 0; ++r)
    {
        for (int c : rankOrder())
        {
            const auto& row = categoryInfo (c);
            for (int n = 0; n < row.numNotes && hasNext (c); ++n)
            {
                // Each cycle shifts the notes up by one block: note 38 becomes 54 in cycle 1,
                // wrapped at numPads. If the pad is taken, the file waits for another.
                const int pad = (row.notes[n] + blockSize * r) % numPads;
                if (! used[pad])
                    place (c, pad);
            }
        }

        // j is shared by all categories, so each continues filling where the one ranked before it
        // stopped.
        int j = 0;
        bool blockFull = false;
        for (int c : rankOrder())
        {
            while (hasNext (c) && ! blockFull)
            {
                while (j < blockSize && used[(base + j) % numPads])
                    ++j;
                if (j >= blockSize)
                    blockFull = true;
                else
                    place (c, (base + j) % numPads);
            }
            if (blockFull)
                break;
        }

        base += blockSize;
    }

    d.unplaced = remaining;
    return d;
}

// An out-of-range category uses the nearest valid row, while an out-of-range pad gets none of the
// values below.
void KitBuilder::applyCategoryDefaults (KitState& state, int pad, int category)
{
    state.resetPad (pad);
    if (pad < 0 || pad >= numPads)
        return;

    // setPadValue clamps and rounds through the pad table and bumps the pad's
    // and the kit's revision after each value.
    const auto& row = categoryInfo (juce::jlimit (0, numCategories - 1, category));
    state.setPadValue (pad, PadParam::source, 0.0f);
    state.setPadValue (pad, PadParam::chokeGroup, (float) row.chokeGroup);
    state.setPadValue (pad, PadParam::chokeMode, (float) row.chokeMode);
    state.setPadValue (pad, PadParam::polyphony, (float) row.polyphony);
    state.setPadValue (pad, PadParam::playMode, 0.0f);
}

} // namespace rmx
