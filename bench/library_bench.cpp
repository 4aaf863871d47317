// The kit library on disk: listing a large library (100 banks of 50 kits each, the
// kit files read for their sample mark), and writing a kit with 64 samples into a
// bank in folder form (plan, copies, kit file, rename into place).

#include "app/library/FactoryBank.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

namespace
{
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
                const auto& source = kits[(size_t) (k % (int) kits.size())];
                auto text = juce::String::fromUTF8 ((const char*) source.bytes.getData(), (int) source.size);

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
        kits = 0;
        for (const auto& bank : listing.banks)
            kits += bank.kits.size();
        benchmark::DoNotOptimize (kits);
    }

    state.counters["kits"] = (double) kits;
}
BENCHMARK (BM_ListLibrary100Banks50Kits)->Unit (benchmark::kMillisecond);

void BM_WriteKitWith64Samples (benchmark::State& state)
{
    static const juce::File folder = benchFolder ("write");
    const auto sources = folder.getChildFile ("sources");
    const auto bank = folder.getChildFile ("Kits/Bank");

    // 64 distinct samples of 256 KiB each, as a drum kit's one-shots.
    juce::MemoryBlock wav (256 * 1024, true);
    std::memcpy (wav.getData(), "RIFF\0\0\0\0WAVEfmt ", 16);
    auto kit = std::make_unique<juce::XmlElement> ("RuskarMaxKit");

    for (int i = 0; i < 64; ++i)
    {
        const auto sample = sources.getChildFile ("pad" + juce::String (i / 8) + "/hit.wav").getSiblingFile ("hit " + juce::String (i) + ".wav");
        sample.getParentDirectory().createDirectory();
        sample.replaceWithData (wav.getData(), wav.getSize());

        auto* pad = kit->createNewChildElement ("Pad");
        pad->setAttribute ("note", 36 + i / 2);
        pad->createNewChildElement ("Layer")->createNewChildElement ("File")->setAttribute ("path", sample.getFullPathName());
    }

    for (auto _ : state)
    {
        auto document = std::make_unique<juce::XmlElement> (*kit);
        const auto plan = rmx::KitLibrary::planWrite (*document, bank, "Big Kit", true);
        juce::String error;

        if (! rmx::KitLibrary::writeKit (plan, *document, error, nullptr, nullptr))
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }

        state.PauseTiming();
        plan.target.deleteRecursively();
        state.ResumeTiming();
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * 64 * (int64_t) wav.getSize());
}
BENCHMARK (BM_WriteKitWith64Samples)->Unit (benchmark::kMillisecond);

// Removes what the benchmarks made once the program ends.
struct Cleanup
{
    ~Cleanup()
    {
        for (const auto& f : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .findChildFiles (juce::File::findDirectories, false, "tamberlo-bench-*"))
            if (f.getFileName().startsWith ("tamberlo-bench-library-") || f.getFileName().startsWith ("tamberlo-bench-write-"))
                f.deleteRecursively();
    }
} cleanup;
}
