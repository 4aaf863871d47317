#pragma once

#include <cstdint>

#include "engine/synth/SynthBlocks.h"
#include "model/SynthModels.h"
#include "dsp/XorShift.h"

namespace rmx
{

/** The mono voice of the eight drum models ("Kick" to "Noise"). start() turns a
    note into the model's start values; render() produces it sample by sample
    with a per-sample pitch ratio until the model finds itself below -90 dB.
    Models 0 "Off" and 9 "Layers" are not played here: such a note is silent.

    One engine voice owns one of these and drives it at its synth rate; previews
    run one on the stack. One thread at a time; nothing here allocates or locks,
    so start() and render() are safe on the audio thread. Every start value and
    every draw of noise comes from the note and its seed, so the same note at the
    same rate renders the same samples bit for bit. Like every engine path it is
    meant to run with denormals flushed to zero (the engine sets this per block;
    renderSynthPreview sets it itself); without that the decaying envelopes of a
    note's end cost several times more. */
class SynthVoiceModel
{
public:
    SynthVoiceModel() noexcept;

    /** Sets the rate the model runs at (and its reciprocal); a rate that is not a
        positive finite number counts as 48000. Call before start(); the rate may
        not change during a note. Thread of the owner. */
    void setRate (double newRate) noexcept;
    double getRate() const noexcept { return rate; }

    /** Resets the voice and prepares the note at the current rate. Knob values
        that are not finite act as 0; knobs are clamped to 0..1 and the velocity
        to 0..1, the model to 0..9. Audio thread (or the preview's thread). */
    void start (const SynthNoteParams& note) noexcept;

    /** Writes n mono samples; ratio[i] is the pitch factor of sample i (1 leaves
        the pitch alone; it must be finite and positive). Returns true while the
        voice sounds (also for n <= 0), false once it has ended, after which it
        writes zeros. Audio thread (or the preview's thread). */
    bool render (float* out, const float* ratio, int n) noexcept;

    /** Renders with the C++ library's maths instead of the faster forms (the
        reference the models' renders are held to). Thread of the owner. */
    void useLibraryMaths (bool library) noexcept { libraryMaths = library; }

    bool isActive() const noexcept { return active; }
    int getModel() const noexcept { return model; }
    int getSamplesRendered() const noexcept { return sampleCount; }

private:
    /** The per-model code lives in one file per model; each has a start and a
        render function, the render loop itself is shared (DrumRenderLoop.h). */
    struct Kick;
    struct Snare;
    struct Clap;
    struct Hat;
    struct Tom;
    struct Cymbal;
    struct FmPerc;
    struct Noise;
    template <typename Model>
    struct SampleBySample;

    template <typename Model, typename M>
    bool renderLoop (float* out, const float* ratio, int n) noexcept;

    void startKick() noexcept;
    void startSnare() noexcept;
    void startClap() noexcept;
    void startHat() noexcept;
    void startTom() noexcept;
    void startCymbal() noexcept;
    void startFmPerc() noexcept;
    void startNoise() noexcept;

    bool renderKick (float*, const float*, int) noexcept;
    bool renderSnare (float*, const float*, int) noexcept;
    bool renderClap (float*, const float*, int) noexcept;
    bool renderHat (float*, const float*, int) noexcept;
    bool renderTom (float*, const float*, int) noexcept;
    bool renderCymbal (float*, const float*, int) noexcept;
    template <typename M>
    bool renderCymbalWith (float*, const float*, int) noexcept;
    bool renderFmPerc (float*, const float*, int) noexcept;
    bool renderNoise (float*, const float*, int) noexcept;

    /** True when the filters that follow only the pitch ratio need setting for r
        (another ratio than last time, or the first block), and remembers r.
        Audio thread (or the preview's thread). */
    bool takeFilterRatio (float r) noexcept
    {
        if (r == filterRatio)
            return false;
        filterRatio = r;
        return true;
    }

