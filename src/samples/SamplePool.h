#pragma once

#include "samples/SampleData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace rmx
{

/** The instance's one store of decoded samples.

    Samples are keyed by full path, file size and modification time, so every
    user of the same file version shares one SampleData and a changed file is
    decoded again. Loads run on the pool's own loader thread (loadAsync, results
    delivered on the message thread by deliverFinished) or on the caller's
    thread (loadSync). Samples nobody else holds stay in a cache that purge
    trims to a byte budget, most recently used kept first.

    Decoding, hashing, callbacks and the destruction of evicted samples happen
    outside the pool's lock.
*/
class SamplePool
{
public:
    using Callback = std::function<void (SampleData::Ptr, const juce::String&)>;

    static constexpr juce::int64 defaultCacheBudget = 67108864; // 64 MiB

    /** Creates the pool and starts its loader thread at low priority. */
    SamplePool();

    /** Stops the loader (a decode in progress is cancelled, not waited out),
        then drops queued jobs and undelivered results without calling them. */
    ~SamplePool();

    /** "path|size|modTimeMs"; 0 for each number when the file's status cannot be read. */
    static juce::String keyFor (const juce::File& file);

    /** The cached sample of the file's current version, or null. Never decodes. */
    SampleData::Ptr getIfLoaded (const juce::File& file);

    /** Returns the cached sample or decodes the file with the given formats and
        caches it. formats must not be used by another thread meanwhile. */
    SampleData::Ptr loadAndInsert (const juce::File& file, juce::AudioFormatManager& formats,
                                   juce::String& error,
                                   const std::atomic<bool>* cancel = nullptr);

    /** loadAndInsert on the calling thread with a format manager of its own. */
    SampleData::Ptr loadSync (const juce::File& file, juce::String& error);

    /** Queues a load for the loader thread and returns at once; the callback
        (may be empty) runs later on the message thread from deliverFinished. */
    void loadAsync (const juce::File& file, Callback callback);

    /** Message thread: runs the callbacks of finished loads in the order they finished. */
    void deliverFinished();

    /** Message thread: trims the samples only the cache holds to at most
        budget bytes, most recently used kept first. */
    void purge (juce::int64 budget);

    /** True while a load is queued, decoding, or finished but not delivered. */
    bool isBusy() const;

    juce::int64 getCacheBudget() const noexcept { return cacheBudget; }

private:
    struct Entry
    {
        SampleData::Ptr sample;
        juce::int64 lastUse = 0;
    };

    struct Job
    {
        juce::File file;
        Callback callback;
    };

    struct Done
    {
        SampleData::Ptr sample;
        juce::String error;
        Callback callback;
    };

    class Loader;

    static juce::String keyForSample (const SampleData& sample);

    mutable juce::CriticalSection lock;
    std::map<juce::String, Entry> cache;
    juce::int64 useCounter = 0;
    const juce::int64 cacheBudget = defaultCacheBudget;
    std::deque<Job> jobs;
    std::deque<Done> done;
    int inFlight = 0;
    std::unique_ptr<Loader> loader;

    JUCE_DECLARE_NON_COPYABLE (SamplePool)
};

} // namespace rmx
