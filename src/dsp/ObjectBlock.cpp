#include "dsp/ObjectBlock.h"

#include <cstdint>

#if defined(__unix__) || defined(__APPLE__)
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace rmx::dsp
{

void bringPagesIn ([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if defined(MADV_POPULATE_WRITE)
    // Only whole pages inside the block: the allocator may have other blocks in the
    // pages at its ends. Fails only on a kernel without it (older than 5.14); the pages
    // then come in where first written, as they would anyway.
    static const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto first = ((std::uintptr_t) start + pageBytes - 1) & ~(pageBytes - 1);
    const auto last = ((std::uintptr_t) start + bytes) & ~(pageBytes - 1);

    if (last > first)
        ::madvise (reinterpret_cast<void*> (first), last - first, MADV_POPULATE_WRITE);
   #endif
}

} // namespace rmx::dsp
