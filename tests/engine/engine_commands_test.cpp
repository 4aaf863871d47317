// The hand-over between the control side and the audio thread: command ring and
// overflow list, editor notes, and samples and patches released only on the control
// side.

#include "engine/EngineHarness.h"
#include "common/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

namespace
{
    // A real sample (loaded from a file) copied into an object that notes where it dies.
    struct TrackedSample : SampleData
    {
        explicit TrackedSample (const SampleData& source, std::atomic<int>& deaths, std::atomic<bool>& diedInAudio)
            : deaths (deaths), diedInAudio (diedInAudio)
        {
            numChannels = source.numChannels;
            numFrames = source.numFrames;
            sampleRate = source.sampleRate;
            channels[0] = source.channels[0];
            channels[1] = source.channels[1];
            finishCreation();
        }

        ~TrackedSample() override
        {
            if (inAudioCallback())
                diedInAudio = true;
            lastDeathThread = std::this_thread::get_id();
            ++deaths;
        }

        static inline std::thread::id lastDeathThread;

        std::atomic<int>& deaths;
        std::atomic<bool>& diedInAudio;
    };

    struct TrackedPatch : LayerPatch
    {
        TrackedPatch (const LayerPatchData& data, std::atomic<int>& deaths, std::atomic<bool>& diedInAudio)
            : LayerPatch (data), deaths (deaths), diedInAudio (diedInAudio) {}

        ~TrackedPatch() override
        {
            if (inAudioCallback())
                diedInAudio = true;
            ++deaths;
        }

        std::atomic<int>& deaths;
        std::atomic<bool>& diedInAudio;
    };

    // Renders blocks the way a host does: on its own audio thread.
    void renderOnAudioThread (EngineHarness& h, int numSamples, std::vector<TimedEvent> events = {})
    {
        std::thread audio ([&]
        {
            ScopedAudioCallback callback;
            h.render (numSamples, 256, events);
        });
        audio.join();
    }
}

TEST (EngineCommands, FiveThousandCommandsArriveInPostingOrder)
{
    EngineHarness h;

    // Command i writes its number into one of the 128 macro slots; the slot's final
    // value shows which command of its slot came last.
    for (int i = 0; i < 5000; ++i)
        h.setMacroTarget (i % 16, (i / 16) % 8, i % numPads, 3, (float) i, 1.0f);

    EXPECT_EQ (h.engine->getNumCommandsQueued(), 4095);
    EXPECT_EQ (h.engine->getNumOverflowCommands(), 5000 - 4095);

    h.render (64);
    EXPECT_EQ (h.engine->getNumCommandsQueued(), 0);
    h.engine->serviceMessageThread();   // moves the overflow on
    EXPECT_EQ (h.engine->getNumOverflowCommands(), 0);
    h.render (64);

    for (int slot = 0; slot < 128; ++slot)
    {
        int last = -1;
        for (int i = 0; i < 5000; ++i)
            if (i % 128 == slot)
                last = i;

        const auto& s = h.engine->getMacroSlot (slot % 16, slot / 16);
        EXPECT_TRUE (s.active);
        EXPECT_EQ (s.value0, (float) last);
        EXPECT_EQ (s.pad, last % numPads);
    }

    int targets = 0;
    for (int pad = 0; pad < numPads; ++pad)
        targets += h.engine->getMacroTargetCount (pad);
    EXPECT_EQ (targets, 128);
}

TEST (EngineCommands, NewCommandQueuesBehindTheOverflow)
{
    EngineHarness h;

    for (int i = 0; i < 4096; ++i)
        h.setMacroTarget (0, 0, 1, 3, (float) i, 1.0f);   // the last one spills over

    ASSERT_EQ (h.engine->getNumOverflowCommands(), 1);
    h.render (16);                                          // the ring empties; 4095 stays in the list
    h.setMacroTarget (0, 0, 1, 3, 9999.0f, 1.0f);          // flushes 4095 first, then queues
    h.render (16);
    EXPECT_EQ (h.engine->getMacroSlot (0, 0).value0, 9999.0f);
}

