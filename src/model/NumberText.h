#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rmx
{

/** Numbers as text, the same on every machine whatever the locale: the lenient
    reading of numbers typed by users or found in files, and the writing of floats
    so that they read back exactly. Pure functions, callable from any thread. */

/** Checks the number at the start of text and rewrites it in a plain form
    ("-12.50e3", "0.5", "7"); an empty result means the text starts with no number.
    Leading blanks and a "+" are dropped, leading zeros dropped, at most 40 integer
    and 40 fraction digits kept, anything after the number ignored. */
juce::String canonicalNumber (const juce::String& text);

/** The number at the start of text as a double (any precision kept by
    canonicalNumber), or fallback when there is none. Overflow gives an infinity. */
double parseDouble (const juce::String& text, double fallback);

/** The number at the start of text as a float, or fallback when there is none or it
    reads as NaN; values beyond the float range give an infinity. */
float parseFloat (const juce::String& text, float fallback);

/** The whole number at the start of text (blanks and a sign allowed, trailing text
    ignored), or fallback when no digit follows; overflow saturates to
    +/-9223372036854775807. */
int64_t parseInt64 (const juce::String& text, int64_t fallback);

/** The text form in which files store floats: a whole value below 10 million as an
    integer, else the shortest of 6 significant digits, 8 or 16 exponent decimals that
    reads back (through parseFloat) to the very same float; a non-finite value as "0". */
juce::String floatToExactString (float v);

} // namespace rmx
