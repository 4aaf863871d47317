// The controller's background threads: one FIFO of jobs each, run one at a time.

#include "app/controller/KitController.h"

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
        waitForThreadToExit (-1);
}

void KitController::Worker::post (JobFunction job)
{
    bool start = false;
    {
        const juce::ScopedLock sl (lock);
        queue.push_back ({ std::move (job), std::make_shared<std::atomic<bool>> (false) });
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
    queue.clear();
    if (runningCancel != nullptr)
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

    if (! waitForThreadToExit (timeoutMs))
        return false;

    const juce::ScopedLock sl (lock);
    completions.clear();
    return true;
}

void KitController::Worker::run()
{
    while (! threadShouldExit())
    {
        Job job;
        {
            const juce::ScopedLock sl (lock);
            if (! queue.empty())
            {
                job = std::move (queue.front());
                queue.pop_front();
                runningCancel = job.cancel;
            }
        }

        if (job.run == nullptr)
        {
            wake.wait (100);
            continue;
        }

        jobCancel = job.cancel;
        done = 0;
        total = 0;
        job.run (*this);

        // The job and what it captured go before the worker counts as idle.
        job = {};
        const juce::ScopedLock sl (lock);
        runningCancel = nullptr;
        jobCancel = nullptr;
    }
}

} // namespace rmx
