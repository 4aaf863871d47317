// What the processor costs around the engine: the push of a model change that the
// engine already has, a state snapshot build, a save from the snapshot, and one
// audio callback with host parameters moving.

#include "BenchProcessor.h"
#include "dsp/ZeroedArray.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace rmx;

using Instance = rmx::bench::BenchProcessor;

namespace
{
    /** Whether the instance was created and prepared as the benchmark asked: at 48 kHz,
        with every output enabled for "buses" 16. */
    bool preparedAsAsked (const RuskarProcessor& p, const benchmark::State& state)
    {

        return p.engine.isPrepared() && p.engine.getSampleRate() == 48000.0
            && p.getTotalNumOutputChannels() == (state.range (0) > 1 ? 32 : 2);
    }

    /** Whether a main voice of `pad` that the block starting at `blockStart` started is
        still active after it: the note's own voice, not one an earlier note left ringing. */
    bool startedVoice (const Engine& engine, int pad, std::int64_t blockStart, int blockSize)
    {
        for (int i = 0; i < Engine::numMainVoices; ++i)
        {
            const auto& v = engine.getMainVoice (i);
            if (v.isActive() && v.getPad() == pad && v.getStartTime() >= blockStart
                && v.getStartTime() < blockStart + blockSize)
                return true;
        }
        return false;
    }

    /** Whether the last block put sound on `pad`'s meter and on the output (the meter is
        taken, as the editor takes it). */
    bool heard (RuskarProcessor& p, int pad, const juce::AudioBuffer<float>& buffer)
    {
        return p.engine.takePadPeak (pad) > 0.0f && buffer.getMagnitude (0, buffer.getNumSamples()) > 0.0f;
    }
}

static void BM_PushWithoutDifference (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    const int queued = p.engine.getNumCommandsQueued();

    for (auto _ : state)
    {
        const juce::ScopedLock sl (p.stateLock);
        p.pushToEngineLocked (p.kitModel);
    }

    if (p.engine.getNumCommandsQueued() != queued)
        state.SkipWithError ("the push sent commands for what the engine already had");
}
BENCHMARK (BM_PushWithoutDifference);

static void BM_SnapshotBuild (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    benchmark::IterationCount rebuilt = 0;

    for (auto _ : state)
    {
        const auto* before = p.stateCache.get();
        p.kitState.setPadValue (36, PadParam::volume, (float) (state.iterations() % 10) - 5.0f);
        p.refreshStateCache (true);
        rebuilt += p.stateCache.get() != before ? 1 : 0;
    }

    if (rebuilt != state.iterations())
        state.SkipWithError (("the snapshot was rebuilt in " + std::to_string (rebuilt) + " of "
                              + std::to_string (state.iterations()) + " rounds").c_str());
}
BENCHMARK (BM_SnapshotBuild)->Unit (benchmark::kMicrosecond);

static void BM_SaveFromSnapshot (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        p.getStateInformation (block);   // unchanged kit: no rebuild, only the block
        benchmark::DoNotOptimize (block.getData());
    }

    if (block.getSize() < 64)
        state.SkipWithError ("the saved state is empty");
}
BENCHMARK (BM_SaveFromSnapshot)->Unit (benchmark::kMicrosecond);

static void BM_AudioCallback (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    const int blockSize = (int) state.range (0);
    p.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;

    // Each note must start a voice of its own on its pad, and the pad and the output must
    // sound after it before the next note. Earlier notes still ring when the next one
    // comes (several on one pad at 64 samples), so sound alone proves nothing about a
    // note: the voices are looked at in the note's block (192 flags, once in 24 blocks),
    // the pad's meter and the output from the note until both show sound, and a run
    // that ends before that goes on untimed for up to 24 blocks.
    int strikes = 0, unstarted = 0, unheard = 0;
    int waitingPad = -1;

    for (auto _ : state)
    {
        p.hostParams[HostParam::macro_1]->setValue ((float) (block % 100) * 0.01f);
        midi.clear();
        int struckPad = -1;
        std::int64_t noteTime = 0;
        if (block % 24 == 0)
        {
            unheard += waitingPad >= 0 ? 1 : 0;
            struckPad = 36 + (block / 24) % 16;
            p.engine.takePadPeak (struckPad);   // the meter shows only what comes after the note
            noteTime = p.engine.getSampleClock();
            midi.addEvent (juce::MidiMessage::noteOn (1, struckPad, (juce::uint8) 110), 0);
            ++strikes;
        }
        p.processBlock (buffer, midi);
        ++block;

        if (struckPad >= 0)
        {
            unstarted += startedVoice (p.engine, struckPad, noteTime, blockSize) ? 0 : 1;
            waitingPad = struckPad;
        }
        if (waitingPad >= 0 && heard (p, waitingPad, buffer))
            waitingPad = -1;
    }

    midi.clear();
    for (int more = 0; more < 24 && waitingPad >= 0; ++more)
    {
        p.processBlock (buffer, midi);
        if (heard (p, waitingPad, buffer))
            waitingPad = -1;
    }
    unheard += waitingPad >= 0 ? 1 : 0;

    if (unstarted > 0 || unheard > 0)
        state.SkipWithError ((std::to_string (unstarted) + " of " + std::to_string (strikes) + " notes started no voice, "
                              + std::to_string (unheard) + " were never heard").c_str());

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_AudioCallback)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

