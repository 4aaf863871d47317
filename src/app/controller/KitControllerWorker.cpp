// The controller's background threads: one FIFO of jobs each, run one at a time.

#include "app/controller/KitController.h"
#include "platform/ProcessExit.h"
#include "platform/ThreadExit.h"

#include <algorithm>

namespace rmx
{

KitController::Worker::Worker (const juce::String& threadName)
    : juce::Thread (threadName)
{
}

KitController::Worker::~Worker()
{
    // The controller shuts its workers down itself and keeps one that did not stop;
    // a worker owned elsewhere waits here for its job to notice the exit flag.
    if (! shutdown (stopTimeoutMs))
        platform::waitForThreadExit (*this, -1);
}

void KitController::Worker::post (JobFunction job, const juce::String& flow, Completion dropped)
{
    bool start = false;
    {
        const juce::ScopedLock sl (lock);
        queue.push_back ({ std::move (job), std::make_shared<std::atomic<bool>> (false), flow, std::move (dropped) });
        start = ! started;
        started = true;
    }

    if (start)
        startThread (juce::Thread::Priority::low);

    wake.signal();
}

void KitController::Worker::complete (Completion completion)
{
    const juce::ScopedLock sl (lock);
    completions.push_back (std::move (completion));
}

void KitController::Worker::cancelAll()
{
    const juce::ScopedLock sl (lock);
    dropJobs ([] (const juce::String&) { return true; });
}

void KitController::Worker::cancelFlow (const juce::String& flow)
{
    if (flow.isEmpty())
        return;

    const juce::ScopedLock sl (lock);
    dropJobs ([&flow] (const juce::String& f) { return f == flow; });
}

bool KitController::Worker::hasFlow (const juce::String& flow) const
{
    const juce::ScopedLock sl (lock);

    if (runningCancel != nullptr && flow.isNotEmpty() && runningFlow == flow)
        return true;

    return std::any_of (queue.begin(), queue.end(), [&flow] (const Job& j) { return flow.isNotEmpty() && j.flow == flow; });
}

void KitController::Worker::dropJobs (const std::function<bool (const juce::String&)>& matches)
{
    for (auto it = queue.begin(); it != queue.end();)
    {
        if (! matches (it->flow))
        {
            ++it;
            continue;
        }

        if (it->dropped != nullptr)
            completions.push_back (std::move (it->dropped));
        it = queue.erase (it);
    }

    if (runningCancel != nullptr && matches (runningFlow))
        runningCancel->store (true);
}

bool KitController::Worker::isActive() const
{
    const juce::ScopedLock sl (lock);
    return ! queue.empty() || runningCancel != nullptr || ! completions.empty();
}

std::vector<KitController::Worker::Completion> KitController::Worker::takeCompletions()
{
    std::vector<Completion> taken;
    const juce::ScopedLock sl (lock);
    taken.swap (completions);
    return taken;
}

bool KitController::Worker::shouldStop() const
{
    return (jobCancel != nullptr && jobCancel->load()) || threadShouldExit();
}

bool KitController::Worker::shutdown (int timeoutMs)
{
    {
        const juce::ScopedLock sl (lock);
        queue.clear();
        if (runningCancel != nullptr)
            runningCancel->store (true);
    }

    signalThreadShouldExit();
    wake.signal();

    if (! platform::waitForThreadExit (*this, timeoutMs))
        return false;

    const juce::ScopedLock sl (lock);
    completions.clear();
    return true;
}

void KitController::Worker::run()
{
    while (! threadShouldExit())
    {
        {
            // Once the process exits no job starts, and one in progress ends first.
            const platform::ProcessExit::Scope exitScope;
            Job job;
            if (exitScope.isOpen())
            {
                const juce::ScopedLock sl (lock);
                if (! queue.empty())
                {
                    job = std::move (queue.front());
                    queue.pop_front();
                    runningCancel = job.cancel;
                    runningFlow = job.flow;
                }
            }

            if (job.run != nullptr)
            {
                jobCancel = job.cancel;
                done = 0;
                total = 0;
                job.run (*this);

                // The job and what it captured go before the worker counts as idle.
                job = {};
                const juce::ScopedLock sl (lock);
                runningCancel = nullptr;
                runningFlow.clear();
                jobCancel = nullptr;
                continue;
            }
        }

        // Every queued job and the stop signal the event (a signal before the wait
        // is kept), so an idle worker sleeps until then instead of waking to look.
        wake.wait (-1);
    }
}

} // namespace rmx
