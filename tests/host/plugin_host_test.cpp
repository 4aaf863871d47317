// The built plug-in as a host sees it: the VST3 and LV2 bundles loaded through
// JUCE's plug-in hosting and driven through the host API only.

#include "common/BoundedWait.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

enum class Format { vst3, lv2 };

juce::String formatName (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

enum Kind { number, choice, toggle };

// The 50 host parameters: id, name, kind, and the plain range and default (for a
// choice the number of choices and the default index). The VST3 view shows the
// plug-in's own value texts, given here at minimum, maximum and default.
struct Row
{
    const char* id;
    const char* name;
    Kind kind;
    float minValue, maxValue, defaultValue;
    const char* minText;
    const char* maxText;
    const char* defaultText;
};

const Row rows[] = {
    { "master_volume", "Master Volume", number, -60.0f, 6.0f, 0.0f, "Off", "+6 dB", "0 dB" },
    { "velocity_curve", "Velocity Curve", number, -1.0f, 1.0f, 0.0f, "-1", "1", "0" },
    { "comp_on", "Glue", toggle, 0.0f, 1.0f, 0.0f, "Off", "On", "Off" },
    { "comp_threshold", "Threshold", number, -40.0f, 0.0f, -12.0f, "-40 dB", "0 dB", "-12 dB" },
    { "comp_ratio", "Ratio", number, 1.0f, 20.0f, 4.0f, "1:1", "20:1", "4:1" },
    { "comp_attack", "Attack", number, 0.1f, 100.0f, 10.0f, "0.1 ms", "100 ms", "10 ms" },
    { "comp_release", "Release", number, 10.0f, 1000.0f, 120.0f, "10 ms", "1 s", "120 ms" },
    { "comp_auto", "Auto Makeup", toggle, 0.0f, 1.0f, 1.0f, "Off", "On", "On" },
    { "comp_makeup", "Makeup", number, 0.0f, 18.0f, 0.0f, "0 dB", "+18 dB", "0 dB" },
    { "comp_mix", "Comp Mix", number, 0.0f, 1.0f, 1.0f, "0 %", "100 %", "100 %" },
    { "comp_sc_hp", "Sidechain HP", number, 20.0f, 300.0f, 20.0f, "20 Hz", "300 Hz", "20 Hz" },
    { "sat_drive", "Warmth", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "limiter_on", "Limit", toggle, 0.0f, 1.0f, 0.0f, "Off", "On", "Off" },
    { "limiter_mode", "Limiter Mode", choice, 0.0f, 1.0f, 0.0f, "Limiter", "Clipper", "Limiter" },
    { "limiter_ceiling", "Ceiling", number, -12.0f, 0.0f, -0.3f, "-12 dB", "0 dB", "-0.3 dB" },
    { "rev_mode", "Reverb Mode", choice, 0.0f, 2.0f, 1.0f, "Room", "Hall", "Plate" },
    { "rev_size", "Size", number, 0.0f, 1.0f, 0.5f, "0 %", "100 %", "50 %" },
    { "rev_decay", "Space", number, 0.2f, 10.0f, 1.6f, "0.2 s", "10 s", "1.6 s" },
    { "rev_damp", "Damping", number, 0.0f, 1.0f, 0.4f, "0 %", "100 %", "40 %" },
    { "rev_predelay", "Pre-Delay", number, 0.0f, 200.0f, 10.0f, "0 ms", "200 ms", "10 ms" },
    { "rev_lowcut", "Reverb Low Cut", number, 20.0f, 500.0f, 120.0f, "20 Hz", "500 Hz", "120 Hz" },
    { "rev_width", "Width", number, 0.0f, 1.0f, 1.0f, "0 %", "100 %", "100 %" },
    { "rev_mod", "Modulation", number, 0.0f, 1.0f, 0.3f, "0 %", "100 %", "30 %" },
    { "rev_return", "Reverb Return", number, -60.0f, 6.0f, 0.0f, "Off", "+6 dB", "0 dB" },
    { "dly_mode", "Delay Mode", choice, 0.0f, 1.0f, 0.0f, "Digital", "Tape", "Digital" },
    { "dly_sync", "Sync", toggle, 0.0f, 1.0f, 1.0f, "Off", "On", "On" },
    { "dly_division", "Division", choice, 0.0f, 17.0f, 7.0f, "1/32T", "1/1D", "1/8" },
    { "dly_time", "Time", number, 1.0f, 2000.0f, 250.0f, "1 ms", "2 s", "250 ms" },
    { "dly_feedback", "Feedback", number, 0.0f, 0.95f, 0.35f, "0 %", "95 %", "35 %" },
    { "dly_pingpong", "Ping-Pong", toggle, 0.0f, 1.0f, 1.0f, "Off", "On", "On" },
    { "dly_lowcut", "Delay Low Cut", number, 20.0f, 1000.0f, 150.0f, "20 Hz", "1 kHz", "150 Hz" },
    { "dly_highcut", "Delay High Cut", number, 1000.0f, 20000.0f, 8000.0f, "1 kHz", "20 kHz", "8 kHz" },
    { "dly_duck", "Ducking", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "dly_return", "Delay Return", number, -60.0f, 6.0f, 0.0f, "Off", "+6 dB", "0 dB" },
    { "macro_1", "Macro 1", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_2", "Macro 2", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_3", "Macro 3", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_4", "Macro 4", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_5", "Macro 5", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_6", "Macro 6", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_7", "Macro 7", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_8", "Macro 8", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_9", "Macro 9", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_10", "Macro 10", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_11", "Macro 11", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_12", "Macro 12", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_13", "Macro 13", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_14", "Macro 14", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_15", "Macro 15", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
    { "macro_16", "Macro 16", number, 0.0f, 1.0f, 0.0f, "0 %", "100 %", "0 %" },
};

static_assert (std::size (rows) == 50);

class PluginHostTest : public ::testing::TestWithParam<Format>
{
protected:
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<juce::LV2PluginFormat> lv2;

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::String error;

        if (GetParam() == Format::vst3)
        {
            juce::VST3PluginFormat format;
            format.findAllTypesForFile (found, TAMBERLO_VST3_BUNDLE);
            return found.isEmpty() ? nullptr : format.createInstanceFromDescription (*found[0], rate, block, error);
        }

        if (lv2 == nullptr)
        {
            lv2 = std::make_unique<juce::LV2PluginFormat>();
            const auto folder = juce::File (TAMBERLO_LV2_BUNDLE).getParentDirectory();
            lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
        }

        lv2->findAllTypesForFile (found, TAMBERLO_LV2_URI);
        return found.isEmpty() ? nullptr : lv2->createInstanceFromDescription (*found[0], rate, block, error);
    }

    // The host's id of a parameter: VST3 hosts see the hash of the id, LV2 hosts
    // its URI.
    static juce::String hostId (Format f, const char* id)
    {
        if (f == Format::vst3)
            return juce::String ((int) (juce::String (id).hashCode() & 0x7fffffff));
        return juce::String ("des:") + TAMBERLO_LV2_URI + ":" + id;
    }

    static juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& id)
    {
        for (auto* p : plugin.getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (hosted->getParameterID() == id)
                    return p;
        return nullptr;
    }

    static float renderPeak (juce::AudioPluginInstance& plugin, int note, int numBlocks, int channel)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 512);
        float peak = 0.0f;
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0 && note >= 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
            buffer.clear();
            plugin.processBlock (buffer, midi);
            peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
        }
        return peak;
    }
};

