// The editor of the built VST3 bundle in a real window: a host loads the plug-in,
// opens its editor on the desktop, resizes it and closes it, ten times, while audio
// renders on another thread. The test runs itself again as a child process (whose output
// shows what it leaked at its exit); the child's window opens on an X server of its own,
// and the test skips when none can be started.

#include "common/BoundedWait.h"
#include "common/PrivateDisplay.h"
#include "common/TempEnvironment.h"
#include "common/XvfbSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
constexpr const char* childVariable = "TAMBERLO_EDITOR_WINDOW_CHILD";

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

TEST (EditorWindow, OpensResizesAndClosesInAHostWindow)
{
    // Before the temporary environment changes the working directory.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    rmx::test::TempEnvironment env;
    env.set (childVariable, "1");
    const auto run = rmx::test::runChild ({ self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                            "--gtest_filter=EditorWindowChild.*" },
                                          300000);
    ASSERT_TRUE (run.started) << "the test program did not start again as a child";
    ASSERT_TRUE (run.finished) << "the child did not end within 300 s\n" << run.output;
    if (run.exitCode == 77)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable << ": the editor window is not tested";
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
    EXPECT_FALSE (run.output.contains ("Leaked objects")) << run.output;
}

// Disabled, so that CTest neither runs nor counts it as a test of its own: it runs in
// the child above.
TEST (EditorWindowChild, DISABLED_TenOpenResizeCloseCyclesWhileAudioRenders)
{
    if (juce::SystemStats::getEnvironmentVariable (childVariable, {}).isEmpty())
        GTEST_SKIP() << "runs only in the child of EditorWindow.OpensResizesAndClosesInAHostWindow";
    const rmx::test::PrivateDisplay display (2600, 1700);
    if (! display.available)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable;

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