TEST (EngineCommands, UiNotesClampVelocityAndDropBadNotes)
{
    EngineHarness h;
    auto sample = h.makeFlat (4000);
    h.setSample (60, 0, sample.get());
    h.render (16);

    h.engine->postUiNote (60, 0, true);      // velocity 1
    h.engine->postUiNote (128, 100, true);   // dropped
    h.engine->postUiNote (-1, 100, true);    // dropped
    auto soft = h.render (16);
    EXPECT_EQ (h.engine->getHitCount (60), 1);

    h.kit.setPadValue (60, PadParam::polyphony, 4);
    h.engine->postUiNote (60, 300, true);    // velocity 127
    auto hard = h.render (16);
    EXPECT_EQ (h.engine->getHitCount (60), 2);

    // Velocity 1 -> gain (1/127)^2 x 0.8 + 0.2; velocity 127 -> 1.
    EXPECT_NEAR (soft.left[0][8], 0.5f * (0.8f / (127.0f * 127.0f) + 0.2f), 1e-6f);
    EXPECT_NEAR (hard.left[0][8] - soft.left[0][8], 0.5f, 1e-5f);

    // The ring holds 511 notes: the 512th is dropped.
    h.kit.setPadValue (61, PadParam::polyphony, 16);
    for (int i = 0; i < 512; ++i)
        h.engine->postUiNote (61, 100, true);
    h.render (16);
    EXPECT_EQ (h.engine->getHitCount (61), 511);
}

TEST (EngineCommands, NullSampleOnEmptySlotRaisesGenerationOnly)
{
    EngineHarness h;
    h.setSample (5, 2, nullptr);
    h.render (16);
    EXPECT_EQ (h.engine->getSampleGeneration (5, 2), 1);
    EXPECT_EQ (h.engine->getNumRetiredSamples(), 0);
    EXPECT_EQ (h.engine->serviceMessageThread(), 0);
}

TEST (EngineCommands, ReplacedSampleIsReleasedOnTheMessageThreadAfterItsVoiceStops)
{
    std::atomic<int> deaths { 0 };
    std::atomic<bool> diedInAudio { false };
    EngineHarness h;

    auto loaded = h.makeFlat (48000);
    auto* tracked = new TrackedSample (*loaded, deaths, diedInAudio);
    h.setSample (36, 0, tracked);   // the engine holds the only reference now
    renderOnAudioThread (h, 256, { noteOnAt (0, 36) });
    ASSERT_EQ (h.engine->getPadVoiceCount (36), 1);

    h.setSample (36, 0, loaded.get());   // swap while the voice plays
    renderOnAudioThread (h, 256);         // 5 ms fade: 240 samples
    EXPECT_EQ (h.engine->getMainVoice (0).isActive(), false);
    EXPECT_EQ (deaths.load(), 0);

    EXPECT_EQ (h.engine->serviceMessageThread(), 1);
    EXPECT_EQ (deaths.load(), 1);
    EXPECT_FALSE (diedInAudio.load());
    EXPECT_EQ (TrackedSample::lastDeathThread, std::this_thread::get_id());   // the service caller's
}

TEST (EngineCommands, FadeOfSwappedSampleTakesFiveMilliseconds)
{
    EngineHarness h;
    auto a = h.makeFlat (48000);
    auto b = h.makeFlat (48000, 0.25f);
    h.setSample (36, 0, a.get());
    h.render (256, 256, { noteOnAt (0, 36) });

    h.setSample (36, 0, b.get());
    auto out = h.render (512);
    EXPECT_GT (std::abs (out.left[0][200]), 0.0f);
    EXPECT_LT (out.maxAbs (0, 240 + h.latency(), 512), 1.0e-6f);
    EXPECT_EQ (out.maxAbs (0, 242 + h.latency(), 512), 0.0f);
    EXPECT_EQ (h.engine->getNumRetiredSamples(), 0);   // handed back in the same block it ended
}

TEST (EngineCommands, FullRetiredListHoldsBackTheCommandAndAllBehindIt)
{
    EngineHarness h;
    auto a = h.makeFlat (100);
    auto b = h.makeFlat (100);

    // Without service calls the sample return ring (1023) fills, then the retired
    // list (512); the next swap must wait, and every command behind it too.
    for (int i = 0; i < 1023 + 512 + 1; ++i)
        h.setSample (3, 0, a.get());
    h.setSample (3, 0, b.get());
    h.setMacroTarget (0, 0, 100, 3, 0.25f, 0.25f);

    for (int block = 0; block < 4; ++block)
        h.render (1);

    EXPECT_EQ (h.engine->getNumRetiredSamples(), 512);
    EXPECT_EQ (h.engine->getNumCommandsQueued(), 2);
    EXPECT_EQ (h.engine->getLayerSample (3, 0), a.get());
    EXPECT_FALSE (h.engine->getMacroSlot (0, 0).active);

    // Service calls drain the return ring; the waiting commands then go through in order.
    for (int round = 0; round < 3; ++round)
    {
        h.engine->serviceMessageThread();
        h.render (1);
    }

    EXPECT_EQ (h.engine->getNumCommandsQueued(), 0);
    EXPECT_EQ (h.engine->getLayerSample (3, 0), b.get());
    EXPECT_TRUE (h.engine->getMacroSlot (0, 0).active);
    EXPECT_EQ (h.engine->getSampleGeneration (3, 0), 1023 + 512 + 2);
    h.engine->serviceMessageThread();
    EXPECT_EQ (a->getReferenceCount(), 1);   // every reference the commands carried came back
}