TEST_P (PluginHostTest, NameAndBuses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Tamberlo Max");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 16);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Main");
    EXPECT_TRUE (plugin->getBus (false, 0)->isEnabled());
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);

    for (int i = 1; i < 16; ++i)
    {
        EXPECT_EQ (plugin->getBus (false, i)->getName(), "Out " + juce::String (i + 1));
        EXPECT_FALSE (plugin->getBus (false, i)->isEnabled());
    }
}

TEST_P (PluginHostTest, FiftyParametersWithTheirIdsNamesRangesAndDefaults)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* p = findParameter (*plugin, hostId (GetParam(), row.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_TRUE (p->isAutomatable());

        if (GetParam() == Format::vst3)
        {
            // The plug-in's own texts for floats, the toolkit's for choices and switches.
            EXPECT_EQ (p->getText (0.0f, 100), row.minText);
            EXPECT_EQ (p->getText (1.0f, 100), row.maxText);
            EXPECT_EQ (p->getText (p->getDefaultValue(), 100), row.defaultText);
            if (row.kind != number)
                EXPECT_EQ (p->getNumSteps(), (int) row.maxValue + 1);
        }
        else
        {
            // LV2 hosts see the plain range and default.
            const float span = row.maxValue - row.minValue;
            EXPECT_NEAR (p->getDefaultValue(), (row.defaultValue - row.minValue) / span, 1.0e-5f);
            if (row.kind == number)
            {
                EXPECT_NEAR (p->getText (0.0f, 100).getFloatValue(), row.minValue, 1.0e-4f);
                EXPECT_NEAR (p->getText (1.0f, 100).getFloatValue(), row.maxValue, 1.0e-4f);
            }
            else
            {
                EXPECT_EQ (p->getText (0.0f, 100), row.minText);
                EXPECT_EQ (p->getText (1.0f, 100), row.maxText);
            }
        }
    }
}

