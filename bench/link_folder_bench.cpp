// Linking a folder of 2,000 short WAV files until the kit plays: scan, classify, place and
// load every placed layer. Cold: a new instance (empty scan cache, empty sample pool).
// Warm: the same folder linked again within 30 s (the scan and the samples are reused).

#include "BenchProcessor.h"
#include "app/controller/KitController.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

using namespace rmx;

namespace
{
    constexpr int numFiles = 2000;

    /** 2,000 mono 16-bit files of 50 ms, named after twelve drum sounds, in subfolders of
        100 files; written once per run. */
    const juce::File& sampleFolder()
    {
        static const juce::File folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("tamberlo-link-bench-" + juce::Uuid().toString());
            const char* const sounds[] = { "Kick", "Snare", "Clap", "Rim", "Hat Closed", "Hat Open",
                                           "Tom Low", "Tom Mid", "Crash", "Ride", "Shaker", "Cowbell" };
            juce::WavAudioFormat wav;
            juce::AudioBuffer<float> audio (1, 2400);
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * std::exp (-i / 400.0f) * std::sin (0.05f * (float) i));

            for (int n = 0; n < numFiles; ++n)
            {
                auto file = f.getChildFile ("Set " + juce::String (n / 100))
                             .getChildFile (juce::String (sounds[n % 12]) + " " + juce::String (n) + ".wav");
                file.getParentDirectory().createDirectory();
                std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
                out.release();
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            }
            return f;
        }();
        return folder;
    }

    struct Cleanup
    {
        ~Cleanup() { sampleFolder().deleteRecursively(); }
    };

    /** Links the folder and pumps the instance's timer until no work is left. */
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
        return p.kitModel.layers[36][0].sample != nullptr;
    }

    void BM_LinkFolderCold (benchmark::State& state)
    {
        static Cleanup cleanup;
        sampleFolder();

        for (auto _ : state)
        {
            state.PauseTiming();
            auto instance = std::make_unique<bench::BenchProcessor>();
            state.ResumeTiming();

            if (! linkUntilPlayable (*instance->processor))
                state.SkipWithError ("the link did not finish");

            state.PauseTiming();
            instance.reset();   // the last instance leaves: the scan cache is emptied
            state.ResumeTiming();
        }
        state.counters["files"] = numFiles;
    }

    void BM_LinkFolderWarm (benchmark::State& state)
    {
        static Cleanup cleanup;
        sampleFolder();
        bench::BenchProcessor instance;
        linkUntilPlayable (*instance.processor);

        for (auto _ : state)
            if (! linkUntilPlayable (*instance.processor))
                state.SkipWithError ("the link did not finish");

        state.counters["files"] = numFiles;
    }
}

BENCHMARK (BM_LinkFolderCold)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_LinkFolderWarm)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (20);
