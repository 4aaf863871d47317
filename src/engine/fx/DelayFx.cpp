/*
 * A stereo delay that returns just the repeats, read from two ring buffers in two ways: a digital
 * read that crossfades to a new time, and a tape read that glides, wobbles and saturates. For each
 * sample, process() reads the lines, filters and scales the result as feedback, and writes it back
 * with the input. At intervals set by the clock, controlUpdate() turns the parameters into targets
 * and per-sample steps. prepare() must come first; until then the output is silence. After a long
 * enough silence the clock goes idle and the lines are filled with zeros instead.
 */
#include "engine/fx/DelayFx.h"

#include <cmath>

namespace rmx
{

using namespace sends;

// Any thread.
double delayDivisionBeats (int division) noexcept
{
    static constexpr double bases[6] = { 0.125, 0.25, 0.5, 1.0, 2.0, 4.0 };   // 1/32 .. 1/1
    // Divisions come in groups of three per note value: triplet, straight, dotted. Division 7 is
    // group 2, place 1, so a straight 0.5 beat, which is 250 ms at 120 bpm. The clamp keeps the
    // table index in range.
    const int d = std::clamp (division, 0, 17);
    const double base = bases[d / 3];
    switch (d % 3)
    {
        case 0:  return base * 2.0 / 3.0;   // triplet
        case 2:  return base * 1.5;         // dotted
        default: return base;
    }
}

// Any thread.
double delayTimeMs (bool sync, int division, double tempo, float timeMs) noexcept
{
    if (! sync)
        return timeMs;

    // A tempo of 1 or less, or NaN, fails the comparison and counts as 120.
    const double bpm = tempo > 1.0 ? tempo : 120.0;
    // Slow tempos meet the upper limit: a dotted 1/1 is 6 beats, which is 6000 ms at 60 bpm and is
    // held at 4000.
    return clampD (delayDivisionBeats (division) * 60000.0 / bpm, 1.0, 4000.0);
}

//==============================================================================
// Any thread.
DelayFx::Params DelayFx::paramsFrom (const HostValues& host) noexcept
{
    Params p;
    p.mode = host.dlyMode;
    p.sync = host.dlySync;
    p.division = host.dlyDivision;
    p.timeMs = host.dlyTime;
    p.feedback = host.dlyFeedback;
    p.pingPong = host.dlyPingPong;
    p.lowCutHz = host.dlyLowCut;
    p.highCutHz = host.dlyHighCut;
    p.ducking = host.dlyDuck;
    p.returnDb = host.dlyReturn;
    p.tempo = host.tempo;
    return p;
}

// Control side, no audio running.
void DelayFx::prepare (double sampleRate)
{
    rate = usableRate (sampleRate);
    const double r = rate;

    // Room for the longest read: controlUpdate holds the delay to 4 s less 8 samples, and wow and
    // flutter add at most 0.00068 s, well within the extra 0.01 s.
    lineL.allocate ((int) (4.01 * r) + 24, lazyPages);
    lineR.allocate ((int) (4.01 * r) + 24, lazyPages);

    targetDelay = currentDelay = fadeTarget = 0.0f;
    fadePosition = 0.0f;
    fadeStep = (float) (1.0 / (0.03 * r));
    fading = false;

    tapeDelay = 0.0;
    glideCoef = glideCoefficient (1.0, 0.15 * r);
    wowPhase = flutterPhase = 0.0;
    modOffset = modStep = 0.0f;

    const Params p = sanitisedParams();
    tape = p.mode > 0 ? 1 : 0;
    tapeAmount = (float) tape;
    tapeStep = 0.0f;
    tapeWasOn = false;
    modeStep = (float) (1.0 / (0.02 * r));

    pingPong = pingTarget = p.pingPong ? 1.0f : 0.0f;
    pingStep = 0.0f;

    lowCut = SvfCoefs::make (150.0, r, 5.0);
    highCut = SvfCoefs::make (8000.0, r, 5.0);
    for (int ch = 0; ch < 2; ++ch)
    {
        lowCutState[ch] = {};
        highCutState[ch] = {};
        toneState[ch] = 0.0f;
    }
    const double g = std::tan (pi * std::min (0.49 * r, 6500.0) / r);
    toneG = (float) (g / (1.0 + g));
    lowCutOn = highCutOn = false;

    feedbackInUse = feedbackSmoothed = feedbackStep = 0.0f;
    // Made for steps of controlInterval samples because it is applied once per control update,
    // unlike returnCoef, which is applied at each sample.
    feedbackCoef = (float) glideCoefficient (controlInterval, 0.02 * r);

    duckEnvelope = 0.0f;
    duckAttack = (float) (1.0 - std::exp (-1.0 / (0.003 * r)));
    duckRelease = (float) (1.0 - std::exp (-1.0 / (0.25 * r)));
    duckGain = 1.0f;
    duckStep = 0.0f;

    returnGain = 0.0f;
    returnCoef = (float) glideCoefficient (1.0, 0.02 * r);

    clock.reset();
    silenceToWrite = 0;
    prepared = true;
}

//==============================================================================
// Audio thread. A value the host could never send (NaN, infinity) counts as the
// table default; the return and ducking are held within their ranges so that no
// gain overflows.
DelayFx::Params DelayFx::sanitisedParams() const noexcept
{
    const Params d;
    Params p = params;
    // Time, feedback and the cut frequencies are just made finite here, since controlUpdate clamps
    // them. The tempo is left alone because delayTimeMs copes with odd values itself.
    p.timeMs = finiteOr (params.timeMs, d.timeMs);
    p.feedback = finiteOr (params.feedback, d.feedback);
    p.lowCutHz = finiteOr (params.lowCutHz, d.lowCutHz);
    p.highCutHz = finiteOr (params.highCutHz, d.highCutHz);
    p.ducking = limitedOr (params.ducking, d.ducking, 0.0, 1.0);
    p.returnDb = limitedOr (params.returnDb, d.returnDb, -60.0, 6.0);
    return p;
}

// Audio thread: the 16-sample update of every control value.
void DelayFx::controlUpdate (const Params& p) noexcept
{
    const double r = rate;

    // Time
    const double ms = delayTimeMs (p.sync, p.division, p.tempo, p.timeMs);
    targetDelay = (float) clampD (ms * 0.001 * r, 2.0, 4.0 * r - 8.0);

    // Mode: a 20 ms fade between the digital and the tape read.
    tape = p.mode > 0 ? 1 : 0;
    // On the first update there is nothing to glide from, so everything jumps to its target. The
    // same test is repeated for modulation, feedback and ducking below.
    if (clock.first)
    {
        currentDelay = fadeTarget = targetDelay;
        tapeDelay = targetDelay;
        fading = false;
        tapeAmount = (float) tape;
        tapeStep = 0.0f;
        pingPong = pingTarget;
    }
    else
    {
        const float wanted = (float) tape;
        tapeStep = tapeAmount < wanted ? modeStep : (tapeAmount > wanted ? -modeStep : 0.0f);
    }

    // Digital time change: crossfade two taps over 30 ms.
    if (! fading && std::abs (targetDelay - currentDelay) > 0.5f)
    {
        // The target is frozen for the length of the fade. A time that changes meanwhile is picked
        // up by the first update after the fade, and changes of half a sample or less are ignored.
        fadeTarget = targetDelay;
        fadePosition = 0.0f;
        fading = true;
    }

    // Wow (0.55 Hz) and flutter (6.3 Hz), scaled by the tape amount.
    wowPhase += 8.8 / r;
    if (wowPhase >= 1.0)
        wowPhase -= 1.0;
    // The phase moves once per update, so the constants are the frequencies times 16 samples: 0.55
    // * 16 = 8.8 and 6.3 * 16 = 100.8. They must change along with the control interval.
    flutterPhase += 100.8 / r;
    if (flutterPhase >= 1.0)
        flutterPhase -= 1.0;
    // The tape amount as it will be at the end of this interval, since the offset is a target that
    // modStep reaches only then.
    const double t = clampD (tapeAmount + controlInterval * tapeStep, 0.0, 1.0);
    const float offset = t > 0.0
                           ? (float) ((0.0006 * std::sin (2.0 * pi * wowPhase)
                                       + 0.00008 * std::sin (2.0 * pi * flutterPhase)) * t * r)
                           : 0.0f;
    if (clock.first)
    {
        modOffset = offset;
        modStep = 0.0f;
    }
    else
    {
        modStep = (offset - modOffset) / controlInterval;
    }

    // Filters of the repeats.
    lowCutOn = p.lowCutHz > 20.5f;
    highCutOn = p.highCutHz < 19990.0f;
    lowCut = SvfCoefs::make (clampD (p.lowCutHz, 20.0, 1000.0), r, 5.0);
    highCut = SvfCoefs::make (clampD (p.highCutHz, 1000.0, 20000.0), r, 5.0);

    // Feedback glides over 20 ms, in straight lines between updates.
    const float feedbackTarget = (float) clampD (p.feedback, 0.0, 0.95);
    if (clock.first)
    {
        feedbackInUse = feedbackSmoothed = feedbackTarget;
        feedbackStep = 0.0f;
    }
    else
    {
        float next = feedbackSmoothed + (feedbackTarget - feedbackSmoothed) * feedbackCoef;
        if (std::abs (feedbackTarget - next) <= 0.000001f)
            next = feedbackTarget;
        // The line starts at the value the last update aimed for and ends at next, so
        // feedbackInUse does not pile up rounding errors from its steps.
        feedbackInUse = feedbackSmoothed;
        feedbackStep = (next - feedbackSmoothed) / controlInterval;
        feedbackSmoothed = next;
    }

    // Ducking: up to 30 dB less return for input above -40 dBFS.
    float duckTarget = 1.0f;
    if (p.ducking > 0.0f && duckEnvelope > 0.000001f)
    {
        // With ducking at 1, an envelope of 0.1 is -20 dBFS, 20 dB over the threshold, and lowers
        // the return by 15 dB; at 0 dBFS it is the full 30 dB. The test above keeps log10 away
        // from 0.
        const double over = clampD (20.0 * std::log10 ((double) duckEnvelope) + 40.0, 0.0, 40.0);
        duckTarget = (float) std::pow (10.0, over * (-0.75 * p.ducking) / 20.0);
    }
    if (clock.first)
    {
        duckGain = duckTarget;
        duckStep = 0.0f;
    }
    else
    {
        duckStep = (duckTarget - duckGain) / controlInterval;
    }

    // Cleared last, because the blocks above all ask for it.
    clock.first = false;
}

// Control side.
void DelayFx::bringLinesIn()
{
    lineL.data.bringIn();
    lineR.data.bringIn();
}

// Audio thread, while asleep: the lines receive silence, as they would if the delay
// ran, until they hold nothing from before the sleep.
void DelayFx::writeSilence (int n) noexcept
{
    n = std::min (n, silenceToWrite);
    lineL.writeZeros (n);
    lineR.writeZeros (n);
    silenceToWrite -= n;
}

//==============================================================================
// Audio thread.
void DelayFx::process (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept
{
    if (n <= 0)
        return;

    const bool silentInput = isSilent (inL, n) && isSilent (inR, n);

    if (! prepared || (clock.idle && silentInput))
    {
        std::fill (outL, outL + n, 0.0f);
        std::fill (outR, outR + n, 0.0f);
        if (prepared)
            writeSilence (n);
        return;
    }

    clock.wake();

    const Params p = sanitisedParams();
    // The bottom of the range means off: -60 dB gives a gain of exactly 0 rather than 0.001.
    const float returnTarget = p.returnDb <= -60.0f ? 0.0f : (float) std::pow (10.0, p.returnDb / 20.0);
    if (clock.first)
        returnGain = returnTarget;
    pingTarget = p.pingPong ? 1.0f : 0.0f;
    pingStep = (float) ((p.pingPong ? 1.0 : -1.0) / (0.02 * rate));

    const sends::ExactRing* lines[2] = { &lineL, &lineR };
    float peak = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        if (clock.controlDue())
            controlUpdate (p);

        // Both lines share one write position, which the end of the loop sets for the two
        // together. Reading comes before writing, so slot w does not yet hold the current input.
        const int w = lineL.write;
        const float in[2] = { inL[i], inR[i] };
        float y[2] = { 0.0f, 0.0f };

        // Digital read, crossfading to the new time after a change.
        if (tapeAmount < 1.0f)
        {
            const int d = (int) currentDelay;
            const float t = currentDelay - (float) d;
            for (int ch = 0; ch < 2; ++ch)
                y[ch] = lines[ch]->readCatmullRom (w, d, t);

            if (fading)
            {
                const int dn = (int) fadeTarget;
                const float tn = fadeTarget - (float) dn;
                for (int ch = 0; ch < 2; ++ch)
                    y[ch] += (lines[ch]->readCatmullRom (w, dn, tn) - y[ch]) * fadePosition;
            }
        }
        // The fade runs on even when the tape read alone is heard, so currentDelay is up to date
        // when the mode returns to digital.
        if (fading)
        {
            fadePosition += fadeStep;
            if (fadePosition >= 1.0f)
            {
                currentDelay = fadeTarget;
                fading = false;
            }
        }

        // Tape read: glided time with wow and flutter.
        if (tapeAmount > 0.0f)
        {
            const double delay = std::max (2.0, tapeDelay + (double) modOffset);
            const int d = (int) delay;
            const float t = (float) (delay - (double) d);
            for (int ch = 0; ch < 2; ++ch)
            {
                const float tapeRead = lines[ch]->readCatmullRom (w, d, t);
                y[ch] = tapeAmount >= 1.0f ? tapeRead : y[ch] + (tapeRead - y[ch]) * tapeAmount;
            }
        }
        // Glides in digital mode too, so a switch to tape does not start from an old time.
        tapeDelay += ((double) targetDelay - tapeDelay) * glideCoef;
        modOffset += modStep;

        // The repeats: low cut, high cut, then the tape's saturation and tone.
        float f[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float x = y[ch];
            if (lowCutOn)
                x = lowCutState[ch].highPass (lowCut, x);
            if (highCutOn)
                x = highCutState[ch].lowPass (highCut, x);
            if (tapeAmount > 0.0f)
            {
                // Small signals pass at a gain of 1 (1.25 * 0.8), and loud ones cannot exceed 0.8.
                const float s = std::tanh (1.25f * x) * 0.8f;
                // On the first tape sample the tone filter starts at the signal itself, not at
                // what it held when tape was last in use. The flag is updated after the channel
                // loop so that both sides get this start.
                if (! tapeWasOn)
                    toneState[ch] = s;
                const float v = (s - toneState[ch]) * toneG;
                const float toned = toneState[ch] + v;
                toneState[ch] = toned + v;
                x += (toned - x) * tapeAmount;
            }
            f[ch] = x * feedbackInUse;
        }
        tapeWasOn = tapeAmount > 0.0f;

        feedbackInUse += feedbackStep;
        if (tapeStep != 0.0f)
        {
            tapeAmount += tapeStep;
            if (tapeAmount <= 0.0f || tapeAmount >= 1.0f)
            {
                tapeAmount = std::clamp (tapeAmount, 0.0f, 1.0f);
                tapeStep = 0.0f;
            }
        }
        // The clamp lands exactly on 0 or 1, which is what lets this exact comparison end the
        // fade.
        if (pingPong != pingTarget)
            pingPong = std::clamp (pingPong + pingStep, 0.0f, 1.0f);

        // Write: straight, or the mono input on the left with each repeat crossing
        // sides, or a blend of the two while ping-pong fades.
        const float straightL = in[0] + f[0];
        const float straightR = in[1] + f[1];
        // In ping-pong the right line receives nothing but the left repeat, so an input sounds
        // left first, then right, then left again.
        const float crossL = 0.5f * (in[0] + in[1]) + f[1];
        const float crossR = f[0];
        lineL.data[(size_t) w] = straightL + (crossL - straightL) * pingPong;
        lineR.data[(size_t) w] = straightR + (crossR - straightR) * pingPong;
        lineL.write = lineR.write = lineL.after (w);

        // Ducking follows the input; the return glides over 20 ms.
        const float e = std::max (std::abs (in[0]), std::abs (in[1]));
        duckEnvelope += (e - duckEnvelope) * (e > duckEnvelope ? duckAttack : duckRelease);
        duckGain += duckStep;
        returnGain += (returnTarget - returnGain) * returnCoef;

        const float gain = returnGain * duckGain;
        // The output is the plain read, before the cuts and the tape saturation. Those act on what
        // is written back, so the first repeat is unfiltered and later ones have passed the
        // filters once more each time.
        outL[i] = y[0] * gain;
        outR[i] = y[1] * gain;

        // The peak is taken before the return and ducking gains, so turning the return down does
        // not send the delay to sleep while the lines still carry repeats.
        peak = std::max (peak, std::max (std::abs (y[0]), std::abs (y[1])));
    }

    // Asleep once silent for the delay time plus 50 ms; the lines are then
    // cleared bit by bit while asleep.
    if (clock.settle (silentInput && peak < silenceLevel, n, (int) targetDelay + (int) (0.05 * rate)))
        silenceToWrite = lineL.size();
}

} // namespace rmx
