// Arrays of objects built in one block whose pages come in before the objects are
// built: every object built from the same arguments, destroyed once, and nothing left
// half-built when a constructor throws.

#include "dsp/ObjectBlock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace rmx::test
{

namespace
{
    struct Counted
    {
        static inline int alive = 0;
        static inline int throwAt = -1;   // the alive count at which a constructor throws

        Counted (int a, double b) : first (a), second (b)
        {
            if (alive == throwAt)
                throw std::runtime_error ("refused");
            ++alive;
        }
        ~Counted() { --alive; }

        int first;
        double second;
        char payload[1000] {};
    };
}

TEST (ObjectBlock, BuildsEveryObjectFromTheArgumentsAndDestroysEachOnce)
{
    Counted::throwAt = -1;
    {
        dsp::ObjectBlock<Counted> block;
        EXPECT_TRUE (block.empty());

        block.create (300, 7, 2.5);   // about 300 KB
        ASSERT_EQ (block.size(), 300u);
        EXPECT_EQ (Counted::alive, 300);
        for (std::size_t i = 0; i < block.size(); ++i)
            ASSERT_TRUE (block[i].first == 7 && block[i].second == 2.5) << i;


        block.create (3, 1, 0.0);      // replaces: the old objects go first
        EXPECT_EQ (Counted::alive, 3);

        dsp::ObjectBlock<Counted> moved (std::move (block));
        EXPECT_TRUE (block.empty());
        EXPECT_EQ (moved.size(), 3u);
        EXPECT_EQ (Counted::alive, 3);
    }
    EXPECT_EQ (Counted::alive, 0);
}

// Pages brought in before anything writes them: whole pages of the range only, contents
// unchanged.
TEST (ObjectBlock, PagesAreBroughtInWithoutChangingThem)
{
    const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
    const std::size_t pages = 64;
    auto* region = static_cast<unsigned char*> (::mmap (nullptr, pages * pageBytes, PROT_READ | PROT_WRITE,
                                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (region, MAP_FAILED);
    region[10 * pageBytes] = 42;

    // From inside page 1 to inside page 60: pages 2..59 come in, 0 and 61.. do not.
    dsp::bringPagesIn (region + pageBytes + 100, 59 * pageBytes);

    std::vector<unsigned char> in (pages);
    ASSERT_EQ (::mincore (region, pages * pageBytes, in.data()), 0);
    for (std::size_t p = 0; p < pages; ++p)
        EXPECT_EQ ((in[p] & 1) != 0, p >= 2 && p <= 59) << p;
    EXPECT_EQ (region[10 * pageBytes], 42);
    EXPECT_EQ (region[20 * pageBytes], 0);
    ::munmap (region, pages * pageBytes);
}

TEST (ObjectBlock, AThrowingConstructorLeavesNothingBuilt)
{
    for (int failAt : { 0, 1, 150, 299 })
    {
        Counted::throwAt = -1;
        dsp::ObjectBlock<Counted> block;
        block.create (2, 0, 0.0);
        Counted::throwAt = failAt;   // the old objects are gone before the new ones are built
        EXPECT_THROW (block.create (300, 1, 1.0), std::runtime_error) << failAt;
        EXPECT_TRUE (block.empty());
        EXPECT_EQ (Counted::alive, 0) << failAt;
    }
    Counted::throwAt = -1;
}

} // namespace rmx::test
