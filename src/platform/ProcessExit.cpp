#include "platform/ProcessExit.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace rmx::platform
{

namespace
{
    // Plain atomics: constant-initialised and never destroyed, so they stay usable
    // through the whole exit.
    std::atomic<bool> exiting { false };
    std::atomic<int> running { 0 };
    thread_local int runningHere = 0;

    void onExit()
    {
        ProcessExit::begin();
    }
}

void ProcessExit::watch()
{
    // One entry per process: the exit handlers' table only ever grows, and a host
    // may create and destroy instances all day long.
    static std::once_flag registered;
    std::call_once (registered, [] { std::atexit (onExit); });
}

bool ProcessExit::hasBegun() noexcept
{
    return exiting.load();
}

void ProcessExit::begin() noexcept
{
    if (exiting.exchange (true))
        return;

    // A scope open on this thread (exit called from inside one) never ends while we wait.
    const int own = runningHere;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    while (running.load() > own && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
}

ProcessExit::Scope::Scope() noexcept
{
    // Counted before the flag is read: begin() sets the flag before it reads the count,
    // so either it waits for this scope or this scope sees the flag.
    running.fetch_add (1);
    ++runningHere;
    open = ! exiting.load();
}

ProcessExit::Scope::~Scope()
{
    --runningHere;
    running.fetch_sub (1);
}

} // namespace rmx::platform
