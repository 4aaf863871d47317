#pragma once

#include <cstdint>

namespace rmx
{

// The sound category of a sample or a pad. -1 (no enumerator) means none;
// callers that must treat "none" differently test for it before a lookup.
enum class Category : int
{
    Kick = 0,
    Snare,
    HatClosed,
    HatOpen,
    Clap,
    Rim,
    TomLow,
    TomMid,
    TomHigh,
    Crash,
    Ride,
    Bass808,
    HatPedal,
    Snap,
    Cymbal,
    Perc,
    Conga,
    Shaker,
    Tambourine,
    Cowbell,
    Clave,
    FX,
    Vox,
    Unknown
};

constexpr int numCategories = 24;
constexpr int numCategoryGroups = 7; // 0 kicks .. 5 percussion, 6 other

// One immutable row of the category table.
struct CategoryRow
{
    Category category;
    const char* key;         // written in kit files, no blanks
    const char* displayName; // shown to the user
    std::int32_t rank;       // placement order 1..24
    std::int32_t notes[3];   // preferred pads in order of preference, unused -1
    std::int32_t numNotes;   // 0..3
    std::int32_t group;      // 0 kicks, 1 snares and claps, 2 hats, 3 toms, 4 cymbals, 5 percussion, 6 other
    std::int32_t chokeGroup; // pad value a freshly placed pad starts with (0 none)
    std::int32_t chokeMode;  // 0 Both, 1 Send, 2 Receive
    std::int32_t polyphony;
    float targetDb;          // loudness that levelling aims at
};

// Automatic pad colours (ARGB) of groups 0..5. Group 6 has no colour of its
// own and shows otherCategoryColour.
constexpr std::uint32_t groupColours[6] = {
    0xffe5484du, // kicks
    0xfff5a524u, // snares and claps
    0xffe8d44du, // hats
    0xff46a758u, // toms
    0xff3e9be9u, // cymbals
    0xffa66be8u, // percussion
};
constexpr std::uint32_t otherCategoryColour = 0xff8b8d98u;

// The row of a category; values below 0 give the Kick row, above 23 the Unknown row.
const CategoryRow& categoryInfo (Category c) noexcept;
const CategoryRow& categoryInfo (int c) noexcept;

// The automatic colour of a category (clamped as categoryInfo does).
std::uint32_t categoryColour (Category c) noexcept;
std::uint32_t categoryColour (int c) noexcept;

} // namespace rmx
