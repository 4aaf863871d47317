/*
 * Answers lookups of a category's fixed properties and its automatic pad colour from one constant
 * table. The overloads that take a Category forward to those that take an int, and both int
 * versions clamp the number before they index the table. No lookup can fail, and nothing here
 * changes at run time, so the returned references stay valid for the whole program.
 */
#include "model/Category.h"

#include <algorithm>
#include <iterator>

namespace rmx
{

namespace
{
    using C = Category;

    // Rows are found by position alone and the category field is not consulted, so their order
    // must match the enumerators. The count n has to equal the number of leading notes that are
    // not -1. Closed and pedal hats send in choke group 1 and the open hat receives.
    constexpr CategoryRow table[numCategories] = {
        // category       key           display name   rank  notes            n  grp choke mode poly  dB
        { C::Kick,        "Kick",       "Kick",        1,  { 36, 41, -1 },  2, 0, 0, 0, 1, -18.0f },
        { C::Snare,       "Snare",      "Snare",       2,  { 38, 40, -1 },  2, 1, 0, 0, 1, -20.0f },
        { C::HatClosed,   "HatClosed",  "Hat Closed",  3,  { 42, 44, -1 },  2, 2, 1, 1, 1, -28.0f },
        { C::HatOpen,     "HatOpen",    "Hat Open",    4,  { 46, -1, -1 },  1, 2, 1, 2, 1, -27.0f },
        { C::Clap,        "Clap",       "Clap",        5,  { 39, -1, -1 },  1, 1, 0, 0, 1, -21.0f },
        { C::Rim,         "Rim",        "Rim",         6,  { 37, -1, -1 },  1, 1, 0, 0, 1, -23.0f },
        { C::TomLow,      "TomLow",     "Tom Low",     7,  { 43, 45, -1 },  2, 3, 0, 0, 1, -22.0f },
        { C::TomMid,      "TomMid",     "Tom Mid",     8,  { 45, 43, 47 },  3, 3, 0, 0, 1, -22.0f },
        { C::TomHigh,     "TomHigh",    "Tom High",    9,  { 47, 45, -1 },  2, 3, 0, 0, 1, -22.0f },
        { C::Crash,       "Crash",      "Crash",       10, { 49, -1, -1 },  1, 4, 0, 0, 4, -26.0f },
        { C::Ride,        "Ride",       "Ride",        11, { 51, -1, -1 },  1, 4, 0, 0, 4, -28.0f },
        { C::Bass808,     "Bass808",    "808 Bass",    12, { 41, -1, -1 },  1, 0, 0, 0, 1, -20.0f },
        { C::HatPedal,    "HatPedal",   "Hat Pedal",   13, { 44, -1, -1 },  1, 2, 1, 1, 1, -30.0f },
        { C::Snap,        "Snap",       "Snap",        14, { 39, 37, -1 },  2, 1, 0, 0, 1, -24.0f },
        { C::Cymbal,      "Cymbal",     "Cymbal",      15, { 49, 51, -1 },  2, 4, 0, 0, 4, -26.0f },
        { C::Perc,        "Perc",       "Perc",        16, { 48, 50, -1 },  2, 5, 0, 0, 1, -24.0f },
        { C::Conga,       "Conga",      "Conga",       17, { 48, 50, -1 },  2, 5, 0, 0, 1, -24.0f },
        { C::Shaker,      "Shaker",     "Shaker",      18, { 44, 48, 50 },  3, 5, 0, 0, 1, -30.0f },
        { C::Tambourine,  "Tambourine", "Tambourine",  19, { 48, 50, 44 },  3, 5, 0, 0, 1, -28.0f },
        { C::Cowbell,     "Cowbell",    "Cowbell",     20, { 50, 48, -1 },  2, 5, 0, 0, 1, -25.0f },
        { C::Clave,       "Clave",      "Clave",       21, { 50, 48, -1 },  2, 5, 0, 0, 1, -25.0f },
        { C::FX,          "FX",         "FX",          22, { -1, -1, -1 },  0, 6, 0, 0, 1, -24.0f },
        { C::Vox,         "Vox",        "Vox",         23, { -1, -1, -1 },  0, 6, 0, 0, 1, -24.0f },
        { C::Unknown,     "Unknown",    "Unknown",     24, { -1, -1, -1 },  0, 6, 0, 0, 1, -24.0f },
    };

    // Maps -1 to 0, the Kick row, and 24 to 23, the Unknown row. An unset category therefore looks
    // like a kick unless the caller has tested for it.
    constexpr int clampIndex (int c) noexcept
    {
        return std::clamp (c, 0, numCategories - 1);
    }
} // namespace

const CategoryRow& categoryInfo (int c) noexcept
{
    return table[clampIndex (c)];
}

const CategoryRow& categoryInfo (Category c) noexcept
{
    return categoryInfo ((int) c);
}

std::uint32_t categoryColour (int c) noexcept
{
    const int group = table[clampIndex (c)].group;
    // There are six group colours but seven groups. FX, Vox and Unknown are in group 6, which
    // fails the size test and gets the neutral colour instead of reading past the array.
    return group >= 0 && group < (int) std::size (groupColours) ? groupColours[group] : otherCategoryColour;
}

std::uint32_t categoryColour (Category c) noexcept
{
    return categoryColour ((int) c);
}

} // namespace rmx
