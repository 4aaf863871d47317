// Turning hits into voices: choke groups, layer choice, polyphony, voice allocation
// with stealing into the tail pool, note releases and fades.

#include "engine/Engine.h"

#include <cmath>

namespace rmx
{

namespace
{
    // A hit passes through noteOn in a fixed order: it chokes other pads, picks layers, leaves if
    // nothing would sound, fades surplus hits of its own pad, then starts one main voice per
    // chosen layer and another for the synth. All voices of a hit share one serial, by which
    // polyphony and stealing recognise them as a unit. Starting and stealing must keep
    // padVoiceCount, voicesAtRest and the in-use marks in step, because rendering skips voices
    // beyond those marks and a pad's channel stays active while its count is above zero.
    int choice (float value) noexcept { return (int) value; }   // choice values are whole

    // Start serials compared unsigned: the smaller one is the older hit.
    bool serialOlder (std::uint32_t a, std::uint32_t b) noexcept { return a < b; }
}

// Audio thread.
std::uint32_t Engine::nextRandom() noexcept
{
    // Layer choice, pitch, volume and synth seeds draw from this one state, so adding or dropping
    // a draw shifts all later ones.
    return XorShift::step (randomState);
}

// Audio thread. The faster of two fades wins; a voice that starts fading here gets
// the smooth curve when it plays the "Layers" synth or belongs to a Both hit.
void Engine::killFade (Voice& v, double seconds) noexcept
{
    v.startKillFade (seconds, v.prefersSmoothFade());
}

// Audio thread.
void Engine::fadeAllVoices() noexcept
{
    for (int i = 0; i < numMainVoices; ++i)
        if (mainVoices[i].isActive())
            killFade (mainVoices[i], 0.005);
}

// Audio thread.
void Engine::releasePad (int pad) noexcept
{
    // Tail voices are left out: allocateVoice has already put them on a 3 ms fade.
    for (int i = 0; i < numMainVoices; ++i)
    {
        Voice& v = mainVoices[i];
        if (v.isActive() && v.getPad() == pad)
            v.release();
    }
}

// Audio thread.
int Engine::startDelayFor (int pad, const LayerPatch* patch) const noexcept
{
    const auto& values = liveValues[pad];

    // Only source 2 plays samples and synth together. Its samples wait out the synth's latency,
    // while noteOn starts the synth voice with no delay, so both are heard aligned.
    if (choice (values.pad (PadParam::source)) != 2)
        return 0;

    const int model = choice (values.pad (PadParam::synthModel));

    if (model == SynthModel::layers && patch != nullptr)
    {
        const auto play = layerPlayFromKnobs (&values.padValues[PadParam::synP1]);
        // The latency follows the level in use, which a forced Studio level can raise above the
        // set one.
        const int f = LayerSynthVoice::oversamplingFor (*patch, clampQuality (levelInUse.load (std::memory_order_relaxed)), play);
        return getLayersLatency (f);
    }

    return model >= SynthModel::kick && model <= SynthModel::noise ? drumLatency : 0;
}

// Audio thread.
void Engine::noteOn (int pad, int velocity) noexcept
{
    // Editor notes arrive without a range check, so this test must come before anything indexed by
    // pad.
    if (velocity < 1 || pad < 0 || pad >= numPads)
        return;

    hitCount[pad].fetch_add (1, std::memory_order_relaxed);
    const auto& values = liveValues[pad];

    // Choke: cut older main voices of other pads in the same group. Voices younger
    // than 25 ms survive, so hits that arrive together all sound.
    const int group = choice (values.pad (PadParam::chokeGroup));
    const int mode = choice (values.pad (PadParam::chokeMode));

    // Mode 0 both cuts and can be cut, mode 1 only cuts, and mode 2 can only be cut.
    if (group >= 1 && (mode == 0 || mode == 1))
    {
        // At 48000 Hz this is 1200 samples: a voice 1199 samples old survives, one 1200 old is
        // cut. The floor of 1 spares voices started on the same sample.
        const std::int64_t minAge = std::max (1, (int) std::lround (0.025 * sampleRate));

        for (int i = 0; i < numMainVoices; ++i)
        {
            Voice& v = mainVoices[i];

            // The pad's own voices are skipped because its polyphony limit deals with them below.
            if (! v.isActive() || v.getPad() == pad || sampleClock - v.getStartTime() < minAge)
                continue;

            const auto& other = liveValues[v.getPad()];
            const int otherMode = choice (other.pad (PadParam::chokeMode));

            if (choice (other.pad (PadParam::chokeGroup)) == group && (otherMode == 0 || otherMode == 2))
                killFade (v, 0.005);
        }
    }

    const int source = choice (values.pad (PadParam::source));
    const int model = choice (values.pad (PadParam::synthModel));

    // Candidate layers, then the choice among them.
    int candidates[numLayers];
    int numCandidates = 0;

    // Source 1 plays the synth alone. Both velocity limits are inclusive, so velocity 64 matches a
    // layer ending at 64 as well as one starting there.
    if (source != 1)
        for (int layer = 0; layer < numLayers; ++layer)
            if (layerSamples[pad][layer] != nullptr
                && values.layer (layer, LayerParam::enabled) >= 0.5f
                && values.layer (layer, LayerParam::velLo) <= (float) velocity
                && (float) velocity <= values.layer (layer, LayerParam::velHi))
                candidates[numCandidates++] = layer;

    int chosen[numLayers];
    int numChosen = 0;

    switch (choice (values.pad (PadParam::layerMode)))
    {
        case 0:
            for (int i = 0; i < numCandidates; ++i)
                chosen[numChosen++] = candidates[i];
            break;

        case 1:
            // The counter steps through the candidates, not the layer numbers: at 5 with three
            // candidates, 5 % 3 = 2 picks the third. It stands still when no layer matches.
            if (numCandidates > 0)
                chosen[numChosen++] = candidates[roundRobinCounter[pad]++ % (std::uint32_t) numCandidates];
            break;

        case 2:
            if (numCandidates == 1)
            {
                chosen[numChosen++] = candidates[0];
            }
            else if (numCandidates > 1)
            {
                int remaining[numLayers];
                int numRemaining = 0;

                for (int i = 0; i < numCandidates; ++i)
                    if (candidates[i] != lastRandomLayer[pad])
                        remaining[numRemaining++] = candidates[i];

                // At most one of two or more candidates was removed, so the modulo never sees
                // zero. With candidates 0, 2 and 3 after layer 2, the draw is between 0 and 3.
                chosen[numChosen++] = numRemaining == 1 ? remaining[0]
                                                        : remaining[nextRandom() % (std::uint32_t) numRemaining];
            }

            if (numChosen > 0)
                lastRandomLayer[pad] = chosen[0];
            break;

        default:
            break;
    }

    const bool synthPlays = (source == 1 || source == 2) && model > SynthModel::off;
    const LayerPatch* patch = nullptr;

    if (synthPlays && model == SynthModel::layers)
        patch = padPatches[pad] != nullptr ? padPatches[pad] : defaultPatch.get();

    // The choke has already happened, so a hit with nothing to play still silences its group but
    // leaves its own pad's voices alone.
    if (numChosen == 0 && ! synthPlays)
        return;

    const int startDelay = startDelayFor (pad, patch);

    // Polyphony counts hits: fade the oldest hits that are not fading yet until
    // fewer than p remain.
    const int p = juce::jlimit (1, 16, choice (values.pad (PadParam::polyphony)));

    // Each round fades one whole hit, which then no longer counts. With p = 2 and hits 5 and 6
    // sounding, hit 5 fades and the new hit makes two again.
    for (;;)
    {
        std::uint32_t serials[17];
        int numSerials = 0;
        std::uint32_t oldest = 0;

        for (int i = 0; i < numMainVoices && numSerials < p; ++i)
        {
            const Voice& v = mainVoices[i];

            if (! v.isActive() || v.getPad() != pad || v.isKillFading())
                continue;

            bool seen = false;
            // Voices layered in one hit share a serial and must count once.
            for (int k = 0; k < numSerials && ! seen; ++k)
                seen = serials[k] == v.getSerial();

            if (! seen)
                serials[numSerials++] = v.getSerial();
        }

        if (numSerials < p)
            break;

        // p distinct hits or more: find the oldest over all of them.
        bool found = false;
        for (int i = 0; i < numMainVoices; ++i)
        {
            const Voice& v = mainVoices[i];
            if (v.isActive() && v.getPad() == pad && ! v.isKillFading() && (! found || serialOlder (v.getSerial(), oldest)))
            {
                oldest = v.getSerial();
                found = true;
            }
        }

        for (int i = 0; i < numMainVoices; ++i)
        {
            Voice& v = mainVoices[i];
            if (v.isActive() && v.getPad() == pad && v.getSerial() == oldest)
                killFade (v, 0.003);
        }
    }

    const std::uint32_t serial = ++noteSerial;

    Voice::StartInfo info;
    info.pad = pad;
    info.serial = serial;
    info.velocity = (float) velocity;
    // velToVol blends between full level and the velocity curve. Velocity 64 with exponent 2 gives
    // about 0.254; at velToVol 0.5 the gain is 0.127 + 0.5 = 0.627.
    info.velocityGain = (float) (std::pow (velocity / 127.0, (double) velocityExponent) * values.pad (PadParam::velToVol)
                                 + (1.0 - values.pad (PadParam::velToVol)));

    const float rndPitch = values.pad (PadParam::rndPitch);
    const float rndVolume = values.pad (PadParam::rndVolume);
    // Drawn once per hit, so its layers and synth shift together. With rndPitch 50, a uniform
    // value of 0.75 gives 50 * 0.5 * 0.01 = 0.25. The volume draw below only lowers the level.
    info.randomPitch = rndPitch > 0.0f ? rndPitch * (2.0f * XorShift::toUniform (nextRandom()) - 1.0f) * 0.01f : 0.0f;
    info.randomVolumeDb = rndVolume > 0.0f ? -rndVolume * XorShift::toUniform (nextRandom()) : 0.0f;
    info.seed = 1;
    info.generation = 0;
    info.startTime = sampleClock;
    info.startDelay = startDelay;
    info.bothSources = source == 2;

    for (int k = 0; k < numChosen; ++k)
    {
        const int v = allocateVoice (serial);
        // Allocation fails only when this hit already holds every main voice; its remaining layers
        // are then dropped.
        if (v < 0)
            break;

        info.layer = chosen[k];
        info.sample = layerSamples[pad][chosen[k]];
        info.generation = sampleGeneration[pad][chosen[k]];
        mainVoices[v].start (info, values, levelling);
        voicesAtRest = false;
        mainVoicesInUse = std::max (mainVoicesInUse, v + 1);
        ++padVoiceCount[pad];
    }

    if (synthPlays)
    {
        // The same info is reused for the synth, so the sample fields must be reset. A negative
        // layer also keeps this voice from offering a playhead.
        info.layer = -1;
        info.sample = nullptr;
        info.startDelay = 0;
        info.patch = model == SynthModel::layers ? patch : nullptr;
        info.seed = nextRandom();

        const int v = allocateVoice (serial);
        if (v >= 0)
        {
            mainVoices[v].start (info, values, levelling);
            voicesAtRest = false;
            mainVoicesInUse = std::max (mainVoicesInUse, v + 1);
            ++padVoiceCount[pad];
        }
    }
}

// Audio thread.
int Engine::allocateVoice (std::uint32_t serial) noexcept
{
    for (int i = 0; i < numMainVoices; ++i)
        if (! mainVoices[i].isActive())
            return i;

    // Steal the oldest hit, preferring voices that are already on their way out.
    int victim = -1;
    bool victimPreferred = false;

    for (int i = 0; i < numMainVoices; ++i)
    {
        const Voice& v = mainVoices[i];
        // Without this test a hit with many layers could steal a voice it has just started.
        if (v.getSerial() == serial)
            continue;

        const bool preferred = v.isKillFading() || v.getEnvelopeStage() == 2;

        // A voice on its way out beats any other, and age decides only between equals: with 10
        // sounding and 12 and 14 fading, 12 is taken.
        if (victim < 0
            || (preferred && ! victimPreferred)
            || (preferred == victimPreferred && serialOlder (v.getSerial(), mainVoices[victim].getSerial())))
        {
            victim = i;
            victimPreferred = preferred;
        }
    }

    if (victim < 0)
        return -1;

    Voice& stolen = mainVoices[victim];

    // The samples and the synth of a Both hit end together.
    if (stolen.hasBothSources())
        for (int i = 0; i < numMainVoices; ++i)
            if (i != victim && mainVoices[i].isActive() && mainVoices[i].getSerial() == stolen.getSerial())
                killFade (mainVoices[i], 0.003);

    int tail = -1;
    for (int i = 0; i < numTailVoices && tail < 0; ++i)
        if (! tailVoices[i].isActive())
            tail = i;

    if (tail < 0)
    {
        // With the tail pool full, the voice with the lowest fade gain is overwritten, as cutting
        // it off is least audible.
        tail = 0;
        for (int i = 1; i < numTailVoices; ++i)
            if (tailVoices[i].getFadeGain() < tailVoices[tail].getFadeGain())
                tail = i;

        // The overwritten voice never reaches renderVoice's own decrement, so it leaves its pad's
        // count here.
        --padVoiceCount[tailVoices[tail].getPad()];
    }

    // The stolen sound fades out in the tail pool while its main voice is reused.
    tailVoices[tail] = stolen;
    voicesAtRest = false;
    tailVoicesInUse = std::max (tailVoicesInUse, tail + 1);
    killFade (tailVoices[tail], 0.003);
    // Stopping must follow the copy, or the tail would receive a stopped voice. The pad's count
    // stays unchanged because the sound lives on in the tail.
    stolen.stop();
    return victim;
}

} // namespace rmx