TEST_P (PluginHostTest, LatencyAtStudioAndTail)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 512);
    renderPeak (*plugin, -1, 1, 0);   // LV2 reports latency through a port written while running
    EXPECT_EQ (plugin->getLatencySamples(), 72);
    plugin->releaseResources();

    plugin->setPlayConfigDetails (0, plugin->getTotalNumOutputChannels(), 44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);
    renderPeak (*plugin, -1, 1, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // VST3 reports changes asynchronously
    EXPECT_EQ (plugin->getLatencySamples(), 66);
    plugin->releaseResources();

    if (GetParam() == Format::vst3)   // LV2 has no tail
        EXPECT_NEAR (plugin->getTailLengthSeconds(), 2.51, 1.0e-3);
}

TEST_P (PluginHostTest, NoLatencyAtStandardAndEco)
{
    for (const char* level : { "Standard", "Eco" })
    {
        SCOPED_TRACE (level);
        ASSERT_TRUE (env.dataDir().createDirectory());
        ASSERT_TRUE (env.dataDir().getChildFile ("Settings.xml")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings><Ui defaultQuality=\""
                                           + juce::String (level) + "\"/></RuskarMaxSettings>\n"));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        renderPeak (*plugin, -1, 1, 0);
        EXPECT_EQ (plugin->getLatencySamples(), 0);
        plugin->releaseResources();
    }
}

