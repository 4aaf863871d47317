// What each step of a further instance costs in a JUCE host, as VST3 and as LV2: wall
// time, resident memory and page faults of creating it from its description, preparing
// it (48 kHz, 256 frames), its first block with a note and a second of blocks after.
// A first instance of each format stays alive, and the allocator gives back what it
// can before each instance, so that each one takes its memory fresh, as in a host
// adding instruments to a session. Run by hand, pinned to one core, with a private HOME:
//
//   source tools/private_home.sh
//   taskset -c 3 build/bench/instance_steps [rounds] [vst3|lv2] [VST3 bundle] [LV2 bundle]
//
// Figures per step are medians of the rounds; the rounds alternate the formats.

#include "HostedPlugins.h"
#include "PeerMeasures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct Snapshot
{
    double ms = 0.0, mib = 0.0, faults = 0.0;

    static Snapshot now()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return { measures::nowMs(), measures::residentMiB(), (double) (usage.ru_minflt + usage.ru_majflt) };
    }
};

constexpr std::array<const char*, 5> stepNames { "create", "prepare", "1st block", "1 s more", "until 1st block" };

struct Format
{
    const char* label;
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
    // [step][measure]: ms, MiB, faults
    std::vector<double> figures[stepNames.size()][3];
};

void add (Format& f, int step, const Snapshot& a, const Snapshot& b)
{
    f.figures[step][0].push_back (b.ms - a.ms);
    f.figures[step][1].push_back (b.mib - a.mib);
    f.figures[step][2].push_back (b.faults - a.faults);
}

} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 8;
    const char* only = argc > 2 ? argv[2] : "";
    const juce::String vst3Bundle = argc > 3 ? argv[3] : TAMBERLO_VST3_BUNDLE;
    const juce::File lv2Bundle (argc > 4 ? argv[4] : TAMBERLO_LV2_BUNDLE);
    juce::ScopedJuceInitialiser_GUI gui;

    hosted::Formats hosts (lv2Bundle);

    std::vector<Format> formats;
    auto addFormat = [&] (const char* label, juce::AudioPluginFormat& format, const juce::String& file)
    {
        if (*only != 0 && std::strcmp (only, label) != 0)
            return;
        if (const auto description = hosted::find (format, file, label))
            formats.push_back ({ label, &format, *description, {} });
    };
    addFormat ("vst3", hosts.vst3, vst3Bundle);
    addFormat ("lv2", hosts.lv2, TAMBERLO_LV2_URI);
    if (formats.empty())
        return 1;

    juce::String error;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> firsts;
    for (auto& f : formats)
    {
        firsts.push_back (f.format->createInstanceFromDescription (f.description, rate, blockSize, error));
        if (firsts.back() == nullptr)
            return 1;
        firsts.back()->prepareToPlay (rate, blockSize);
        if (hosted::play (*firsts.back(), 8, blockSize) <= 0.0f)
        {
            std::fprintf (stderr, "%s: the first instance's notes were silent\n", f.label);
            return 1;
        }
    }

    for (int round = 0; round < rounds; ++round)
        for (auto& f : formats)
        {
            ::malloc_trim (0);
            const auto s0 = Snapshot::now();
            auto instance = f.format->createInstanceFromDescription (f.description, rate, blockSize, error);
            if (instance == nullptr)
                return 1;
            const auto s1 = Snapshot::now();
            instance->prepareToPlay (rate, blockSize);
            const auto s2 = Snapshot::now();
            const float firstPeak = hosted::play (*instance, 1, blockSize);
            const auto s3 = Snapshot::now();
            const float morePeak = hosted::play (*instance, (int) (rate / blockSize), blockSize);
            const auto s4 = Snapshot::now();

            // Steps of an instance that stayed silent timed no playing.
            if (! (firstPeak > 0.0f) || ! (morePeak > 0.0f))
            {
                std::fprintf (stderr, "%s: the %s was silent\n", f.label,
                              firstPeak > 0.0f ? "second of notes" : "first block with a note");
                return 1;
            }
            add (f, 0, s0, s1);
            add (f, 1, s1, s2);
            add (f, 2, s2, s3);
            add (f, 3, s3, s4);
            add (f, 4, s0, s3);
        }

    std::printf ("%-6s %-16s %10s %10s %10s\n", "format", "step (medians)", "ms", "MiB", "faults");
    for (const auto& f : formats)
        for (size_t step = 0; step < stepNames.size(); ++step)
            std::printf ("%-6s %-16s %10.2f %10.2f %10.0f\n", f.label, stepNames[step], measures::median (f.figures[step][0]),
                         measures::median (f.figures[step][1]), measures::median (f.figures[step][2]));

    firsts.clear();
    return 0;
}