TEST (EngineCommands, SampleStillPlayingStaysRetired)
{
    EngineHarness h;
    auto a = h.makeFlat (48000);
    auto b = h.makeFlat (48000);
    h.kit.setPadValue (9, PadParam::playMode, 1);   // Gate: holds until released
    h.setSample (9, 0, a.get());
    h.render (16, 256, { noteOnAt (0, 9) });

    // The swap fades the voice out in 5 ms; until it has ended its sample stays retired.
    h.setSample (9, 0, b.get());
    h.render (16);
    EXPECT_EQ (h.engine->getNumRetiredSamples(), 1);
    h.render (256);
    EXPECT_EQ (h.engine->getNumRetiredSamples(), 0);
    EXPECT_EQ (h.engine->serviceMessageThread(), 1);
}

TEST (EngineCommands, PatchPlayedByAVoiceIsHandedBackOnlyAfterwards)
{
    std::atomic<int> deaths { 0 };
    std::atomic<bool> diedInAudio { false };
    EngineHarness h;
    h.kit.setPadValue (40, PadParam::source, 1);
    h.kit.setSynthModel (40, 9);

    LayerPatchData data;
    for (int slot = 0; slot < LayerPatchData::numSlots; ++slot)
        data.slots[slot] = LayerPatch::defaultSlot (slot);
    data.slots[0].length = 8000.0f;   // rings on for the length of the test
    auto* patch = new TrackedPatch (data, deaths, diedInAudio);
    h.setPatch (40, patch);
    renderOnAudioThread (h, 256, { noteOnAt (0, 40) });
    ASSERT_EQ (h.engine->getPadVoiceCount (40), 1);
    ASSERT_EQ (h.engine->getMainVoice (0).getPatch(), patch);

    h.setPatch (40, nullptr);
    renderOnAudioThread (h, 256);
    EXPECT_EQ (h.engine->getNumRetiredPatches(), 1);   // still in use
    EXPECT_EQ (h.engine->getMainVoice (0).getPatch(), patch);
    h.engine->serviceMessageThread();
    EXPECT_EQ (deaths.load(), 0);

    renderOnAudioThread (h, 256, { controllerAt (0, 123) });
    EXPECT_EQ (h.engine->getNumRetiredPatches(), 0);
    h.engine->serviceMessageThread();
    EXPECT_EQ (deaths.load(), 1);
    EXPECT_FALSE (diedInAudio.load());
}

TEST (EngineCommands, PrepareReleasesRetiredObjectsDirectlyAndDestructionReleasesTheRest)
{
    std::atomic<int> deaths { 0 };
    std::atomic<bool> diedInAudio { false };
    auto h = std::make_unique<EngineHarness>();

    auto loaded = h->makeFlat (48000);
    h->setSample (36, 0, new TrackedSample (*loaded, deaths, diedInAudio));
    h->render (16, 256, { noteOnAt (0, 36) });
    h->setSample (36, 0, new TrackedSample (*loaded, deaths, diedInAudio));
    h->render (16);
    ASSERT_EQ (h->engine->getNumRetiredSamples(), 1);

    h->engine->prepare (48000.0);
    EXPECT_EQ (deaths.load(), 1);
    EXPECT_EQ (h->engine->getNumRetiredSamples(), 0);

    // Still queued commands and overflow are released by the destructor too.
    h->setSample (37, 0, new TrackedSample (*loaded, deaths, diedInAudio));
    for (int i = 0; i < 4100; ++i)
        h->setSample (38, 0, i == 4099 ? new TrackedSample (*loaded, deaths, diedInAudio) : nullptr);
    h.reset();
    EXPECT_EQ (deaths.load(), 4);
    EXPECT_FALSE (diedInAudio.load());
}

TEST (EngineCommands, SeedRestartsRandomStateAndLayerMemory)
{
    EngineHarness h;
    Engine::Command c;
    c.kind = Engine::Command::SetSeed;
    c.seed = 0;
    h.engine->postCommand (c);
    h.render (1);
    EXPECT_EQ (h.engine->getRandomState(), 0x9E3779B9u);

    c.seed = 12345;
    h.engine->postCommand (c);
    c.kind = 77;   // unknown kinds are consumed and ignored
    h.engine->postCommand (c);
    h.render (1);
    EXPECT_EQ (h.engine->getRandomState(), 12345u);
    EXPECT_EQ (h.engine->getNumCommandsQueued(), 0);
}
