/*
 * Supplies the wording of the layer values: labels, help lines, the text of a value, and the way
 * back from typed text to a number. layerValueInfo returns a row from a table that is built once,
 * and that row does the plain formatting and parsing. Label, help and text first look at the
 * generator type, because shape, colour and spread mean something else for each generator. Typed
 * text gets special treatment only for phase and frequency. The arrays are indexed by value or
 * type number, so their order has to follow the enums.
 */
#include "ui/controls/LayerValueText.h"

#include "app/controller/LayerValues.h"
#include "model/NumberText.h"
#include "ui/widgets/NoteName.h"

#include <algorithm>
#include <array>

namespace rmx::ui
{
namespace
{
const char* const typeChoices[7] = { "Off", "Sine", "Wave", "FM", "Noise", "Metal", "Click" };
const char* const filterChoices[5] = { "Off", "LP12", "LP24", "HP12", "BP12" };
const char* const forms[4] = { "Impulse", "Half Sine", "Period", "Burst" };
const int base[7] = { 9, 11, 0, 2, 4, 5, 7 }; // semitones of the letters a..g above C

// The entries 1 to 3 are empty because layerValueLabel takes those from the names of the generator
// type.
const char* const labels[numLayerValues] = {
    "TYPE", "", "", "", "LEVEL", "PAN", "PITCH", "AMOUNT", "LENGTH", "FILTER", "CUTOFF",
    "RESO", "ENV", "ENV DECAY", "DRIVE", "DELAY", "PHASE", "INVERT", "VEL > LEVEL", "VEL > PITCH", "M", "S",
};

const char* const helps[numLayerValues] = {
    "Generator of the layer: off, sine, wave, FM, noise, metal or click.",
    "Main shape control of the generator (overtones, wave form, FM ratio, noise colour, metal set, click form).",
    "Second control of the generator (odd/even, pulse width, FM index, grain, ring modulation, click width).",
    "Stereo width or detune of the generator (FM: how fast the index falls).",
    "Level of this layer.",
    "Position of this layer in the stereo image.",
    "Base pitch of the layer: its pitch where the pitch curve is at the bottom.",
    "How far the pitch curve reaches at its top, in semitones.",
    "Duration of both curves; after it the layer is silent.",
    "Filter of the layer: off, low pass 12 or 24 dB, high pass or band pass.",
    "Corner frequency of the layer's filter.",
    "Emphasis around the filter's corner frequency.",
    "Jump of the cutoff at the start of the hit that falls back over the filter decay.",
    "How fast the cutoff jump falls back.",
    "Mild saturation of the layer at an even level.",
    "Start of the layer after the hit.",
    "Start phase of the oscillators.",
    "Turns the polarity of the layer around.",
    "How much softer hits make this layer quieter.",
    "How much the velocity changes the pitch amount of this layer.",
    "Silences this layer.",
    "Plays only the soloed layers.",
};

/** Knob label and help of shape, colour and spread for one generator type. */
struct TypeNames
{
    const char* label[3];
    const char* help[3];
};

const char* const offHelp = "The layer is off: choose a generator type first.";

// One row per generator type, in the order of typeChoices; inside a row the entries belong to the
// values 1, 2 and 3, found with value - 1.
const TypeNames names[7] = {
    { { "SHAPE", "COLOUR", "SPREAD" }, { offHelp, offHelp, offHelp } },
    { { "OVERTONES", "ODD / EVEN", "SPREAD" },
      { "How much of the partials 2 to 6 sounds with the sine.", "Balance of the odd against the even partials.",
        "No effect on a sine." } },
    { { "WAVE", "PULSE", "DETUNE" },
      { "Wave form from triangle over saw to square.", "Pulse width of the square part.",
        "Detunes two oscillators against each other, left and right." } },
    { { "RATIO", "INDEX", "DECAY" },
      { "Frequency ratio of the modulator to the carrier (0.5 to 12).", "Modulation depth (0 to 8): more overtones.",
        "How fast the modulation depth falls after the hit." } },
    { { "COLOUR", "GRAIN", "WIDTH" },
      { "Noise colour from white over pink to brown.", "Sample and hold: coarser, grainy noise towards the right.",
        "Stereo width of the noise." } },
    { { "TUNING", "RING", "WIDTH" },
      { "Blends the three tunings of the six square oscillators.", "Amount of ring modulation between the oscillators.",
        "Stereo width of the metal sound." } },
    { { "FORM", "WIDTH", "SPREAD" },
      { "Click form: impulse, half sine, one period or a noise burst.", "Duration of the click (0.1 to 10 ms).",
        "No effect on a click." } },
};

const TypeNames& namesFor (int type) { return names[juce::jlimit (0, 6, type)]; }

const std::array<ParamInfo, numLayerValues>& table()
{
    // A static local is filled on the first call and lives until the program ends, so references
    // to its rows stay valid.
    static const auto rows = []
    {
        using K = ParamInfo::Kind;
        using U = ParamInfo::Unit;
        struct Extra { int kind, unit; };
        // In the order of the value numbers, like labels and helps; a new layer value needs an
        // entry at the same place in all three.
        const Extra extra[numLayerValues] = {
            { K::choice, U::none },        { K::linear, U::percent },     { K::linear, U::percent },
            { K::linear, U::percent },     { K::linear, U::dB },          { K::linear, U::pan },
            { K::logarithmic, U::hertz },  { K::linear, U::semitones },   { K::logarithmic, U::milliseconds },
            { K::choice, U::none },        { K::logarithmic, U::hertz },  { K::linear, U::percent },
            { K::linear, U::semitones },   { K::logarithmic, U::milliseconds }, { K::linear, U::percent },
            { K::logarithmic, U::milliseconds }, { K::linear, U::none }, { K::toggle, U::none },
            { K::linear, U::percent },     { K::linear, U::percent },     { K::toggle, U::none },
            { K::toggle, U::none },
        };

        std::array<ParamInfo, numLayerValues> r;
        for (int i = 0; i < numLayerValues; ++i)
        {
            // Key, name and range come from the layer values' own rows, so they are kept in one
            // place; only kind, unit and help are added here.
            const auto& row = layerValueRow (i);
            auto& p = r[(size_t) i];
            p.id = row.key;
            p.name = row.name;
            p.minValue = row.minValue;
            p.maxValue = row.maxValue;
            p.defaultValue = row.defaultValue;
            p.kind = extra[i].kind;
            p.unit = extra[i].unit;
            p.help = helps[i];
        }
        // The counts must match the lengths of the arrays, which the bare pointers don't carry.
        r[(size_t) LayerValue::type].choices = typeChoices;
        r[(size_t) LayerValue::type].numChoices = 7;
        r[(size_t) LayerValue::filterType].choices = filterChoices;
        r[(size_t) LayerValue::filterType].numChoices = 5;
        r[(size_t) LayerValue::delay].logOffset = 1.0f;
        return r;
    }();
    return rows;
}

juce::String fixed (double x, int decimals) { return juce::String (x, decimals); }

juce::String percent (float x) { return juce::String (roundHalfEven (100.0 * (double) x)) + " %"; }

/** Only the characters of `keep`, read as a number (nothing left reads as 0). */
double numberOf (const juce::String& text, const char* keep)
{
    // Dropping the other characters removes units and spaces: "35 ct" with digits kept reads as
    // 35.
    return parseDouble (text.retainCharacters (keep), 0.0);
}

/** The note name of a frequency with its cents when they are not 0: "G1 +35 ct". */
juce::String noteWithCents (double hz)
{
    // Note 69 is 440 Hz, and each semitone is a twelfth of an octave. The lower limit keeps log2
    // away from 0 and negative numbers. 100 Hz gives 43.35, so note 43 and 35 cents.
    const double m = 69.0 + 12.0 * std::log2 (std::max (hz, 0.000001) / 440.0);
    // Takes the nearest note, so the cents stay within 50 either way. floor also rounds correctly
    // below note 0, where a plain cast would cut towards zero.
    const int n = (int) std::floor (m + 0.5);
    auto text = midiNoteName (n);
    const int d = roundHalfEven (100.0 * (m - n));
    if (d > 0)
        text << " +" << d << " ct";
    else if (d < 0)
        text << " " << d << " ct";
    return text;
}

bool pitchless (int type)
{
    // Lists the generators with a pitch, so Off and unknown numbers count as pitchless as well.
    const auto t = (LayerType) type;
    return ! (t == LayerType::Sine || t == LayerType::Wave || t == LayerType::FM || t == LayerType::Metal);
}
}

const ParamInfo& layerValueInfo (int value) noexcept
{
    // An unknown number gets the nearest row instead of reading outside the table, whereas
    // layerValueLabel returns an empty text for it.
    return table()[(size_t) juce::jlimit (0, numLayerValues - 1, value)];
}

juce::String layerValueLabel (int value, int type)
{
    if (value < 0 || value >= numLayerValues)
        return {};
    if (value >= 1 && value <= 3)
        return namesFor (type).label[value - 1];
    return labels[value];
}

juce::String layerValueHelp (int value, int type)
{
    if (value >= 1 && value <= 3)
        return namesFor (type).help[value - 1];
    if (value == (int) LayerValue::freq)
        return pitchless (type) ? "No effect on noise or a click."
                                : "Base pitch of the layer (where the pitch curve is at the bottom), as a note or in Hz.";
    // A pitched generator falls through to the general help in the table.
    if (value == (int) LayerValue::phase && pitchless (type))
        return "No effect on noise or a click.";
    return layerValueInfo (value).help;
}

juce::String hzText (double hz)
{
    // Fewer decimals as the number grows: 50 gives "50.00 Hz", 440 "440.0 Hz", 1250 "1.25 kHz" and
    // 12500 "12.5 kHz". The limits are tested before rounding.
    if (hz < 1000.0)
        return fixed (hz, hz < 100.0 ? 2 : 1) + " Hz";
    const double k = hz / 1000.0;
    return fixed (k, hz < 10000.0 ? 2 : 1) + " kHz";
}

juce::String noteCentsHz (double hz)
{
    return noteWithCents (hz) + "  " + hzText (hz);
}

// Types without a case of their own leave the switch with break and get the row's plain text.
// asNote matters only for the frequency.
juce::String layerValueText (int value, float x, int type, bool asNote)
{
    const auto& row = layerValueInfo (value);
    const auto t = (LayerType) juce::jlimit (0, 6, type);

    switch ((LayerValue) value)
    {
        case LayerValue::shape:
            // The ratio runs from 0.5 to 12: x = 0.5 gives 5.75 + 0.5, shown as "6.25:1".
            if (t == LayerType::FM)
                return fixed (x * 11.5 + 0.5, 2) + ":1";
            if (t == LayerType::Noise)
            {
                // The three names cover a small range around 0, 0.5 and 1, so they can be hit with
                // the mouse; between them the percentage is shown.
                if (x <= 0.02f)
                    return "White";
                if (std::abs (x - 0.5f) <= 0.02f)
                    return "Pink";
                if (x >= 0.98f)
                    return "Brown";
                return percent (x);
            }
            if (t == LayerType::Metal)
                return "Set " + fixed (2.0 * x + 1.0, 1);
            if (t == LayerType::Click)
            {
                // The four forms lie at 0, 1/3, 2/3 and 1. x = 0.33 gives 0.99, close enough to 1
                // for "Half Sine"; x = 0.5 lies between two forms and shows "50 %".
                const int k = juce::jlimit (0, 3, roundHalfEven (3.0 * x));
                return std::abs (3.0 * x - k) <= 0.05 ? juce::String (forms[k]) : percent (x);
            }
            break;

        case LayerValue::colour:
            // The pulse width falls from 50 % at 0 to 5 % at 1; x = 0.2 gives 41 %.
            if (t == LayerType::Wave)
                return juce::String (roundHalfEven ((0.5 - 0.45 * x) * 100.0)) + " %";
            if (t == LayerType::FM)
                return fixed (8.0 * x, 2);
            // Above 0 the rate falls exponentially from 20 kHz to 500 Hz; x = 0.5 gives about 3.16
            // kHz.
            if (t == LayerType::Noise)
                return x <= 0.0f ? juce::String ("Off") : hzText (20000.0 * std::pow (0.025, (double) x));
            // Each half of the range multiplies the width by ten: 0.1 ms at 0, 1 ms at 0.5 and 10
            // ms at 1.
            if (t == LayerType::Click)
                return fixed (0.1 * std::pow (100.0, (double) x), 2) + " ms";
            break;

        case LayerValue::spread:
            if (t == LayerType::Wave)
                return fixed (20.0 * x, 1) + " ct";
            // The decay time runs from 5 to 5000 ms, about 158 ms at 0.5, and borrows the format
            // of the length value. The top end shows "Hold" instead of a time.
            if (t == LayerType::FM)
                return x >= 0.999f ? juce::String ("Hold")
                                   : layerValueInfo ((int) LayerValue::length).toText (5.0f * std::pow (1000.0f, x));
            break;

        case LayerValue::freq:
            return asNote ? noteWithCents (x) : hzText (x);

        case LayerValue::phase:
            return juce::String (roundHalfEven (x)) + juce::String::charToString ((juce::juce_wchar) 0xb0);

        case LayerValue::invert:
            return x >= 0.5f ? "On" : "Off";

        default:
            break;
    }
    return row.toText (x);
}

float layerValueFromText (int value, const juce::String& text)
{
    const auto t = text.trim();

    // Keeping only number characters drops the degree sign that layerValueText appends.
    if (value == (int) LayerValue::phase)
        return (float) numberOf (t, "-0123456789.");

    if (value != (int) LayerValue::freq)
        return layerValueInfo (value).fromText (t);

    const auto first = juce::CharacterFunctions::toLowerCase (t[0]);
    // A text counts as a note when it starts with a letter from a to g, has at least one more
    // character and doesn't mention Hz. An empty text fails this test and ends as 0 at the bottom.
    if (first >= 'a' && first <= 'g' && t.length() >= 2 && ! t.containsIgnoreCase ("hz"))
    {
        int s = base[first - 'a'];
        auto rest = t.substring (1);
        // Only the character right after the letter can be a sharp or flat, so "bb2" is the letter
        // b lowered by one semitone, 11 - 1 = 10.
        if (rest[0] == '#')
        {
            ++s;
            rest = rest.substring (1);
        }
        else if (rest[0] == 'b')
        {
            --s;
            rest = rest.substring (1);
        }
        rest = rest.trim();
        // The octave is the run of digits and minus signs at the front; without one it counts as
        // 0. What follows is read as cents.
        const auto octaveText = rest.initialSectionContainingOnly ("-0123456789");
        const double octave = (double) parseInt64 (octaveText, 0); // a huge octave gives an infinity, refused by the caller
        const double cents = numberOf (rest.substring (octaveText.length()).trim(), "-+0123456789.");
        // The 24 places C3 at note 60. "A3" gives 9 + 36 + 24 = 69 and so 440 Hz; "G1 +35 ct"
        // gives 7 + 12 + 24 + 0.35 = 43.35, about 100 Hz.
        return (float) (440.0 * std::pow (2.0, (s + 12.0 * octave + 24.0 + cents / 100.0 - 69.0) / 12.0));
    }

    const double hz = numberOf (t, "0123456789.");
    // A k anywhere in the text means thousands, so "1.2k" and "1.2 kHz" both give 1200.
    return (float) (t.containsIgnoreCase ("k") ? hz * 1000.0 : hz);
}
}
