/*
 * Runs one drum synth note at a time: starting a note clears the state of the last one, stores the
 * cleaned-up parameters and hands over to the chosen model's start function, and rendering then
 * goes block by block to the same model's render function. The rate has to be set before a note
 * starts, because the start code turns times into sample counts with it. Rendering returns true
 * while the note goes on and false once it has ended. The preview function drives a voice of its
 * own through this same sequence and returns the note's length in samples.
 */
#include "engine/synth/SynthVoiceModel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <juce_audio_basics/juce_audio_basics.h>

namespace rmx
{

SynthVoiceModel::SynthVoiceModel() noexcept
{
    setRate (48000.0);
}

// Thread of the owner, before start().
void SynthVoiceModel::setRate (double newRate) noexcept
{
    // The isfinite test turns away infinity, which passes the first comparison; a NaN already
    // fails that one.
    rate = (newRate > 0.0 && std::isfinite (newRate)) ? newRate : 48000.0;
    invRate = (float) (1.0 / rate);
}

// Audio thread (or the preview's thread).
float SynthVoiceModel::knob (int index) const noexcept
{
    // Reads the model and knobs that start() has stored, so it means nothing for a new note until
    // both are set.
    return synthKnobInfo (model, index).valueAt (knobs[index]);
}

// Any thread.
int SynthVoiceModel::samplesOf (double ms) const noexcept
{
    // Rounds to whole samples, with 0 for negative times: at 48000 Hz, 0.02 ms is 0.96 and gives
    // 1, while 0.01 ms is 0.48 and gives 0.
    const int n = synth::nearestInt (ms * rate / 1000.0);
    return n < 1 ? 0 : n;
}

// Audio thread (or the preview's thread).
void SynthVoiceModel::start (const SynthNoteParams& note) noexcept
{
    active = false;
    sampleCount = 0;
    controlCountdown = 0;

    for (auto& f : svf)
        f = synth::Svf {};
    for (auto& f : lp)
        f = synth::OnePoleLowpass {};
    // NaN compares unequal to every ratio, itself included, so no ratio can match this value.
    filterRatio = std::numeric_limits<float>::quiet_NaN();
    std::fill (std::begin (squarePhase), std::end (squarePhase), 0.0);
    std::fill (std::begin (sinePhase), std::end (sinePhase), 0.0);
    std::fill (std::begin (oscFrequency), std::end (oscFrequency), 0.0f);
    std::fill (std::begin (modPhase), std::end (modPhase), 0.0);
    std::fill (std::begin (modFrequency), std::end (modFrequency), 0.0f);
    for (auto& b : bursts)
        b = Burst {};
    tail = Burst {};
    burstCount = 0;
    burstDecay = tailDecay = 1.0f;
    v = Values {};

    // The declick ramp rises over 0.25 ms.
    declick.start (std::max (1, synth::nearestInt (0.00025 * rate)));

    // Level 0 with factor 1 keeps an envelope at 0 until a model sets it.
    for (auto& e : env)
        e.set (0.0f, 1.0f);
    sweep = 0.0f;
    sweepFactor = 1.0f;
    hold = 0;
    // A finished ramp yields 1, so it leaves the level alone unless a model starts it.
    attack.finish();

    // An index out of range plays the nearest model. This comes before the switch because knob()
    // looks up its range by model.
    model = std::clamp (note.model, 0, numSynthModels - 1);
    for (int k = 0; k < numSynthKnobs; ++k)
    {
        const float x = note.knobs[k];
        // Tested before clamping, since std::clamp would let a NaN through.
        knobs[k] = std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
    }
    velocity = note.velocity >= 0.0f ? std::min (note.velocity, 1.0f) : 0.0f; // NaN counts as 0
    noise.reseed (note.seed);

    // Set before the switch, so that the default case can still clear it.
    active = true;
    switch (model)
    {
        case SynthModel::kick:   startKick(); break;
        case SynthModel::snare:  startSnare(); break;
        case SynthModel::clap:   startClap(); break;
        case SynthModel::hat:    startHat(); break;
        case SynthModel::tom:    startTom(); break;
        case SynthModel::cymbal: startCymbal(); break;
        case SynthModel::fmPerc: startFmPerc(); break;
        case SynthModel::noise:  startNoise(); break;
        default:                 active = false; break;
    }
}

// Audio thread (or the preview's thread).
bool SynthVoiceModel::render (float* out, const float* ratio, int n) noexcept
{
    // Comes before the test of n, so an ended note reports false even for an empty block.
    if (! active)
    {
        for (int i = 0; i < n; ++i)
            out[i] = 0.0f;
        return false;
    }
    if (n <= 0)
        return true;

    switch (model)
    {
        case SynthModel::kick:   return renderKick (out, ratio, n);
        case SynthModel::snare:  return renderSnare (out, ratio, n);
        case SynthModel::clap:   return renderClap (out, ratio, n);
        case SynthModel::hat:    return renderHat (out, ratio, n);
        case SynthModel::tom:    return renderTom (out, ratio, n);
        case SynthModel::cymbal: return renderCymbal (out, ratio, n);
        case SynthModel::fmPerc: return renderFmPerc (out, ratio, n);
        case SynthModel::noise:  return renderNoise (out, ratio, n);
        default: break;
    }
    active = false;
    for (int i = 0; i < n; ++i)
        out[i] = 0.0f;
    return false;
}

// Any thread.
int renderSynthPreview (const SynthNoteParams& note, double rate, float* out, int maxLength,
                        float pitchSemitones) noexcept
{
    if (out == nullptr || maxLength <= 0)
        return 0;
    if (! (rate > 0.0))
        rate = 48000.0;

    // Render as the engine does, with denormals flushed: the same samples as an
    // engine voice, and decaying envelopes do not slow the render down.
    const juce::ScopedNoDenormals noDenormals;

    SynthVoiceModel voice;
    voice.setRate (rate);
    voice.start (note);

    constexpr int blockSize = 256;
    float ratio[blockSize];
    // One fixed pitch for the whole note: 12 semitones give a ratio of 2, -12 give 0.5.
    std::fill (std::begin (ratio), std::end (ratio), std::exp2 (pitchSemitones / 12.0f));

    for (int pos = 0; pos < maxLength; pos += blockSize)
    {
        // The last block may be shorter: a maxLength of 600 renders 256, 256 and 88 samples.
        const int n = std::min (blockSize, maxLength - pos);
        if (voice.render (out + pos, ratio, n))
            continue;

        // The note ended in this block: it is as long as its last sample that
        // is not 0 (a NaN counts as not 0).
        for (int i = pos + n; --i >= pos;)
            if (! (out[i] == 0.0f))
                return i + 1;
        // The final block was all zeros, so the length is where it began; zeros ending earlier
        // blocks still count.
        return pos;
    }
    // The note was still going when the buffer ran out, so the full length is returned untrimmed.
    return maxLength;
}

} // namespace rmx
