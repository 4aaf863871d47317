// One chunk of at most 256 samples: voices into their pads' buffers, each active pad
// through its channel into its bus and the sends, the sends and the master chain,
// the bus delays that keep every output aligned with "Main", and the meters.

#include "engine/Engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace rmx
{

namespace
{
    constexpr float hugeSample = 8589934592.0f;   // 2^33

    // True when every sample is a number of at most 2^33 in magnitude. Branch-free
    // so that it vectorises: it runs over every active pad in every chunk.
    bool allSane (const float* x, int n) noexcept
    {
        int bad = 0;
        for (int i = 0; i < n; ++i)
            bad |= std::abs (x[i]) <= hugeSample ? 0 : 1;   // NaN fails the test too
        return bad == 0;
    }

    int firstBadSample (const float* x, int n) noexcept
    {
        if (allSane (x, n))
            return n;

        for (int i = 0; i < n; ++i)
            if (! (std::abs (x[i]) <= hugeSample))
                return i;
        return n;
    }

    void clear (float* x, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            x[i] = 0.0f;
    }

    // True when every sample is +0, bit for bit (not -0). Branch-free so that it
    // vectorises.
    using dsp::allPositiveZero;
}

// Audio thread.
float Engine::padGate (int pad) const noexcept
{
    const auto& values = liveValues[pad];

    if (values.pad (PadParam::mute) >= 0.5f)
        return 0.0f;

    if (anySolo)
        return values.pad (PadParam::solo) >= 0.5f ? 1.0f : 0.0f;

    return 1.0f;
}

// Audio thread.
void Engine::renderVoice (Voice& v, int n, bool offerPlayhead) noexcept
{
    const int pad = v.getPad();
    v.render (padLeft (pad), padRight (pad), n, liveValues[pad], levelling, scratch.data());

    if (! v.isActive())
    {
        --padVoiceCount[pad];
        return;
    }

    if (! offerPlayhead || v.getLayer() < 0 || v.getSample() == nullptr || v.getSample()->numFrames < 1)
        return;

    const float position = (float) (v.getPosition() / (double) v.getSample()->numFrames);
    if (position != position)
        return;

    // The newest voice of the pad shows its position.
    if (playheadCandidateLayer[pad] < 0 || (std::int32_t) (v.getSerial() - playheadCandidateSerial[pad]) >= 0)
    {
        playheadCandidate[pad] = juce::jlimit (0.0f, 1.0f, position);
        playheadCandidateLayer[pad] = v.getLayer();
        playheadCandidateSerial[pad] = v.getSerial();
    }
}

// Audio thread.
void Engine::stopPadVoices (int pad) noexcept
{
    for (int i = 0; i < numMainVoices + numTailVoices; ++i)
    {
        Voice& v = i < numMainVoices ? mainVoices[i] : tailVoices[i - numMainVoices];
        if (v.isActive() && v.getPad() == pad)
        {
            v.stop();
            --padVoiceCount[pad];
        }
    }
}

// Audio thread. A voice that produced NaN or huge values silences its whole pad
// from the first bad sample on; other pads are not affected.
void Engine::guardPad (int pad, int n) noexcept
{
    const int bad = std::min (firstBadSample (padLeft (pad), n), firstBadSample (padRight (pad), n));

    if (bad >= n)
        return;

    clear (padLeft (pad) + bad, n - bad);
    clear (padRight (pad) + bad, n - bad);
    stopPadVoices (pad);
}

// Audio thread.
void Engine::runPadChannel (OutputBuses& buses, int pad, int start, int n) noexcept
{
    auto& channel = this->channel (pad);
    const auto& values = liveValues[pad];
    const float gate = padGate (pad);

    float* destLeft = mixLeft.data();
    float* destRight = mixRight.data();
    const int output = (int) values.pad (PadParam::output);

    if (output > 0)
    {
        // A bus the host has not enabled plays through "Main", so no pad is lost.
        const int bus = std::min (output, OutputBuses::numBuses - 1);
        if (buses.isPresent (bus))
        {
            destLeft = buses.left[bus] + start;
            destRight = buses.right[bus] + start;
            chunkBusesWritten |= 1u << bus;
        }
    }

    float* left = padLeft (pad);
    float* right = padRight (pad);

    PadChannel::OutputTargets targets;
    targets.left = destLeft;
    targets.right = destRight;
    targets.sendALeft = sendALeft.data();
    targets.sendARight = sendARight.data();
    targets.sendBLeft = sendBLeft.data();
    targets.sendBRight = sendBRight.data();

    channel.processStages (left, right, n, values);
    const auto result = channel.processOutput (left, right, n, values, equalPowerFlag[pad], gate, targets);

    if (result.failedAt >= 0)
    {
        // Cut at the failing sample and start the channel afresh.
        clear (left + result.failedAt, n - result.failedAt);
        clear (right + result.failedAt, n - result.failedAt);
        channel.activate (values, equalPowerFlag[pad], gate);
    }

    if (result.peak > padPeak[pad].load (std::memory_order_relaxed))
        padPeak[pad].store (result.peak, std::memory_order_relaxed);

    if (padVoiceCount[pad] > 0 || channel.getSilentCount() < 256)
        return;

    // A transient shaper at work rings out until both its envelopes have settled.
    if (channel.isShaperAtWork() && (channel.getFastEnvelope() >= 1.0e-6f || channel.getSlowEnvelope() >= 1.0e-6f))
        return;

    padVoiceCount[pad] = 0;
    activeChannels.remove (pad);
    channel.reset();
}

// Audio thread. The envelopes of the transient shapers that rest in this chunk are
// followed before the channels run, several pads at once: alone, each pad's following
// is bound by the latency of its chain. A lone one follows beside the loudness meter's
// filters, whose chain leaves the core as idle.
void Engine::followRestingShapers (int n) noexcept
{
    PadChannel* resting[numPads];
    const float* lefts[numPads];
    const float* rights[numPads];
    int pads[numPads];
    int count = 0;

    activeChannels.forEach ([&] (int pad)
    {
        if (channel (pad).shaperRestsFor (liveValues[pad]))
        {
            pads[count] = pad;
            resting[count] = &channel (pad);
            lefts[count] = padLeft (pad);
            rights[count] = padRight (pad);
            ++count;
        }
    });

    if (count > 1)
        PadChannel::followRestingShapers (resting, lefts, rights, count, n);

   #if defined(__SSE2__)
    if (count == 1)
    {
        alongsidePad = pads[0];
        alongsideRun = resting[0]->deferRestingFollow (lefts[0], rights[0], n, alongsideLevels);
    }
   #endif
}

// Audio thread.
void Engine::renderChunk (OutputBuses& buses, int start, int n) noexcept
{
    // 1. Voice survey (none while every voice rests). Voices past the last one in
    // use are inactive.
    const bool surveyed = ! voicesAtRest;
    bool chunkEqualPower[numPads];
    PadSet padsWithVoices;

    auto survey = [&] (const Voice& v)
    {
        if (! v.isActive())
            return;
        if (! padsWithVoices.contains (v.getPad()))
        {
            padsWithVoices.add (v.getPad());
            chunkEqualPower[v.getPad()] = true;
        }
        if (! v.wantsEqualPower())
            chunkEqualPower[v.getPad()] = false;
    };

    if (surveyed)
    {
        for (int i = 0; i < mainVoicesInUse; ++i)
            survey (mainVoices[i]);
        for (int i = 0; i < tailVoicesInUse; ++i)
            survey (tailVoices[i]);
    }

    // 2. Pads with voices start their channels; active channels get clean buffers.
    (padsWithVoices | activeChannels).forEach ([&] (int pad)
    {
        if (padsWithVoices.contains (pad))
        {
            equalPowerFlag[pad] = chunkEqualPower[pad];

            if (! activeChannels.contains (pad))
            {
                madeChannel (pad).activate (liveValues[pad], equalPowerFlag[pad], padGate (pad));
                activeChannels.add (pad);
            }
        }

        clear (padLeft (pad), n);
        clear (padRight (pad), n);
    });

    // 3. Playhead candidates. With every voice at rest there are none, and once that
    // has been published there is nothing new to publish. Only pads with voices can
    // offer one; of the others, only those not showing none yet need publishing.
    const bool playheadsMove = ! (voicesAtRest && playheadsPublishedAtRest && restSkips);
    const PadSet playheadPads = padsWithVoices | playheadsShown;
    if (playheadsMove)
        playheadPads.forEach ([&] (int pad)
        {
            playheadCandidateLayer[pad] = -1;
            playheadCandidate[pad] = -1.0f;
        });

    // 4.-6. Main voices (with playheads), then tail voices.
    int sounding = 0;
    int lastMainActive = -1;

    for (int i = 0; i < mainVoicesInUse && ! voicesAtRest; ++i)
    {
        Voice& v = mainVoices[i];
        if (v.isActive())
        {
            renderVoice (v, n, true);
            if (v.isActive())
            {
                ++sounding;
                lastMainActive = i;
            }
        }
    }

    soundingVoices.store (sounding, std::memory_order_relaxed);

    if (playheadsMove)
    {
        playheadPads.forEach ([&] (int pad)
        {
            const float candidate = playheadCandidateLayer[pad] >= 0 ? playheadCandidate[pad] : -1.0f;
            if (playheadPosition[pad].load (std::memory_order_relaxed) != candidate)
                playheadPosition[pad].store (candidate, std::memory_order_relaxed);
            playheadLayer[pad].store (playheadCandidateLayer[pad], std::memory_order_relaxed);

            if (playheadCandidateLayer[pad] >= 0 || candidate != -1.0f)
                playheadsShown.add (pad);
            else
                playheadsShown.remove (pad);
        });

        playheadsPublishedAtRest = voicesAtRest;
    }

    if (! voicesAtRest)
    {
        int tailsSounding = 0;
        int lastTailActive = -1;

        for (int i = 0; i < tailVoicesInUse; ++i)
            if (tailVoices[i].isActive())
            {
                renderVoice (tailVoices[i], n, false);
                if (tailVoices[i].isActive())
                {
                    ++tailsSounding;
                    lastTailActive = i;
                }
            }

        voicesAtRest = sounding == 0 && tailsSounding == 0;
        mainVoicesInUse = lastMainActive + 1;
        tailVoicesInUse = lastTailActive + 1;
    }

    // 7. Non-finite guard.
    activeChannels.forEach ([&] (int pad) { guardPad (pad, n); });

    // 8. Clean mix and sends (only pad channels write the sends). A mix still +0
    // from the last chunk needs no clearing.
    if (! (n <= mixClearLength && restSkips))
    {
        clear (mixLeft.data(), n);
        clear (mixRight.data(), n);
    }
    if (! (sendsClear && restSkips))
        for (auto* buffer : { &sendALeft, &sendARight, &sendBLeft, &sendBRight })
            clear (buffer->data(), n);

    // 9. Pad channels.
    alongsidePad = -1;
    if (! activeChannels.empty())
        followRestingShapers (n);

    chunkBusesWritten = 0;
    bool channelsRan = false;
    activeChannels.forEach ([&] (int pad)
    {
        runPadChannel (buses, pad, start, n);
        channelsRan = true;
    });

    sendsClear = ! channelsRan;
    busesWritten |= chunkBusesWritten;

    // 10. Send effects, then the master chain over the main mix ("Main" is delayed by
    // the look-ahead inside it while the true-peak path is in use). With no channel
    // running, the mix and the sends hold +0, and a send at rest on them returns +0.
    bool mixSilent = restSkips && ! channelsRan;

    if (! (mixSilent && reverbFx.restsOnSilence()))
    {
        reverbFx.process (sendALeft.data(), sendARight.data(), returnLeft.data(), returnRight.data(), n);
        noteSendAwake (1, reverbFx.isAsleep());
        mixSendReturns (n);
        mixSilent = false;
    }

    if (! (mixSilent && delayFx.restsOnSilence()))
    {
        delayFx.process (sendBLeft.data(), sendBRight.data(), returnLeft.data(), returnRight.data(), n);
        noteSendAwake (2, delayFx.isAsleep());
        mixSendReturns (n);
        mixSilent = false;
    }

    masterFx.process (mixLeft.data(), mixRight.data(), n, mixSilent);

    // 11. The other buses follow "Main"'s look-ahead.
    delayBuses (buses, start, n);

    // 12. Meters. A master chain at rest on silence leaves it +0.
    const bool outputSilent = mixSilent && allPositiveZero (mixLeft.data(), n) && allPositiveZero (mixRight.data(), n);
    const bool alongside = alongsidePad >= 0;
    loudnessMeter.process (mixLeft.data(), mixRight.data(), n, outputSilent,
                           alongside ? &alongsideRun : nullptr, alongside ? alongsideLevels : nullptr);

   #if defined(__SSE2__)
    // A channel that came to rest in this chunk has been reset: its envelopes are 0.
    if (alongside && activeChannels.contains (alongsidePad))
        channel (alongsidePad).finishRestingFollow (alongsideRun);
   #endif
    mixClearLength = outputSilent ? std::max (n, mixClearLength) : 0;

    // 13. Main output: +0 added to a bus of +0 would change nothing, and its peaks
    // are 0.
    if (outputSilent && busesKnownClear)
        return;

    busesWritten |= 1u;
    const float peakLeft = dsp::peakMagnitude (mixLeft.data(), n);
    const float peakRight = dsp::peakMagnitude (mixRight.data(), n);

    if (float* out = buses.left[0])
        for (int i = 0; i < n; ++i)
            out[start + i] += mixLeft[(size_t) i];

    if (float* out = buses.right[0])
        for (int i = 0; i < n; ++i)
            out[start + i] += mixRight[(size_t) i];

    if (peakLeft > masterPeak[0].load (std::memory_order_relaxed))
        masterPeak[0].store (peakLeft, std::memory_order_relaxed);
    if (peakRight > masterPeak[1].load (std::memory_order_relaxed))
        masterPeak[1].store (peakRight, std::memory_order_relaxed);
}

// Audio thread.
void Engine::mixSendReturns (int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        mixLeft[(size_t) i] += returnLeft[(size_t) i];
        mixRight[(size_t) i] += returnRight[(size_t) i];
    }
}

