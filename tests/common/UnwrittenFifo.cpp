/*
 * Makes FIFOs for tests and bounds how long a test that made one may run. makeUnwrittenFifo arms a
 * single FifoWatch, whose background thread sleeps until the deadline and ends the process if the
 * test is still running. Google Test's OnTestEnd disarms it. The mutex guards the name, the
 * deadline and both flags.
 */
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace rmx::test
{
namespace
{
constexpr int boundSeconds = 60;

/** Watches the FIFOs of the running test; the test's end lets go of them. */
struct FifoWatch : ::testing::EmptyTestEventListener
{
    std::mutex m;
    std::condition_variable cv;
    std::string name;
    std::chrono::steady_clock::time_point deadline;
    bool armed = false, ending = false;
    std::thread watcher;

    // The flag is set under the mutex so the watcher cannot miss it between its check and its
    // wait. The join comes after the unlock, because the watcher needs the mutex to leave its
    // wait.
    ~FifoWatch() override
    {
        {
            const std::lock_guard<std::mutex> l (m);
            ending = true;
        }
        cv.notify_all();
        if (watcher.joinable())
            watcher.join();
    }

    void arm (const std::string& fifo)
    {
        const std::lock_guard<std::mutex> l (m);
        // While armed, a further FIFO keeps the first deadline: with one made at 0 s and another
        // at 40 s, the bound stays at 60 s.
        if (! armed)
        {
            name = fifo;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds (boundSeconds);
            armed = true;
        }
        // One thread serves all later tests too; it waits for the mutex held here before it reads
        // anything.
        if (! watcher.joinable())
            watcher = std::thread ([this] { watch(); });
        cv.notify_all();
    }

    void watch()
    {
        std::unique_lock<std::mutex> l (m);
        while (! ending)
        {
            if (! armed)
            {
                cv.wait (l, [this] { return armed || ending; }); // woken by arm() or the program's end
                continue;
            }
            // True means disarmed or ending, so the loop looks again; false means the deadline
            // passed with the watch still armed.
            if (cv.wait_until (l, deadline, [this] { return ! armed || ending; }))
                continue;
            std::fprintf (stderr, "\nFAILED: a reader blocked on the FIFO %s, which nothing writes: the test did not "
                                  "end within %d s of making it\n", name.c_str(), boundSeconds);
            std::fflush (stderr);
            // An ordinary exit could run ~FifoWatch on this thread, which would wait for the mutex
            // held here and then join itself.
            std::_Exit (1);
        }
    }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        const std::lock_guard<std::mutex> l (m);
        armed = false;
        cv.notify_all();
    }
};

FifoWatch& watch()
{
    // Google Test owns (and deletes at its end) the listener.
    static FifoWatch* const w = []
    {
        auto* made = new FifoWatch;
        ::testing::UnitTest::GetInstance()->listeners().Append (made);
        return made;
    }();
    return *w;
}
}

bool makeUnwrittenFifo (const juce::File& file, int mode)
{
    // mkfifo also fails when the path already exists; the watch is then left unarmed.
    if (::mkfifo (file.getFullPathName().toRawUTF8(), (mode_t) mode) != 0)
        return false;
    watch().arm (file.getFileName().toStdString());
    return true;
}
}
