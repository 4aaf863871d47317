// An idle block leaves the host's buffer marked clear, so that clearing it again
// costs nothing; a block that sounds must never be taken for one.

#include "ProcessorFixture.h"

#include <cstring>

using namespace rmx;
using namespace rmx::test;

// One processor renders into the same buffer block after block, as the LV2 wrapper
// does; the other into a buffer full of stale samples every time. Through hits, their
// tails, long silences and hits again, on every output, they must agree exactly.
TEST_F (ProcessorTest, AReusedBufferRendersAsAFreshOneThroughSoundAndSilence)
{
    auto reused = makeProcessor();
    auto fresh = makeProcessor();
    for (auto* p : { reused.get(), fresh.get() })
    {
        p->enableAllBuses();
        p->kitState.setPadValue (38, PadParam::output, 3);
        p->kitState.setPadValue (38, PadParam::sendA, -60.0f);
        p->kitState.setPadValue (38, PadParam::sendB, -60.0f);
        p->kitState.setPadValue (36, PadParam::sendA, 0.0f);
        p->prepareToPlay (48000.0, 256);
    }

    const int channels = reused->getTotalNumOutputChannels();
    ASSERT_EQ (channels, 32);
    juce::AudioBuffer<float> kept (channels, 256), stale (channels, 256);
    int idleBlocks = 0;

    for (int block = 0; block < 1500; ++block)
    {
        juce::MidiBuffer midiA, midiB;
        // Both pads, "Out 4" alone (nothing on "Main"), both again.
        if (block == 0 || block == 700 || block == 1400)
            for (auto* m : { &midiA, &midiB })
            {
                if (block != 700)
                    m->addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 120), 17);
                m->addEvent (juce::MidiMessage::noteOn (1, 38, (juce::uint8) 100), 200);
            }

        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (stale.getWritePointer (c), 0.25f, 256);

        reused->processBlock (kept, midiA);
        fresh->processBlock (stale, midiB);
        idleBlocks += kept.hasBeenCleared() ? 1 : 0;

        for (int c = 0; c < channels; ++c)
            ASSERT_EQ (0, std::memcmp (kept.getReadPointer (c), stale.getReadPointer (c), sizeof (float) * 256))
                << "channel " << c << ", block " << block;
    }

    EXPECT_GT (peak (kept, 0), 0.0f);   // the last hits sound in the last block
    EXPECT_GT (idleBlocks, 100);       // the silence was rendered as idle blocks
}
