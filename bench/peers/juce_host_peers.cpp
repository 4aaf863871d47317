// The built plug-in as a JUCE host sees it, as VST3 and as LV2, loaded through JUCE's
// plug-in hosting in one process. Rounds interleave the two; each figure is the median
// of its rounds. (drumkv1 is not among them: its LV2 crashes in its own run() under
// JUCE's LV2 hosting; bench/peers/lv2_peers compares it through lilv.) Run by hand,
// pinned to one core, with a private HOME (the plug-in writes its settings there):
//
//   source tools/private_home.sh
//   taskset -c 3 build/bench/juce_host_peers [rounds] [other VST3 bundle ...]
//
// (another build's VST3 bundles, named after the rounds, are measured beside this
// build's in the same rounds, to compare.)
//
// Figures per plug-in, every one of a further instance (a first one of each stays
// alive, as in a session that already holds the instrument):
// - until 1st block: create from its description, prepare (48 kHz, 256 frames) and
//   render one block with a note, as a host does when the instrument is added;
// - rss: resident memory each of four further instances adds, all alive, each played
//   for a second;
// - idle: share of one core with no note sounding, default settings;
// - idle, stages on: the same after a struck note has died away, with the master bus's
//   glue, warmth (25 %) and limiter switched on as the factory kits have them.

#include "HostedPlugins.h"
#include "PeerMeasures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

using measures::median;
using measures::nowMs;
using measures::residentMiB;

struct Peer
{
    juce::String label;
    juce::AudioPluginFormat* format = nullptr;
    juce::PluginDescription description;
    std::vector<double> firstBlockMs, rssMiB, idlePercent, idleStagesPercent;
};

std::unique_ptr<juce::AudioPluginInstance> create (Peer& peer)
{
    juce::String error;
    auto instance = peer.format->createInstanceFromDescription (peer.description, rate, blockSize, error);
    if (instance == nullptr)
        std::fprintf (stderr, "%s: %s\n", peer.label.toRawUTF8(), error.toRawUTF8());
    return instance;
}

/** Prepares the instance and renders blocks, a note struck in the first; the peak. */
float play (juce::AudioPluginInstance& instance, int blocks, bool prepare)
{
    if (prepare)
        instance.prepareToPlay (rate, blockSize);
    return hosted::play (instance, blocks, blockSize);
}

/** Sets a host parameter by its name to a normalised value; false when there is none. */
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    for (auto* p : instance.getParameters())
        if (p->getName (64) == name)
        {
            p->setValueNotifyingHost (normalised);
            return true;
        }
    std::fprintf (stderr, "no parameter %s\n", name.toRawUTF8());
    return false;
}

double idlePercent (juce::AudioPluginInstance& instance, bool stagesOn)
{
    instance.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (std::max (2, std::max (instance.getTotalNumOutputChannels(), instance.getTotalNumInputChannels())), blockSize);
    juce::MidiBuffer midi;
    if (stagesOn)
    {
        // Glue on with the factory kits' side-chain filter, warmth at 25 %, limiter on;
        // a hit, then the seconds a 120 ms release needs to settle.
        if (! (setParameter (instance, "Glue", 1.0f) && setParameter (instance, "Warmth", 0.25f)
               && setParameter (instance, "Limit", 1.0f)))
            return -1.0;
        if (hosted::play (instance, 1, blockSize) <= 0.0f)
            std::fprintf (stderr, "the hit before the rest was silent\n");
        for (int b = 0; b < (int) (15.0 * rate / blockSize); ++b)
            instance.processBlock (buffer, midi);
    }
    const int blocks = (int) (2.0 * rate / blockSize);
    for (int b = 0; b < blocks / 4; ++b)
        instance.processBlock (buffer, midi);
    const double start = nowMs();
    for (int b = 0; b < blocks; ++b)
        instance.processBlock (buffer, midi);
    return (nowMs() - start) / (blocks * blockSize / rate * 1000.0) * 100.0;
}

} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 8;
    const juce::String vst3Bundle = TAMBERLO_VST3_BUNDLE;
    const juce::File lv2Bundle (TAMBERLO_LV2_BUNDLE);
    juce::ScopedJuceInitialiser_GUI gui;

    hosted::Formats hosts (lv2Bundle);

    std::vector<Peer> peers;
    auto add = [&peers] (const char* label, juce::AudioPluginFormat& format, const juce::String& file)
    {
        if (const auto description = hosted::find (format, file, label))
            peers.push_back ({ label, &format, *description, {}, {}, {}, {} });
    };
    add ("this plug-in, VST3", hosts.vst3, vst3Bundle);
    add ("this plug-in, LV2", hosts.lv2, TAMBERLO_LV2_URI);
    std::vector<std::string> otherLabels;
    for (int i = 2; i < argc; ++i)
        otherLabels.push_back ("other " + std::to_string (i - 1) + ", VST3");
    for (int i = 2; i < argc; ++i)
        add (otherLabels[(size_t) i - 2].c_str(), hosts.vst3, argv[i]);
    if (peers.empty())
        return 1;

    // A figure counts only for an instance that sounded: a silent one timed no work.
    const auto sounded = [] (const Peer& peer, float peak, const char* what)
    {
        if (peak > 0.0f)
            return true;
        std::fprintf (stderr, "%s: %s was silent\n", peer.label.toRawUTF8(), what);
        return false;
    };

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> firsts;
    for (auto& peer : peers)
    {
        firsts.push_back (create (peer));
        if (firsts.back() == nullptr)
            return 1;
        if (! sounded (peer, play (*firsts.back(), 8, true), "the first instance's note"))
            return 1;
        std::fprintf (stderr, "%s: %d parameters seen by the host\n", peer.label.toRawUTF8(), firsts.back()->getParameters().size());
    }

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& peer : peers)
        {
            const double start = nowMs();
            auto instance = create (peer);
            if (instance == nullptr)
                return 1;
            const float firstPeak = play (*instance, 1, true);
            peer.firstBlockMs.push_back (nowMs() - start);
            instance.reset();
            if (! sounded (peer, firstPeak, "the first block with a note"))
                return 1;

            auto quiet = create (peer);
            peer.idlePercent.push_back (idlePercent (*quiet, false));
            quiet.reset();

            auto resting = create (peer);
            peer.idleStagesPercent.push_back (idlePercent (*resting, true));
            resting.reset();

            constexpr int count = 4;
            ::malloc_trim (0);   // what earlier instances freed goes back to the system first
            const double before = residentMiB();
            std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;
            for (int i = 0; i < count; ++i)
            {
                alive.push_back (create (peer));
                if (alive.back() == nullptr || ! sounded (peer, play (*alive.back(), (int) (rate / blockSize), true), "a second of notes"))
                    return 1;
            }
            peer.rssMiB.push_back ((residentMiB() - before) / count);
        }
        std::fprintf (stderr, "round %d of %d\n", round + 1, rounds);
    }

    std::printf ("%-22s %16s %10s %10s %16s\n", "plug-in (medians)", "until 1st block", "rss MiB", "idle %", "idle stages on %");
    for (const auto& peer : peers)
        std::printf ("%-22s %14.2fms %10.2f %10.4f %16.4f\n", peer.label.toRawUTF8(), median (peer.firstBlockMs),
                     median (peer.rssMiB), median (peer.idlePercent), median (peer.idleStagesPercent));


    firsts.clear();
    return 0;
}
