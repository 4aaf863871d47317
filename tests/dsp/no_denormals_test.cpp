#include <gtest/gtest.h>
#include "dsp/NoDenormals.h"

#include <cfloat>

using rmx::dsp::NoDenormalsScope;

namespace
{
// The smallest normal float halved: a denormal result, or 0 while denormals flush.
float halfOfSmallestNormal()
{
    volatile float x = FLT_MIN;
    volatile float half = 0.5f;
    return x * half;
}
} // namespace

#if defined(__SSE2__) || defined(__aarch64__)
TEST (NoDenormalsScope, FlushesInsideAndANestedScopeLeavesTheOuterOneInForce)
{
    ASSERT_GT (halfOfSmallestNormal(), 0.0f) << "the test runs with denormals flushed already";

    {
        const NoDenormalsScope outer;
        EXPECT_EQ (halfOfSmallestNormal(), 0.0f);
        {
            const NoDenormalsScope inner;
            EXPECT_EQ (halfOfSmallestNormal(), 0.0f);
        }
        EXPECT_EQ (halfOfSmallestNormal(), 0.0f);   // the inner scope set nothing, so restored nothing
    }

    EXPECT_GT (halfOfSmallestNormal(), 0.0f);        // the caller's mode is back
}
#endif
