/*
 * Builds, prepares and tears down the engine while no audio runs. The constructor reserves memory
 * for the pads and voices, prepare() sets up whatever depends on the sample rate and resets
 * playing state, and the destructor gives back the references the engine still holds. A pad's
 * channel lives as raw bytes in channelMemory, and channelMade records which pads have an object
 * there. madeChannel() copies channelTemplate into those bytes, so prepare() has to come first.
 */
#include "engine/Engine.h"

#include "dsp/SincTables.h"
#include "engine/synth/SynthLatency.h"
#include "engine/synth/SynthRate.h"

namespace rmx
{

namespace
{
    LayerPatch::Ptr makeDefaultPatch()
    {
        LayerPatchData data;

        for (int s = 0; s < LayerPatchData::numSlots; ++s)
            data.slots[s] = LayerPatch::defaultSlot (s);

        // Has to follow the loop, which would put the default types back.
        data.slots[1].type = 0;  // TONE off
        data.slots[3].type = 0;  // NOISE off
        return new LayerPatch (LayerPatch::sanitise (data));
    }
}

// Control side.
Engine::Engine (KitState& state)
    : kit (state),
      defaultPatch (makeDefaultPatch()),
      mixLeft (maxChunk), mixRight (maxChunk),
      sendALeft (maxChunk), sendARight (maxChunk),
      sendBLeft (maxChunk), sendBRight (maxChunk),
      returnLeft (maxChunk), returnRight (maxChunk),
      scratch (scratchSize)
{
    // Built on first use elsewhere: force them here so no audio thread builds them.
    SincTablesN<8>::get();
    SincTablesN<16>::get();
    SincTablesN<32>::get();
    padParamInfo (0);
    layerParamInfo (0);
    hostParamInfo (0);

    padBuffers.allocate ((size_t) numPads * 2 * maxChunk, dsp::zeroed::Pages::whenWritten);
    // The channels are placed in a plain byte block, which is only guaranteed to suit types up to
    // max_align_t.
    static_assert (alignof (PadChannel) <= alignof (std::max_align_t), "the block's alignment");
    channelMemory.allocate ((size_t) numPads * sizeof (PadChannel), dsp::zeroed::Pages::whenWritten);
    mainVoices.create ((size_t) numMainVoices);
    tailVoices.create ((size_t) numTailVoices);
    layerSynthSlots.allocate ((size_t) (numMainVoices + numTailVoices), dsp::zeroed::Pages::whenWritten);
    // Slots 0 to 191 go to the main voices and 192 to 223 to the tail voices, so i = 200 is tail
    // voice 8.
    for (int i = 0; i < numMainVoices + numTailVoices; ++i)
        (i < numMainVoices ? mainVoices[i] : tailVoices[i - numMainVoices]).useLayerSynthSlot (layerSynthSlots.data() + i);
    // The channel template comes with the first prepare(), for its rate; a pad's own
    // channel is made from it where the pad first sounds.

    for (int pad = 0; pad < numPads; ++pad)
    {
        kitValues[pad].setDefaults();
        liveValues[pad].setDefaults();
        lastRandomLayer[pad] = -1;
        equalPowerFlag[pad] = true;
        // These atomics are declared without a starting value, which before C++20 leaves them
        // indeterminate, so each gets one here.
        padPeak[pad].store (0.0f);
        hitCount[pad].store (0);
        playheadPosition[pad].store (-1.0f);
        playheadLayer[pad].store (-1);
    }

    masterPeak[0].store (0.0f);
    masterPeak[1].store (0.0f);
    overflowCommands.clear();
}

// Control side, no audio running.
Engine::~Engine()
{
    EngineMutexLock lock (controlMutex);

    for (auto& padSlots : layerSamples)
        for (auto*& s : padSlots)
            if (s != nullptr)
            {
                s->decReferenceCount();
                s = nullptr;
            }

    for (int i = 0; i < numRetiredSamples; ++i)
        retiredSamples[i].sample->decReferenceCount();
    numRetiredSamples = 0;

    for (auto*& p : padPatches)
        if (p != nullptr)
        {
            p->decReferenceCount();
            p = nullptr;
        }

    for (int i = 0; i < numRetiredPatches; ++i)
        retiredPatches[i]->decReferenceCount();
    numRetiredPatches = 0;

    auto releaseCommand = [] (const Command& c)
    {
        if (c.kind == Command::SetLayerSample && c.sample != nullptr)
            c.sample->decReferenceCount();
        else if (c.kind == Command::SetPadPatch && c.patch != nullptr)
            c.patch->decReferenceCount();
    };

    // A command never applied still owns the reference it was posted with.
    Command c;
    while (commandRing.pop (c))
        releaseCommand (c);

    for (auto& queued : overflowCommands)
        releaseCommand (queued);
    overflowCommands.clear();

    // Releases what waits in the return rings. It also moves overflow commands into the ring, so
    // the overflow list has to be empty by now.
    serviceMessageThread();
    destroyChannels();
}

// Control side, no audio running.
void Engine::destroyChannels() noexcept
{
    // channelMemory frees only bytes and runs no destructors, so each channel made is destroyed by
    // hand.
    for (int pad = 0; pad < numPads; ++pad)
        if (channelMade[pad])
        {
            channel (pad).~PadChannel();
            channelMade[pad] = false;
        }
}

// Audio thread. The copy neither allocates nor locks; its pages came in with the pad's
// buffer, once the pad could sound (see bringPadBufferIn).
PadChannel& Engine::madeChannel (int pad) noexcept
{
    if (! channelMade[pad])
    {
        new (&channel (pad)) PadChannel (*channelTemplate);
        channelMade[pad] = true;
    }
    return channel (pad);
}

// Control side, no audio running.
void Engine::prepare (double newRate)
{
    const double rate = newRate > 0.0 ? newRate : 48000.0;   // NaN fails the test too
    sampleRate = rate;

    const double synthRate = synthRateFor (rate);
    const auto level = forceStudio.load() ? QualityLevel::Studio : getQualityLevel();
    layerTemplate.prepare (synthRate, level);

    const auto latencies = SynthLatencies::compute (rate);
    drumLatency = latencies.drumModel;
    // Entry 0 is for factor 1, entry 1 for 2 and 3, entry 2 for 4 and up, as getLayersLatency()
    // reads them.
    for (int i = 0; i < 3; ++i)
        layersLatency[i] = latencies.layers[i];

    levelInUse.store ((int) level);

    for (int i = 0; i < numMainVoices + numTailVoices; ++i)
    {
        Voice& v = i < numMainVoices ? mainVoices[i] : tailVoices[i - numMainVoices];
        v.prepare (rate, &layerTemplate);
        v.setQuality (level);
        v.stop();
    }

    if (! channelTemplate.has_value())
        channelTemplate.emplace (&channelScratch, rate, level);
    else
        channelTemplate->prepare (rate, level);

    // Channels already made are separate copies, so preparing the template does not reach them.
    for (int pad = 0; pad < numPads; ++pad)
        if (channelMade[pad])
            channel (pad).prepare (rate, level);

    {
        EngineMutexLock lock (controlMutex);
        reverbFx.prepare (rate);
        delayFx.prepare (rate);
        sendsReported = 0;
        sendsAwoken.store (0, std::memory_order_relaxed);
        // Forgets which rings were brought in, so that the call below does it again for the sends
        // the kit feeds.
        sendLinesIn = 0;
        sendLinesMade = true;
        bringSendLinesIn (sendsFedByKit());
        bringSynthPadBuffersIn();
    }

    // Follows the chosen level alone: with Studio forced over a Standard setting, `level` is
    // Studio but this stays false.
    setLevelIsStudio = getQualityLevel() == QualityLevel::Studio;
    masterFx.prepare (rate, level, setLevelIsStudio);
    masterFx.setQuality (level, true);

    // The smallest power of two that holds the look-ahead, one chunk and one sample, so positions
    // wrap with a mask. A look-ahead of 100 needs 357, giving length 512 and mask 511. masterFx
    // must be prepared before this.
    int length = 1;
    while (length < masterFx.getLookAhead() + maxChunk + 1)
        length <<= 1;

    for (auto& d : busDelays)
    {
        d.left.allocate ((size_t) length);
        d.right.allocate ((size_t) length);
        d.cleared = true;
        d.zeroRun = length;
    }

    busDelayMask = length - 1;
    busWritePosition = 0;

    loudnessMeter.prepare (rate);
    loudnessResetDone.store (loudnessResetRequest.load(), std::memory_order_release);

    {
        EngineMutexLock lock (controlMutex);

        // Every voice was stopped above, so no voice still plays these and they can go at once.
        for (int i = 0; i < numRetiredSamples; ++i)
            retiredSamples[i].sample->decReferenceCount();
        numRetiredSamples = 0;

        for (int i = 0; i < numRetiredPatches; ++i)
            retiredPatches[i]->decReferenceCount();
        numRetiredPatches = 0;
    }

    for (int pad = 0; pad < numPads; ++pad)
    {
        // One less than the current revision, so the two differ and the pad counts as changed.
        revisionSeen[pad] = kit.getPadRevision (pad) - 1;
        macroDirty[pad] = true;
        padVoiceCount[pad] = 0;
        equalPowerFlag[pad] = true;
        roundRobinCounter[pad] = 0;
        lastRandomLayer[pad] = -1;
    }

    voicesAtRest = true;     // every voice was stopped above
    mainVoicesInUse = tailVoicesInUse = 0;
    activeChannels.clear();
    // The send and mix buffers may still hold earlier audio, so nothing is assumed silent.
    sendsClear = false;
    mixClearLength = 0;
    playheadsPublishedAtRest = false;
    kitRevisionSeen = kit.getKitRevision() - 1;
    randomState = XorShift::defaultSeed;
    noteSerial = 0;
    sampleClock = 0;
    soundingVoices.store (0);
    prepared = true;
}

// Control-side threads change the deque, so even reading its size takes the mutex and may wait;
// not for the audio thread.
int Engine::getNumOverflowCommands()
{
    EngineMutexLock lock (controlMutex);
    return (int) overflowCommands.size();
}

} // namespace rmx
