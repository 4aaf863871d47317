/*
 * Holds the constant tables that describe each synth model and its knobs, and turns knob positions
 * into values. A model number picks a row and a knob number picks a column, so the order of the
 * entries is the link between these tables, the SynthModel numbers and the pad parameters. Ranges
 * and defaults are written in the knob's own unit, whereas pads keep positions 0..1; valueAt
 * converts from position to value. The lookup functions clamp their indices, so they return a
 * valid entry for every int. Nothing is written after start-up, so no locking is needed.
 */
#include "model/SynthModels.h"

#include <algorithm>
#include <cmath>

namespace rmx
{

namespace
{
    // Unit codes shared with the parameter tables.
    constexpr int uNone = 0, uDb = 1, uMs = 2, uS = 3, uHz = 4, uSt = 5, uPct = 7;
    // Names for the log field, to keep the table rows readable. The exponential curve also needs a
    // minimum above 0, which every lg row below has; with a minimum of 0 or less valueAt would
    // silently use the linear formula.
    constexpr bool lin = false, lg = true;

    // Fills the knobs of the "Off" model with a plain 0..1 range and a centred default. That gives
    // model 0 a complete row, so code that reads labels, ranges or defaults needs no special case
    // for it. The label is kept as a pointer, so it must outlive the table, as a string literal
    // does.
    constexpr SynthKnobInfo neutralKnob (const char* label)
    {
        return { label, 0.0f, 1.0f, uPct, lin, 0.5f, "Synth control." };
    }
}

// The order must follow SynthModel::Index and the rows of models, because all three are matched by
// position alone. The array size is fixed by numSynthModels: an extra name fails to compile, but a
// forgotten one leaves a null pointer at the end.
const char* const modelNames[numSynthModels] = {
    "Off", "Kick", "Snare", "Clap", "Hat", "Tom", "Cymbal", "FM Perc", "Noise", "Layers"
};

// Each knob row reads label, minimum, maximum, unit, scale, default, help. Moving a knob within
// its row changes which pad parameter drives it, since padParamDefault and padParamToText find it
// by its offset from firstSynthKnobParam. Percent ranges are fractions, so 0.25..4 means 25 % to
// 400 %. Defaults are values, not positions: 500 in the log range 50..3000 becomes log(10) /
// log(60), about 0.56, and 0 dB in the linear range -60..12 becomes 60 / 72, about 0.83. For dB
// knobs synthKnobText shows the minimum as "Off".
const SynthModelInfo models[numSynthModels] = {
    { "Off", "No synth; the pad plays only its samples.",
      { neutralKnob ("P1"), neutralKnob ("P2"), neutralKnob ("P3"), neutralKnob ("P4"),
        neutralKnob ("P5"), neutralKnob ("P6"), neutralKnob ("P7"), neutralKnob ("P8") } },

    { "Kick", "Sine kick drum with pitch sweep, click and body.",
      { { "Pitch", 30.0f, 120.0f, uHz, lg, 50.0f, "Final pitch of the kick." },
        { "Decay", 50.0f, 3000.0f, uMs, lg, 500.0f, "How long the kick rings." },
        { "Sweep", 0.0f, 48.0f, uSt, lin, 24.0f, "How far the pitch falls at the start." },
        { "Click", 0.0f, 1.0f, uPct, lin, 0.3f, "Level of the short click at the start." },
        { "Sweep Time", 5.0f, 300.0f, uMs, lg, 40.0f, "How fast the pitch falls." },
        { "Body", 0.0f, 1.0f, uPct, lin, 0.35f, "Adds overtones for a fuller kick." },
        { "Hold", 0.0f, 200.0f, uMs, lin, 10.0f, "Time at full level before the decay starts." },
        { "Noise", 0.0f, 1.0f, uPct, lin, 0.0f, "Adds a noise layer to the attack." } } },

    { "Snare", "Two tuned drum heads plus filtered noise for the snares.",
      { { "Tune", 100.0f, 400.0f, uHz, lg, 180.0f, "Pitch of the drum head." },
        { "Decay", 30.0f, 600.0f, uMs, lg, 150.0f, "How long the drum head rings." },
        { "Noise", 0.0f, 1.0f, uPct, lin, 0.6f, "Balance between drum head and snare noise." },
        { "Snap", 0.0f, 1.0f, uPct, lin, 0.5f, "Sharpness of the attack." },
        { "Noise Decay", 30.0f, 800.0f, uMs, lg, 200.0f, "How long the snare noise lasts." },
        { "Noise Color", 1000.0f, 10000.0f, uHz, lg, 5000.0f, "Brightness of the snare noise." },
        { "Ring", 0.0f, 1.0f, uPct, lin, 0.3f, "Level of the second drum head tone." },
        { "Tight", 0.0f, 1.0f, uPct, lin, 0.3f, "Removes low end for a tighter snare." } } },

    { "Clap", "Several quick noise bursts followed by a short room tail.",
      { { "Tone", 600.0f, 4000.0f, uHz, lg, 1200.0f, "Centre frequency of the clap." },
        { "Decay", 50.0f, 1500.0f, uMs, lg, 300.0f, "Length of the clap tail." },
        { "Bursts", 2.0f, 6.0f, uNone, lin, 4.0f, "Number of hand claps in the attack." },
        { "Spread", 5.0f, 25.0f, uMs, lin, 10.0f, "Time between the hand claps." },
        { "Width", 0.0f, 1.0f, uPct, lin, 0.5f, "Bandwidth of the clap filter." },
        { "Tail", 0.0f, 1.0f, uPct, lin, 0.5f, "Level of the room tail." },
        { "Snap", 0.0f, 1.0f, uPct, lin, 0.5f, "Sharpness of each hand clap." },
        { "Humanize", 0.0f, 1.0f, uPct, lin, 0.2f, "Random timing of the hand claps." } } },

    { "Hat", "Metallic square wave cluster and noise through a high pass.",
      { { "Tune", -12.0f, 12.0f, uSt, lin, 0.0f, "Pitch of the metallic tones." },
        { "Decay", 10.0f, 2000.0f, uMs, lg, 80.0f, "Length of the hat; short is closed, long is open." },
        { "Tone", 2000.0f, 12000.0f, uHz, lg, 7000.0f, "High pass frequency of the hat." },
        { "Metal", 0.0f, 1.0f, uPct, lin, 0.5f, "Balance of metallic tones against noise." },
        { "Noise", 0.0f, 1.0f, uPct, lin, 0.5f, "Level of the noise part." },
        { "Attack", 0.0f, 20.0f, uMs, lin, 0.0f, "Softens the start of the hat." },
        { "Band", 0.0f, 1.0f, uPct, lin, 0.5f, "Resonance of the band filter." },
        { "Color", 0.0f, 1.0f, uPct, lin, 0.5f, "Darker or brighter metallic colour." } } },

    { "Tom", "Tuned drum with pitch sweep, noise and click.",
      { { "Pitch", 50.0f, 400.0f, uHz, lg, 120.0f, "Final pitch of the tom." },
        { "Decay", 50.0f, 2000.0f, uMs, lg, 400.0f, "How long the tom rings." },
        { "Sweep", 0.0f, 24.0f, uSt, lin, 6.0f, "How far the pitch falls at the start." },
        { "Tone", 0.0f, 1.0f, uPct, lin, 0.5f, "Adds overtones to the tom." },
        { "Sweep Time", 5.0f, 300.0f, uMs, lg, 50.0f, "How fast the pitch falls." },
        { "Noise", 0.0f, 1.0f, uPct, lin, 0.1f, "Level of the noise part." },
        { "Noise Decay", 10.0f, 1000.0f, uMs, lg, 100.0f, "Length of the noise part." },
        { "Click", 0.0f, 1.0f, uPct, lin, 0.2f, "Level of the stick click." } } },

    { "Cymbal", "Dense metallic tones and noise for crash and ride.",
      { { "Tune", -12.0f, 12.0f, uSt, lin, 0.0f, "Pitch of the metallic tones." },
        { "Decay", 0.2f, 8.0f, uS, lg, 2.0f, "How long the cymbal rings." },
        { "Tone", 0.0f, 1.0f, uPct, lin, 0.5f, "Darker or brighter cymbal." },
        { "Metal", 0.0f, 1.0f, uPct, lin, 0.6f, "Balance of metallic tones against noise." },
        { "Noise", 0.0f, 1.0f, uPct, lin, 0.4f, "Level of the noise part." },
        { "Shimmer", 0.0f, 1.0f, uPct, lin, 0.3f, "Slow movement in the cymbal tone." },
        { "Attack", 0.0f, 50.0f, uMs, lin, 0.0f, "Softens the start of the cymbal." },
        { "Bell", 0.0f, 1.0f, uPct, lin, 0.3f, "Level of the bell tone." } } },

    { "FM Perc", "Two-operator FM for rims, congas, claves and bells.",
      { { "Pitch", 60.0f, 4000.0f, uHz, lg, 400.0f, "Pitch of the carrier." },
        { "Decay", 10.0f, 3000.0f, uMs, lg, 250.0f, "How long the sound rings." },
        { "FM Amount", 0.0f, 1.0f, uPct, lin, 0.4f, "Strength of the frequency modulation." },
        { "Ratio", 0.5f, 12.0f, uNone, lg, 2.0f, "Frequency ratio of modulator to carrier." },
        { "FM Decay", 5.0f, 2000.0f, uMs, lg, 80.0f, "How fast the modulation fades." },
        { "Sweep", 0.0f, 24.0f, uSt, lin, 0.0f, "How far the pitch falls at the start." },
        { "Sweep Time", 5.0f, 300.0f, uMs, lg, 40.0f, "How fast the pitch falls." },
        { "Feedback", 0.0f, 1.0f, uPct, lin, 0.0f, "Modulator feedback for a noisier tone." } } },

    { "Noise", "Filtered noise for shakers, snaps and effects.",
      { { "Color", 100.0f, 18000.0f, uHz, lg, 3000.0f, "Frequency of the noise filter." },
        { "Decay", 5.0f, 3000.0f, uMs, lg, 200.0f, "How long the noise lasts." },
        { "Resonance", 0.0f, 1.0f, uPct, lin, 0.2f, "Emphasis of the noise filter." },
        { "Sweep", -48.0f, 48.0f, uSt, lin, 0.0f, "Filter sweep at the start." },
        { "Type", 0.0f, 1.0f, uPct, lin, 0.5f, "Filter type from low pass over band pass to high pass." },
        { "Attack", 0.0f, 50.0f, uMs, lin, 0.0f, "Softens the start of the noise." },
        { "Sweep Time", 5.0f, 1000.0f, uMs, lg, 100.0f, "How fast the filter sweep moves." },
        { "Grain", 0.0f, 1.0f, uPct, lin, 0.0f, "Makes the noise coarser and more granular." } } },

    { "Layers", "Drum synth built from four layers BODY, TONE, CLICK and NOISE, each with drawn pitch and level curves.",
      { { "LENGTH", 0.25f, 4.0f, uPct, lg, 1.0f, "Stretches the length and the filter decay of all layers." },
        { "PITCH", 0.0f, 2.0f, uPct, lin, 1.0f, "Scales the pitch sweep of all layers." },
        { "BODY", -60.0f, 12.0f, uDb, lin, 0.0f, "Level of the BODY layer; all the way down switches it off." },
        { "TONE", -60.0f, 12.0f, uDb, lin, 0.0f, "Level of the TONE layer; all the way down switches it off." },
        { "CLICK", -60.0f, 12.0f, uDb, lin, 0.0f, "Level of the CLICK layer; all the way down switches it off." },
        { "NOISE", -60.0f, 12.0f, uDb, lin, 0.0f, "Level of the NOISE layer; all the way down switches it off." },
        { "DRIVE", -1.0f, 1.0f, uPct, lin, 0.0f, "Adds to or takes away from the saturation of all layers." },
        { "COLOUR", -48.0f, 48.0f, uSt, lin, 0.0f, "Moves the filter of every layer that has one down or up." } } },
};

// The scale decides what the middle of the travel means: 100..400 gives 200 at k = 0.5 on a log
// knob, where a linear one would give 250. A log knob therefore covers equal ratios, not equal
// differences, per step of k.
float SynthKnobInfo::valueAt (float k) const noexcept
{
    // Has to precede the clamp, because a NaN compares false with both limits and would pass
    // through it into the result. Infinity also ends at the minimum instead of the maximum.
    if (! std::isfinite (k))
        k = 0.0f;

    // The calculation runs in double and is rounded to float once at the end, so k = 0 gives
    // exactly the minimum.
    const double x = (double) std::clamp (k, 0.0f, 1.0f);
    const double lo = minValue, hi = maxValue;

    // log is the member flag here, not the maths function. The test on lo keeps a zero minimum out
    // of the division and a negative ratio out of pow, which would return NaN for fractional
    // exponents.
    if (log && lo > 0.0)
        return (float) (lo * std::pow (hi / lo, x));

    // Handles ranges that include zero or negative values: -12..12 at 0.25 gives -6.
    return (float) (lo + (hi - lo) * x);
}

// The reference points into the constant table, so callers may keep it for as long as the program
// runs.
const SynthModelInfo& synthModelInfo (int model) noexcept
{
    // Out-of-range numbers go to the nearest end: -1 gives "Off" and 12 gives "Layers".
    return models[std::clamp (model, 0, numSynthModels - 1)];
}

const SynthKnobInfo& synthKnobInfo (int model, int knob) noexcept
{
    // Both indices are clamped separately, so model 1 with knob 9 gives the last knob of "Kick". A
    // wrong index thus yields a neighbouring knob's data and no error, and callers that must tell
    // the difference have to check the range first, as padParamDefault does.
    return synthModelInfo (model).knobs[std::clamp (knob, 0, numSynthKnobs - 1)];
}

} // namespace rmx