TEST_P (PluginHostTest, HitLandsOnItsEventSampleAfterTheReportedLatency)
{
    // A host that compensates the reported latency puts every undriven hit on the
    // sample of its note: the Init Kit's kick (no drive) first sounds one sample
    // after its event at Eco and Standard (its sine starts from 0 at the event
    // itself), and exactly the reported latency later at Studio.
    const struct { const char* level; int latency44; int latency48; } levels[] = {
        { "Eco", 0, 0 }, { "Standard", 0, 0 }, { "Studio", 66, 72 },
    };

    for (const auto& level : levels)
    {
        ASSERT_TRUE (env.dataDir().createDirectory());
        ASSERT_TRUE (env.dataDir().getChildFile ("Settings.xml")
                         .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings><Ui defaultQuality=\""
                                           + juce::String (level.level) + "\"/></RuskarMaxSettings>\n"));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);

        for (double rate : { 44100.0, 48000.0 })
            for (int block : { 37, 512 })
            {
                SCOPED_TRACE (testing::Message() << level.level << " " << rate << " Hz, block " << block);
                plugin->setPlayConfigDetails (0, plugin->getTotalNumOutputChannels(), rate, block);
                plugin->prepareToPlay (rate, block);

                const int event = 1000;
                juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumOutputChannels()), block);
                int first = -1;
                for (int start = 0; start < event + 200; start += block)
                {
                    juce::MidiBuffer midi;
                    if (event >= start && event < start + block)
                        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), event - start);
                    buffer.clear();
                    plugin->processBlock (buffer, midi);
                    for (int i = 0; i < block && first < 0; ++i)
                        if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
                            first = start + i;
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // VST3 reports latency asynchronously
                const int latency = rate == 44100.0 ? level.latency44 : level.latency48;
                EXPECT_EQ (plugin->getLatencySamples(), latency);
                EXPECT_EQ (first, event + 1 + latency);
                plugin->releaseResources();
            }
    }
}

TEST_P (PluginHostTest, NoteThirtySixPlaysTheInitKitKickOnMain)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    // JUCE's LV2 host activates the plug-in as it creates it; a VST3 host does not.
    if (GetParam() == Format::vst3)
        EXPECT_EQ (renderPeak (*plugin, 36, 4, 0), 0.0f);

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_LT (renderPeak (*plugin, 60, 20, 0), 1.0e-6f);   // no pad on note 60
    EXPECT_GT (renderPeak (*plugin, 36, 20, 0), 0.05f);
    EXPECT_GT (renderPeak (*plugin, 36, 20, 1), 0.05f);
    plugin->releaseResources();
}

#if JUCE_LINUX
/** The timer descriptors of this process: for each, the periods that came due and were
    not yet read (the "ticks" line of its fdinfo). */
std::vector<long long> timerDescriptorsUnread()
{
    std::vector<long long> unread;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
    {
        const auto link = entry.getFile().getLinkedTarget();
        if (! link.getFullPathName().contains ("[timerfd]"))
            continue;
        const auto info = juce::File ("/proc/self/fdinfo/" + entry.getFile().getFileName()).loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (info))
            if (line.startsWith ("ticks:"))
                unread.push_back (line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue());
    }
    return unread;
}

