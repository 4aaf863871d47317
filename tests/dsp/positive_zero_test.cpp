// The test for "all +0" gathers its bits in several lanes and a tail: a single sample
// that is not +0, wherever it sits, must be found.

#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <vector>

namespace rmx::test
{

TEST (AllPositiveZero, FindsOneSampleThatIsNotPositiveZeroAnywhere)
{
    const float notZero[] = { -0.0f, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity() };

    for (const int n : { 0, 1, 15, 16, 17, 31, 32, 33, 255, 256 })
    {
        std::vector<float> x ((size_t) n + 1, 0.0f);   // one more, never read: n limits the pass
        x[(size_t) n] = 1.0f;
        EXPECT_TRUE (dsp::allPositiveZero (x.data(), n)) << n;

        for (int at = 0; at < n; ++at)
            for (const float v : notZero)
            {
                x[(size_t) at] = v;
                ASSERT_FALSE (dsp::allPositiveZero (x.data(), n)) << "n " << n << ", at " << at << ", value " << v;
                x[(size_t) at] = 0.0f;
            }
    }
}

} // namespace rmx::test
