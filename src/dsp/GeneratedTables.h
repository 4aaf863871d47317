#pragma once

#include <cstddef>
#include <cstdint>

namespace rmx::dsp::generated
{

/** The tables that never change, computed when the program is built (tools/tables)
    and linked in read-only, so no process spends its start building them. */
enum class Table : std::uint32_t
{
    sinc8 = 0,
    sinc16 = 1,
    sinc32 = 2,
    waves = 3,
    driveLevels = 4,    // the drive's level compensation, per shaped character
    adaaDesigns = 5,    // per built rate, AdaaCompensation::design for each built key
    tapeTables = 6,     // per built rate, the drive's Tape tables at x2 and x8
    count = 7
};

/** The sample rates whose rate-dependent designs the program holds built: the rates
    hosts run at. Any other rate is designed when it is first asked for. */
constexpr double builtRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
constexpr int numBuiltRates = (int) (sizeof (builtRates) / sizeof (builtRates[0]));

/** Any thread. The index of a rate in builtRates (exactly equal), or -1. */
inline int builtRateIndex (double rate) noexcept
{
    for (int i = 0; i < numBuiltRates; ++i)
        if (builtRates[i] == rate)
            return i;
    return -1;
}

struct Floats
{
    const float* data = nullptr;
    std::size_t size = 0;
};

/** Any thread. The built values of a table; empty when the program holds none for it
    (the caller then computes them itself). */
Floats table (Table which) noexcept;

/** The layout of the linked data, shared with the program that writes it: a header of
    `magic` and the table count, then per table its offset and size in floats from the
    start of the data, then the floats, the first at `dataOffset` bytes. */
struct Layout
{
    static constexpr std::uint32_t magic = 0x54584d52; // "RMXT"
    static constexpr std::size_t dataOffset = 128;

    struct Entry
    {
        std::uint64_t offset;
        std::uint64_t size;
    };

    std::uint32_t magicValue;
    std::uint32_t numTables;
    Entry entries[(std::size_t) Table::count];
};

static_assert (sizeof (Layout) <= Layout::dataOffset, "the header fits before the data");

} // namespace rmx::dsp::generated
