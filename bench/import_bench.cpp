// What importing a folder of kit folders as a bank costs: 20 kit folders of 32 short
// stereo hits each, imported through the controller into a fresh bank per round, once
// with references to the samples where they lie and once with copies. The counter
// "per kit" is the wall time of the import job divided by the 20 kits.

#include "BenchProcessor.h"
#include "app/controller/KitController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace rmx;

namespace
{
    constexpr int numKits = 20;
    constexpr int samplesPerKit = 32;

    const char* const names[] = { "Kick", "Snare", "Closed Hat", "Open Hat", "Clap", "Rim", "Tom Low", "Tom High" };

    /** 0.4 s of a decaying stereo tone at 44.1 kHz, 16 bits. */
    void writeHit (const juce::File& file, int seed)
    {
        constexpr double rate = 44100.0;
        const int frames = (int) (0.4 * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        const double hz = 60.0 + 37.0 * (seed % 17);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (float) (0.8 * std::exp (-i / (0.08 * rate))
                                                 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c)));

        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 2, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }

    void makeTree (const juce::File& pack)
    {
        for (int k = 0; k < numKits; ++k)
            for (int s = 0; s < samplesPerKit; ++s)
                writeHit (pack.getChildFile ("Kit " + juce::String (k + 1) + "/" + names[s % 8] + " "
                                             + juce::String (s / 8 + 1) + ".wav"),
                          k * samplesPerKit + s);
    }

    void waitUntil (KitController& c, const std::function<bool()>& condition)
    {
        while (! condition())
        {
            c.pump();
            juce::Thread::sleep (1);
        }
        c.pump();
    }

    void BM_ImportBank (benchmark::State& state)
    {
        rmx::bench::BenchProcessor instance;
        auto& controller = *instance.processor->controller;
        const auto pack = instance.folder.getChildFile ("Pack");
        makeTree (pack);

        controller.previewImport (pack);
        waitUntil (controller, [&] { return controller.importPreviewPending == 0; });
        if (controller.importPreview == nullptr || controller.importPreview->kits.size() != (size_t) numKits)
        {
            state.SkipWithError ("preview failed");
            return;
        }

        const bool copy = state.range (0) != 0;
        int round = 0;

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            controller.startImport ({ "Bench " + juce::String (++round), copy, importPerSubfolder });
            while (controller.importShared->running)
                juce::Thread::sleep (1);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime (seconds);

            waitUntil (controller, [&] { return ! controller.libraryWorker->isActive(); });
            if (controller.getImportSummary().kits != numKits)
                state.SkipWithError ("import failed");
        }

        state.counters["per kit"] = benchmark::Counter ((double) numKits, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
    }
}

BENCHMARK (BM_ImportBank)->Arg (0)->Arg (1)->ArgName ("copy")->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
