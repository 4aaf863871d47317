#include "dsp/ZeroedArray.h"

#include <cstdlib>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
 #include <sys/mman.h>
 #define RMX_ZERO_PAGES 1
#else
 #define RMX_ZERO_PAGES 0
#endif

namespace rmx::dsp::zeroed
{

namespace
{
    // From this size on a block is mapped pages of its own: the system fills them
    // with zeros when first touched. The allocator's calloc() would too for a block
    // it maps afresh, but it hands out recycled memory (and zero-fills it there and
    // then) once an earlier block of that size was freed.
    constexpr std::size_t pageBlockBytes = 64 * 1024;
}

void* allocate (std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;

   #if RMX_ZERO_PAGES
    if (bytes >= pageBlockBytes)
    {
        void* block = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return block;
    }
   #endif

    if (void* block = std::calloc (1, bytes))
        return block;

    throw std::bad_alloc();
}

void release (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;

   #if RMX_ZERO_PAGES
    if (bytes >= pageBlockBytes)
    {
        ::munmap (block, bytes);
        return;
    }
   #endif

    std::free (block);
}

} // namespace rmx::dsp::zeroed
