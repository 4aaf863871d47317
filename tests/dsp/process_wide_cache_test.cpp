// Designs shared by every instance: made once per key, however many threads ask at
// once, and kept at one address.

#include "common/ThreadsAtOnce.h"
#include "dsp/ProcessWideCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// Designs of different keys are made side by side: the first key's design can only
// finish once the second one's has started, and the second is asked for only while
// the first is being made. A cache that makes one value at a time would keep the
// second waiting (the first gives up after a long wait instead of hanging).
TEST (ProcessWideCache, DifferentKeysAreMadeSideBySide)
{
    dsp::ProcessWideCache<int, int> cache;
    std::mutex m;
    std::condition_variable cv;
    bool firstInside = false, secondStarted = false, firstSawSecond = false, secondSawFirst = false;

    runAtOnce (2, [&] (int t)
    {
        if (t == 0)
        {
            cache.get (1, [&]
            {
                std::unique_lock<std::mutex> l (m);
                firstInside = true;
                cv.notify_all();
                firstSawSecond = cv.wait_for (l, std::chrono::seconds (20), [&] { return secondStarted; });
                return 1;
            });
            return;
        }

        {
            std::unique_lock<std::mutex> l (m);
            secondSawFirst = cv.wait_for (l, std::chrono::seconds (20), [&] { return firstInside; });
        }
        cache.get (2, [&]
        {
            const std::lock_guard<std::mutex> l (m);
            secondStarted = true;
            cv.notify_all();
            return 2;
        });
    });

    ASSERT_TRUE (secondSawFirst) << "the first thread's computation did not start within 20 s";
    EXPECT_TRUE (firstSawSecond);
    EXPECT_EQ (cache.get (1, [] { return 0; }), 1);
    EXPECT_EQ (cache.get (2, [] { return 0; }), 2);
}

} // namespace rmx::test
