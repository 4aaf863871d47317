// A host that ends its process with instances of the plug-in still alive: the
// plug-in's own message thread keeps running while the exit handlers tear down
// static data, so nothing it does then may touch that data. The test starts this
// test program again as a child that loads the plug-in, keeps it busy and calls
// exit with the instance alive, many times over.

#include "common/TempEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <memory>

namespace
{

constexpr const char* childVariable = "RMX_EXIT_CHILD";

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    juce::String error;

    if (format == "VST3")
    {
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, TAMBERLO_VST3_BUNDLE);
        return found.isEmpty() ? nullptr : vst3.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    }

    // The host's format object must outlive the instance, which outlives main.
    static auto* lv2 = new juce::LV2PluginFormat();
    const auto folder = juce::File (TAMBERLO_LV2_BUNDLE).getParentDirectory();
    lv2->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), true, false);
    lv2->findAllTypesForFile (found, TAMBERLO_LV2_URI);
    return found.isEmpty() ? nullptr : lv2->createInstanceFromDescription (*found[0], 48000.0, 256, error);
}

void renderBlocks (juce::AudioPluginInstance& plugin, int numBlocks, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (juce::jmax (2, plugin.getTotalNumOutputChannels()), 256);
    for (int b = 0; b < numBlocks; ++b)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (16), (juce::uint8) 100), 0);
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

// Runs the child; its exit status as the shell shows it (128 + signal when a signal
// ended it, -2 when it hung), its output in output.
int runChild (const juce::String& format, int seed, const juce::File& outputFile, juce::String& output)
{
    // The working directory is the test's temporary one: name this program absolutely.
    const std::string selfPath = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName().toStdString();
    const std::string filter = "--gtest_filter=ProcessExitChild.*";
    const std::string outPath = outputFile.getFullPathName().toStdString();
    char alsoDisabled[] = "--gtest_also_run_disabled_tests";
    char* argv[] = { const_cast<char*> (selfPath.c_str()), alsoDisabled, const_cast<char*> (filter.c_str()), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    // The child takes its environment from ours.
    setenv (childVariable, (format + ":" + juce::String (seed)).toRawUTF8(), 1);
    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv, environ);
    unsetenv (childVariable);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return -1;

    int status = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            output = outputFile.loadFileAsString();
            return -2;
        }
        juce::Thread::sleep (5);
    }

    output = outputFile.loadFileAsString();
    if (WIFSIGNALED (status))
        return 128 + WTERMSIG (status);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

} // namespace

// The child's body: skipped unless this program was started as the child.
TEST (ProcessExitChild, DISABLED_LeavesAnInstanceAliveAtExit)
{
    const juce::String spec (std::getenv (childVariable) != nullptr ? std::getenv (childVariable) : "");
    if (spec.isEmpty())
        GTEST_SKIP() << "runs only as the child of ProcessExit";

    const auto format = spec.upToFirstOccurrenceOf (":", false, false);
    juce::Random random (spec.fromFirstOccurrenceOf (":", false, false).getLargeIntValue());

    new juce::ScopedJuceInitialiser_GUI();   // left alive, like the instance
    auto plugin = loadPlugin (format);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    renderBlocks (*plugin, 8, random);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    // Restores keep the instance's timer busy rebuilding its state; the exit comes at
    // a random moment within the next timer periods.
    for (int i = 0; i < 3; ++i)
    {
        plugin->setStateInformation (state.getData(), (int) state.getSize());
        renderBlocks (*plugin, 4, random);
        juce::Thread::sleep (random.nextInt (40));
    }

    plugin.release();
    std::fflush (stdout);
    std::exit (0);
}

class ProcessExit : public ::testing::TestWithParam<const char*>
{
protected:
    rmx::test::TempEnvironment env;
};

TEST_P (ProcessExit, ExitWithALiveInstanceEndsCleanlyEveryTime)
{
    const juce::String format (GetParam());
    const int runs = 40;
    for (int run = 0; run < runs; ++run)
    {
        juce::String output;
        const int code = runChild (format, run, env.root().getChildFile ("child.txt"), output);
        ASSERT_EQ (code, 0) << format << " run " << run << " (-2: hung)\n" << output;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ProcessExit, ::testing::Values ("LV2", "VST3"),
                          [] (const auto& info) { return std::string (info.param); });
