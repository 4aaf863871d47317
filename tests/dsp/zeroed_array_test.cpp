// Arrays that start as zero bytes without writing them: small blocks from the heap,
// large ones from the system's zero pages, and both must read as zero wherever their
// memory came from, also when it was used before.

#include "dsp/ZeroedArray.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace rmx::test
{

namespace
{
    bool allZero (const dsp::ZeroedArray<float>& a)
    {
        return std::all_of (a.begin(), a.end(), [] (float x) { return x == 0.0f && ! std::signbit (x); });
    }
}

TEST (ZeroedArray, EverySizeStartsAllZeroAlsoInRecycledMemory)
{
    // Below, at and above the size from which blocks are mapped pages of their own.
    for (const std::size_t size : { (std::size_t) 1, (std::size_t) 1000, (std::size_t) 16384, (std::size_t) 262144 })
    {
        SCOPED_TRACE (size);

        for (int round = 0; round < 3; ++round)   // later rounds get memory the earlier ones gave back
        {
            dsp::ZeroedArray<float> a (size);
            ASSERT_EQ (a.size(), size);
            ASSERT_NE (a.data(), nullptr);
            EXPECT_TRUE (allZero (a));
            std::fill (a.begin(), a.end(), -1.5f);

            a.allocate (size);   // a fresh block: nothing of the old contents
            EXPECT_TRUE (allZero (a));
            std::fill (a.begin(), a.end(), 3.0f);
            a.fillZero();
            EXPECT_TRUE (allZero (a));
            std::fill (a.begin(), a.end(), 7.0f);   // freed dirty
        }
    }
}

TEST (ZeroedArray, EmptyAndMovedArraysOwnNothing)
{
    dsp::ZeroedArray<float> empty;
    EXPECT_TRUE (empty.empty());
    EXPECT_EQ (empty.data(), nullptr);
    empty.fillZero();
    empty.allocate (0);
    EXPECT_TRUE (empty.empty());

    dsp::ZeroedArray<std::int64_t> a (100000);
    a[99999] = 42;
    const auto* block = a.data();

    dsp::ZeroedArray<std::int64_t> b (std::move (a));
    EXPECT_TRUE (a.empty());
    EXPECT_EQ (b.data(), block);
    EXPECT_EQ (b[99999], 42);

    dsp::ZeroedArray<std::int64_t> c (10);
    c = std::move (b);   // c's old block goes with b
    EXPECT_EQ (c.data(), block);
    EXPECT_EQ (c.size(), (std::size_t) 100000);
}

// The pages of a large block come in on the background thread, so the first writes
// (on the audio thread, for delay lines and rings) fault nothing; giving blocks back
// while they are still queued or being populated is safe and their contents stay zero.
TEST (ZeroedArray, LargeBlocksArePopulatedInTheBackgroundAndMayGoBackAnyTime)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
    const auto residentPages = [&] (const dsp::ZeroedArray<float>& a) {
        const std::size_t pages = (a.size() * sizeof (float) + pageBytes - 1) / pageBytes;
        std::vector<unsigned char> in (pages);
        if (::mincore (const_cast<float*> (a.data()), a.size() * sizeof (float), in.data()) != 0)
            return (std::size_t) 0;
        return (std::size_t) std::count_if (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; });
    };

    {
        std::vector<dsp::ZeroedArray<float>> churn;
        for (int i = 0; i < 64; ++i)
        {
            churn.emplace_back ((std::size_t) (1 << 20));   // 4 MB each
            if (i % 3 == 0)
                churn.erase (churn.begin());                 // often while queued or being populated
        }
        for (const auto& a : churn)
            EXPECT_TRUE (allZero (a));
    }

    dsp::ZeroedArray<float> line ((std::size_t) 300000);
    // A block that only a thread allowed to fault writes first (a ring the control side
    // fills) takes no memory until written, and then only the pages written.
    dsp::ZeroedArray<float> ring ((std::size_t) 300000, dsp::zeroed::Pages::whenWritten);
    dsp::zeroed::waitUntilWarmed();
    const std::size_t pages = (line.size() * sizeof (float) + pageBytes - 1) / pageBytes;
    EXPECT_EQ (residentPages (line), pages);
    EXPECT_TRUE (allZero (line));

    EXPECT_EQ (residentPages (ring), 0u);
    ring[0] = 1.0f;
    EXPECT_EQ (residentPages (ring), 1u);

    // A small block comes from the allocator, which may take it fresh from the system:
    // its zeros are written at once, so no later write (on the audio thread) faults.
    std::vector<dsp::ZeroedArray<float>> small;
    for (int i = 0; i < 64; ++i)
    {
        small.emplace_back ((std::size_t) 10000);   // 40 KB each, kept: the heap grows
        const auto first = (std::uintptr_t) small.back().data() & ~(std::uintptr_t) (pageBytes - 1);
        const auto end = (std::uintptr_t) (small.back().data() + small.back().size());
        const auto bytes = (std::size_t) (end - first);
        std::vector<unsigned char> in ((bytes + pageBytes - 1) / pageBytes);
        ASSERT_EQ (::mincore (reinterpret_cast<void*> (first), bytes, in.data()), 0);
        EXPECT_TRUE (std::all_of (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; })) << i;
    }
}

