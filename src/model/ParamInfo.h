#pragma once

#include <juce_core/juce_core.h>

#include "model/NumberText.h"

namespace rmx
{

/** One row of the pad, sample-layer or host parameter table.

    A row describes a single number of a kit (or a host parameter): its id (the
    attribute name in kit files, or the host parameter id), display name, range,
    default, scale kind, unit, help text and choice names. The row's position in
    its table is the value's index everywhere (KitState, PadValues, macro targets,
    host parameter order).

    Rows are immutable and live as long as the program; all texts are static
    strings the row does not own. Every method is pure and may be called from
    any thread (only the text methods allocate, for the strings they return).
*/
struct ParamInfo
{
    enum Kind : int
    {
        linear = 0,
        logarithmic = 1,
        integer = 2,
        choice = 3,
        toggle = 4
    };

    enum Unit : int
    {
        none = 0,
        dB = 1,
        milliseconds = 2,
        seconds = 3,
        hertz = 4,
        semitones = 5,
        cents = 6,
        percent = 7,
        pan = 8,
        ratio = 9
    };

    const char* id = "";
    const char* name = "";
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    int kind = linear;
    int unit = none;
    const char* help = "";
    const char* const* choices = nullptr;
    int numChoices = 0;
    /** Added to both range ends of a logarithmic row, so a range that starts at 0
        can still be logarithmic. */
    float logOffset = 0.0f;
    /** Reads "Off" at (or below) the minimum; "off" or "-inf" types the minimum. */
    bool offAtMin = false;
    /** Reads "Full" at (or above) the maximum; "full" types the maximum. */
    bool fullAtMax = false;

    /** True for the kinds that hold whole numbers (integer, choice, toggle). */
    bool isWhole() const noexcept { return kind == integer || kind == choice || kind == toggle; }

    /** The plain value at the normalised position x (0..1), snapped to the default
        (or to 0 for a range that spans 0) within a millionth of the range. */
    float fromNormalised (float x) const noexcept;

    /** The normalised position 0..1 of the plain value v. */
    float toNormalised (float v) const noexcept;

    /** The value made storable: a non-finite value becomes the default, the value is
        clamped to the range and whole kinds are rounded (halves away from zero). */
    float sanitise (float v) const noexcept;

    /** The display text of v, with its unit. */
    juce::String toText (float v) const;

    /** The plain value of a typed text (choice names, "off", "full", "on", pan sides,
        unit suffixes, numbers), sanitised. */
    float fromText (const juce::String& text) const;
};

//==============================================================================
constexpr int numPads = 128;
constexpr int numLayers = 8;
constexpr int numPadParams = 52;
constexpr int numLayerParams = 13;
constexpr int numHostParams = 50;
constexpr int numMacros = 16;
constexpr int numMacroSlots = 8;   // pad controls one macro can move

/** Indices of the pad table (the pad value index of KitState and PadValues). */
namespace PadParam
{
    enum Index : int
    {
        volume, pan, mute, solo, sendA, sendB, output, chokeGroup, chokeMode, polyphony,
        playMode, layerMode, tune, fine, pitchEnvAmt, pitchEnvDecay, velToPitch, rndPitch,
        ampAttack, ampHold, ampDecay, velToVol, rndVolume, filterType, cutoff, resonance,
        filterEnvAmt, filterEnvDecay, velToFilter, transAttack, transSustain, drive, driveType,
        tone, eqLowFreq, eqLowGain, eqMidFreq, eqMidGain, eqMidQ, eqHighFreq, eqHighGain,
        source, synthModel, synthLevel, synP1, synP2, synP3, synP4, synP5, synP6, synP7, synP8
    };
}

/** Indices of the sample-layer table (the same 13 values for each of a pad's 8 layers). */
namespace LayerParam
{
    enum Index : int
    {
        gain, pan, tune, fine, start, end, reverse, fadeIn, fadeOut, velLo, velHi, enabled, normGain
    };
}

/** Indices of the host table (the host parameter index); the names are the parameter ids. */
namespace HostParam
{
    enum Index : int
    {
        master_volume, velocity_curve, comp_on, comp_threshold, comp_ratio, comp_attack,
        comp_release, comp_auto, comp_makeup, comp_mix, comp_sc_hp, sat_drive, limiter_on,
        limiter_mode, limiter_ceiling, rev_mode, rev_size, rev_decay, rev_damp, rev_predelay,
        rev_lowcut, rev_width, rev_mod, rev_return, dly_mode, dly_sync, dly_division, dly_time,
        dly_feedback, dly_pingpong, dly_lowcut, dly_highcut, dly_duck, dly_return,
        macro_1, macro_2, macro_3, macro_4, macro_5, macro_6, macro_7, macro_8,
        macro_9, macro_10, macro_11, macro_12, macro_13, macro_14, macro_15, macro_16
    };
}

/** The first synth knob row of the pad table (synP1); synP1..synP8 are stored normalised. */
constexpr int firstSynthKnobParam = PadParam::synP1;

//==============================================================================
// Choice names, in index order (static arrays; the synth model names live beside the
// synth models as modelNames).
extern const char* const outputNames[16];
extern const char* const chokeModeNames[3];
extern const char* const playModeNames[2];
extern const char* const layerModeNames[3];
extern const char* const filterTypeNames[5];
extern const char* const driveTypeNames[4];
extern const char* const sourceNames[3];
extern const char* const limiterModeNames[2];
extern const char* const revModeNames[3];
extern const char* const dlyModeNames[2];
extern const char* const dlyDivisionNames[18];

//==============================================================================
/** The pad-table row i (i clamped to 0..51). */
const ParamInfo& padParamInfo (int i) noexcept;

/** The sample-layer-table row i (i clamped to 0..12). */
const ParamInfo& layerParamInfo (int i) noexcept;

/** The host-table row i (i clamped to 0..49). */
const ParamInfo& hostParamInfo (int i) noexcept;

//==============================================================================
/** The default of pad value index for a pad whose synth model is model: the pad
    table's default, except for the synth knobs (44..51), which get the model's own
    knob default, normalised. */
float padParamDefault (int index, int model) noexcept;

/** The display text of pad value index for a pad whose synth model is model
    (the synth knobs take their model's label units). */
juce::String padParamToText (int index, float value, int model);

/** The text of synth knob 0..7 of model 0..9 at the normalised position x. */
juce::String synthKnobText (int model, int knob, float x);

} // namespace rmx
