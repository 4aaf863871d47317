// The kit library on disk: listing a large library (100 banks of 50 kits each, the
// kit files read for their sample mark), and writing a kit with 64 samples into a
// bank in folder form (plan, copies, kit file, rename into place).

#include "app/library/FactoryBank.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "common/SampleFixtures.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace
{
// Cleanup finds these folders by the prefix and the name given here, so a new name has to be added
// there or its folder stays behind. The time in milliseconds keeps runs apart.
juce::File benchFolder (const juce::String& name)
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("tamberlo-bench-" + name + "-" + juce::String (juce::Time::currentTimeMillis()));
    f.createDirectory();
    return f;
}

// A library of 100 banks x 50 kits, made of the factory kits' own bytes (every fifth
// kit refers to a sample, so both outcomes of the sample mark occur).
const juce::File& largeLibrary()
{
    // The static is filled on the first call only. The benchmark function may be called several
    // times while the iteration count is settled, and each call after the first gets the finished
    // library at once.
    static const juce::File root = []
    {
        const auto folder = benchFolder ("library");
        const auto kits = rmx::FactoryBank::embeddedKits();

        for (int b = 0; b < 100; ++b)
        {
            const auto bank = folder.getChildFile ("Bank " + juce::String (b));
            bank.createDirectory();

            for (int k = 0; k < 50; ++k)
            {
                // Goes round the embedded kits until the bank has its 50. There must be at least
                // one, since their number is the divisor.
                const auto& source = kits[(size_t) (k % (int) kits.size())];
                auto text = juce::String::fromUTF8 ((const char*) source.bytes.getData(), (int) source.size);

                // Puts a pad with a sample file just before the closing tag of kits 0, 5, 10 and
                // so on: 10 per bank, 1000 of the 5000.
                if (k % 5 == 0)
                    text = text.replace ("</RuskarMaxKit>", "<Pad note=\"60\"><Layer><File path=\"/s/kick.wav\"/></Layer></Pad></RuskarMaxKit>");

                bank.getChildFile ("Kit " + juce::String (k) + ".rmkit").replaceWithText (text);
            }
        }

        return folder;
    }();

    return root;
}

void BM_ListLibrary100Banks50Kits (benchmark::State& state)
{
    const auto& root = largeLibrary();
    size_t kits = 0;

    for (auto _ : state)
    {
        const auto listing = rmx::KitLibrary::read (root, nullptr, false);
        // Starts again at zero for each listing, so that after the loop the count is that of the
        // last listing and not a sum over the iterations.
        kits = 0;
        for (const auto& bank : listing.banks)
            kits += bank.kits.size();
        benchmark::DoNotOptimize (kits);
    }

    // Every kit listed, and both outcomes of the sample mark seen.
    const auto listing = rmx::KitLibrary::read (root, nullptr, false);
    // The listings of the timed loop are gone by now, so the mark is counted on one more, untimed
    // read.
    size_t withSamples = 0;
    for (const auto& bank : listing.banks)
        for (const auto& kit : bank.kits)
            withSamples += kit.noSamples ? 0 : 1;

    if (kits != 100 * 50)
        state.SkipWithError (("the listing found " + std::to_string (kits) + " of the 5000 kits").c_str());
    else if (withSamples == 0 || withSamples == kits)
        state.SkipWithError ("the sample mark came out the same for every kit");

    state.counters["kits"] = (double) kits;
    state.counters["with_samples"] = (double) withSamples;
}
BENCHMARK (BM_ListLibrary100Banks50Kits)->Unit (benchmark::kMillisecond);

constexpr int numSamples = 64;

// 64 distinct WAV files of about 256 KiB each (stereo, 16 bits, 48 kHz, 1.4 s), as a
// drum kit's one-shots, in eight folders; written once per run. Empty when one could
// not be written.
const std::vector<juce::File>& kitSamples (const juce::File& folder)
{
    // Written by the first call, into the folder given then; later calls return the same files
    // whatever folder they pass. An empty list from a failed write is kept as well, so the files
    // are not tried again.
    static const std::vector<juce::File> samples = [&folder]
    {
        std::vector<juce::File> files;
        constexpr double rate = 48000.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto sample = folder.getChildFile ("sources/pad " + juce::String (i / 8) + "/hit " + juce::String (i) + ".wav");
            // 65536 frames * 2 channels * 2 bytes are 262,144 bytes of audio. The pitch rises by
            // 17 Hz per file, from 55 to 1126 Hz, so no two files have the same contents.
            const auto audio = rmx::test::makeSine (2, 65536, rate, 55.0 + 17.0 * i, 0.6f);

            if (! sample.getParentDirectory().createDirectory() || ! rmx::test::writeWav (sample, audio, rate, 16))
                return std::vector<juce::File>();

            files.push_back (sample);
        }

        return files;
    }();

    return samples;
}

