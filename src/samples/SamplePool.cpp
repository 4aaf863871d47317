#include "samples/SamplePool.h"

#include "platform/FileStatus.h"
#include "platform/ProcessExit.h"
#include "platform/ThreadExit.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace rmx
{

//==============================================================================
class SamplePool::Loader : public juce::Thread
{
public:
    explicit Loader (SamplePool& p)
        : juce::Thread ("RuskarMax Sample Loader"), pool (p)
    {
        SampleData::registerFormats (formats);
    }

    ~Loader() override
    {
        stop();
    }

    /** Asks the thread to finish: a decode in progress stops at its next
        block, so the wait is short and the thread is never killed. */
    void stop()
    {
        cancel.store (true, std::memory_order_relaxed);
        signalThreadShouldExit();
        wakeEvent.signal();
        platform::waitForThreadExit (*this, -1);
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Every queued load and the stop signal the event (a signal before the
            // wait is kept), so an idle loader sleeps until then.
            if (! loadNext())
                wakeEvent.wait (-1);
        }
    }

    juce::WaitableEvent wakeEvent;

private:
    // Loads the next queued sample; false when none waits. Once the process exits no
    // load starts, and one in progress ends first.
    bool loadNext()
    {
        const platform::ProcessExit::Scope exitScope;
        if (! exitScope.isOpen())
            return false;

        Job job;
        {
            const juce::ScopedLock sl (pool.lock);
            if (pool.jobs.empty())
                return false;
            job = std::move (pool.jobs.front());
            pool.jobs.pop_front();
            ++pool.inFlight;
        }

        juce::String error;
        auto sample = pool.loadAndInsert (job.file, formats, error, &cancel);

        const juce::ScopedLock sl (pool.lock);
        pool.done.push_back ({ std::move (sample), error, std::move (job.callback) });
        --pool.inFlight;
        return true;
    }

    SamplePool& pool;
    juce::AudioFormatManager formats;
    std::atomic<bool> cancel { false };
};

//==============================================================================
SamplePool::SamplePool()
{
    loader = std::make_unique<Loader> (*this);
    loader->startThread (juce::Thread::Priority::low);
}

SamplePool::~SamplePool()
{
    // The loader goes first, while everything it touches still exists.
    loader->stop();
    loader.reset();

    std::deque<Done> undelivered;
    std::deque<Job> unstarted;
    std::map<juce::String, Entry> entries;
    {
        const juce::ScopedLock sl (lock);
        undelivered.swap (done);
        unstarted.swap (jobs);
        entries.swap (cache);
    }
}

juce::String SamplePool::keyFor (const juce::File& file)
{
    const auto status = platform::FileStatus::of (file);
    return file.getFullPathName() + "|" + juce::String (status.size) + "|" + juce::String (status.modTimeMs);
}

juce::String SamplePool::keyForSample (const SampleData& sample)
{
    return sample.path + "|" + juce::String (sample.fileSize) + "|" + juce::String (sample.modTimeMs);
}

SampleData::Ptr SamplePool::getIfLoaded (const juce::File& file)
{
    const auto key = keyFor (file);

    const juce::ScopedLock sl (lock);
    auto it = cache.find (key);
    if (it == cache.end())
        return {};

    it->second.lastUse = ++useCounter;
    return it->second.sample;
}

SampleData::Ptr SamplePool::loadAndInsert (const juce::File& file, juce::AudioFormatManager& formats,
                                           juce::String& error, const std::atomic<bool>* cancel)
{
    if (auto cached = getIfLoaded (file))
        return cached;

    auto sample = SampleData::loadFromFile (file, formats, error, cancel);
    if (sample == nullptr)
        return {};

    // The key comes from the status the decoder saw when it opened the file,
    // so a file changed during the decode is not cached under its new version.
    const auto key = keyForSample (*sample);

    SampleData::Ptr shared;
    {
        const juce::ScopedLock sl (lock);
        auto it = cache.find (key);
        if (it == cache.end())
        {
            cache[key] = { sample, ++useCounter };
            return sample;
        }

        // Another thread inserted the same file version meanwhile: everyone
        // shares its object, and this decode is dropped after the lock.
        it->second.lastUse = ++useCounter;
        shared = it->second.sample;
    }

    return shared;
}

SampleData::Ptr SamplePool::loadSync (const juce::File& file, juce::String& error)
{
    juce::AudioFormatManager formats;
    SampleData::registerFormats (formats);
    return loadAndInsert (file, formats, error);
}

void SamplePool::loadAsync (const juce::File& file, Callback callback)
{
    {
        const juce::ScopedLock sl (lock);
        jobs.push_back ({ file, std::move (callback) });
    }

    loader->wakeEvent.signal();
}

void SamplePool::deliverFinished()
{
    // Mostly nothing is done: a queue is made only when there is something to take, as
    // even an empty one allocates.
    std::optional<std::deque<Done>> finished;
    {
        const juce::ScopedLock sl (lock);
        if (done.empty())
            return;
        finished.emplace().swap (done);
    }

    for (auto& d : *finished)
        if (d.callback)
            d.callback (d.sample, d.error);
}

void SamplePool::purge (juce::int64 budget)
{
    std::vector<SampleData::Ptr> evicted;
    {
        const juce::ScopedLock sl (lock);

        std::vector<std::map<juce::String, Entry>::iterator> candidates;
        for (auto it = cache.begin(); it != cache.end(); ++it)
        {
            if (it->second.sample->getReferenceCount() > 1)
                it->second.lastUse = ++useCounter;
            else
                candidates.push_back (it);
        }

        std::stable_sort (candidates.begin(), candidates.end(),
                          [] (const auto& a, const auto& b) { return a->second.lastUse > b->second.lastUse; });

        juce::int64 total = 0;
        for (auto& it : candidates)
        {
            const auto bytes = it->second.sample->memoryBytes;
            if (total + bytes <= budget)
            {
                total += bytes;
                continue;
            }

            evicted.push_back (std::move (it->second.sample));
            cache.erase (it);
        }
    }
    // evicted samples are destroyed here, outside the lock
}

bool SamplePool::isBusy() const
{
    const juce::ScopedLock sl (lock);
    return ! jobs.empty() || inFlight > 0 || ! done.empty();
}

} // namespace rmx
