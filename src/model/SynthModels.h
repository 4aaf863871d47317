#pragma once

#include <cstdint>

namespace rmx
{

constexpr int numSynthModels = 10;
constexpr int numSynthKnobs = 8;

/** The synth model numbers (the pad value "synthModel"). */
namespace SynthModel
{
    enum Index : int
    {
        off = 0, kick, snare, clap, hat, tom, cymbal, fmPerc, noise, layers
    };
}

/** One of a model's eight knobs: label, range in the knob's own unit, unit code
    (the unit codes of ParamInfo: 0 none, 1 dB, 2 ms, 3 s, 4 Hz, 5 semitones,
    7 percent), scale, default and help text. */
struct SynthKnobInfo
{
    const char* label;
    float minValue;
    float maxValue;
    int unit;
    bool log;
    float defaultValue;
    const char* help;

    /** The knob's value at the normalised position k: a non-finite k counts as 0,
        k is clamped to 0..1; min * (max / min)^k for a log knob with min above 0,
        else min + (max - min) * k. */
    float valueAt (float k) const noexcept;
};

/** One synth model: name, one-sentence help and its eight knobs. */
struct SynthModelInfo
{
    const char* name;
    const char* help;
    SynthKnobInfo knobs[numSynthKnobs];
};

/** The ten synth models in model order ("Off", the eight drum models, "Layers").
    Constant data, readable from every thread; readers clamp the model to 0..9 and
    the knob to 0..7 before indexing (see synthModelInfo / synthKnobInfo). */
extern const SynthModelInfo models[numSynthModels];

/** The ten model names, the choices of the pad value "synthModel". */
extern const char* const modelNames[numSynthModels];

/** The model row for model (clamped to 0..9). */
const SynthModelInfo& synthModelInfo (int model) noexcept;

/** Knob knob (clamped to 0..7) of model (clamped to 0..9). */
const SynthKnobInfo& synthKnobInfo (int model, int knob) noexcept;

/** One synth note: the model, the eight normalised knob values (pad values
    synP1..synP8), the velocity 0..1 and the noise seed (0 stands for 0x9E3779B9). */
struct SynthNoteParams
{
    int model = 0;
    float knobs[numSynthKnobs] = {};
    float velocity = 0.0f;
    uint32_t seed = 0;
};

} // namespace rmx
