// One host process that runs both formats of the plug-in, as hosts that scan and offer
// both do: VST3 instances, then LV2 instances, then one of each at once. JUCE's LV2 host
// (lilv) opens the LV2 module for each instance and closes it with the instance. Each
// module keeps its code and statics to itself and, once loaded, stays: every instance
// plays, and the steps that run once per process (the log's start line among them) run
// once per module, however often the host opens it again. Under the sanitizers' leak
// check this test also shows that nothing the plug-in made is lost on the way.

#include "common/TempEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace
{

class BothFormatsInOneProcess : public ::testing::Test
{
protected:
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;
    juce::OwnedArray<juce::PluginDescription> vst3Types, lv2Types;

    void SetUp() override
    {
        vst3.findAllTypesForFile (vst3Types, TAMBERLO_VST3_BUNDLE);
        const auto folder = juce::File (TAMBERLO_LV2_BUNDLE).getParentDirectory();
        lv2.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
        lv2.findAllTypesForFile (lv2Types, TAMBERLO_LV2_URI);
        ASSERT_EQ (vst3Types.size(), 1) << "the host finds no VST3 plug-in in " << TAMBERLO_VST3_BUNDLE;
        ASSERT_EQ (lv2Types.size(), 1) << "the host finds no LV2 plug-in " << TAMBERLO_LV2_URI;
    }

    std::unique_ptr<juce::AudioPluginInstance> makeVst3()
    {
        juce::String error;
        auto plugin = vst3.createInstanceFromDescription (*vst3Types[0], 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << "no VST3 instance: " << error;
        return plugin;
    }

    std::unique_ptr<juce::AudioPluginInstance> makeLv2()
    {
        juce::String error;
        auto plugin = lv2.createInstanceFromDescription (*lv2Types[0], 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << "no LV2 instance: " << error;
        return plugin;
    }

    /** Plays note 36 (the Init Kit's kick) into each instance, block by block in turn,
        and returns the peak of each on Main's left channel. */
    static std::vector<float> play (const std::vector<juce::AudioPluginInstance*>& plugins)
    {
        for (auto* p : plugins)
            p->prepareToPlay (48000.0, 512);

        std::vector<float> peaks (plugins.size(), 0.0f);
        for (int block = 0; block < 20; ++block)
            for (size_t i = 0; i < plugins.size(); ++i)
            {
                juce::AudioBuffer<float> buffer (juce::jmax (2, plugins[i]->getTotalNumOutputChannels()), 512);
                juce::MidiBuffer midi;
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
                buffer.clear();
                plugins[i]->processBlock (buffer, midi);
                peaks[i] = juce::jmax (peaks[i], buffer.getMagnitude (0, 0, buffer.getNumSamples()));
            }

        for (auto* p : plugins)
            p->releaseResources();
        return peaks;
    }

    int startLinesLogged() const
    {
        const auto log = env.logDir().getChildFile ("TamberloMax.log");
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            count += line.contains ("Start Tamberlo Max") ? 1 : 0;
        return count;
    }

};

TEST_F (BothFormatsInOneProcess, Vst3ThenLv2ThenBothAtOncePlayAndGoCleanly)
{
    for (int i = 0; i < 2; ++i)
    {
        auto plugin = makeVst3();
        ASSERT_NE (plugin, nullptr);
        EXPECT_GT (play ({ plugin.get() })[0], 0.05f) << "VST3 instance " << i << " is silent after a note";
    }

    // The host opens and closes the LV2 module with each instance. A module that went
    // away with its instance would be loaded again for the next one, making its
    // process-wide data again and losing the last copy (the leak checker's report).
    for (int i = 0; i < 6; ++i)
    {
        auto plugin = makeLv2();
        ASSERT_NE (plugin, nullptr);
        EXPECT_GT (play ({ plugin.get() })[0], 0.05f) << "LV2 instance " << i << " is silent after a note";
    }

    {
        auto a = makeVst3();
        auto b = makeLv2();
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        const auto peaks = play ({ a.get(), b.get() });
        EXPECT_GT (peaks[0], 0.05f) << "the VST3 instance is silent while an LV2 instance plays";
        EXPECT_GT (peaks[1], 0.05f) << "the LV2 instance is silent while a VST3 instance plays";
    }

    EXPECT_EQ (startLinesLogged(), 2)
        << "the start line is logged once by each format's module; more means the host's "
           "opening of a module ran its once-per-process start-up again";
}

} // namespace
