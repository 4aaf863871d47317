// Measures the processor time of an open editor in a real window (run it under Xvfb),
// at rest or while 16 pads play, fed by a thread that calls the processor like an audio
// device (512-sample blocks at 48 kHz, in real time); "closed" measures the processor
// without its editor. The message thread and the other threads are reported apart from
// the audio thread. The message loop blocks as in an application.
//   xvfb-run -a editor_cpu rest|play|closed [seconds, default 20]
// Settings and log go to a private temporary folder, never to the user's home.

#include "common/WindowManagerAtoms.h"
#include "processor/PluginProcessor.h"
#include "ui/main/PluginEditor.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

using namespace rmx;

namespace
{
double cpuSeconds (int who)
{
    rusage usage {};
    getrusage (who, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double) usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec / 1e6;
}

/** Calls processBlock in real time; with `play` set, retriggers pads 36..51 in turn so
    that all 16 keep sounding. */
class FakeAudioDevice
{
public:
    FakeAudioDevice (RuskarProcessor& p, bool play) : processor (p), playing (play)
    {
        thread = std::thread ([this] { run(); });
    }

    ~FakeAudioDevice()
    {
        stop = true;
        thread.join();
    }

    std::atomic<double> ownSeconds { 0.0 };

private:
    void run()
    {
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), block);
        const double start = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 n = 0; ! stop; ++n)
        {
            juce::MidiBuffer midi;
            if (playing && n % 2 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) ((n / 2) % 16), (juce::uint8) 110), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);

            const double due = start + (double) (n + 1) * block * 1000.0 / 48000.0;
            const double wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int) wait);
            ownSeconds = cpuSeconds (RUSAGE_THREAD);
        }
    }

    RuskarProcessor& processor;
    const bool playing;
    std::atomic<bool> stop { false };
    std::thread thread;
};

struct Shares
{
    double messageThread = 0.0, others = 0.0, audio = 0.0;  // % of one core
    int voices = 0;
};

/** Lets start-up work end (8 s), then measures over `seconds` within the blocking
    dispatch loop, as an application runs it, and stops the loop. */
Shares measure (RuskarProcessor& processor, bool play, int seconds)
{
    FakeAudioDevice device (processor, play);
    Shares s;
    double audioBefore = 0.0, processBefore = 0.0, messageBefore = 0.0, start = 0.0;

    juce::Timer::callAfterDelay (8000, [&] {
        audioBefore = device.ownSeconds;
        processBefore = cpuSeconds (RUSAGE_SELF);
        messageBefore = cpuSeconds (RUSAGE_THREAD);
        start = juce::Time::getMillisecondCounterHiRes();

        juce::Timer::callAfterDelay (seconds * 1000, [&] {
            const double wall = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            s.messageThread = 100.0 * (cpuSeconds (RUSAGE_THREAD) - messageBefore) / wall;
            s.audio = 100.0 * (device.ownSeconds - audioBefore) / wall;
            s.others = 100.0 * (cpuSeconds (RUSAGE_SELF) - processBefore) / wall - s.messageThread - s.audio;
            s.voices = processor.engine.getNumSoundingVoices();
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    return s;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "rest");
    const int seconds = argc > 2 ? std::max (1, std::atoi (argv[2])) : 20;
    if (mode != "rest" && mode != "play" && mode != "closed")
    {
        std::cerr << "usage: editor_cpu rest|play|closed [seconds]\n";
        return 2;
    }

    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tamberlo-editor-cpu-" + juce::Uuid().toString());
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "RMX_DATA_DIR",
                              "RMX_KIT_DIR", "RMX_EXPORT_DIR", "RMX_LOG_DIR", "RMX_TRASH_DIR" })
        ::setenv (name, temp.getChildFile (juce::String (name).toLowerCase()).getFullPathName().toRawUTF8(), 1);

    Shares s;
    {
        test::WindowManagerAtoms atoms;
        juce::ScopedJuceInitialiser_GUI gui;
        RuskarProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<juce::DocumentWindow> window;
        if (mode != "closed")
        {
            editor.reset (processor.createEditor());
            window = std::make_unique<juce::DocumentWindow> ("Tamberlo Max", juce::Colours::black,
                                                             juce::DocumentWindow::closeButton);
            window->setUsingNativeTitleBar (false);
            window->setContentNonOwned (editor.get(), true);
            window->setVisible (true);
        }

        s = measure (processor, mode == "play", seconds);

        window.reset();
        editor.reset();
        processor.releaseResources();
    }
    temp.deleteRecursively();

    const char* what = mode == "play" ? "editor open, 16 pads playing" : (mode == "rest" ? "editor open, at rest" : "editor closed, at rest");
    std::cout << what << ", % of one core over " << seconds << " s: message thread " << juce::String (s.messageThread, 2)
              << ", other threads but audio " << juce::String (s.others, 2) << " (audio thread "
              << juce::String (s.audio, 2) << ", " << s.voices << " voices)\n";
    return 0;
}
