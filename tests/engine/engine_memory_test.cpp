// Memory that only some kits use comes in only when the kit uses it: the send
// effects' rings once a pad feeds their send (an instance whose kit sends nothing
// keeps no seconds of delay line resident), a pad's buffer once the pad can sound,
// the voices' "Layers" synths once a pad uses that model.
// And once the kit uses it, it is in before the audio thread writes it: the audio
// thread takes no page fault for it.

#include "engine/EngineHarness.h"

#include "common/Sanitizers.h"
#include "dsp/ZeroedArray.h"
#include "model/SynthModels.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

// AddressSanitizer's shadow memory comes in beside the memory it describes, at the
// first access, and its allocator holds freed blocks back: page faults and resident
// memory then measure the checker as much as the engine.
#define RMX_SKIP_UNDER_ADDRESS_SANITIZER(what)                                                            \
    if (rmx::test::underAddressSanitizer)                                                               \
    GTEST_SKIP() << what << " under AddressSanitizer, whose shadow memory comes in with the engine's"

namespace rmx::test
{

using namespace enginerig;

namespace
{
    constexpr double rate = 192000.0;
    constexpr double mebibyte = 1024.0 * 1024.0;

    double residentMiB()
    {
        long pages = 0, resident = 0;
        if (auto* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / mebibyte;
    }

    /** What the process holds once every page brought in so far has come in and the
        allocator has given back what it could. */
    double settledResidentMiB()
    {
        dsp::zeroed::waitUntilWarmed();
        ::malloc_trim (0);
        return residentMiB();
    }

    enum class Sends { never, fromTheStart, turnedOnLater };

    /** Resident memory an engine adds from construction through a second of notes on a
        pad with a sample, the control side serviced after each block as a host's timer
        would. */
    double memoryOfAnEngine (Sends sends)
    {
        const double before = settledResidentMiB();
        EngineHarness h (rate);
        auto tone = h.makeSample (1, 4000, rate, [] (int i, int) { return 0.5f * (float) std::sin (i * 0.05); });
        h.setSample (36, 0, tone.get());

        auto feedSends = [&h] {
            h.kit.setPadValue (36, PadParam::sendA, -6.0f);
            h.kit.setPadValue (36, PadParam::sendB, -6.0f);
        };

        if (sends == Sends::fromTheStart)
        {
            feedSends();
            h.engine->prepare (rate);
        }

        for (int block = 0; block < 24; ++block)
        {
            if (block == 12 && sends == Sends::turnedOnLater)
                feedSends();   // the audio thread sees it first; the control side follows
            h.render (8192, 256, { noteOnAt (0, 36) });
            h.engine->serviceMessageThread();
        }

        const double added = settledResidentMiB() - before;
        h.setSample (36, 0, nullptr);
        h.render (256);
        h.engine->serviceMessageThread();
        return added;
    }

    void makeSynthPad (EngineHarness& h, int pad, int model)
    {
        h.kit.setPadValue (pad, PadParam::source, 1.0f);
        h.kit.setSynthModel (pad, model);
    }

    /** Resident memory an engine adds from construction through notes on `drumPads`
        drum-synth pads (0 on) and, with `layers`, on a "Layers" pad beside them (which
        plays the default patch: no command announces it), serviced as in
        memoryOfAnEngine(). */
    double memoryOfASynthEngine (int drumPads, bool layers)
    {
        const double before = settledResidentMiB();
        EngineHarness h (48000.0);
        std::vector<TimedEvent> notes;
        for (int pad = 0; pad < drumPads; ++pad)
        {
            makeSynthPad (h, pad, SynthModel::kick);
            notes.push_back (noteOnAt (0, pad));
        }
        if (layers)
        {
            makeSynthPad (h, 127, SynthModel::layers);
            notes.push_back (noteOnAt (0, 127));
        }

        for (int block = 0; block < 6; ++block)
        {
            h.render (8192, 256, notes);
            h.engine->serviceMessageThread();
        }
        return settledResidentMiB() - before;
    }
}

// Measured on the process's resident memory at 192 kHz, where the rings are largest
// (the delay's two lines alone are about 5.9 MiB, the reverb's about 1.6 MiB).
TEST (EngineMemory, SendRingsComeInOnlyOnceASendIsFed)
{
    RMX_SKIP_UNDER_ADDRESS_SANITIZER ("Resident memory is not measured");

    const double never = memoryOfAnEngine (Sends::never);
    const double fromTheStart = memoryOfAnEngine (Sends::fromTheStart);
    const double later = memoryOfAnEngine (Sends::turnedOnLater);

    // The rings of both sends, once fed, whether the kit fed them when the engine was
    // prepared or a pad started feeding them afterwards (the allocator's reuse of what
    // an earlier engine gave back blurs the figures by a few hundred KiB).
    EXPECT_GT (fromTheStart - never, 5.5) << never << " " << fromTheStart;
    EXPECT_GT (later - never, 5.5) << never << " " << later;
}

// Every voice can play a "Layers" hit, and the state of their synths (about 1 MiB at
// any rate) is most of what a voice holds: a kit without such a pad keeps none of it.
TEST (EngineMemory, VoicesLayersSynthsComeInOnlyOnceAPadUsesThem)
{
    memoryOfASynthEngine (1, true);   // builds the process's tables, which no figure may hold
    const double drumsOnly = memoryOfASynthEngine (1, false);
    const double withLayers = memoryOfASynthEngine (1, true);
    EXPECT_GT (withLayers - drumsOnly, 0.8) << drumsOnly << " " << withLayers;
}

// A pad's channel (about 4.6 KiB of filter states) comes in with its buffer (2 KiB)
// once the pad can sound: most kits use a few of the 128 pads.
TEST (EngineMemory, PadChannelsComeInOnlyForPadsThatCanSound)
{
    memoryOfASynthEngine (1, true);   // builds the process's tables, which no figure may hold
    const double onePad = memoryOfASynthEngine (1, false);
    const double everyPad = memoryOfASynthEngine (numPads, false);
    EXPECT_GT (everyPad - onePad, 0.6) << onePad << " " << everyPad;
}

TEST (EngineMemory, TheAudioThreadTakesNoPageFaultForPadsAndSendsTheKitUses)
{
    RMX_SKIP_UNDER_ADDRESS_SANITIZER ("Page faults are not counted");

    EngineHarness h (48000.0);
    auto tone = h.makeSample (1, 6000, 48000.0, [] (int i, int) { return 0.5f * (float) std::sin (i * 0.03); });

    // Pads 40 (a sample) and 41 (a drum synth) only warm up the code and tables of
    // their kinds of pad, sounding together as the engine handles several pads at once;
    // pads 44 (a sample) and 46 (a drum synth, which no command announces) feed both
    // sends.
    h.setSample (40, 0, tone.get());
    h.kit.setPadValue (41, PadParam::source, 1.0f);
    h.kit.setSynthModel (41, 1);
    h.setSample (44, 0, tone.get());
    h.kit.setPadValue (46, PadParam::source, 1.0f);
    h.kit.setSynthModel (46, 1);
    // Pads 42 and 47 to 49 play "Layers" hits (the default patch, announced by no
    // command): 42 warms up their code and tables on one voice, the others sound
    // together on voices whose synths no hit has written yet.
    for (int pad : { 42, 47, 48, 49 })
        makeSynthPad (h, pad, SynthModel::layers);
    for (int pad : { 44, 46 })
    {
        h.kit.setPadValue (pad, PadParam::sendA, -6.0f);
        h.kit.setPadValue (pad, PadParam::sendB, -6.0f);
    }
    h.engine->serviceMessageThread();   // as the processor's timer does
    dsp::zeroed::waitUntilWarmed();

    std::vector<float> left[OutputBuses::numBuses], right[OutputBuses::numBuses];
    OutputBuses buses;
    for (int b = 0; b < OutputBuses::numBuses; ++b)
    {
        left[b].assign (256, 0.0f);
        right[b].assign (256, 0.0f);
        buses.left[b] = left[b].data();
        buses.right[b] = right[b].data();
    }
    buses.numSamples = 256;
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    auto faultsOfBlocks = [&] (std::initializer_list<int> notes, int blocks) {
        long faults = 0;
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b % 50 == 0)
                for (int note : notes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            rusage before {}, after {};
            ::getrusage (RUSAGE_THREAD, &before);
            h.processBlock (buses, midi);
            ::getrusage (RUSAGE_THREAD, &after);
            faults += after.ru_minflt - before.ru_minflt;
        }
        return faults;
    };

    faultsOfBlocks ({ 40, 41, 42 }, 200);
    // Two seconds of both pads: the sends run, the delay's lines fill half-way.
    long faults = 0;
    for (int round = 0; round < 2; ++round)
        faults += faultsOfBlocks ({ 44 }, 100) + faultsOfBlocks ({ 46 }, 100);
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (faultsOfBlocks ({ 47, 48, 49 }, 100), 0);
    EXPECT_GT (std::abs (left[0][100]) + std::abs (left[0][200]), 0.0f);
}

} // namespace rmx::test
