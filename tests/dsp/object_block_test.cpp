// Arrays of objects built in one block whose pages come in before the objects are
// built: every object built from the same arguments, destroyed once, and nothing left
// half-built when a constructor throws.

#include "dsp/ObjectBlock.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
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

        block.create (300, 7, 2.5);   // about 300 KB: mapped pages of its own
        ASSERT_EQ (block.size(), 300u);
        EXPECT_EQ (Counted::alive, 300);
        for (std::size_t i = 0; i < block.size(); ++i)
            ASSERT_TRUE (block[i].first == 7 && block[i].second == 2.5) << i;

        // Its pages are all in before anything writes them again.
        const auto pageBytes = (std::size_t) ::sysconf (_SC_PAGESIZE);
        const std::size_t bytes = block.size() * sizeof (Counted);
        const std::size_t pages = (bytes + pageBytes - 1) / pageBytes;
        std::vector<unsigned char> in (pages);
        ASSERT_EQ (::mincore (block.data(), bytes, in.data()), 0);
        EXPECT_TRUE (std::all_of (in.begin(), in.end(), [] (unsigned char c) { return (c & 1) != 0; }));

        block.create (3, 1, 0.0);      // replaces: the old objects go first
        EXPECT_EQ (Counted::alive, 3);

        dsp::ObjectBlock<Counted> moved (std::move (block));
        EXPECT_TRUE (block.empty());
        EXPECT_EQ (moved.size(), 3u);
        EXPECT_EQ (Counted::alive, 3);
    }
    EXPECT_EQ (Counted::alive, 0);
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