/** Runs the message loop until `condition` holds, at most `timeoutMs`. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return condition();
}

// The instance's 33 ms tick runs from a timer descriptor that the plug-in's event loop
// reads: each period is taken in as it comes, never left to pile up, and the
// descriptor goes with the instance.
TEST_P (PluginHostTest, TheInstancesTickIsReadByItsEventLoopAndGoesWithIt)
{
    const auto before = timerDescriptorsUnread().size();
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    // The tick's descriptor may join the plug-in's event loop only once that runs.
    ASSERT_TRUE (pumpUntil ([&] { return timerDescriptorsUnread().size() > before; }, 5000));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500); // about 15 periods
    for (const auto unread : timerDescriptorsUnread())
        EXPECT_LE (unread, 2) << "the periods of a timer descriptor are not read";

    plugin.reset();
    EXPECT_TRUE (pumpUntil ([&] { return timerDescriptorsUnread().size() == before; }, 5000))
        << "the tick's descriptor outlived the instance";
}
#endif

TEST_P (PluginHostTest, StateSurvivesSaveAndRestoreIntoAFreshInstance)
{
    juce::MemoryBlock first;
    {
        auto a = load();
        ASSERT_NE (a, nullptr);
        auto* ratio = findParameter (*a, hostId (GetParam(), "comp_ratio"));
        ASSERT_NE (ratio, nullptr);
        ratio->setValueNotifyingHost (0.75f);
        a->prepareToPlay (48000.0, 512);     // an LV2 plug-in hears of parameter changes while it runs
        renderPeak (*a, 36, 2, 0);
        a->releaseResources();
        a->getStateInformation (first);
    }
    ASSERT_GT (first.getSize(), 0u);

    auto b = load();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (first.getData(), (int) first.getSize());
    b->prepareToPlay (48000.0, 512);         // and tells its host of them while it runs
    renderPeak (*b, -1, 2, 0);
    b->releaseResources();
    EXPECT_NEAR (findParameter (*b, hostId (GetParam(), "comp_ratio"))->getValue(), 0.75f, 1.0e-4f);

    juce::MemoryBlock second;
    b->getStateInformation (second);
    EXPECT_TRUE (second == first);
}

TEST_P (PluginHostTest, AllSoundOffAndAllNotesOffSilenceSoundingPadsOnAnyChannel)
{
    // A VST3 host passes controllers as changes of the parameters that the plug-in's
    // MIDI mapping names; an LV2 host passes them as they are. Either way controllers
    // 120 and 123 fade every sounding pad within 5 ms, and other controllers do nothing.
    struct Case { int controller, channel; bool silences; };
    for (const Case& c : { Case { 120, 1, true }, Case { 123, 1, true }, Case { 120, 16, true }, Case { 123, 16, true },
                           Case { 1, 1, false }, Case { 64, 16, false }, Case { 0, 1, false } })
    {
        SCOPED_TRACE (juce::String (c.controller) + " on channel " + juce::String (c.channel));
        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), 512);
        auto run = [&] (juce::MidiBuffer midi)
        {
            buffer.clear();
            plugin->processBlock (buffer, midi);
            return buffer.getMagnitude (0, 384, 128);   // past the 5 ms fade and the latency
        };

        juce::MidiBuffer hit;
        hit.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
        hit.addEvent (juce::MidiMessage::noteOn (3, 38, (juce::uint8) 127), 0);
        run (hit);
        juce::MidiBuffer controller;
        controller.addEvent (juce::MidiMessage::controllerEvent (c.channel, c.controller, c.controller == 64 ? 127 : 0), 0);
        const float after = run (controller);

        if (c.silences)
            EXPECT_EQ (after, 0.0f);
        else
            EXPECT_GT (after, 0.05f);
        plugin->releaseResources();
    }
}

TEST_P (PluginHostTest, InstancesDestroyedWhileTheirMessageThreadIsBusy)
{
    // The host creates, prepares and plays instances and destroys them on its own
    // thread, while the plug-in's message thread runs their timers: every block moves
    // every parameter, so each instance's parameter tree has work for its timer, and a
    // restore gives the message thread a pending state to apply.
    juce::MemoryBlock state;
    {
        auto first = load();
        ASSERT_NE (first, nullptr);
        first->getStateInformation (state);
    }

    // Each destruction meets a timer callback in progress only now and then: the long
    // run (RMX_SLOW_TESTS=1, for sanitizer runs) destroys fifty times more.
    const int batches = std::getenv ("RMX_SLOW_TESTS") != nullptr ? 300 : 6;
    constexpr int instancesPerBatch = 6;
    juce::Random random (0x5eed);
    for (int batch = 0; batch < batches; ++batch)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        for (int i = 0; i < instancesPerBatch; ++i)
        {
            instances.push_back (load());
            ASSERT_NE (instances.back(), nullptr);
            instances.back()->setStateInformation (state.getData(), (int) state.getSize());
            instances.back()->prepareToPlay (48000.0, 128);
        }

        // Long enough for each parameter tree's timer to fire at least once; the last
        // block of each instance leaves it fresh values to write.
        juce::AudioBuffer<float> buffer (juce::jmax (2, instances.front()->getTotalNumOutputChannels()), 128);
        const auto end = juce::Time::getMillisecondCounterHiRes() + 150.0 + random.nextInt (40);
        for (int block = 0; block < 4 || juce::Time::getMillisecondCounterHiRes() < end; ++block)
            for (auto& plugin : instances)
            {
                for (auto* p : plugin->getParameters())
                    if (p->isAutomatable())
                        p->setValueNotifyingHost (random.nextFloat());

                juce::MidiBuffer midi;
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 16, (juce::uint8) 100), 0);
                buffer.clear();
                plugin->processBlock (buffer, midi);
            }

        instances.clear();
    }
}

// JUCE's LV2 host offers only the bundle's declared ports, so layouts are a VST3 matter.
class Vst3HostTest : public PluginHostTest {};

TEST_P (Vst3HostTest, LayoutsThePluginAcceptsAndRefuses)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    auto layout = plugin->getBusesLayout();
    layout.getChannelSet (false, 2) = juce::AudioChannelSet::stereo();
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 4);

    // Main now plays into channels 0 and 1, Out 3 into 2 and 3.
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_GT (renderPeak (*plugin, 36, 20, 0), 0.05f);
    EXPECT_LT (renderPeak (*plugin, 36, 20, 2), 1.0e-5f);
    plugin->releaseResources();

    auto mono = plugin->getBusesLayout();
    mono.getChannelSet (false, 0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (mono));

    auto quad = plugin->getBusesLayout();
    quad.getChannelSet (false, 5) = juce::AudioChannelSet::quadraphonic();
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (quad));
}

TEST_P (Vst3HostTest, TheHostListsTheFiftyParametersAndFewMore)
{
    // Beside the 50 host parameters the plug-in shows its bypass and the parameters
    // that carry MIDI controllers: two per channel and one shared, not one per
    // controller and channel (2,080), which every instance and host would build.
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    int automatable = 0;
    for (auto* p : plugin->getParameters())
        automatable += p->isAutomatable() ? 1 : 0;
    EXPECT_EQ (automatable, 51);
    EXPECT_EQ (plugin->getParameters().size(), 51 + 2 * 16 + 1);
}

class Lv2HostTest : public PluginHostTest {};

TEST_P (Lv2HostTest, Lv2InfoDescribesTheBundle)
{
    env.set ("LV2_PATH", juce::File (TAMBERLO_LV2_BUNDLE).getParentDirectory());
    const auto lv2info = rmx::test::runChild ({ "lv2info", TAMBERLO_LV2_URI }, 60000, juce::ChildProcess::wantStdOut);
    ASSERT_TRUE (lv2info.started) << "lv2info did not start";
    ASSERT_TRUE (lv2info.finished) << "lv2info did not end within 60 s";
    const auto& text = lv2info.output;
    EXPECT_EQ (lv2info.exitCode, 0);
    EXPECT_TRUE (text.contains ("Name:              Tamberlo Max")) << text;
    EXPECT_TRUE (text.contains ("Has latency:       yes")) << text;
    EXPECT_TRUE (text.contains ("http://lv2plug.in/ns/ext/state#interface")) << text;
    for (int port = 1; port <= 32; ++port)
        EXPECT_TRUE (text.contains ("Symbol:      audio_out_" + juce::String (port) + "\n")) << port;
    EXPECT_FALSE (text.contains ("audio_in"));

    // Sixteen stereo groups, "Main" first, named in the bundle's data.
    const auto ttl = juce::File (TAMBERLO_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (ttl.contains ("lv2:name \"Main\""));
    for (int i = 2; i <= 16; ++i)
        EXPECT_TRUE (ttl.contains ("lv2:name \"Out " + juce::String (i) + "\"")) << i;
}

const auto nameOf = [] (const auto& info) { return formatName (info.param).toStdString(); };

INSTANTIATE_TEST_SUITE_P (Formats, PluginHostTest, ::testing::Values (Format::vst3, Format::lv2), nameOf);
INSTANTIATE_TEST_SUITE_P (Formats, Vst3HostTest, ::testing::Values (Format::vst3), nameOf);
INSTANTIATE_TEST_SUITE_P (Formats, Lv2HostTest, ::testing::Values (Format::lv2), nameOf);

} // namespace
