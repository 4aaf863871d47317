/*
 * Counts heap calls and engine-mutex locks separately for each thread. The global new and delete
 * operators at the end go through the detail functions, and the mutex reaches countLock through
 * its hook; both paths add to threadCounts only while markedInCallback is set. The totals are
 * never reset: a ScopedAudioCallback copies them when it opens and reports the difference.
 */
#include "RealtimeChecks.h"

#include "engine/EngineMutex.h"

#include <cstdlib>
#include <new>

namespace rmx::test
{
namespace
{
    // Per-thread: only the marked thread counts, so other threads of the test
    // (loaders, the message thread) never disturb a measurement.
    thread_local bool markedInCallback = false;
    thread_local RealtimeCounts threadCounts;

    void countLock() noexcept
    {
        if (markedInCallback)
            ++threadCounts.locks;
    }

    struct HookInstaller
    {
        HookInstaller() noexcept
        {
           #if TAMBERLO_RT_CHECKS
            EngineMutex::lockHook().store (&countLock);
           #endif
        }
    };

    // Constructed during static initialisation to put the hook in place early. Without
    // TAMBERLO_RT_CHECKS no hook is stored and the lock count stays 0.
    const HookInstaller installer;
}

bool inAudioCallback() noexcept { return markedInCallback; }

ScopedAudioCallback::ScopedAudioCallback() noexcept
    : start (threadCounts), wasInCallback (markedInCallback)
{
   #if TAMBERLO_RT_CHECKS
    // Stored again for each scope, so counting does not depend on the installer having run first.
    EngineMutex::lockHook().store (&countLock);
   #endif
    markedInCallback = true;
}

ScopedAudioCallback::~ScopedAudioCallback()
{
    // Restores the earlier mark instead of clearing it, so the end of an inner scope leaves the
    // outer one counting.
    markedInCallback = wasInCallback;
}

// Call it on the thread that opened the scope, because threadCounts is thread-local. With 5
// allocations at the start and 7 now it gives 2; those of a nested scope are included.
RealtimeCounts ScopedAudioCallback::counts() const noexcept
{
    RealtimeCounts c;
    c.allocations = threadCounts.allocations - start.allocations;
    c.frees = threadCounts.frees - start.frees;
    c.locks = threadCounts.locks - start.locks;
    return c;
}

namespace detail
{
    inline void noteAllocation() noexcept
    {
        if (markedInCallback)
            ++threadCounts.allocations;
    }

    inline void noteFree (void* p) noexcept
    {
        // Deleting null releases nothing, so it is not counted.
        if (p != nullptr && markedInCallback)
            ++threadCounts.frees;
    }

    void* allocate (std::size_t size)
    {
        noteAllocation();
        // malloc (0) may return null, which would look like a failure here, so an empty request
        // takes one byte.
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        noteAllocation();
        // posix_memalign rejects alignments below the size of a pointer: with 8-byte pointers, 4
        // is raised to 8.
        const auto a = (std::size_t) alignment < sizeof (void*) ? sizeof (void*) : (std::size_t) alignment;
        void* p = nullptr;
        if (posix_memalign (&p, a, size == 0 ? a : size) != 0)
            throw std::bad_alloc();
        return p;
    }

    void release (void* p) noexcept
    {
        noteFree (p);
        // free also takes memory from posix_memalign, so one function serves the plain and the
        // aligned operators.
        std::free (p);
    }
}
} // namespace rmx::test

// The counting replacements of the global allocation functions.
void* operator new (std::size_t size) { return rmx::test::detail::allocate (size); }
void* operator new[] (std::size_t size) { return rmx::test::detail::allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception must not leave a noexcept function, so failure becomes null; the attempt has
    // already been counted.
    try { return rmx::test::detail::allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return rmx::test::detail::allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return rmx::test::detail::allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return rmx::test::detail::allocateAligned (size, a); }

void operator delete (void* p) noexcept { rmx::test::detail::release (p); }
void operator delete[] (void* p) noexcept { rmx::test::detail::release (p); }
void operator delete (void* p, std::size_t) noexcept { rmx::test::detail::release (p); }
void operator delete[] (void* p, std::size_t) noexcept { rmx::test::detail::release (p); }
void operator delete (void* p, std::align_val_t) noexcept { rmx::test::detail::release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { rmx::test::detail::release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { rmx::test::detail::release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { rmx::test::detail::release (p); }
