#include "dsp/ZeroedArray.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
 #include <pthread.h>
 #include <sys/mman.h>
 #include <unistd.h>
 #define RMX_ZERO_PAGES 1
#else
 #define RMX_ZERO_PAGES 0
#endif

// The leak checker looks for pointers only in memory the allocator gave out; a mapped
// block that holds the last pointer to an object (a command waiting in a ring) is shown
// to it as a place to look.
#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
  #define RMX_LEAK_CHECKED 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__)
 #define RMX_LEAK_CHECKED 1
#endif
#if RMX_LEAK_CHECKED
 #include <sanitizer/lsan_interface.h>
#endif

namespace rmx::dsp
{
namespace
{
    std::atomic<bool> systemPopulates { true };

    /** Asks the system to bring the whole pages [first, first + bytes) in (first on a
        page boundary). False where it did not; a kernel that does not know the request
        (before 5.14: EINVAL) is not asked again. */
    bool populatePages ([[maybe_unused]] void* first, [[maybe_unused]] std::size_t bytes) noexcept
    {
       #if defined(MADV_POPULATE_WRITE)
        if (! systemPopulates.load (std::memory_order_relaxed))
            return false;
        if (::madvise (first, bytes, MADV_POPULATE_WRITE) == 0)
            return true;
        if (errno == EINVAL)
            systemPopulates.store (false, std::memory_order_relaxed);
       #endif
        return false;
    }
}
} // namespace rmx::dsp

namespace rmx::dsp::zeroed
{

std::atomic<bool>& systemBringsPagesIn() noexcept
{
    return systemPopulates;
}

namespace
{
    // From this size on a block is mapped pages of its own: the system fills them
    // with zeros when first touched. The allocator's calloc() would too for a block
    // it maps afresh, but it hands out recycled memory (and zero-fills it there and
    // then) once an earlier block of that size was freed.
    constexpr std::size_t pageBlockBytes = 64 * 1024;

    /** calloc skips the zeros of memory it takes fresh from the system; bringing the
        pages of a small block in now keeps them off the first writer. The whole pages
        inside come in with one call to the system (several times cheaper than a fault
        each); the pages the block shares at its ends are touched by writing a zero
        (a plain memset after malloc would be turned back into calloc by the compiler).
        The block holds zeros at that moment: nothing else writes it yet. */
    void touchEveryPage (void* block, std::size_t bytes) noexcept
    {
        if (! bringPagesIn (block, bytes))
        {
            constexpr std::size_t smallestPage = 4096;
            for (std::size_t i = 0; i < bytes; i += smallestPage)
                static_cast<volatile unsigned char*> (block)[i] = 0;
        }
        static_cast<volatile unsigned char*> (block)[0] = 0;
        static_cast<volatile unsigned char*> (block)[bytes - 1] = 0;
    }

   #if RMX_ZERO_PAGES && defined(MADV_POPULATE_WRITE)
    /** Brings the pages of mapped blocks in on a thread of its own, soon after they are
        made. Making an instance does not wait for them, and the audio thread, which
        writes delay lines and rings later, does not take the page faults (the kernel's
        memory lock and a fresh page) in the middle of a block. Populating leaves the
        contents as they are, so it may run while the block is already in use. The
        warmer object is never destroyed, so that blocks may still be given back late
        in the exit; its thread is stopped and joined when the library is unloaded or
        the process exits (see `WarmerStop`), never left running code that goes away. */
    class PageWarmer
    {
    public:
        static PageWarmer& get()
        {
            static auto* warmer = started = new PageWarmer();
            return *warmer;
        }

        /** Stops and joins the thread if the warmer was ever made. Blocks still queued
            keep their pages as they are (they come in where first written). */
        static void stopIfStarted()
        {
            auto* warmer = started.load();
            if (warmer == nullptr)
                return;
            {
                const std::lock_guard<std::mutex> guard (warmer->lock);
                warmer->stopping = true;
                warmer->queue.clear();
            }
            warmer->wake.notify_all();
            warmer->done.notify_all();
            if (warmer->worker.joinable())
                warmer->worker.join();
        }

        void add (void* block, std::size_t bytes)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (stopping)
                    return;
                queue.emplace_back (block, bytes);
            }
            wake.notify_one();
        }

        /** The block leaves the queue; returns once the warmer is not working on it,
            so that it can be unmapped. */
        void forget (void* block)
        {
            std::unique_lock<std::mutex> guard (lock);
            for (auto it = queue.begin(); it != queue.end();)
                it = it->first == block ? queue.erase (it) : it + 1;
            done.wait (guard, [&] { return current != block; });
        }

        /** Returns once nothing is queued or being populated. */
        void waitUntilIdle()
        {
            std::unique_lock<std::mutex> guard (lock);
            done.wait (guard, [&] { return stopping || (queue.empty() && current == nullptr); });
        }

    private:
        PageWarmer() : worker ([this] { run(); }) {}

        void run()
        {
            // A new thread inherits its creator's name, which may be another worker's.
            ::pthread_setname_np (::pthread_self(), "Tamberlo pages");

            std::unique_lock<std::mutex> guard (lock);
            for (;;)
            {
                wake.wait (guard, [&] { return stopping || ! queue.empty(); });
                if (stopping)
                    return;

                const auto [block, bytes] = queue.front();
                queue.pop_front();
                current = block;

                guard.unlock();
                // The mapping ends on a page boundary, whatever size was asked for.
                const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
                bringPagesIn (block, (bytes + pageBytes - 1) / pageBytes * pageBytes);
                guard.lock();

                current = nullptr;
                done.notify_all();
            }
        }

