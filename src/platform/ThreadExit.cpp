#include "platform/ThreadExit.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace rmx::platform
{

bool waitForThreadExit (const juce::Thread& thread, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    auto pause = std::chrono::microseconds (50);

    while (thread.isThreadRunning())
    {
        if (timeoutMs >= 0 && Clock::now() >= end)
            return false;

        std::this_thread::sleep_for (pause);
        pause = std::min (pause * 2, std::chrono::microseconds (2000));
    }

    return true;
}

namespace
{
/** The thread objects taken over, for the whole process: never destroyed, so that a
    thread still running while the process exits keeps its object. */
struct KeptThreads
{
    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> threads;

    static KeptThreads& get()
    {
        static auto* kept = new KeptThreads();
        return *kept;
    }

    /** Takes out the objects of threads that ended; the caller deletes them after
        the lock. Under `lock`. */
    std::vector<std::unique_ptr<juce::Thread>> takeEnded()
    {
        std::vector<std::unique_ptr<juce::Thread>> ended;
        for (auto it = threads.begin(); it != threads.end();)
        {
            if ((*it)->isThreadRunning())
            {
                ++it;
                continue;
            }
            ended.push_back (std::move (*it));
            it = threads.erase (it);
        }
        return ended;
    }
};
} // namespace

void keepUntilEnded (std::unique_ptr<juce::Thread> thread)
{
    auto& kept = KeptThreads::get();
    std::vector<std::unique_ptr<juce::Thread>> ended;
    {
        const std::lock_guard<std::mutex> l (kept.lock);
        ended = kept.takeEnded();
        if (thread != nullptr)
            kept.threads.push_back (std::move (thread));
    }
}

int threadsKeptRunning()
{
    auto& kept = KeptThreads::get();
    std::vector<std::unique_ptr<juce::Thread>> ended;
    const std::lock_guard<std::mutex> l (kept.lock);
    ended = kept.takeEnded();
    return (int) kept.threads.size();
}

} // namespace rmx::platform
