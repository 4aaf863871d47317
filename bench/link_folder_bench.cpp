// Linking a folder of 2,000 short WAV files until the kit plays: scan, classify, place and
// load every placed layer. Cold: a new instance (empty scan cache, empty sample pool).
// Warm: the same folder linked again within 30 s into a new kit (the scan and the samples
// are reused).

#include "BenchProcessor.h"
#include "app/controller/KitController.h"
#include "common/SampleFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace rmx;

namespace
{
    constexpr int numFiles = 2000;

    /** 2,000 mono 16-bit files of 50 ms, named after twelve drum sounds, in subfolders of
        100 files; written once per run. Empty when a file could not be written. */
    const juce::File& sampleFolder()
    {
        static const juce::File folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tamberlo-link-bench-" + juce::Uuid().toString());
            const char* const sounds[] = { "Kick", "Snare", "Clap", "Rim", "Hat Closed", "Hat Open",
                                           "Tom Low", "Tom Mid", "Crash", "Ride", "Shaker", "Cowbell" };
            const auto audio = rmx::test::makeBuffer (1, 2400, [] (int i, int)
            {
                return 0.5f * std::exp (-i / 400.0f) * std::sin (0.05f * (float) i);
            });

            for (int n = 0; n < numFiles; ++n)
            {
                auto file = f.getChildFile ("Set " + juce::String (n / 100))
                             .getChildFile (juce::String (sounds[n % 12]) + " " + juce::String (n) + ".wav");
                if (! file.getParentDirectory().createDirectory() || ! rmx::test::writeWav (file, audio, 48000.0, 16))
                {
                    f.deleteRecursively();
                    return juce::File();
                }
            }
            return f;
        }();
        return folder;
    }

    /** The layers the link placed, and how many of them hold their loaded sample. */
    struct Placed
    {
        int layers = 0, loaded = 0;
    };

    Placed placedLayers (const RuskarProcessor& p)
    {
        Placed placed;
        for (const auto& pad : p.kitModel.layers)
            for (const auto& layer : pad)
                if (layer.file.hasPath())
                {
                    ++placed.layers;
                    placed.loaded += layer.sample != nullptr ? 1 : 0;
                }
        return placed;
    }

    /** Why a link did not end with every placed layer playable; empty when it did. */
    std::string linkProblem (bool finished, const Placed& placed)
    {
        if (! finished)
            return "the link did not finish within two minutes";
        if (placed.layers == 0)
            return "the link placed no sample on any pad";
        if (placed.loaded != placed.layers)
            return "only " + std::to_string (placed.loaded) + " of the " + std::to_string (placed.layers)
                 + " placed layers were loaded";
        return {};
    }

    struct Cleanup
    {
        ~Cleanup() { sampleFolder().deleteRecursively(); }
    };

    /** Links the folder and pumps the instance's timer until no work is left; false when
        that took longer than two minutes. */
    bool linkUntilPlayable (RuskarProcessor& p)
    {
        auto& controller = *p.controller;
        controller.linkFolder (sampleFolder());

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (controller.isBusyWithOtherWork() || p.samplePool.isBusy())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            p.timerCallback();
        }
        return true;
    }

    void BM_LinkFolderCold (benchmark::State& state)
    {
        static Cleanup cleanup;
        if (sampleFolder() == juce::File())
        {
            state.SkipWithError ("the 2,000 sample files could not be written");
            return;
        }

        Placed placed;
        for (auto _ : state)
        {
            state.PauseTiming();
            auto instance = std::make_unique<bench::BenchProcessor>();
            state.ResumeTiming();

            const bool finished = linkUntilPlayable (*instance->processor);

            state.PauseTiming();
            placed = placedLayers (*instance->processor);
            instance.reset();   // the last instance leaves: the scan cache is emptied
            state.ResumeTiming();

            if (const auto problem = linkProblem (finished, placed); ! problem.empty())
            {
                state.SkipWithError (problem.c_str());
                break;
            }
        }
        state.counters["files"] = numFiles;
        state.counters["layers"] = placed.layers;
    }

    void BM_LinkFolderWarm (benchmark::State& state)
    {
        static Cleanup cleanup;
        if (sampleFolder() == juce::File())
        {
            state.SkipWithError ("the 2,000 sample files could not be written");
            return;
        }

        bench::BenchProcessor instance;
        const bool firstFinished = linkUntilPlayable (*instance.processor);
        auto placed = placedLayers (*instance.processor);
        if (const auto problem = linkProblem (firstFinished, placed); ! problem.empty())
        {
            state.SkipWithError (problem.c_str());
            return;
        }
        instance.processor->controller->newKit();

        for (auto _ : state)
        {
            const bool finished = linkUntilPlayable (*instance.processor);

            // What this link placed, then a new kit without samples, so that the next
            // link has to place them all again (from the pool's cache).
            state.PauseTiming();
            placed = placedLayers (*instance.processor);
            instance.processor->controller->newKit();
            const bool cleared = placedLayers (*instance.processor).layers == 0;
            state.ResumeTiming();

            if (! cleared)
            {
                state.SkipWithError ("a new kit still held the linked samples");
                break;
            }

            if (const auto problem = linkProblem (finished, placed); ! problem.empty())
            {
                state.SkipWithError (problem.c_str());
                break;
            }
        }

        state.counters["files"] = numFiles;
        state.counters["layers"] = placed.layers;
    }
}

BENCHMARK (BM_LinkFolderCold)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_LinkFolderWarm)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (20);