        static inline std::atomic<PageWarmer*> started { nullptr };

        std::mutex lock;
        std::condition_variable wake, done;
        std::deque<std::pair<void*, std::size_t>> queue;
        void* current = nullptr;
        bool stopping = false;
        std::thread worker;   // last: starts once the rest exists
    };

    /** Destroyed when the library is unloaded or the process exits, after the exit
        handlers registered later (those let running work finish first). */
    struct WarmerStop
    {
        ~WarmerStop() { PageWarmer::stopIfStarted(); }
    } warmerStop;
    #define RMX_WARM_PAGES 1
   #else
    #define RMX_WARM_PAGES 0
   #endif
}

void* allocate (std::size_t bytes, Pages pages)
{
    if (bytes == 0)
        return nullptr;

   #if RMX_ZERO_PAGES
    if (bytes >= pageBlockBytes)
    {
        void* block = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
       #if RMX_LEAK_CHECKED
        __lsan_register_root_region (block, bytes);
       #endif
       #if RMX_WARM_PAGES
        if (pages == Pages::background)
            PageWarmer::get().add (block, bytes);
       #endif
        return block;
    }
   #endif

    auto* block = static_cast<unsigned char*> (std::calloc (1, bytes));
    if (block == nullptr)
        throw std::bad_alloc();

    if (pages == Pages::background)
        touchEveryPage (block, bytes);

    return block;
}

void bringIn ([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes)
{
   #if RMX_ZERO_PAGES
    if (block == nullptr || bytes == 0)
        return;

    if (bytes >= pageBlockBytes)
    {
       #if RMX_WARM_PAGES
        PageWarmer::get().add (block, bytes);
       #endif
        return;
    }

    // Someone may be writing the block already, so its pages come in through the
    // system, which keeps what they hold; every page asked for lies in memory the
    // allocator owns. Where the system cannot, each page is touched inside the block.
    static const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto first = (std::uintptr_t) block & ~(pageBytes - 1);
    const auto last = ((std::uintptr_t) block + bytes + pageBytes - 1) & ~(pageBytes - 1);
    if (! populatePages (reinterpret_cast<void*> (first), (std::size_t) (last - first))
        && ! systemPopulates.load (std::memory_order_relaxed))
        touchPagesIn (block, bytes);
   #endif
}

void release (void* block, std::size_t bytes) noexcept
{
    if (block == nullptr)
        return;

   #if RMX_ZERO_PAGES
    if (bytes >= pageBlockBytes)
    {
       #if RMX_WARM_PAGES
        PageWarmer::get().forget (block);
       #endif
       #if RMX_LEAK_CHECKED
        __lsan_unregister_root_region (block, bytes);
       #endif
        ::munmap (block, bytes);
        return;
    }
   #endif

    std::free (block);
}

void waitUntilWarmed()
{
   #if RMX_WARM_PAGES
    PageWarmer::get().waitUntilIdle();
   #endif
}

} // namespace rmx::dsp::zeroed

namespace rmx::dsp
{

bool bringPagesIn ([[maybe_unused]] void* start, [[maybe_unused]] std::size_t bytes) noexcept
{
   #if RMX_ZERO_PAGES
    static const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
    const auto first = ((std::uintptr_t) start + pageBytes - 1) & ~(pageBytes - 1);
    const auto last = ((std::uintptr_t) start + bytes) & ~(pageBytes - 1);

    if (last <= first || populatePages (reinterpret_cast<void*> (first), last - first))
        return true;

    // The system has the request but could not now: the pages come in where first
    // written, as they would anyway.
    if (systemPopulates.load (std::memory_order_relaxed))
        return false;

    // A kernel without the request: one fault per page here rather than on the audio
    // thread.
    touchPagesIn (reinterpret_cast<void*> (first), last - first);
    return true;
   #else
    return false;
   #endif
}

void touchPagesIn (void* start, std::size_t bytes) noexcept
{
    if (start == nullptr || bytes == 0)
        return;

    // Steps of the smallest page size: a larger page is only touched more than once.
    constexpr std::uintptr_t step = 4096;
    auto at = (std::uintptr_t) start;
    const auto end = at + bytes;

    for (;;)
    {
        // A write that keeps the byte, even if another thread changes it meanwhile: the
        // exchange only succeeds with the value the byte holds at that moment. (An atomic
        // add of zero may be compiled into a plain read, which would not fault the page
        // in for writing.)
        auto* byte = reinterpret_cast<unsigned char*> (at);
        auto seen = __atomic_load_n (byte, __ATOMIC_RELAXED);
        while (! __atomic_compare_exchange_n (byte, &seen, seen, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
        {
        }

        at = (at + step) & ~(step - 1);
        if (at >= end)
            break;
    }
}

void* PagesInOnNew::operator new (std::size_t bytes)
{
    void* block = ::operator new (bytes);
    bringPagesIn (block, bytes);
    return block;
}

void* PagesInOnNew::operator new (std::size_t bytes, std::align_val_t alignment)
{
    void* block = ::operator new (bytes, alignment);
    bringPagesIn (block, bytes);
    return block;
}

void PagesInOnNew::operator delete (void* block) noexcept
{
    ::operator delete (block);
}

void PagesInOnNew::operator delete (void* block, std::align_val_t alignment) noexcept
{
    ::operator delete (block, alignment);
}

} // namespace rmx::dsp
