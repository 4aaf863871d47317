#include "platform/ThreadExit.h"

#include <algorithm>
#include <chrono>
#include <thread>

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

} // namespace rmx::platform
