// A note sounds from exactly its event's sample (plus the reported latency at
// Studio), whatever the host's block size, rate and output bus; MIDI events split
// blocks at their positions.

#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

TEST (EngineTiming, UndrivenPadsSoundOnTheirEventSampleOnEveryBusRateBlockSizeAndQuality)
{
    // Eco and Standard report no latency: a pad sounds on the very sample of its
    // event. Studio reports the limiter's look-ahead, and every bus is late by
    // exactly that much, so a host that compensates it puts the hit on its event.
    const struct { double rate; int reported; } rates[] = { { 44100.0, 66 }, { 48000.0, 72 },
                                                           { 96000.0, 144 }, { 192000.0, 288 } };
    constexpr int firstPad = 36;

    for (const auto& r : rates)
        for (auto level : { QualityLevel::Eco, QualityLevel::Standard, QualityLevel::Studio })
        {
            EngineHarness h (r.rate, level);
            auto sample = h.makeFlat (3000);

            // One pad on "Main" and one on each of "Out 2" to "Out 16".
            for (int bus = 0; bus < OutputBuses::numBuses; ++bus)
            {
                h.setSample (firstPad + bus, 0, sample.get());
                h.kit.setPadValue (firstPad + bus, PadParam::output, (float) bus);
            }

            const int delay = level == QualityLevel::Studio ? r.reported : 0;

            for (int blockSize : { 1, 37, 512, 4096 })
            {
                SCOPED_TRACE (testing::Message() << r.rate << " Hz, level " << (int) level << ", block " << blockSize);
                const int at = 1237;
                std::vector<TimedEvent> notes;
                for (int bus = 0; bus < OutputBuses::numBuses; ++bus)
                    notes.push_back (noteOnAt (at, firstPad + bus));

                auto out = h.render (at + delay + 600, blockSize, notes, 0xffffu);

                for (int bus = 0; bus < OutputBuses::numBuses; ++bus)
                {
                    EXPECT_EQ (out.firstAbove (bus), at + delay) << "bus " << bus;
                    EXPECT_NEAR (out.left[bus][(size_t) (at + delay)], 0.5f, 1.0e-6f) << "bus " << bus;
                    EXPECT_NEAR (out.right[bus][(size_t) (at + delay + 300)], 0.5f, 1.0e-6f) << "bus " << bus;
                }

                // Let the hits run out before the next block size.
                h.render (4096, 4096, { controllerAt (0, 123) }, 0xffffu);
                h.render (4096, 4096, {}, 0xffffu);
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
    EXPECT_FLOAT_EQ (out.left[0][0], 0.5f);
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
