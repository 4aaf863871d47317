// One host block: bring the kit copy up to date (commands, changed pads, macros, host
// values, quality), play the editor's notes, walk the MIDI events rendering chunks
// between them, hand retired objects back and make every output sample safe.

#include "engine/Engine.h"

#include "dsp/NoDenormals.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rmx
{

namespace
{
    void sanitisePad (PadValues& values) noexcept
    {
        for (int i = 0; i < numPadParams; ++i)
            values.padValues[i] = padParamInfo (i).sanitise (values.padValues[i]);

        for (int layer = 0; layer < numLayers; ++layer)
        {
            float* l = values.layerValues[layer];

            for (int i = 0; i < numLayerParams; ++i)
                l[i] = layerParamInfo (i).sanitise (l[i]);

            if (l[LayerParam::end] < l[LayerParam::start] + 0.00001f)
            {
                l[LayerParam::start] = std::min (l[LayerParam::start], 0.99999f);
                l[LayerParam::end] = std::min (l[LayerParam::start] + 0.00001f, 1.0f);
            }

            if (l[LayerParam::velLo] > l[LayerParam::velHi])
                std::swap (l[LayerParam::velLo], l[LayerParam::velHi]);
        }
    }

    /** Whether any pad's flag is set: read eight flags a word, as a loop over the bools
        one by one is not vectorised and runs every block. */
    bool anyPadFlagged (const bool (&flags)[numPads]) noexcept
    {
        static_assert (sizeof (bool) == 1 && numPads % 8 == 0);
        std::uint64_t any = 0;
        for (int i = 0; i < numPads; i += 8)
        {
            std::uint64_t word;
            std::memcpy (&word, flags + i, sizeof word);
            any |= word;
        }
        return any != 0;
    }
}

// Audio thread.
void Engine::process (OutputBuses& buses, const juce::MidiBuffer& midi, const HostValues& host) noexcept
{
    const dsp::NoDenormalsScope noDenormals;

    if (! prepared)
        return;

    const int numSamples = std::max (0, buses.numSamples);

    applyCommands();
    levelling = kit.getNormalize();
    refreshPads();
    applyMacros (host);
    takeHostValues (host);
    updateQuality();
    updateLimiterPath();

    const int resetRequest = loudnessResetRequest.load (std::memory_order_relaxed);
    if (resetRequest != loudnessResetDone.load (std::memory_order_relaxed))
    {
        loudnessMeter.reset();
        loudnessResetDone.store (resetRequest, std::memory_order_release);
    }

    playUiNotes();

    busesKnownClear = restSkips && buses.cleared;
    busesWritten = 0;
    int position = 0;

    for (const auto event : midi)
    {
        const int target = juce::jlimit (0, numSamples, event.samplePosition);
        renderRange (buses, position, target);
        position = std::max (position, target);
        applyMidi (event);
    }

    renderRange (buses, position, numSamples);
    handBackRetired();
    sanitiseOutput (buses, numSamples, busesKnownClear ? busesWritten : ~0u);
}

// Audio thread (or control side while no audio runs).
void Engine::setRestSkips (bool on) noexcept
{
    restSkips = on;
    masterFx.setRestSkips (on);
    loudnessMeter.setRestSkips (on);
}

// Audio thread.
void Engine::renderRange (OutputBuses& buses, int from, int to) noexcept
{
    while (from < to)
    {
        const int n = std::min (maxChunk, to - from);
        renderChunk (buses, from, n);
        sampleClock += n;
        from += n;
    }
}

// Audio thread.
void Engine::refreshPads() noexcept
{
    // Every pad change moves the pad's revision and then the kit's: with the kit's
    // unchanged since the last poll, no pad has changed since. A pad whose revision
    // moved but not yet the kit's is found at the next block.
    const int kitRevision = kit.getKitRevision();
    if (kitRevision == kitRevisionSeen && restSkips)
        return;
    kitRevisionSeen = kitRevision;

    for (int pad = 0; pad < numPads; ++pad)
    {
        const int revision = kit.getPadRevision (pad);

        if (revision == revisionSeen[pad])
            continue;

        // Revision first, values afterwards: a copy racing a later write is repeated
        // at the next block because the revision has moved again.
        revisionSeen[pad] = revision;
        kit.copyPad (pad, kitValues[pad]);
        sanitisePad (kitValues[pad]);
        macroDirty[pad] = true;
    }
}

// Audio thread.
void Engine::applyMacros (const HostValues& host) noexcept
{
    bool macrosChanged = false;

    for (int m = 0; m < numMacros; ++m)
    {
        // A value that is not a number counts as the macro's default: it would
        // otherwise drive every target to its row's minimum.
        float v = host.macros[m];
        v = std::isnan (v) ? hostParamInfo (HostParam::macro_1 + m).defaultValue
                           : juce::jlimit (0.0f, 1.0f, v);

        if (v != macroValues[m])
        {
            macroValues[m] = v;
            macrosChanged = true;
        }
    }

    // Nothing to redo: every live value, and so the solo state, stays as it is.
    if (! anyPadFlagged (macroDirty) && ! macrosChanged)
        return;

    for (int pad = 0; pad < numPads; ++pad)
    {
        if (macroDirty[pad] || (macroTargetCount[pad] >= 1 && macrosChanged))
        {
            liveValues[pad] = kitValues[pad];
            macroDirty[pad] = macroTargetCount[pad] >= 1;
        }
    }

    for (int m = 0; m < numMacros; ++m)
        for (const auto& s : macroSlots[m])
        {
            // The engine accepts any index a sender gives: a target must point at a
            // real pad value before it may write one.
            if (! s.active || s.pad < 0 || s.pad >= numPads || s.param < 0 || s.param >= numPadParams)
                continue;

            if (macroDirty[s.pad])
                liveValues[s.pad].padValues[s.param]
                    = padParamInfo (s.param).fromNormalised (s.value0 + (s.value1 - s.value0) * macroValues[m]);
        }

    for (auto& dirty : macroDirty)
        dirty = false;

    anySolo = false;
    for (int pad = 0; pad < numPads && ! anySolo; ++pad)
        anySolo = liveValues[pad].pad (PadParam::solo) >= 0.5f;
}

// Audio thread.
void Engine::takeHostValues (const HostValues& host) noexcept
{
    float c = host.velocityCurve;
    c = std::isnan (c) ? 0.0f : juce::jlimit (-1.0f, 1.0f, c);
    if (c != velocityCurve)
    {
        velocityCurve = c;
        velocityExponent = std::exp2 (1.0f - c);
    }

    masterFx.setParams (host);
    reverbFx.setParams (host);
    delayFx.setParams (host);
}

// Audio thread.
void Engine::updateQuality() noexcept
{
    const auto wanted = forceStudio.load (std::memory_order_relaxed) ? QualityLevel::Studio : getQualityLevel();

    if ((int) wanted == levelInUse.load (std::memory_order_relaxed))
        return;

    levelInUse.store ((int) wanted, std::memory_order_relaxed);

    for (int i = 0; i < numMainVoices; ++i)
        mainVoices[i].setQuality (wanted);

    for (int i = 0; i < numTailVoices; ++i)
        tailVoices[i].setQuality (wanted);

    if (channelTemplate.has_value())
        channelTemplate->setQuality (wanted, false);
    for (int pad = 0; pad < numPads; ++pad)
        if (channelMade[pad])
            channel (pad).setQuality (wanted, false);

    masterFx.setQuality (wanted, false);
}

// Audio thread. The limiter path follows the set level only, never a level forced
// for an offline render, so the latency the host was told stays true.
void Engine::updateLimiterPath() noexcept
{
    const bool studio = getQualityLevel() == QualityLevel::Studio;

    if (studio == setLevelIsStudio)
        return;

    setLevelIsStudio = studio;
    masterFx.setTruePeakMode (studio);   // a crossfade under way turns back from where it was
}

// Audio thread.
void Engine::playUiNotes() noexcept
{
    UiNote note;

    while (uiNoteRing.pop (note))
    {
        if (note.on)
            noteOn (note.note, note.velocity);
        else
            releasePad (note.note);
    }
}

// Audio thread.
void Engine::applyMidi (const juce::MidiMessageMetadata& event) noexcept
{
    if (event.numBytes < 2)
        return;

    const auto* data = event.data;
    const int status = data[0] & 0xF0;
    const int note = data[1] & 0x7F;
    const int velocity = event.numBytes >= 3 ? (data[2] & 0x7F) : 0;

    switch (status)
    {
        case 0x90:
            if (event.numBytes < 3)
                break;
            if (velocity >= 1)
                noteOn (note, velocity);
            else
                releasePad (note);
            break;

        case 0x80:
            releasePad (note);
            break;

        case 0xB0:
            // Only these two controllers can be told apart in every format: the VST3
            // build maps every other controller, on any channel, to one parameter, and
            // it arrives as controller 0 on channel 1 (cmake/Vst3MidiControllers.cmake).
            // Reading another controller here needs a parameter of its own there first.
            if (note == 120 || note == 123)
                fadeAllVoices();
            break;

        default:
            break;
    }
}

// Audio thread. Only the buses of busMask are scanned: the others are known to hold
// +0.
void Engine::sanitiseOutput (OutputBuses& buses, int numSamples, std::uint32_t busMask) noexcept
{
    if (busMask == 0)
        return;   // nothing written: an idle block's buses still hold the caller's +0

    for (int bus = 0; bus < OutputBuses::numBuses; ++bus)
        for (float* channel : { buses.left[bus], buses.right[bus] })
        {
            if (channel == nullptr || ((busMask >> bus) & 1u) == 0)
                continue;

            // Nearly always every sample is already safe: one branch-free pass tells.
            int unsafe = 0;
            for (int i = 0; i < numSamples; ++i)
                unsafe |= std::abs (channel[i]) <= 16.0f ? 0 : 1;   // NaN fails the test too
            if (unsafe == 0)
                continue;

            for (int i = 0; i < numSamples; ++i)
            {
                const float v = channel[i];
                channel[i] = v != v ? 0.0f : (v > 16.0f ? 16.0f : (v < -16.0f ? -16.0f : v));
            }
        }
}

} // namespace rmx
