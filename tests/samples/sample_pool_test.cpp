#include "samples/SamplePool.h"
#include "common/SampleFixtures.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using rmx::SampleData;
using rmx::SamplePool;
using namespace rmx::test;

namespace
{

void setModTime (const juce::File& f, time_t seconds, long nanos)
{
    struct timespec times[2] = { { seconds, nanos }, { seconds, nanos } };
    ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
}

/** Runs deliverFinished, as the processor's timer does, until the pool is idle. */
bool deliverUntilIdle (SamplePool& pool, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        pool.deliverFinished();
        if (! pool.isBusy())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return false;
}

/** A mono 8-bit WAV whose decoded sample stands for about `mebibytes` MiB. */
juce::File writeSampleOfSize (const TempFolder& tmp, const juce::String& name, double mebibytes)
{
    // 4 bytes per frame plus 8 per 128 frames of overview
    const int frames = (int) (mebibytes * 1048576.0 / (4.0 * (1.0 + 1.0 / 64.0))) - 64;
    auto b = makeBuffer (1, frames, [] (int i, int) { return (i % 64) < 32 ? 0.25f : -0.25f; });
    juce::WavAudioFormat wav;
    auto f = tmp.file (name);
    writeAudio (wav, f, b, 44100.0, 8);
    return f;
}

/** A mono 16-bit WAV of the largest sample the pool accepts (104,857,600 frames,
    400 MiB as float), written sparse: its audio is silence that takes no disk space. */
juce::File writeLargestSample (const TempFolder& tmp)
{
    constexpr juce::int64 frames = 104857600;
    auto f = tmp.file ("largest.wav");
    writeWavHeader (f, 1, 192000, 16, frames, 0);
    const bool extended = ::truncate (f.getFullPathName().toRawUTF8(), (off_t) (44 + 2 * frames)) == 0;
    return extended ? f : juce::File();
}

} // namespace

TEST (SamplePool, KeyHoldsPathSizeAndMillisecondModTime)
{
    TempFolder tmp;
    auto f = tmp.file ("k.wav");
    f.replaceWithText ("12345");
    setModTime (f, 1700000000, 987654321);
    EXPECT_EQ (SamplePool::keyFor (f), f.getFullPathName() + "|5|1700000000987");
    EXPECT_EQ (SamplePool::keyFor (tmp.file ("none.wav")), tmp.file ("none.wav").getFullPathName() + "|0|0");
}

TEST (SamplePool, SameFileVersionIsSharedAndChangedFileIsNot)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto f = tmp.file ("snare.wav");
    ASSERT_TRUE (writeWav (f, makeSine (1, 4800, 48000.0)));
    setModTime (f, 1700000000, 100000000);

    SamplePool pool;
    EXPECT_EQ (pool.getIfLoaded (f), nullptr);

    juce::String error;
    auto first = pool.loadSync (f, error);
    ASSERT_NE (first, nullptr) << error;
    EXPECT_EQ (pool.loadSync (f, error).get(), first.get()); // a hit decodes nothing
    EXPECT_EQ (pool.getIfLoaded (f).get(), first.get());

    // Same size, only the milliseconds of the modification time differ.
    ASSERT_TRUE (writeWav (f, makeSine (1, 4800, 48000.0, 880.0)));
    setModTime (f, 1700000000, 200000000);
    EXPECT_EQ (pool.getIfLoaded (f), nullptr);

    auto second = pool.loadSync (f, error);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second.get(), first.get());
    EXPECT_EQ (second->modTimeMs, 1700000000200);

    // Once nobody holds them, both versions are ordinary cache entries.
    first = nullptr;
    second = nullptr;
    pool.purge (0);
    EXPECT_EQ (pool.getIfLoaded (f), nullptr);
}

TEST (SamplePool, AsyncLoadsDeliverOnTheMessageThreadInOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto a = tmp.file ("a.wav");
    auto bad = tmp.file ("bad.wav");
    ASSERT_TRUE (writeWav (a, makeSine (2, 48000, 48000.0)));
    bad.replaceWithText ("not audio");
    auto fifo = tmp.file ("fifo.wav"); // nobody ever writes to it
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));

    SamplePool pool;
    EXPECT_FALSE (pool.isBusy());

    struct Result { SampleData::Ptr sample; juce::String error; bool onMessageThread; };
    std::vector<Result> results;
    auto collect = [&results] (SampleData::Ptr s, const juce::String& e) {
        results.push_back ({ s, e, juce::MessageManager::getInstance()->isThisTheMessageThread() });
    };

    pool.loadAsync (a, collect);
    pool.loadAsync (bad, collect);
    pool.loadAsync (fifo, collect); // must not stall the loader
    pool.loadAsync (a, collect);
    pool.loadAsync (tmp.file ("quiet.wav"), nullptr); // an empty callback is allowed
    EXPECT_TRUE (pool.isBusy());
    EXPECT_TRUE (results.empty()); // nothing runs before the delivery

    ASSERT_TRUE (deliverUntilIdle (pool));
    ASSERT_EQ (results.size(), 4u);
    for (auto& r : results)
        EXPECT_TRUE (r.onMessageThread);

    ASSERT_NE (results[0].sample, nullptr);
    EXPECT_EQ (results[0].error, "");
    EXPECT_EQ (results[1].sample, nullptr);
    EXPECT_EQ (results[1].error, "Unsupported or damaged audio file: bad.wav");
    EXPECT_EQ (results[2].sample, nullptr);
    EXPECT_EQ (results[2].error, "Unsupported or damaged audio file: fifo.wav");
    EXPECT_EQ (results[3].sample.get(), results[0].sample.get()); // the second load found the first one's entry
    EXPECT_EQ (pool.getIfLoaded (bad), nullptr);                  // failures are not cached
}

