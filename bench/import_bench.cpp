// What importing a folder of kit folders as a bank costs: 20 kit folders of 32 short
// stereo hits each, imported through the controller into a fresh bank per round, once
// with references to the samples where they lie and once with copies. The counter
// "per kit" is the wall time of the import job divided by the 20 kits.

#include "BenchProcessor.h"
#include "app/controller/KitController.h"
#include "common/SampleFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace rmx;

namespace
{
    // The import check multiplies these two counts to expect 20 * 32 = 640 samples. The error
    // texts spell out 20 and 640 as words of their own, so they have to change along with the
    // constants.
    constexpr int numKits = 20;
    constexpr int samplesPerKit = 32;

    // makeTree picks a name with s % 8 and numbers it with s / 8 + 1, so 32 samples give four
    // numbered hits of each of the eight names.
    const char* const names[] = { "Kick", "Snare", "Closed Hat", "Open Hat", "Clap", "Rim", "Tom Low", "Tom High" };

    /** 0.4 s of a decaying stereo tone at 44.1 kHz, 16 bits. */
    bool writeHit (const juce::File& file, int seed)
    {
        constexpr double rate = 44100.0;
        // The pitch runs from 60 Hz to 60 + 37 * 16 = 652 Hz. Seeds that are 17 apart give the
        // same pitch and therefore the same audio, under different file names.
        const double hz = 60.0 + 37.0 * (seed % 17);
        const auto buffer = rmx::test::makeBuffer (2, (int) (0.4 * rate), [hz] (int i, int c)
        {
            // The envelope has fallen to exp (-5), under 1 % of its start, when the 0.4 s are
            // over. Adding the channel index as a phase of one radian makes the right channel
            // differ from the left.
            return (float) (0.8 * std::exp (-i / (0.08 * rate)) * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + c));
        });

        // The folder has to exist before the WAV is written. The first hit of each kit creates it,
        // and for the later ones the call succeeds on the existing folder.
        return file.getParentDirectory().createDirectory() && rmx::test::writeWav (file, buffer, rate, 16);
    }

    bool makeTree (const juce::File& pack)
    {
        // Every file gets its own seed. For k = 2 and s = 9 the path is "Kit 3/Snare 2.wav" and
        // the seed 2 * 32 + 9 = 73, which writeHit turns into 60 + 37 * 5 = 245 Hz.
        for (int k = 0; k < numKits; ++k)
            for (int s = 0; s < samplesPerKit; ++s)
                if (! writeHit (pack.getChildFile ("Kit " + juce::String (k + 1) + "/" + names[s % 8] + " "
                                                   + juce::String (s / 8 + 1) + ".wav"),
                                k * samplesPerKit + s))
                    return false;
        return true;
    }

    /** Pumps the controller until the condition holds; false after two minutes without. */
    bool waitUntil (KitController& c, const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;
            c.pump();
            juce::Thread::sleep (1);
        }
        // The condition may have come true on another thread after the last pump, so the
        // controller gets one more before the caller reads its results.
        c.pump();
        return true;
    }

    void BM_ImportBank (benchmark::State& state)
    {
        rmx::bench::BenchProcessor instance;
        auto& controller = *instance.processor->controller;
        const auto pack = instance.folder.getChildFile ("Pack");
        if (! makeTree (pack))
        {
            state.SkipWithError ("the sample files could not be written");
            return;
        }

        // The preview is made once, untimed, and every round imports from it. The null test comes
        // before the kit count is read through the pointer.
        controller.previewImport (pack);
        if (! waitUntil (controller, [&] { return controller.importPreviewPending == 0; })
            || controller.importPreview == nullptr || controller.importPreview->kits.size() != (size_t) numKits)
        {
            state.SkipWithError ("the preview did not find the 20 kit folders");
            return;
        }

        const bool copy = state.range (0) != 0;
        int round = 0;
        KitController::ImportSummary summary;

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            // The counter gives every round a bank name of its own, "Bench 1", "Bench 2" and so
            // on, so that no round imports into the bank of the one before.
            controller.startImport ({ "Bench " + juce::String (++round), copy, importPerSubfolder });
            const auto deadline = start + std::chrono::minutes (2);
            // Only the flag is polled here, without pumping, so the controller's work in pump()
            // stays out of the measured time. The 1 ms sleep limits how finely the end of the job
            // is seen.
            while (controller.importShared->running && std::chrono::steady_clock::now() < deadline)
                juce::Thread::sleep (1);
            const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime (seconds);

            // Every kit written with every sample placed.
            const bool finished = waitUntil (controller, [&] { return ! controller.libraryWorker->isActive(); });
            // The summary is taken once the worker is idle and the controller has been pumped
            // again, which also keeps the next round from starting over unfinished work.
            summary = controller.getImportSummary();

            if (! finished || ! summary.done)
                state.SkipWithError ("the import did not finish within two minutes");
            else if (summary.kits != numKits || summary.samples != numKits * samplesPerKit)
                state.SkipWithError (("the import wrote " + juce::String (summary.kits) + " of the 20 kits with "
                                      + juce::String (summary.samples) + " of the 640 samples placed: "
                                      + summary.problems.joinIntoString ("; ")).toRawUTF8());

            // SkipWithError only marks the run as failed, so the loop has to be left explicitly.
            if (state.error_occurred())
                break;
        }

        state.counters["samples"] = summary.samples;
        state.counters["MB"] = (double) summary.bytes / 1e6;

        // The rate is kits times rounds over the total manual time, and kInvert turns it into
        // seconds per kit: three rounds taking 6 s together give 6 / (20 * 3) = 0.1 s.
        state.counters["per kit"] = benchmark::Counter ((double) numKits, benchmark::Counter::kIsIterationInvariantRate
                                                                              | benchmark::Counter::kInvert);
    }
}

BENCHMARK (BM_ImportBank)->Arg (0)->Arg (1)->ArgName ("copy")->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

BENCHMARK_MAIN();
