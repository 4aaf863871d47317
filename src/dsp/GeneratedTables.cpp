/*
 * Links a file of precomputed floats into the program's read-only data and hands out views of
 * single tables in it. The header and the bounds are checked on each call, and a mismatch gives an
 * empty view. A view points into the linked image, so nobody frees it.
 */
#include "dsp/GeneratedTables.h"

#include <cstring>

// The file written at build time (RMX_GENERATED_TABLES_FILE) is assembled in as it is.
#if defined(RMX_GENERATED_TABLES_FILE)
asm (".pushsection .rodata\n"
     ".balign 64\n"
     ".globl rmx_generated_tables_begin\n"
     ".hidden rmx_generated_tables_begin\n"
     "rmx_generated_tables_begin:\n"
     ".incbin \"" RMX_GENERATED_TABLES_FILE "\"\n"
     ".globl rmx_generated_tables_end\n"
     ".hidden rmx_generated_tables_end\n"
     "rmx_generated_tables_end:\n"
     ".popsection\n");

extern "C" const unsigned char rmx_generated_tables_begin[];
extern "C" const unsigned char rmx_generated_tables_end[];
#endif

namespace rmx::dsp::generated
{

Floats table (Table which) noexcept
{
   #if defined(RMX_GENERATED_TABLES_FILE)
    const unsigned char* begin = rmx_generated_tables_begin;
    const auto bytes = (std::size_t) (rmx_generated_tables_end - begin);

    if (bytes < Layout::dataOffset || which >= Table::count)
        return {};

    Layout layout;
    // Copied out, so the header is read as a real Layout object.
    std::memcpy (&layout, begin, sizeof layout);
    if (layout.magicValue != Layout::magic || layout.numTables != (std::uint32_t) Table::count)
        return {};

    const auto& e = layout.entries[(std::size_t) which];
    const std::size_t available = (bytes - Layout::dataOffset) / sizeof (float);
    // Subtracting instead of adding offset and size keeps huge values from wrapping past the
    // check.
    if (e.offset > available || e.size > available - e.offset)
        return {};

    return { reinterpret_cast<const float*> (begin + Layout::dataOffset) + e.offset, (std::size_t) e.size };
   #else
    (void) which;
    return {};
   #endif
}

} // namespace rmx::dsp::generated