void BM_WriteKitWith64Samples (benchmark::State& state)
{
    // Static, so that repeated calls of this function work in the one folder that also holds the
    // sources.
    static const juce::File folder = benchFolder ("write");
    const auto bank = folder.getChildFile ("Kits/Bank");
    const auto& samples = kitSamples (folder);

    if (samples.size() != (size_t) numSamples)
    {
        state.SkipWithError ("the 64 sample files could not be written");
        return;
    }

    auto kit = std::make_unique<juce::XmlElement> ("RuskarMaxKit");

    for (int i = 0; i < numSamples; ++i)
    {
        auto* pad = kit->createNewChildElement ("Pad");
        // Two Pad elements in a row share a note: i = 4 and i = 5 both give 38, and the 64
        // elements cover notes 36 to 67.
        pad->setAttribute ("note", 36 + i / 2);
        pad->createNewChildElement ("Layer")->createNewChildElement ("File")->setAttribute ("path", samples[(size_t) i].getFullPathName());
    }

    juce::int64 bytes = 0;

    for (auto _ : state)
    {
        // A fresh copy for each round, so that nothing planning or writing may do to the document
        // reaches the next one. Making the copy is part of the measured time.
        auto document = std::make_unique<juce::XmlElement> (*kit);
        const auto plan = rmx::KitLibrary::planWrite (*document, bank, "Big Kit", true);

        // A plan with fewer copies would time a smaller job, so it ends the run before anything is
        // written.
        if (plan.copies.size() != (size_t) numSamples || plan.missing != 0 || plan.refused != 0)
        {
            state.SkipWithError (("the plan copies " + std::to_string (plan.copies.size()) + " of the 64 samples ("
                                  + std::to_string (plan.missing) + " missing, " + std::to_string (plan.refused)
                                  + " not audio)").c_str());
            break;
        }

        juce::String error;

        if (! rmx::KitLibrary::writeKit (plan, *document, error, nullptr, nullptr))
        {
            state.SkipWithError (("the kit was not written: " + error).toRawUTF8());
            break;
        }

        // Checking and deleting stay out of the measured time. The files are counted before the
        // kit is deleted, and the deletion lets the next round write "Big Kit" into the bank as if
        // for the first time.
        state.PauseTiming();
        const auto copied = plan.target.getChildFile ("Samples").getNumberOfChildFiles (juce::File::findFiles);
        const bool kitFileThere = plan.kitFile.existsAsFile();
        plan.target.deleteRecursively();
        // The plan ends with the iteration, so its size is kept for the throughput after the loop.
        // It stays zero if no round got this far.
        bytes = plan.bytes;
        state.ResumeTiming();

        if (copied != numSamples || ! kitFileThere)
        {
            state.SkipWithError (("the written kit holds " + std::to_string (copied) + " of the 64 samples"
                                  + (kitFileThere ? "" : " and no kit file")).c_str());
            break;
        }
    }

    state.counters["samples"] = (double) numSamples;
    state.SetBytesProcessed ((int64_t) state.iterations() * bytes);
}
BENCHMARK (BM_WriteKitWith64Samples)->Unit (benchmark::kMillisecond);

// Removes what the benchmarks made once the program ends.
struct Cleanup
{
    // Runs when the static object below is destroyed at normal program exit. It goes by folder
    // name rather than by a list of what was made, so it also removes what an interrupted earlier
    // run left behind.
    ~Cleanup()
    {
        // Looks only at the top level of the temporary folder. The second test narrows the
        // wildcard to the two names used here, so folders of other benchmarks with the same prefix
        // stay.
        for (const auto& f : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .findChildFiles (juce::File::findDirectories, false, "tamberlo-bench-*"))
            if (f.getFileName().startsWith ("tamberlo-bench-library-") || f.getFileName().startsWith ("tamberlo-bench-write-"))
                f.deleteRecursively();
    }
} cleanup;
}