    /** The knob's value in its own unit (the model's knob table mapping). */
    float knob (int index) const noexcept;
    /** Sample count of ms milliseconds, rounded; 0 below 1. */
    int samplesOf (double ms) const noexcept;

    static constexpr int numEnvelopes = 6;
    static constexpr int maxSquares = 12;
    static constexpr int maxSines = 5;
    static constexpr int maxBursts = 6;

    bool libraryMaths = false;

    /** Rate. */
    double rate = 48000.0;
    float invRate = 1.0f / 48000.0f;

    /** The note. */
    int model = 0;
    float knobs[numSynthKnobs] = {};
    float velocity = 0.0f;
    bool active = false;
    XorShift noise;

    /** Time. */
    int sampleCount = 0;
    int controlCountdown = 0;
    synth::Ramp declick;

    /** Shared modulation state. */
    synth::Envelope env[numEnvelopes];
    float sweep = 0.0f;
    float sweepFactor = 1.0f;
    int hold = 0;
    synth::Ramp attack;

    /** Oscillators. */
    double squarePhase[maxSquares] = {};
    double sinePhase[maxSines] = {};
    float oscFrequency[maxSquares] = {};
    double modPhase[maxSquares] = {};
    /** An oscillator's frequency with its slow modulation, set once per control block. */
    float modFrequency[maxSquares] = {};

    /** Filters. */
    synth::Svf svf[4];
    /** The pitch ratio the filters that follow only the ratio were last set for; NaN
        (equal to no ratio) at the start of a note, so that its first block sets them. */
    float filterRatio = 0.0f;
    synth::OnePoleLowpass lp[2];

    /** Clap bursts and tail. */
    struct Burst
    {
        int start = 0;
        int attackLeft = 0;
        float peak = 0.0f;
        float rise = 0.0f;
        float level = 0.0f;
    };
    Burst bursts[maxBursts];
    int burstCount = 0;
    Burst tail;
    float burstDecay = 1.0f;
    float tailDecay = 1.0f;

    /** Start values of the model playing, named per model. */
    struct KickValues { float pitch, bodyAmount, clickLevel, noiseLevel, clickFrequency; };
    struct SnareValues { float tune, ring, headGain, noiseGain, snapLevel, noiseFrequency, tightFrequency; };
    struct ClapValues { float filterFrequency, burstQ, tailQ, burstGain, tailGain; };
    struct HatValues { float bandFrequency, bandQ, tone, lowpassFrequency, metalGain, noiseGain, endScale; };
    struct TomValues { float pitch, tone, noiseLevel, clickLevel; };
    struct CymbalValues { float brightness, lowMetalGain, highMetalGain, noiseGain, bellLevel, bellFrequency,
                          modDepth, modRate, endScale;
                          /** The bell's values, computed ahead for the samples the render loop is running. */
                          const float* bellAhead; };
    struct FmValues { float pitch, ratio, index, feedback, feedbackInUse, indexLimit, y1, y2; };
    struct NoiseValues { float color, q, velocityOffset, type, grain, density, impulseSize, whiteGain,
                         impulseGain, endScale; };

    union Values
    {
        KickValues kick;
        SnareValues snare;
        ClapValues clap;
        HatValues hat;
        TomValues tom;
        CymbalValues cymbal;
        FmValues fm;
        NoiseValues noise;
    };
    Values v {};
};

/** Renders one note offline at the given rate (0 or less, or not a number, counts
    as 48000) with a constant pitch offset, into out, at most maxLength samples.
    Returns the length of the note: just after its last sample that is not 0 in
    the block where it ended, or maxLength when it sounds to the end. A null out or
    a maxLength of 0 or less gives 0. Any thread (the waveform cache, the
    normaliser); it shares only constant tables. */
int renderSynthPreview (const SynthNoteParams& note, double rate, float* out, int maxLength,
                        float pitchSemitones) noexcept;

} // namespace rmx
