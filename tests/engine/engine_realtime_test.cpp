// Engine::process allocates nothing, frees nothing and takes no lock, whatever it
// does: notes, chokes, stealing, Both pads, "Layers" voices, command application,
// hand-back, quality and limiter-path switches, routing, fades and guards.

#include "engine/EngineHarness.h"
#include "common/BoundedWait.h"
#include "common/RealtimeChecks.h"
#include "engine/EngineMutex.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

TEST (EngineRealtime, ChecksSeeAllocationsAndLocksOnTheMarkedThreadOnly)
{
    EngineMutex mutex;
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&]
    {
        while (! go.load())
            std::this_thread::yield();
        std::vector<int> v (100);
        mutex.lock();
        mutex.unlock();
        done = true;
    });

    RealtimeCounts counts;
    {
        ScopedAudioCallback callback;
        go = true;
        if (! rmx::test::spinUntil ([&] { return done.load(); }))
        {
            other.detach(); // stuck in the mutex: the program ends with the failure
            FAIL() << "the other thread did not get through its allocation and lock within 10 s";
        }
        EXPECT_TRUE (callback.counts().clean());   // the other thread does not count

        std::vector<int>* volatile p = new std::vector<int> (10);
        delete p;
        mutex.lock();
        mutex.unlock();
        counts = callback.counts();
    }
    other.join();

    EXPECT_EQ (counts.allocations, 2);
    EXPECT_EQ (counts.frees, 2);
   #if TAMBERLO_RT_CHECKS
    EXPECT_EQ (counts.locks, 1);
   #else
    GTEST_SKIP() << "lock counting needs TAMBERLO_RT_CHECKS";
   #endif
}

TEST (EngineRealtime, ProcessNeverAllocatesLocksOrFrees)
{
    for (auto level : { QualityLevel::Eco, QualityLevel::Studio })
    {
        EngineHarness h (96000.0, level);
        auto mono = h.makeFlat (20000);
        auto stereo = h.makeSample (2, 20000, 44100.0, [] (int i, int c) { return 0.3f * (float) std::sin (i * 0.02 + c); });
        auto other = h.makeFlat (20000, 0.25f);

        // Pads of every kind: sample layers, Both with a drum model, "Layers" with a
        // patch, choke groups, output buses, round robin and random layers, drive.
        for (int pad = 0; pad < 48; ++pad)
        {
            for (int layer = 0; layer < 3; ++layer)
                h.setSample (pad, layer, (pad + layer) % 2 == 0 ? mono.get() : stereo.get());
            h.kit.setPadValue (pad, PadParam::polyphony, 4);
            h.kit.setPadValue (pad, PadParam::layerMode, (float) (pad % 3));
            h.kit.setPadValue (pad, PadParam::chokeGroup, (float) (pad % 4));
            h.kit.setPadValue (pad, PadParam::output, (float) (pad % 5));
            h.kit.setPadValue (pad, PadParam::drive, pad % 7 == 0 ? 0.6f : 0.0f);
            h.kit.setPadValue (pad, PadParam::eqMidGain, pad % 5 == 0 ? 6.0f : 0.0f);
            h.kit.setPadValue (pad, PadParam::transAttack, pad % 6 == 0 ? 0.5f : 0.0f);
            h.kit.setPadValue (pad, PadParam::sendA, pad % 2 == 0 ? -6.0f : -60.0f);
            h.kit.setPadValue (pad, PadParam::sendB, pad % 3 == 0 ? -6.0f : -60.0f);
            if (pad % 8 == 1)
            {
                h.kit.setPadValue (pad, PadParam::source, 2);
                h.kit.setSynthModel (pad, 1 + pad % 8);
            }
            if (pad % 8 == 3)
            {
                h.kit.setPadValue (pad, PadParam::source, 2);
                h.kit.setSynthModel (pad, 9);
            }
        }

        // A damaged sample: the non-finite guard cuts its pad.
        SampleData::Ptr damaged = new SampleData();
        damaged->numFrames = mono->numFrames;
        damaged->sampleRate = mono->sampleRate;
        damaged->channels[0] = mono->channels[0];
        damaged->channels[0][100] = std::numeric_limits<float>::quiet_NaN();
        h.setSample (60, 0, damaged.get());

        LayerPatchData data;
        for (int slot = 0; slot < LayerPatchData::numSlots; ++slot)
            data.slots[slot] = LayerPatch::defaultSlot (slot);
        LayerPatch::Ptr patch = new LayerPatch (data);
        h.setPatch (3, patch.get());
        h.setMacroTarget (0, 0, 5, PadParam::volume, 0.0f, 1.0f);
        // The whole master bus and both send effects at work.
        h.host.compOn = true;
        h.host.compThreshold = -30.0f;
        h.host.compRatio = 4.0f;
        h.host.satDrive = 0.5f;
        h.host.limiterOn = true;
        h.host.limiterCeiling = -1.0f;
        h.host.revSize = 0.5f;
        h.host.revDecay = 2.0f;
        h.host.dlyTime = 250.0f;
        h.host.dlyFeedback = 0.4f;
        h.render (256, 256, {}, 0xFFFFu);   // warm-up: commands applied outside the check

        std::vector<TimedEvent> events;
        for (int i = 0; i < 400; ++i)
            events.push_back (noteOnAt (i * 37 % 8192, i % 48, 1 + i % 127));
        events.push_back (noteOffAt (3000, 5));
        events.push_back (noteOnAt (1000, 60));
        events.push_back (controllerAt (6000, 123));
        events.push_back (controllerAt (6100, 120));

        // Commands applied while voices play: sample swaps (kill fades and
        // retirement), a patch swap, macros, all-notes-off and a seed; editor notes.
        for (int pad = 0; pad < 48; pad += 3)
            h.setSample (pad, 0, other.get());
        h.setPatch (3, nullptr);
        Engine::Command c;
        c.kind = Engine::Command::SetSeed;
        c.seed = 99;
        h.engine->postCommand (c);
        c.kind = Engine::Command::AllNotesOff;
        h.engine->postCommand (c);
        h.engine->postUiNote (7, 100, true);
        h.engine->postUiNote (7, 100, false);

        std::thread audio ([&]
        {
            h.measureRealtime = true;
            h.host.macros[0] = 0.7f;
            h.host.limiterMode = 1;
            h.engine->requestLoudnessReset();
            h.render (4096, 256, { events.begin(), events.begin() + 200 }, 0b100111u);
            h.engine->setQualityLevel (level == QualityLevel::Studio ? QualityLevel::Eco : QualityLevel::Studio);
            h.engine->setForceStudio (true);
            h.render (4096, 97, { events.begin() + 200, events.end() }, 0xFFFFu);
            h.render (8192, 4096, {}, 1u);
            h.render (0, 0, { noteOnAt (0, 9) });
            h.measureRealtime = false;
        });
        audio.join();

        const auto counts = h.processCounts;
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
        EXPECT_EQ (counts.locks, 0);
        EXPECT_GT (h.engine->serviceMessageThread(), 0);   // retired samples came back
    }
}
