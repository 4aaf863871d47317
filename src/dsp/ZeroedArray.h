#pragma once

#include "dsp/OwnedItems.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace rmx::dsp
{

/** Blocks of memory that read as zero until written. A large block comes straight
    from the system's zero-filled pages, which nobody has to write: making it costs
    next to nothing, and a background thread brings its pages in before they are used.
    Control side: both calls may take the system's memory lock. */
namespace zeroed
{
    /** When the pages of a large block come in. */
    enum class Pages
    {
        background,  // soon after allocate(), on the background thread: blocks the audio thread writes later
        whenWritten  // where first written: blocks that one thread allowed to fault (the control
                     // side) writes before any other thread touches that part of them
    };

    /** A block of `bytes` zero bytes (nullptr for 0); throws std::bad_alloc. A small
        block comes from the allocator and, unless it is to come in when written, has
        its pages brought in at once (memory the allocator takes fresh would otherwise
        come in at the first write, maybe on the audio thread). */
    void* allocate (std::size_t bytes, Pages pages = Pages::background);

    /** Brings the pages of a block from allocate() in, without changing what it holds:
        a large block's on the background thread (as Pages::background does at once), a
        small one's here. For a block made to come in when written, once a thread that
        must not fault (the audio thread) is about to write it. A small part of a large
        block may be given too: its pages come in here. */
    void bringIn (void* block, std::size_t bytes);

    /** Gives back a block from allocate() with the size it was asked for. */
    void release (void* block, std::size_t bytes) noexcept;

    /** Large blocks have their pages brought in on a background thread soon after
        allocate(), so that the first writes (often on the audio thread) take no page
        fault. Returns once every block made so far is populated. Any thread but the
        audio thread (it waits). */
    void waitUntilWarmed();
}

/** Brings the whole pages inside [start, start + bytes) in with one call to the system,
    without changing what they hold: a page that is not resident yet then costs several
    times less than the page fault its first write would take; one already resident
    costs next to nothing. Pages the range only shares at its ends are left alone. On a
    Linux kernel without that call (before 5.14) the pages are touched instead (see
    touchPagesIn). Control side (it may take the system's memory lock). False only where
    neither is done (not Linux: the pages then come in where first written). */
bool bringPagesIn (void* start, std::size_t bytes) noexcept;

/** Brings every page that [start, start + bytes) reaches into in by writing one byte of
    it, inside the range, without changing it (an atomic exchange of the byte for itself,
    so a thread that writes the range meanwhile loses nothing): one page fault per page,
    taken here instead of on the thread that writes the range later. What bringPagesIn
    does where the system cannot bring pages in on request. Control side. */
void touchPagesIn (void* start, std::size_t bytes) noexcept;

namespace zeroed
{
    /** Whether the system brings pages in on request (Linux 5.14 on): true until it
        refuses once, after which pages are touched in instead. Tests set it false to
        take that path. Any thread. */
    std::atomic<bool>& systemBringsPagesIn() noexcept;
}

/** A base for objects of many pages that their constructor writes almost whole (an
    instance, a kit's numbers and names): `new` takes the block from the allocator and
    brings its pages in with one call to the system (see bringPagesIn), instead of a
    page fault for each page that the constructor then writes. Over-aligned classes get
    their alignment as from the global forms. Control side. */
struct PagesInOnNew
{
    static void* operator new (std::size_t bytes);
    static void* operator new (std::size_t bytes, std::align_val_t alignment);
    static void operator delete (void* block) noexcept;
    static void operator delete (void* block, std::align_val_t alignment) noexcept;
};

/** A fixed-size array of plain values (trivially copyable: floats, indices, plain
    structs) that starts as all-zero bytes without writing them; see `zeroed`. Every
    slot reads as zero bytes until written. Allocation and release are control-side
    work; reading, writing and fillZero() are safe on the audio thread. */
template <typename T>
class ZeroedArray : public OwnedItems<T>
{
    using OwnedItems<T>::items;
    using OwnedItems<T>::count;

    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                   "zero bytes must be a value of T that needs no destruction");

public:
    ZeroedArray() noexcept = default;
    explicit ZeroedArray (std::size_t size, zeroed::Pages pages = zeroed::Pages::background) { allocate (size, pages); }
    ~ZeroedArray() { zeroed::release (items, count * sizeof (T)); }

    ZeroedArray (ZeroedArray&& other) noexcept { this->swapItems (other); }
    ZeroedArray& operator= (ZeroedArray&& other) noexcept { this->swapItems (other); return *this; }

    ZeroedArray (const ZeroedArray&) = delete;
    ZeroedArray& operator= (const ZeroedArray&) = delete;

    /** Control side: `size` zero slots in a new block (nothing of the old contents
        survives); the old block goes back only once the new one exists. */
    void allocate (std::size_t size, zeroed::Pages pages = zeroed::Pages::background)
    {
        void* block = zeroed::allocate (size * sizeof (T), pages);
        zeroed::release (items, count * sizeof (T));
        items = static_cast<T*> (block);
        count = size;
    }

    /** Control side: brings the pages in without changing the contents (see zeroed::bringIn). */
    void bringIn() { zeroed::bringIn (items, count * sizeof (T)); }

    /** Writes zero bytes over every slot (touches every page). Any thread. */
    void fillZero() noexcept
    {
        if (count > 0)
            std::memset (static_cast<void*> (items), 0, count * sizeof (T));
    }
};

} // namespace rmx::dsp
