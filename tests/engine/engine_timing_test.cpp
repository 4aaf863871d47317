// A note sounds from exactly its event's sample, whatever the host's block size and
// rate; MIDI events split blocks at their positions.

#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

TEST (EngineTiming, NoteStartsOnItsEventSampleInEveryBlockSizeAndRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        EngineHarness h (rate);
        auto sample = h.makeFlat (3000);
        h.setSample (36, 0, sample.get());

        for (int blockSize : { 1, 7, 64, 255, 256, 257, 1000, 4096 })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + ", block " + std::to_string (blockSize));
            const int at = 1237;
            auto out = h.render (at + 600, blockSize, { noteOnAt (at, 36) });

            EXPECT_EQ (out.firstAbove (0), at + h.latency());
            EXPECT_FLOAT_EQ (out.left[0][(size_t) (at + h.latency())], 0.5f);
            EXPECT_FLOAT_EQ (out.right[0][(size_t) at + 300], 0.5f);

            // Let the hit run out before the next block size.
            h.render (4096, 4096, { controllerAt (0, 123) });
            h.render (4096, 4096);
        }
    }
}

TEST (EngineTiming, EventsAtBlockEdgesAndBeyondTheBlock)
{
    EngineHarness h;
    auto sample = h.makeFlat (1000);
    h.setSample (40, 0, sample.get());
    h.render (256);   // apply the command

    // An event placed beyond the block end is applied after the whole block rendered.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 127), 500);
    std::vector<float> l (128, 0.0f), r (128, 0.0f);
    OutputBuses buses;
    buses.left[0] = l.data();
    buses.right[0] = r.data();
    buses.numSamples = 128;
    h.processBlock (buses, midi);
    EXPECT_EQ (*std::max_element (l.begin(), l.end()), 0.0f);
    EXPECT_EQ (h.engine->getHitCount (40), 1);

    auto out = h.render (64);
    EXPECT_FLOAT_EQ (out.left[0][(size_t) h.latency()], 0.5f);
}

TEST (EngineTiming, ZeroSampleBlockStillAppliesCommandsNotesAndEvents)
{
    EngineHarness h;
    auto sample = h.makeFlat (1000);
    h.setSample (50, 0, sample.get());

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), 17);
    h.engine->postUiNote (50, 90, true);
    OutputBuses buses;   // no channels, 0 samples
    h.processBlock (buses, midi);

    EXPECT_EQ (h.engine->getLayerSample (50, 0), sample.get());
    EXPECT_EQ (h.engine->getHitCount (50), 2);
    // Polyphony 1: the second hit fades the first; both still sound.
    EXPECT_EQ (h.engine->getPadVoiceCount (50), 2);
    EXPECT_TRUE (h.engine->getMainVoice (0).isKillFading());
    EXPECT_FALSE (h.engine->getMainVoice (1).isKillFading());
}

TEST (EngineTiming, ProcessBeforePrepareDoesNothing)
{
    KitState kit;
    Engine engine (kit);
    auto data = std::vector<float> (64, 0.25f);
    OutputBuses buses;
    buses.left[0] = buses.right[0] = data.data();
    buses.numSamples = 64;

    Engine::Command c;
    c.kind = Engine::Command::SetSeed;
    c.seed = 7;
    engine.postCommand (c);
    engine.postUiNote (36, 100, true);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
    engine.process (buses, midi, HostValues());

    EXPECT_EQ (data[10], 0.25f);   // outputs as the caller left them (not even sanitised)
    EXPECT_EQ (engine.getNumCommandsQueued(), 1);
    EXPECT_EQ (engine.getHitCount (36), 0);
    EXPECT_EQ (engine.getLevelInUse(), -1);
}