TEST (SamplePool, EmptyCallbackStillCaches)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto f = tmp.file ("hat.wav");
    ASSERT_TRUE (writeWav (f, makeSine (1, 2000, 48000.0)));

    SamplePool pool;
    pool.loadAsync (f, nullptr);
    ASSERT_TRUE (deliverUntilIdle (pool));
    EXPECT_NE (pool.getIfLoaded (f), nullptr);
}

TEST (SamplePool, SyncAndAsyncLoadsOfOneFileShareOneObject)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto f = tmp.file ("tom.wav");
    ASSERT_TRUE (writeWav (f, makeSine (2, 96000, 48000.0)));

    SamplePool pool;
    SampleData::Ptr fromAsync;
    pool.loadAsync (f, [&] (SampleData::Ptr s, const juce::String&) { fromAsync = s; });

    std::vector<SampleData::Ptr> fromThreads (4);
    {
        std::vector<std::unique_ptr<std::thread>> threads;
        for (size_t i = 0; i < fromThreads.size(); ++i)
            threads.push_back (std::make_unique<std::thread> ([&, i] {
                juce::String error;
                fromThreads[i] = pool.loadSync (f, error);
            }));
        for (auto& t : threads)
            t->join();
    }

    ASSERT_TRUE (deliverUntilIdle (pool));
    ASSERT_NE (fromAsync, nullptr);
    for (auto& s : fromThreads)
        EXPECT_EQ (s.get(), fromAsync.get());
}

TEST (SamplePool, PurgeKeepsTheMostRecentThatFitAndNeverWhatIsInUse)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto f40 = writeSampleOfSize (tmp, "forty.wav", 40.0);
    auto f30 = writeSampleOfSize (tmp, "thirty.wav", 30.0);
    auto f20 = writeSampleOfSize (tmp, "twenty.wav", 20.0);

    SamplePool pool;
    juce::String error;
    // Used oldest first: 20, then 30, then 40 (the most recent).
    for (auto f : { f20, f30, f40 })
        ASSERT_NE (pool.loadSync (f, error), nullptr) << error;

    auto s40 = pool.getIfLoaded (f40);
    ASSERT_NEAR ((double) s40->memoryBytes / 1048576.0, 40.0, 0.1);
    s40 = nullptr;

    pool.purge (SamplePool::defaultCacheBudget);
    EXPECT_NE (pool.getIfLoaded (f40), nullptr);
    EXPECT_EQ (pool.getIfLoaded (f30), nullptr); // did not fit behind the 40
    EXPECT_NE (pool.getIfLoaded (f20), nullptr); // older, but smaller: still fits

    // A sample larger than the budget goes as soon as nobody holds it;
    // one in use stays whatever its size.
    auto held = pool.getIfLoaded (f20);
    pool.purge (1024);
    EXPECT_EQ (pool.getIfLoaded (f40), nullptr);
    EXPECT_EQ (pool.getIfLoaded (f20).get(), held.get());
    held = nullptr;
    pool.purge (1024);
    EXPECT_EQ (pool.getIfLoaded (f20), nullptr);
}

TEST (SamplePool, DestroyedWhileDecodingNeitherHangsNorCalls)
{
    // A long file keeps the loader busy; the pool is destroyed at once. The
    // decode must stop early and no callback may run after destruction.
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    auto big = tmp.file ("long.flac");
    {
        auto b = makeSine (2, 48000 * 240, 48000.0, 97.0); // 4 minutes of stereo
        juce::FlacAudioFormat flac;
        ASSERT_TRUE (writeAudio (flac, big, b, 48000.0, 24));
    }

    std::atomic<int> calls { 0 };
    for (int round = 0; round < 3; ++round)
    {
        auto pool = std::make_unique<SamplePool>();
        pool->loadAsync (big, [&] (SampleData::Ptr, const juce::String&) { ++calls; });
        pool->loadAsync (big, [&] (SampleData::Ptr, const juce::String&) { ++calls; });
        juce::Thread::sleep (round * 40); // immediately, then while it decodes
        pool.reset();
    }
    EXPECT_EQ (calls.load(), 0);
}

TEST (SamplePool, DestroyedWhileTheLargestSampleLoadsReturnsQuickly)
{
    // Whatever the loader is doing with the largest sample it accepts (allocating
    // its 400 MiB, reading, scanning or analysing it), destroying the pool stops it
    // at once. The bound is generous: the load alone takes seconds.
    juce::ScopedJuceInitialiser_GUI gui;
    TempFolder tmp;
    const auto largest = writeLargestSample (tmp);
    ASSERT_TRUE (largest.existsAsFile());

    std::atomic<int> calls { 0 };
    for (int waitMs : { 0, 5, 50, 300, 1000, 2500, 4500 })
    {
        auto pool = std::make_unique<SamplePool>();
        pool->loadAsync (largest, [&] (SampleData::Ptr, const juce::String&) { ++calls; });
        juce::Thread::sleep (waitMs);   // the phase of the load that destruction meets

        const auto before = juce::Time::getMillisecondCounterHiRes();
        pool.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - before;
        std::printf ("[ destroy  ] after %d ms of loading: %.1f ms\n", waitMs, took);
        EXPECT_LT (took, 1000.0) << "destroyed after " << waitMs << " ms of loading";
    }
    EXPECT_EQ (calls.load(), 0);
}
