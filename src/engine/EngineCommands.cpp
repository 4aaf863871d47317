// The hand-over between the control side and the audio thread: the command ring with
// its overflow list, the editor's note ring and the return rings through which
// replaced samples and patches travel back to be released off the audio thread.

#include "engine/Engine.h"

namespace rmx
{

namespace
{
    // Whether an active voice, main or tail, satisfies uses(voice).
    template <typename Uses>
    bool anyActiveVoice (const Voice* mainVoices, const Voice* tailVoices, Uses&& uses) noexcept
    {
        for (int i = 0; i < Engine::numMainVoices; ++i)
            if (mainVoices[i].isActive() && uses (mainVoices[i]))
                return true;

        for (int i = 0; i < Engine::numTailVoices; ++i)
            if (tailVoices[i].isActive() && uses (tailVoices[i]))
                return true;

        return false;
    }
}

// Control side.
void Engine::postCommand (const Command& command)
{
    EngineMutexLock lock (controlMutex);
    flushOverflow();

    if ((command.kind == Command::SetLayerSample && command.sample != nullptr)
        || (command.kind == Command::SetPadPatch && command.patch != nullptr))
        bringPadBufferIn (command.pad);
    if (command.kind == Command::SetPadPatch && command.patch != nullptr)
        bringLayerSynthsIn();

    // A command never overtakes one still waiting in the overflow list.
    if (! overflowCommands.empty() || ! commandRing.push (command))
        overflowCommands.push_back (command);
}

// Control side, controlMutex held.
void Engine::flushOverflow()
{
    while (! overflowCommands.empty() && commandRing.push (overflowCommands.front()))
        overflowCommands.pop_front();
}

// Control side.
int Engine::serviceMessageThread()
{
    EngineMutexLock lock (controlMutex);
    flushOverflow();

    int released = 0;
    SampleData* sample = nullptr;

    while (sampleReturnRing.pop (sample))
        if (sample != nullptr)
        {
            sample->decReferenceCount();
            ++released;
        }

    LayerPatch* patch = nullptr;

    while (patchReturnRing.pop (patch))
        if (patch != nullptr)
            patch->decReferenceCount();

    if (sendLinesMade && sendLinesIn != 3)
        bringSendLinesIn (sendsAwoken.exchange (0, std::memory_order_relaxed) | sendsFedByKit());
    bringSynthPadBuffersIn();

    return released;
}

// Control side, controlMutex held.
int Engine::sendsFedByKit() const noexcept
{
    int sends = 0;
    for (int pad = 0; pad < numPads && sends != 3; ++pad)
    {
        if (kit.getPadValue (pad, PadParam::sendA) > -60.0f)
            sends |= 1;
        if (kit.getPadValue (pad, PadParam::sendB) > -60.0f)
            sends |= 2;
    }
    return sends;
}

// Control side, controlMutex held.
void Engine::bringSendLinesIn (int sends)
{
    sends &= ~sendLinesIn;
    if ((sends & 1) != 0)
        reverbFx.bringLinesIn();
    if ((sends & 2) != 0)
        delayFx.bringLinesIn();
    sendLinesIn |= sends;
}

// Control side, controlMutex held.
void Engine::bringPadBufferIn (int pad) noexcept
{
    if (pad < 0 || pad >= numPads || padBufferIn[pad])
        return;
    padBufferIn[pad] = true;
    // Parts of blocks of whole pages: the pages they touch are the blocks' own.
    dsp::zeroed::bringIn (padLeft (pad), sizeof (float) * 2 * maxChunk);
    dsp::zeroed::bringIn (&channel (pad), sizeof (PadChannel));
}

// Control side, controlMutex held.
void Engine::bringSynthPadBuffersIn()
{
    for (int pad = 0; pad < numPads; ++pad)
    {
        if (padBufferIn[pad] && layerSynthsIn)
            continue;
        if ((int) kit.getPadValue (pad, PadParam::source) == 0)
            continue;
        const int model = (int) kit.getPadValue (pad, PadParam::synthModel);
        if (model != 0)
            bringPadBufferIn (pad);
        if (model == SynthModel::layers)
            bringLayerSynthsIn();
    }
}

// Control side, controlMutex held.
void Engine::bringLayerSynthsIn()
{
    if (layerSynthsIn)
        return;
    layerSynthsIn = true;
    layerSynthSlots.bringIn();
}

// Audio thread: reports a send's first wake after prepare() to the control side.
void Engine::noteSendAwake (int send, bool asleep) noexcept
{
    if (asleep || (sendsReported & send) != 0)
        return;
    sendsReported |= send;
    sendsAwoken.fetch_or (send, std::memory_order_relaxed);
}

// Message thread, no lock.
void Engine::postUiNote (int note, int velocity, bool on) noexcept
{
    if (note < 0 || note >= numPads)
        return;

    UiNote entry;
    entry.note = note;
    entry.velocity = juce::jlimit (1, 127, velocity);
    entry.on = on;
    uiNoteRing.push (entry);   // a full ring drops the note
}

// Audio thread.
void Engine::applyCommands() noexcept
{
    const int ready = commandRing.numReady();
    const int first = commandRing.readPosition();
    const int size = commandRing.numSlots();

    // The ready commands form one or two contiguous runs of slots; the second run is
    // applied only when the first was applied completely.
    const int firstRun = std::min (ready, size - first);
    int applied = 0;

    for (int i = 0; i < firstRun; ++i, ++applied)
        if (! applyCommand (commandRing.slot (first + i)))
            break;

    if (applied == firstRun)
        for (int i = 0; i < ready - firstRun; ++i, ++applied)
            if (! applyCommand (commandRing.slot (i)))
                break;

    commandRing.advance (applied);
}

// Audio thread. False when the command cannot be applied yet (a retired list is
// full); it then stays first in the ring.
bool Engine::applyCommand (const Command& c) noexcept
{
    switch (c.kind)
    {
        case Command::SetLayerSample:
        {
            auto*& slot = layerSamples[c.pad][c.layer];
            auto& generation = sampleGeneration[c.pad][c.layer];

            if (slot != nullptr)
            {
                if (numRetiredSamples >= maxRetiredSamples)
                    return false;

                retiredSamples[numRetiredSamples++] = { slot, c.pad, c.layer, generation };

                for (int i = 0; i < numMainVoices; ++i)
                {
                    Voice& v = mainVoices[i];
                    if (v.isActive() && v.getPad() == c.pad && v.getLayer() == c.layer && v.getGeneration() == generation)
                        v.startKillFade (0.005, true);   // a swap always fades smoothly
                }
            }

            slot = c.sample;
            ++generation;
            return true;
        }

        case Command::SetMacroTarget:
        {
            auto& s = macroSlots[c.macro][c.slot];

            // A slot is active whenever its pad is not negative, but only a pad in
            // range may index the per-pad arrays (the macro pass checks the parameter).
            if (s.active && s.pad < numPads)
            {
                --macroTargetCount[s.pad];
                macroDirty[s.pad] = true;
            }

            s.active = c.targetPad >= 0;

            if (s.active)
            {
                s.pad = c.targetPad;
                s.param = c.param;
                s.value0 = c.value0;
                s.value1 = c.value1;

                if (s.pad < numPads)
                {
                    ++macroTargetCount[s.pad];
                    macroDirty[s.pad] = true;
                }
            }

            return true;
        }

        case Command::ClearMacroTargets:
            for (auto& macro : macroSlots)
                for (auto& s : macro)
                {
                    if (s.active && s.pad < numPads)
                        macroDirty[s.pad] = true;
                    s.active = false;
                }

            for (auto& count : macroTargetCount)
                count = 0;
            return true;

        case Command::AllNotesOff:
            fadeAllVoices();
            return true;

        case Command::SetSeed:
            randomState = XorShift::seedOrDefault (c.seed);
            for (int pad = 0; pad < numPads; ++pad)
            {
                roundRobinCounter[pad] = 0;
                lastRandomLayer[pad] = -1;
            }
            return true;

        case Command::SetPadPatch:
        {
            auto*& slot = padPatches[c.pad];

            if (slot != nullptr)
            {
                if (numRetiredPatches >= maxRetiredPatches)
                    return false;

                retiredPatches[numRetiredPatches++] = slot;
            }

            slot = c.patch;
            return true;
        }

        default:
            return true;   // unknown kinds are consumed and ignored
    }
}

// Audio thread, after the block is rendered.
void Engine::handBackRetired() noexcept
{
    for (int k = 0; k < numRetiredPatches;)
    {
        LayerPatch* p = retiredPatches[k];

        if (isPatchInUse (p) || ! patchReturnRing.push (p))
        {
            ++k;
            continue;
        }

        retiredPatches[k] = retiredPatches[--numRetiredPatches];
        retiredPatches[numRetiredPatches] = nullptr;
    }

    for (int k = 0; k < numRetiredSamples;)
    {
        const auto& r = retiredSamples[k];

        if (isLayerSampleInUse (r.pad, r.layer, r.generation) || ! sampleReturnRing.push (r.sample))
        {
            ++k;
            continue;
        }

        retiredSamples[k] = retiredSamples[--numRetiredSamples];
        retiredSamples[numRetiredSamples] = {};
    }
}

// Audio thread.
bool Engine::isLayerSampleInUse (int pad, int layer, int generation) const noexcept
{
    return anyActiveVoice (mainVoices.data(), tailVoices.data(), [&] (const Voice& v)
    {
        return v.getPad() == pad && v.getLayer() == layer && v.getGeneration() == generation;
    });
}

// Audio thread.
bool Engine::isPatchInUse (const LayerPatch* patch) const noexcept
{
    return anyActiveVoice (mainVoices.data(), tailVoices.data(), [&] (const Voice& v)
    {
        return v.isLayerSynth() && v.getPatch() == patch;
    });
}

} // namespace rmx