// One audio callback of an instance with no note sounding, default settings: what an
// idle instance costs its host ("load" is the share of one core). "buses" 1 is "Main"
// alone, 16 every output enabled, as the LV2 wrapper has them. "host" 0 renders into
// one buffer block after block, as the LV2 wrapper does (a buffer left clear needs no
// clearing); 1 into a buffer of unknown content every time, as a host's own channels.
static void BM_IdleCallback (benchmark::State& state)
{
    Instance instance;
    auto& p = *instance.processor;
    constexpr int blockSize = 256;
    if (state.range (0) > 1)
        p.enableAllBuses();
    p.prepareToPlay (48000.0, blockSize);
    const bool hostBuffers = state.range (1) != 0;

    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        if (hostBuffers)
            buffer.setNotClear();
        p.processBlock (buffer, midi);
    }

    // Idle means nothing sounding, and every output left silent.
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, blockSize));
    if (p.engine.getNumSoundingVoices() != 0 || peak != 0.0f)
        state.SkipWithError ("the idle instance sounded");
    else if (state.range (0) > 1 && buffer.getNumChannels() != 32)
        state.SkipWithError ("the instance does not have its 16 outputs enabled");

    state.counters["load"] = benchmark::Counter ((double) state.iterations() * blockSize / 48000.0,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_IdleCallback)->ArgNames ({ "buses", "host" })->ArgsProduct ({ { 1, 16 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

// A further instance, created and prepared as a host does ("buses" 16: every output
// enabled first, as the LV2 wrapper does).
static std::unique_ptr<RuskarProcessor> createPrepared (const benchmark::State& state)
{
    auto p = std::make_unique<RuskarProcessor>();
    if (state.range (0) > 1)
        p->enableAllBuses();
    p->prepareToPlay (48000.0, 256);
    benchmark::DoNotOptimize (p.get());
    return p;
}

// Creating and preparing a further instance in a process where one already lives:
// what a host waits for when it adds the instrument to another track.
static void BM_CreateFurtherInstance (benchmark::State& state)
{
    Instance first;
    for (auto _ : state)
    {
        auto p = createPrepared (state);
        state.PauseTiming();
        const bool prepared = preparedAsAsked (*p, state);
        p.reset();
        state.ResumeTiming();

        if (! prepared)
        {
            state.SkipWithError ("the further instance was not prepared with its outputs as asked");
            break;
        }
    }
}
BENCHMARK (BM_CreateFurtherInstance)->ArgName ("buses")->Arg (1)->Arg (16)->Unit (benchmark::kMillisecond);

namespace
{
    long minorPageFaults()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    double residentMiB()
    {
        long pages = 0, resident = 0;
        std::ifstream ("/proc/self/statm") >> pages >> resident;
        return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }
}

// The same, with every created instance kept alive until the end: no instance reuses
// the pages a freed one gave back, so each one faults its memory in fresh, as in a host
// that adds instruments to a session. "faults" are minor page faults and "MiB" the
// resident memory each further instance adds (prepared, not yet run).
static void BM_CreateFurtherInstanceFreshPages (benchmark::State& state)
{
    Instance first;
    std::vector<std::unique_ptr<RuskarProcessor>> created;
    created.reserve ((size_t) state.max_iterations);
    ::malloc_trim (0);      // what earlier runs freed goes back to the system first
    const long faultsBefore = minorPageFaults();
    const double residentBefore = residentMiB();

    for (auto _ : state)
        created.push_back (createPrepared (state));

    for (const auto& p : created)
        if (! preparedAsAsked (*p, state))
        {
            state.SkipWithError ("a further instance was not prepared with its outputs as asked");
            break;
        }

    dsp::zeroed::waitUntilWarmed();   // the pages the background thread brings in count too
    const auto count = (double) created.size();
    state.counters["faults"] = (double) (minorPageFaults() - faultsBefore) / count;
    state.counters["MiB"] = (residentMiB() - residentBefore) / count;

    created.clear();    // after the timed loop: not counted
    ::malloc_trim (0);
}
BENCHMARK (BM_CreateFurtherInstanceFreshPages)->ArgName ("buses")->Arg (1)->Arg (16)
    ->Iterations (24)->Repetitions (3)->Unit (benchmark::kMillisecond);

// Destroying a further instance that was just created and prepared, as JUCE's LV2 host
// does when it prepares one: wall time, as the message thread waits for the instance's
// threads to end.
static void BM_DestroyFurtherInstance (benchmark::State& state)
{
    Instance first;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = createPrepared (state);
        const bool prepared = preparedAsAsked (*p, state);
        state.ResumeTiming();
        p.reset();

        if (! prepared)
        {
            state.SkipWithError ("the instance to destroy was not prepared with its outputs as asked");
            break;
        }
    }
}
BENCHMARK (BM_DestroyFurtherInstance)->ArgName ("buses")->Arg (16)->Unit (benchmark::kMillisecond)->UseRealTime();