// A block that comes in where written is brought in later, once a thread that must not
// fault is about to write it, while another thread may already be writing it: every page
// comes in and nothing it held changes, large or small.
TEST (ZeroedArray, BringingInLaterKeepsWhatWasWritten)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);

    for (const std::size_t size : { (std::size_t) 3000, (std::size_t) 300000 })
    {
        SCOPED_TRACE (size);
        dsp::ZeroedArray<float> line (size, dsp::zeroed::Pages::whenWritten);
        for (std::size_t i = 0; i < size; i += 997)
            line[i] = (float) i + 0.5f;

        line.bringIn();
        dsp::zeroed::waitUntilWarmed();

        const auto first = (std::uintptr_t) line.data() & ~(std::uintptr_t) (pageBytes - 1);
        const auto end = (std::uintptr_t) (line.data() + size);
        std::vector<unsigned char> in ((end - first + pageBytes - 1) / pageBytes);
        ASSERT_EQ (::mincore (reinterpret_cast<void*> (first), (std::size_t) (end - first), in.data()), 0);
        EXPECT_TRUE (std::all_of (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; }));

        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ (line[i], i % 997 == 0 ? (float) i + 0.5f : 0.0f) << i;
    }

    dsp::ZeroedArray<float> empty;
    empty.bringIn();   // nothing to bring in
}

namespace
{
    /** Resident pages of the pages that [start, start + bytes) reaches into. */
    std::size_t residentPagesOf (const void* start, std::size_t bytes)
    {
        const auto pageBytes = (std::uintptr_t) ::sysconf (_SC_PAGESIZE);
        const auto first = (std::uintptr_t) start & ~(pageBytes - 1);
        const auto end = (std::uintptr_t) start + bytes;
        std::vector<unsigned char> in ((end - first + pageBytes - 1) / pageBytes);
        if (::mincore (reinterpret_cast<void*> (first), (std::size_t) (end - first), in.data()) != 0)
            return 0;
        return (std::size_t) std::count_if (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; });
    }

    /** The system as a kernel before 5.14: it does not bring pages in on request. */
    struct KernelWithoutPopulate
    {
        KernelWithoutPopulate() { dsp::zeroed::systemBringsPagesIn() = false; }
        ~KernelWithoutPopulate() { dsp::zeroed::systemBringsPagesIn() = true; }
    };
}

