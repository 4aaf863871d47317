/*
 * Turns parameter values into display text, reads typed text back, and maps values to and from
 * positions 0..1. Two routes exist: ParamInfo works on values in the parameter's own unit, while a
 * synth knob is held as a position whose unit and range depend on the pad's model. Both routes
 * share the decimal helpers, which round on the exact binary value. The one stored state is a
 * table of knob default positions, filled on first use and constant afterwards.
 */
#include "model/ParamInfo.h"

#include "model/SynthModels.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace rmx
{

namespace
{
    /** Rounds to even (halves go to the even neighbour), independent of the current
        floating-point rounding mode. */
    double roundHalfEven (double x) noexcept
    {
        const double r = std::round (x);

        // Only exact ties take this path: 2.5 halves to 1.25, rounds to 1 and doubles to 2, while
        // 3.5 halves to 1.75 and gives 4.
        if (std::abs (x - std::trunc (x)) == 0.5)
            return 2.0 * std::round (x / 2.0);

        return r;
    }

    /** x in fixed-point form with exactly `decimals` decimals, rounded half away from
        zero on the exact binary value (printf would round exact ties to even). */
    std::string fixedHalfAway (double x, int decimals)
    {
        if (! std::isfinite (x))
            return "0";

        // signbit also catches -0.0, and -0.04 at one decimal becomes "-0.0"; trimNumber drops
        // such a sign later.
        const bool negative = std::signbit (x);
        const double ax = std::abs (x);

        // Enough fractional digits to write ax exactly: a double m * 2^(e - 53)
        // has at most 53 - e binary (and so decimal) fraction digits.
        int e = 0;
        std::frexp (ax, &e);
        // For 0.125 frexp gives e = -2, so 55 digits are requested. The cap of 1100 still covers
        // the 1074 digits of the smallest double.
        const int exactDigits = std::clamp (53 - e, 0, 1100);

        std::string digits (1500, '\0');
        const auto result = std::to_chars (digits.data(), digits.data() + digits.size(), ax,
                                           std::chars_format::fixed, std::max (exactDigits, decimals + 1));
        digits.resize ((size_t) (result.ptr - digits.data()));

        const auto point = digits.find ('.');
        std::string integerPart = digits.substr (0, point);
        std::string fraction = point == std::string::npos ? std::string() : digits.substr (point + 1);

        fraction.resize ((size_t) std::max ((int) fraction.size(), decimals + 1), '0');
        // Since the digits are exact, the first dropped one decides alone: 0.125 at two decimals
        // sees '5' and gives 0.13, while 1.005 is stored slightly lower, sees '4' and gives 1.00.
        const bool roundUp = fraction[(size_t) decimals] >= '5';
        fraction.resize ((size_t) decimals);

        // Joined without the point so that a carry can run from the fraction into the integer
        // part.
        std::string all = integerPart + fraction;

        if (roundUp)
        {
            int i = (int) all.size() - 1;

            for (; i >= 0; --i)
            {
                if (all[(size_t) i] == '9')
                {
                    all[(size_t) i] = '0';
                }
                else
                {
                    ++all[(size_t) i];
                    break;
                }
            }

            // The carry ran past the first digit: 9.96 at one decimal is "99", turns into "00" and
            // then "100", which prints as 10.0.
            if (i < 0)
                all.insert (all.begin(), '1');
        }

        // Measured after the carry, because the integer part may have grown by a digit.
        const auto intLength = all.size() - (size_t) decimals;
        std::string out = negative ? "-" : "";
        out += all.substr (0, intLength);

        if (decimals > 0)
            out += "." + all.substr (intLength);

        return out;
    }

    /** fixedHalfAway without trailing zeros and point; "-0" is kept as it stands. */
    juce::String trimmed (double x, int decimals)
    {
        // Going through an integer also means that -0.4 gives "0", not "-0". x must be finite
        // here, as llround has no defined result otherwise.
        if (decimals < 1)
            return juce::String ((juce::int64) std::llround (x));

        auto s = fixedHalfAway (x, decimals);

        // Without a point the trailing zeros belong to the integer, and 100 must not shrink to 1.
        if (s.find ('.') != std::string::npos)
        {
            while (! s.empty() && s.back() == '0')
                s.pop_back();

            if (! s.empty() && s.back() == '.')
                s.pop_back();
        }

        return juce::String (s);
    }

    /** The number with the given decimals, halves away from zero, trailing zeros
        dropped; never "-0". */
    juce::String trimNumber (double x, int decimals)
    {
        auto s = trimmed (x, decimals);
        return s == "-0" ? juce::String ("0") : s;
    }

    juce::String signedNumber (double x, int decimals)
    {
        auto s = trimNumber (x, decimals);
        // The sign depends on the rounded text too, so 0.04 at one decimal reads "0" rather than
        // "+0".
        return (x > 0.0 && s != "0") ? "+" + s : s;
    }

    /** Rounds half away from zero (the rounding of the whole kinds). */
    float roundWhole (float v) noexcept { return std::round (v); }
}

//==============================================================================
float ParamInfo::fromNormalised (float x) const noexcept
{
    // Must come before the clamp, which would let a NaN through. Infinity also lands on 0, not on
    // the upper end.
    if (! std::isfinite (x))
        x = 0.0f;

    x = std::clamp (x, 0.0f, 1.0f);

    double value;

    if (kind == logarithmic)
    {
        // The offset shifts the range above zero so that the ratio is usable: 0..100 with offset 1
        // gives 1 * 101^0.5 - 1, about 9.05, at x = 0.5.
        const double o = logOffset;
        const double lo = (double) minValue + o, hi = (double) maxValue + o;
        value = lo * std::pow (hi / lo, (double) x) - o;
    }
    else
    {
        value = (double) minValue + (double) x * ((double) maxValue - (double) minValue);
    }

    float v = (float) value;
    // A millionth of the range absorbs float error, so a position made from the default returns
    // exactly the default, and a range across zero can hit exactly 0.
    const float eps = (maxValue - minValue) * 0.000001f;

    if (std::abs (v - defaultValue) <= eps)
        v = defaultValue;
    else if (minValue < 0.0f && maxValue > 0.0f && std::abs (v) <= eps)
        v = 0.0f;

    return sanitise (v);
}

float ParamInfo::toNormalised (float v) const noexcept
{
    if (! std::isfinite (v))
        v = defaultValue;

    // An empty or reversed range has no positions; leaving here also keeps it away from the
    // division and from std::clamp, which needs min <= max.
    if (maxValue - minValue <= 0.0f)
        return 0.0f;

    v = std::clamp (v, minValue, maxValue);
    float position;

    if (kind == logarithmic)
    {
        const double o = logOffset;
        position = (float) (std::log (((double) v + o) / ((double) minValue + o))
                            / std::log (((double) maxValue + o) / ((double) minValue + o)));
    }
    else
    {
        // Rounding first puts the position on a step: in 0..4 a value of 2.6 counts as 3 and gives
        // 0.75.
        if (isWhole())
            v = roundWhole (v);

        position = (v - minValue) / (maxValue - minValue);
    }

    if (! std::isfinite (position))
        return 0.0f;

    return std::clamp (position, 0.0f, 1.0f);
}

float ParamInfo::sanitise (float v) const noexcept
{
    if (! std::isfinite (v))
        v = defaultValue;

    v = std::clamp (v, minValue, maxValue);

    // Rounding follows the clamp, so the result is certain to stay in range only when the limits
    // are whole numbers.
    if (isWhole())
        v = roundWhole (v);

    return v;
}

// Special words are tested before units, and after sanitise, so a value below the minimum also
// reads "Off" when offAtMin is set. A choice without a label table falls through to the numeric
// forms.
juce::String ParamInfo::toText (float v) const
{
    v = sanitise (v);

    if (kind == toggle)
        return v >= 0.5f ? "On" : "Off";

    if (kind == choice && choices != nullptr && numChoices > 0)
        return choices[std::clamp ((int) v, 0, numChoices - 1)];

    if (offAtMin && v <= minValue)
        return "Off";

    if (fullAtMax && v >= maxValue)
        return "Full";

    const double d = v;

    switch (unit)
    {
        case dB:
            return signedNumber (d, 1) + " dB";

        case milliseconds:
        {
            // The limit is tested before rounding: 999.6 reads "1000 ms", while 1500 reads "1.5
            // s".
            if (d >= 1000.0)
                return trimNumber (d / 1000.0, 2) + " s";

            const int decimals = std::abs (d) < 10.0 ? 2 : (std::abs (d) < 100.0 ? 1 : 0);
            return trimNumber (d, decimals) + " ms";
        }

        case seconds:
            return trimNumber (d, 2) + " s";

        case hertz:
            if (d >= 1000.0)
                return trimNumber (d / 1000.0, 2) + " kHz";

            return trimNumber (d, d < 100.0 ? 1 : 0) + " Hz";

        case semitones:
            return signedNumber (d, isWhole() ? 0 : 1) + " st";

        case cents:
            return signedNumber (d, 0) + " ct";

        case percent:
            // Percent values are stored as fractions, so 0.5 reads "50 %"; a plus sign appears
            // only for ranges that reach below zero.
            return (minValue < 0.0f ? signedNumber (100.0 * d, 0) : trimNumber (100.0 * d, 0)) + " %";

        case pan:
        {
            // Maps -1..1 to -50..50, with ties going to even: 0.25 gives 12.5 and reads "R12",
            // -0.5 reads "L25".
            const auto n = (int) roundHalfEven ((double) (50.0f * v));

            if (n == 0)
                return "C";

            return n < 0 ? "L" + juce::String (-n) : "R" + juce::String (n);
        }

        case ratio:
            return trimNumber (d, 1) + ":1";

        default:
            if (isWhole())
                return juce::String ((juce::int64) v);

            return trimNumber (d, 2);
    }
}

// Reads the forms toText writes, plus bare numbers in the parameter's own display unit. Text is
// rounded, so a value sent through both methods may come back slightly changed.
float ParamInfo::fromText (const juce::String& text) const
{
    const auto t = text.trim();
    const auto l = t.toLowerCase();

    if (kind == toggle)
        return (l == "on" || l == "1" || l == "true" || l == "yes") ? 1.0f : 0.0f;

    if (kind == choice && choices != nullptr && numChoices > 0)
    {
        // Labels go before numbers, so a label that looks like a number wins over an index; with
        // duplicate labels the first one counts.
        for (int i = 0; i < numChoices; ++i)
            if (t.equalsIgnoreCase (choices[i]))
                return (float) i;

        return sanitise (parseFloat (t, defaultValue));
    }

    if (offAtMin && (l == "off" || l == "-inf"))
        return minValue;

    if (fullAtMax && l == "full")
        return maxValue;

    if (unit == pan)
    {
        if (l == "c" || l == "center" || l == "centre")
            return 0.0f;

        float v;

        // The letter selects the 0..50 scale: "L25" gives -0.5. A number without a letter is taken
        // as the stored value, so "0.5" stays 0.5.
        if (l.startsWith ("l"))
            v = -parseFloat (l.substring (1), 0.0f) / 50.0f;
        else if (l.startsWith ("r"))
            v = parseFloat (l.substring (1), 0.0f) / 50.0f;
        else
            v = parseFloat (l, defaultValue);

        return sanitise (v);
    }

    // A text without a number gives the default as it stands: the unit scaling below
    // applies to typed numbers only.
    if (canonicalNumber (l).isEmpty())
        return sanitise (defaultValue);

    double w = parseDouble (l, (double) defaultValue);

    switch (unit)
    {
        case milliseconds:
            // "ms" also ends in "s" and has to be excluded: "1.5 s" becomes 1500, "20 ms" stays
            // 20.
            if (! l.contains ("ms") && l.endsWith ("s"))
                w *= 1000.0;
            break;

        case seconds:
            if (l.contains ("ms"))
                w /= 1000.0;
            break;

        case hertz:
            // The text is already lower case, so "2K" and "2 kHz" both give 2000.
            if (l.containsChar ('k'))
                w *= 1000.0;
            break;

        case percent:
            // Applies with or without the sign: "50" and "50 %" both give 0.5.
            w /= 100.0;
            break;

        default:
            break;
    }

    return sanitise ((float) w);
}

//==============================================================================
namespace
{
    /** A synth knob's default as a position 0..1 of its range. */
    float knobDefaultPosition (int model, int knobIndex) noexcept
    {
        const auto& knob = synthKnobInfo (model, knobIndex);
        const float lo = knob.minValue, hi = knob.maxValue;
        // The inner max keeps the clamp bounds in order even if a knob's range is reversed.
        const float d = std::clamp (knob.defaultValue, lo, std::max (lo, hi));

        // Inverse of the exponential curve: 50 in 30..120 gives log(1.667) / log(4), about 0.37.
        if (knob.log && lo > 0.0f)
            return (float) (std::log ((double) d / (double) lo) / std::log ((double) hi / (double) lo));

        if (hi - lo > 0.0f)
            return (d - lo) / (hi - lo);

        return 0.0f;
    }
}

// Outside the synth knobs the model plays no part; inside them the default is a position that
// differs by model.
float padParamDefault (int index, int model) noexcept
{
    if (index < firstSynthKnobParam || index >= firstSynthKnobParam + numSynthKnobs)
        return padParamInfo (index).defaultValue;

    // Asked for every knob of every pad whenever a kit is written or reset: the
    // positions are worked out once per process.
    static const auto positions = []
    {
        std::array<std::array<float, numSynthKnobs>, numSynthModels> table {};
        for (int m = 0; m < numSynthModels; ++m)
            for (int k = 0; k < numSynthKnobs; ++k)
                table[(size_t) m][(size_t) k] = knobDefaultPosition (m, k);
        return table;
    }();

    // Only the model needs a clamp, since the check at the top already bounds the knob index.
    return positions[(size_t) std::clamp (model, 0, numSynthModels - 1)][(size_t) (index - firstSynthKnobParam)];
}

juce::String padParamToText (int index, float value, int model)
{
    if (index >= firstSynthKnobParam && index < firstSynthKnobParam + numSynthKnobs)
        return synthKnobText (model, index - firstSynthKnobParam, value);

    return padParamInfo (index).toText (value);
}

// Takes a position, not a value in the knob's unit, and follows the same curve as
// SynthKnobInfo::valueAt but stays in double until the text is made.
juce::String synthKnobText (int model, int knob, float x)
{
    const auto& k = synthKnobInfo (model, knob);

    if (! std::isfinite (x))
        x = 0.0f;

    const double pos = (double) std::clamp (x, 0.0f, 1.0f);
    const double lo = k.minValue, hi = k.maxValue;
    const double v = (k.log && lo > 0.0) ? lo * std::pow (hi / lo, pos) : lo + (hi - lo) * pos;
    const juce::String sign = v > 0.0 ? "+" : "";

    switch (k.unit)
    {
        case ParamInfo::none:
            // Wide linear knobs without a unit show whole numbers: 2..6 at 0.3 is 3.2 and reads
            // "3". A log knob such as 0.5..12 keeps its decimals.
            if (hi - lo >= 2.0 && ! k.log)
                return juce::String ((juce::int64) roundHalfEven (v));

            return trimmed (v, 2);

        case ParamInfo::dB:
            // Position 0 gives exactly lo, so the bottom of the travel reads "Off".
            if (v <= lo)
                return "Off";

            // Catches values that would round to zero before a sign is put in front of them.
            if (std::abs (v) < 0.05)
                return "0 dB";

            return sign + trimmed (v, 1) + " dB";

        case ParamInfo::milliseconds:
            if (v >= 1000.0)
                return trimmed (v / 1000.0, 2) + " s";

            return trimmed (v, v < 100.0 ? 1 : 0) + " ms";

        case ParamInfo::seconds:
            return trimmed (v, 2) + " s";

        case ParamInfo::hertz:
            if (v >= 1000.0)
                return trimmed (v / 1000.0, 2) + " kHz";

            return trimmed (v, v < 100.0 ? 1 : 0) + " Hz";

        case ParamInfo::semitones:
            return sign + trimmed (v, 1) + " st";

        case ParamInfo::percent:
            // No plus sign here, unlike ParamInfo::toText: -1..1 at 0.625 reads "25 %".
            return juce::String ((juce::int64) std::llround (100.0 * v)) + " %";

        default:
            return trimmed (v, 2);
    }
}

} // namespace rmx
