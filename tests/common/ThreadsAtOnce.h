#pragma once

// Runs one body on several threads released together, for tests of what threads
// may do at the same moment (first use of shared tables and caches).

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace rmx::test
{

/** Starts numThreads threads, lets them all reach the start line, runs body (index)
    on each and joins them. */
inline void runAtOnce (int numThreads, const std::function<void (int)>& body)
{
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < numThreads; ++i)
        threads.emplace_back ([&, i] {
            ready.fetch_add (1);
            while (ready.load() < numThreads) {}
            body (i);
        });

    for (auto& t : threads)
        t.join();
}

} // namespace rmx::test
