// The editor of the built VST3 bundle in a real window: a host loads the plug-in,
// opens its editor on the desktop, resizes it and closes it, ten times, while audio
// renders on another thread. Windows need a display, so the test runs itself again
// under xvfb-run (and is skipped when xvfb-run is missing).

#include "common/TempEnvironment.h"
#include "common/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
constexpr const char* insideXvfb = "TAMBERLO_EDITOR_TEST_DISPLAY";

juce::File findOnPath (const juce::String& name)
{
    for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        const auto f = juce::File::getCurrentWorkingDirectory().getChildFile (dir).getChildFile (name);
        if (f.existsAsFile())
            return f;
    }
    return {};
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

TEST (EditorWindow, OpensResizesAndClosesInAHostUnderXvfb)
{
    if (juce::SystemStats::getEnvironmentVariable (insideXvfb, {}).isNotEmpty())
        GTEST_SKIP() << "already inside Xvfb";

    const auto xvfbRun = findOnPath ("xvfb-run");
    if (! xvfbRun.existsAsFile())
        GTEST_SKIP() << "xvfb-run is missing (Debian package xvfb): the editor window is not tested";

    // Before the temporary environment changes the working directory.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    rmx::test::TempEnvironment env;
    env.set (insideXvfb, "1");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { xvfbRun.getFullPathName(), "-a", "-s", "-screen 0 2600x1700x24",
                                                  self.getFullPathName(), "--gtest_filter=EditorWindowInXvfb.*" }));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_FALSE (output.contains ("Leaked objects")) << output;
}

TEST (EditorWindowInXvfb, TenOpenResizeCloseCyclesWhileAudioRenders)
{
    if (juce::SystemStats::getEnvironmentVariable (insideXvfb, {}).isEmpty())
        GTEST_SKIP() << "runs inside Xvfb, started by EditorWindow.OpensResizesAndClosesInAHostUnderXvfb";

    rmx::test::WindowManagerAtoms atoms;
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, TAMBERLO_VST3_BUNDLE);
    ASSERT_FALSE (found.isEmpty());
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());
    plugin->prepareToPlay (48000.0, 512);

    // The audio thread stops and is joined however the test ends.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    struct Joiner
    {
        std::atomic<bool>& stop;
        std::thread thread;
        ~Joiner()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } audio { stop, std::thread ([&] {
        juce::AudioBuffer<float> buffer (plugin->getTotalNumOutputChannels(), 512);
        int n = 0;
        while (! stop.load())
        {
            juce::MidiBuffer midi;
            if (n++ % 20 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (n / 20) % 16, (juce::uint8) 100), 0);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            ++blocks;
        }
    }) };

    for (int cycle = 0; cycle < 10; ++cycle)
    {
        SCOPED_TRACE (cycle);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        juce::DocumentWindow window ("Tamberlo Max", juce::Colours::black, juce::DocumentWindow::allButtons);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && editor->isShowing(); }));
        EXPECT_EQ (editor->getWidth(), cycle == 0 ? 1280 : 1600);

        // The host resizes the window; the plug-in keeps the new scale in the project,
        // so the next editor opens at that size (checked above).
        editor->setSize (1600, 1000);
        EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 1600 && editor->getHeight() == 1000; }));

        window.setVisible (false);
        window.clearContentComponent();
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        const int before = blocks.load();
        EXPECT_TRUE (pumpUntil ([&] { return blocks.load() > before + 2; }));
    }

    stop = true;
    audio.thread.join();
    plugin->releaseResources();
    plugin.reset();
}
}
