// Designs shared by every instance: made once per key, however many threads ask at
// once, and kept at one address.

#include "common/ThreadsAtOnce.h"
#include "dsp/ProcessWideCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace rmx::test
{

TEST (ProcessWideCache, ThreadsAskingAtOnceShareOneValuePerKey)
{
    dsp::ProcessWideCache<double, std::vector<double>> cache;
    std::atomic<int> made { 0 };
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    constexpr int numThreads = 8;
    const std::vector<double>* seen[numThreads][3] {};

    runAtOnce (numThreads, [&] (int t)
    {
        for (int i = 0; i < 3; ++i)
        {
            const double rate = rates[(i + t) % 3];
            seen[t][(i + t) % 3] = &cache.get (rate, [&made, rate]
            {
                ++made;
                return std::vector<double> (1000, rate);
            });
        }
    });

    EXPECT_EQ (made.load(), 3);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ ((*seen[0][k])[999], rates[k]);
        for (int t = 1; t < numThreads; ++t)
            EXPECT_EQ (seen[t][k], seen[0][k]);
    }

    // A later look-up finds the same value and makes nothing.
    EXPECT_EQ (&cache.get (48000.0, [] { return std::vector<double>(); }), seen[0][1]);
    EXPECT_EQ (made.load(), 3);
}

} // namespace rmx::test
