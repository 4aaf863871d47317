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
    count = 4
};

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