// Audio thread.
void Engine::delayBuses (OutputBuses& buses, int start, int n) noexcept
{
    const int lookAhead = masterFx.getLookAhead();
    const int state = masterFx.getPathState();

    for (int bus = 1; bus < OutputBuses::numBuses; ++bus)
    {
        auto& d = busDelays[bus];

        if (! buses.isPresent (bus))
        {
            if (! d.cleared)
            {
                std::fill (d.left.begin(), d.left.end(), 0.0f);
                std::fill (d.right.begin(), d.right.end(), 0.0f);
                d.cleared = true;
                d.zeroRun = busDelayMask + 1;
            }
            continue;
        }

        d.cleared = false;
        float* outs[2] = { buses.left[bus] + start, buses.right[bus] + start };
        float* lines[2] = { d.left.data(), d.right.data() };

        // A silent bus over silent lines: writing would change nothing, and delayed,
        // undelayed and their crossfade are all +0, as the output already is. A bus
        // no pad channel wrote in this chunk still holds the caller's +0.
        const bool unwritten = busesKnownClear && ((chunkBusesWritten >> bus) & 1u) == 0;
        const bool silentChunk = unwritten || (allPositiveZero (outs[0], n) && allPositiveZero (outs[1], n));
        const int lineLength = busDelayMask + 1;
        if (silentChunk && d.zeroRun >= lineLength && restSkips)
            continue;
        d.zeroRun = silentChunk ? std::min (lineLength, d.zeroRun + n) : 0;
        busesWritten |= 1u << bus;

        for (int c = 0; c < 2; ++c)
        {
            float* out = outs[c];
            float* line = lines[c];

            for (int i = 0; i < n; ++i)
            {
                const float undelayed = out[i];
                line[(busWritePosition + i) & busDelayMask] = undelayed;
                const float delayed = line[(busWritePosition - lookAhead + i) & busDelayMask];

                if (state == 1)
                    out[i] = delayed;
                else if (state == 2)
                    out[i] = undelayed + (delayed - undelayed) * masterFx.getPathWeight (i);
            }
        }
    }

    busWritePosition += n;
}

} // namespace rmx
