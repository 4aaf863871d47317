#pragma once

// An offline harness around the real engine: a kit state, an engine prepared at a
// rate, real samples written as WAV files and loaded through SampleData, scripted
// MIDI and the 16 stereo output buses of a host.

#include "common/RealtimeChecks.h"
#include "engine/Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

namespace rmx::test::enginerig
{

/** A unique folder under the system's temporary directory, deleted afterwards. */
struct EngineTempFolder
{
    EngineTempFolder()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tamberlo-engine-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }

    ~EngineTempFolder() { dir.deleteRecursively(); }

    juce::File dir;
};

/** One MIDI event at an absolute sample position of a render. */
struct TimedEvent
{
    int position = 0;
    juce::MidiMessage message;
};

inline TimedEvent noteOnAt (int position, int note, int velocity = 127, int channel = 1)
{
    return { position, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) };
}

inline TimedEvent noteOffAt (int position, int note, int channel = 1)
{
    return { position, juce::MidiMessage::noteOff (channel, note) };
}

inline TimedEvent controllerAt (int position, int controller, int channel = 1)
{
    return { position, juce::MidiMessage::controllerEvent (channel, controller, 0) };
}

/** The audio of a render: 16 stereo buses, each empty when it was disabled. */
struct Rendered
{
    std::vector<float> left[OutputBuses::numBuses], right[OutputBuses::numBuses];

    float maxAbs (int bus, int from = 0, int to = -1) const
    {
        const auto& l = left[bus];
        const auto& r = right[bus];
        if (to < 0)
            to = (int) l.size();
        float m = 0.0f;
        for (int i = from; i < to; ++i)
            m = std::max (m, std::max (std::abs (l[(size_t) i]), std::abs (r[(size_t) i])));
        return m;
    }

    /** First index whose left or right magnitude exceeds threshold, or -1. */
    int firstAbove (int bus, float threshold = 0.0f) const
    {
        for (size_t i = 0; i < left[bus].size(); ++i)
            if (std::abs (left[bus][i]) > threshold || std::abs (right[bus][i]) > threshold)
                return (int) i;
        return -1;
    }
};

class EngineHarness
{
public:
    explicit EngineHarness (double rate = 48000.0, QualityLevel level = QualityLevel::Standard)
    {
        for (int pad = 0; pad < numPads; ++pad)
            kit.resetPad (pad);

        engine = std::make_unique<Engine> (kit);
        engine->setQualityLevel (level);
        engine->prepare (rate);
        formats.registerBasicFormats();
    }

    ~EngineHarness()
    {
        engine.reset();
    }

    /** Writes the buffer as a 32-bit float WAV file and loads it through SampleData. */
    SampleData::Ptr loadSample (const juce::AudioBuffer<float>& buffer, double rate)
    {
        auto file = folder.dir.getChildFile ("s" + juce::String (++fileCounter) + ".wav");
        {
            auto stream = file.createOutputStream();
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }

        juce::String error;
        return SampleData::loadFromFile (file, formats, error);
    }

    /** A sample of `frames` frames built by fn(frame, channel), then silence of `tail`
        frames (long enough that the loader sees a silent end and leaves any offset). */
    SampleData::Ptr makeSample (int channels, int frames, double rate,
                                const std::function<float (int, int)>& fn, int tail = 2048)
    {
        juce::AudioBuffer<float> b (channels, frames + tail);
        b.clear();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                b.setSample (c, i, fn (i, c));
        return loadSample (b, rate);
    }

    /** A constant 0.5 for `frames` frames at the engine's rate: read exactly at speed 1. */
    SampleData::Ptr makeFlat (int frames, float value = 0.5f, int channels = 1)
    {
        return makeSample (channels, frames, engine->getSampleRate(), [=] (int, int) { return value; });
    }

    void setSample (int pad, int layer, SampleData* sample)
    {
        Engine::Command c;
        c.kind = Engine::Command::SetLayerSample;
        c.pad = pad;
        c.layer = layer;
        c.sample = sample;
        if (sample != nullptr)
            sample->incReferenceCount();
        engine->postCommand (c);
    }

    void setPatch (int pad, LayerPatch* patch)
    {
        Engine::Command c;
        c.kind = Engine::Command::SetPadPatch;
        c.pad = pad;
        c.patch = patch;
        if (patch != nullptr)
            patch->incReferenceCount();
        engine->postCommand (c);
    }

    void setMacroTarget (int macro, int slot, int pad, int param, float v0, float v1)
    {
        Engine::Command c;
        c.kind = Engine::Command::SetMacroTarget;
        c.macro = macro;
        c.slot = slot;
        c.targetPad = pad;
        c.param = param;
        c.value0 = v0;
        c.value1 = v1;
        engine->postCommand (c);
    }

    /** Renders numSamples in host blocks of blockSize with the events placed at their
        absolute positions. enabledBuses is a bit mask (bit 0 = "Main"). */
    Rendered render (int numSamples, int blockSize = 256, std::vector<TimedEvent> events = {},
                     unsigned enabledBuses = 1u)
    {
        Rendered out;
        for (int b = 0; b < OutputBuses::numBuses; ++b)
            if ((enabledBuses >> b) & 1u)
            {
                out.left[b].assign ((size_t) numSamples, 0.0f);
                out.right[b].assign ((size_t) numSamples, 0.0f);
            }

        size_t nextEvent = 0;
        std::stable_sort (events.begin(), events.end(),
                          [] (const TimedEvent& a, const TimedEvent& b) { return a.position < b.position; });

        for (int pos = 0; pos < numSamples || (numSamples == 0 && pos == 0); pos += std::max (1, blockSize))
        {
            const int n = std::min (blockSize, numSamples - pos);
            juce::MidiBuffer midi;
            while (nextEvent < events.size() && events[nextEvent].position < pos + std::max (n, 1))
            {
                midi.addEvent (events[nextEvent].message, events[nextEvent].position - pos);
                ++nextEvent;
            }

            OutputBuses buses;
            buses.numSamples = n;
            buses.cleared = true;   // every block lands on samples not yet written
            for (int b = 0; b < OutputBuses::numBuses; ++b)
                if (! out.left[b].empty())
                {
                    buses.left[b] = out.left[b].data() + pos;
                    buses.right[b] = out.right[b].data() + pos;
                }

            if (measureRealtime)
            {
                // Only the engine's own call counts, not the harness around it.
                ScopedAudioCallback callback;
                engine->process (buses, midi, host);
                const auto c = callback.counts();
                processCounts.allocations += c.allocations;
                processCounts.frees += c.frees;
                processCounts.locks += c.locks;
            }
            else
            {
                engine->process (buses, midi, host);
            }

            if (numSamples == 0)
                break;
        }

        return out;
    }

    /** One host block with explicit buses and MIDI. */
    void processBlock (OutputBuses& buses, const juce::MidiBuffer& midi = {})
    {
        engine->process (buses, midi, host);
    }

    KitState kit;
    std::unique_ptr<Engine> engine;
    HostValues host;

    /** When set, render() counts allocations, frees and locks inside Engine::process. */
    bool measureRealtime = false;
    RealtimeCounts processCounts;
    juce::AudioFormatManager formats;
    EngineTempFolder folder;
    int fileCounter = 0;
};

} // namespace rmx::test::enginerig
