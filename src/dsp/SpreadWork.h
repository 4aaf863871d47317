#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace rmx::dsp
{

/** Runs work (i) for every i in 0 .. count - 1 on up to maxThreads threads, the
    calling one among them, and returns once all are done: for designs computed once
    per process whose items are independent, so that a host's first instance does not
    wait for them one after another. Each item must write only its own results; which
    thread runs an item never changes them. When no thread can be started, the calling
    thread does all. Control side only (it starts threads). */
template <typename Work>
void spreadWork (int count, Work&& work, int maxThreads = 4)
{
    std::atomic<int> next { 0 };
    auto run = [&]
    {
        for (int i = next.fetch_add (1); i < count; i = next.fetch_add (1))
            work (i);
    };

    std::vector<std::thread> helpers;
    const int wanted = std::min (maxThreads, count) - 1;
    for (int t = 0; t < wanted; ++t)
    {
        try
        {
            helpers.emplace_back (run);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }

    run();
    for (auto& h : helpers)
        h.join();
}

} // namespace rmx::dsp
