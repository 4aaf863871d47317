#pragma once

#include "app/sampletools/FolderScanner.h"
#include "model/Category.h"
#include "model/KitState.h"

#include <array>
#include <vector>

namespace rmx
{

/** One file put on one pad. */
struct Placement
{
    int pad = 0;              // MIDI note 0..127
    int fileIndex = 0;        // into Distribution::files
    int category = 0;         // the category whose list supplied the file
    int indexInCategory = 0;  // the file's position in that list (its candidate index)
};

/** Where the samples of a folder go, and each category's list of files. */
struct Distribution
{
    std::vector<ScannedFile> files;                   // natural order of their paths
    std::array<std::vector<int>, numCategories> byCategory; // indices into files, in files order
    std::vector<Placement> placements;                // in the order they were made
    int unplaced = 0;                                 // files that got no pad
};

/** Automatic placement of samples on pads. Static and pure apart from the
    KitState it is given. */
namespace KitBuilder
{
    /** Puts each category's files on its preferred pads, then fills blocks of 16 pads
        from note 36 on, in up to 8 cycles. Any thread (touches only constant tables). */
    Distribution distribute (std::vector<ScannedFile> files);

    /** Resets the pad and gives it the playing defaults of the category (clamped to
        0..23): source sample, choke group, choke mode, polyphony, play mode 0. Only
        the reset happens for a pad outside 0..127. Message thread for the live kit;
        any thread for a KitState of its own. */
    void applyCategoryDefaults (KitState& state, int pad, int category);
}

} // namespace rmx