// Where the system cannot bring pages in on request, each page the range reaches is
// written once, inside the range and keeping what it holds, so that the thread that
// writes the range later takes no fault; pages outside the range stay out.
TEST (ZeroedArray, PagesAreTouchedInWhereTheSystemCannotBringThemIn)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
    const std::size_t pages = 32;
    auto* map = static_cast<unsigned char*> (
        ::mmap (nullptr, pages * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (map, MAP_FAILED);
    map[5 * pageBytes + 100] = 7;    // inside, not where a page is touched
    map[6 * pageBytes + 10] = 9;     // the first byte of the range in its page
    dsp::touchPagesIn (map + 6 * pageBytes + 10, 10 * pageBytes);   // reaches pages 6 to 16
    EXPECT_EQ (residentPagesOf (map, pages * pageBytes), 11u + 1u);  // and page 5, written above
    EXPECT_EQ (residentPagesOf (map + 6 * pageBytes, 11 * pageBytes), 11u);
    EXPECT_EQ (map[6 * pageBytes + 10], 9);
    for (std::size_t i = 6 * pageBytes + 11; i < pages * pageBytes; ++i)
        ASSERT_EQ (map[i], 0) << i;
    ::munmap (map, pages * pageBytes);

    // Every way in takes that path once the system refuses: blocks warmed on the
    // background thread, blocks brought in later (small and large), new objects.
    KernelWithoutPopulate oldKernel;
    dsp::ZeroedArray<float> line ((std::size_t) 300000);
    dsp::zeroed::waitUntilWarmed();
    EXPECT_EQ (residentPagesOf (line.data(), line.size() * sizeof (float)),
               (line.size() * sizeof (float) + pageBytes - 1) / pageBytes);
    EXPECT_TRUE (allZero (line));

    for (const std::size_t size : { (std::size_t) 3000, (std::size_t) 300000 })
    {
        SCOPED_TRACE (size);
        dsp::ZeroedArray<float> later (size, dsp::zeroed::Pages::whenWritten);
        for (std::size_t i = 0; i < size; i += 997)
            later[i] = (float) i + 0.5f;
        later.bringIn();
        dsp::zeroed::waitUntilWarmed();
        const auto bytes = size * sizeof (float);
        EXPECT_EQ (residentPagesOf (later.data(), bytes),
                   ((std::uintptr_t) later.data() % pageBytes + bytes + pageBytes - 1) / pageBytes);
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ (later[i], i % 997 == 0 ? (float) i + 0.5f : 0.0f) << i;
    }

    auto* block = static_cast<unsigned char*> (
        ::mmap (nullptr, 8 * pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (block, MAP_FAILED);
    EXPECT_TRUE (dsp::bringPagesIn (block + 1, 8 * pageBytes - 1));   // pages 1 to 7: whole inside
    EXPECT_EQ (residentPagesOf (block, 8 * pageBytes), 7u);
    ::munmap (block, 8 * pageBytes);
}

} // namespace rmx::test

namespace rmx::test
{

namespace
{
    struct Plain : dsp::PagesInOnNew
    {
        unsigned char bytes[200000];
    };

    struct alignas (64) OverAligned : dsp::PagesInOnNew
    {
        float values[30000];
    };
}

// An object made with `new` comes with its whole pages resident before its constructor
// writes it (here a constructor that writes nothing), and an over-aligned one keeps its
// alignment: the class's own `new` must not fall back to the allocator's 16 bytes.
TEST (PagesInOnNew, ObjectsComeResidentAndAligned)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);

    std::vector<std::unique_ptr<Plain>> plain;
    std::vector<std::unique_ptr<OverAligned>> aligned;
    for (int i = 0; i < 8; ++i)
    {
        plain.emplace_back (new Plain);
        aligned.emplace_back (new OverAligned);
        EXPECT_EQ ((std::uintptr_t) aligned.back().get() % alignof (OverAligned), 0u) << i;

        const auto start = (std::uintptr_t) plain.back()->bytes;
        const auto first = (start + pageBytes - 1) & ~(std::uintptr_t) (pageBytes - 1);
        const auto last = (start + sizeof (Plain::bytes)) & ~(std::uintptr_t) (pageBytes - 1);
        std::vector<unsigned char> in ((last - first) / pageBytes);
        ASSERT_EQ (::mincore (reinterpret_cast<void*> (first), last - first, in.data()), 0);
        EXPECT_TRUE (std::all_of (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; })) << i;
    }
}

} // namespace rmx::test
