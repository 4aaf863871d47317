/*
 * Checks the number text helpers in both directions: canonicalNumber, parseFloat, parseDouble and
 * parseInt64 take a number from the start of a text, and floatToExactString writes a float. Tables
 * of inputs and results fix the reading rules, where text without a leading number gives an empty
 * string or the caller's fallback. The writer is then tested against parseFloat, which has to
 * return the very float that was written, using edge values and random bit patterns.
 */
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>

using namespace rmx;

TEST (NumberText, CanonicalNumber)
{
    // Whole digits beyond the 40th are dropped but counted in the exponent: 45 ones become 40 ones
    // with e5, which keeps the magnitude.
    const juce::String ones45 = juce::String::repeatedString ("1", 45);
    const juce::String ones40 = juce::String::repeatedString ("1", 40);
    // Decimals past the 40th carry no magnitude, so they are cut without touching the exponent.
    const juce::String frac41 = "0." + juce::String::repeatedString ("3", 41);

    struct Case { juce::String in, out; };
    // Leading spaces, a plus sign and surplus zeros go, yet trailing decimals stay, so " +007.50"
    // gives 7.50. An exponent counts only with digits after it, which is why "2e+" gives 2, and
    // its size is limited to 9999.
    const Case cases[] = {
        { " +007.50", "7.50" },
        { ".5", "0.5" },
        { "-0", "-0" },
        { "1e-3x", "1e-3" },
        { "2e", "2" },
        { "2e+", "2" },
        { "2E+04", "2e4" },
        { ones45 + ".5", ones40 + ".5e5" },
        { frac41, "0." + juce::String::repeatedString ("3", 40) },
        { "12 dB", "12" },
        { "5.1.3", "5.1" },
        { "\t-12.25ms", "-12.25" },
        { "0000", "0" },
        { "5.", "5" },
        { "1e999999999", "1e9999" },
        { "-1e-999999999", "-1e-9999" },
        { "4:1", "4" },
        // No number at the start.
        { ".", "" },
        { "-", "" },
        { "e5", "" },
        { "abc", "" },
        { "- 5", "" },
        { "", "" },
        { "inf", "" },
        { "nan", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (canonicalNumber (c.in), c.out) << "input \"" << c.in << "\"";
}

TEST (NumberText, ParseFloat)
{
    struct Case { juce::String in; float fallback, expected; };
    // Overflow gives infinity and underflow gives zero; neither uses the fallback. The last two
    // rows mark the border: the first is the largest float, the second lies exactly halfway
    // between it and 2^128, and that tie rounds to infinity.
    const Case cases[] = {
        { "12 dB", 0.0f, 12.0f },
        { " -0.25", 0.0f, -0.25f },
        { "1e-3x", 0.0f, 0.001f },
        { "abc", 7.5f, 7.5f },
        { "", -1.0f, -1.0f },
        { "nan", 3.0f, 3.0f },
        { "1e99", 0.0f, std::numeric_limits<float>::infinity() },
        { "-1e99", 0.0f, -std::numeric_limits<float>::infinity() },
        { "1e999999", 0.0f, std::numeric_limits<float>::infinity() },
        { "1e-999999", 5.0f, 0.0f },
        { "0.1", 0.0f, 0.1f },
        { "340282346638528859811704183484516925440", 0.0f, std::numeric_limits<float>::max() },
        { "340282356779733661637539395458142568448", 0.0f, std::numeric_limits<float>::infinity() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseFloat (c.in, c.fallback), c.expected) << "input \"" << c.in << "\"";

    // A negative underflow keeps its sign; "-0" reads as negative zero.
    EXPECT_TRUE (std::signbit (parseFloat ("-1e-999999", 1.0f)));
    // An equality check would not do, since -0 equals 0. The positive fallback makes sure the sign
    // came from the text.
    EXPECT_TRUE (std::signbit (parseFloat ("-0", 1.0f)));

    // Many digits are read correctly rounded, not cut.
    EXPECT_EQ (parseDouble ("0.1000000000000000055511151231257827021181583404541015625", 0.0), 0.1);
    EXPECT_EQ (parseDouble ("x", 2.5), 2.5);
}

TEST (NumberText, ParseInt64)
{
    constexpr int64_t maxI = std::numeric_limits<int64_t>::max();

    struct Case { juce::String in; int64_t fallback, expected; };
    // Reading stops at the first character that is no digit, so 12.9 gives 12. Overflow saturates
    // at the same magnitude on both sides, -maxI and not the lowest int64. The last row is only
    // 108 below the limit and must still come back whole.
    const Case cases[] = {
        { " -42abc", 7, -42 },
        { "abc", 7, 7 },
        { "+", 7, 7 },
        { "", 7, 7 },
        { "- 5", 7, 7 },
        { "+15", 0, 15 },
        { "007", 0, 7 },
        { "12.9", 0, 12 },
        { "9223372036854775807", 0, maxI },
        { "99999999999999999999999", 0, maxI },
        { "-99999999999999999999999", 0, -maxI },
        { "922337203685477569", 0, 922337203685477569LL },
        { "9223372036854775699", 0, 9223372036854775699LL },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseInt64 (c.in, c.fallback), c.expected) << "input \"" << c.in << "\"";
}

TEST (NumberText, FloatToExactStringForms)
{
    struct Case { float in; const char* out; };
    // Whole numbers below 10000000 are written as plain integers. Others get six significant
    // digits if that reads back: 15000000 does as 1.5e+07, but 16777216 would become 16777200 and
    // so needs the longer form.
    const Case cases[] = {
        { 0.1f, "0.1" },
        { 16777216.0f, "1.67772160e+07" },
        { std::numeric_limits<float>::quiet_NaN(), "0" },
        { std::numeric_limits<float>::infinity(), "0" },
        { -std::numeric_limits<float>::infinity(), "0" },
        { -0.0f, "0" },
        { -3.0f, "-3" },
        { 0.0f, "0" },
        { 250.0f, "250" },
        { 9999999.0f, "9999999" },
        { 0.347242f, "0.347242" },
        { 15000000.0f, "1.5e+07" },
        { 2.5e-05f, "2.5e-05" },
        { 0.590286136f, "5.90286136e-01" },
        { -0.3f, "-0.3" },
        { 1234.5f, "1234.5" },
        { 1.0e-4f, "0.0001" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (floatToExactString (c.in), juce::String (c.out)) << "value " << c.in;
}

TEST (NumberText, FloatToExactStringReadsBackBitExactly)
{
    auto check = [] (float v)
    {
        const auto text = floatToExactString (v);
        // With NaN as the fallback, text that cannot be read never matches the finite value being
        // checked.
        const float back = parseFloat (text, std::numeric_limits<float>::quiet_NaN());
        uint32_t a, b;
        std::memcpy (&a, &v, 4);
        std::memcpy (&b, &back, 4);

        // Negative zero is written as "0" on purpose; every other float comes back whole.
        if (v == 0.0f)
            return back == 0.0f;

        return a == b;
    };

    // Floats between 8388608 and 16777216 are whole numbers, so 9999999.5f is already stored as
    // 10000000, and the neighbour below 1.0e7f is 9999999, the last one written as an integer.
    const float specials[] = {
        std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(),
        -std::numeric_limits<float>::denorm_min(), std::nextafter (1.0e7f, 0.0f),
        1.0e7f, 9999999.5f, std::nextafter (0.1f, 1.0f), 3.4028e38f, 1.17e-38f,
    };

    for (float v : specials)
        EXPECT_TRUE (check (v)) << floatToExactString (v) << " for " << v;

    std::mt19937 rng (20261216);
    int failures = 0;

    for (int i = 0; i < 300000; ++i)
    {
        // Random bits reach each exponent equally often, subnormals included, which a uniform
        // range of values would not.
        const uint32_t bits = rng();
        float v;
        std::memcpy (&v, &bits, 4);

        if (! std::isfinite (v))
            continue;

        // The counter rises only when the check fails; the first nine failures are reported and
        // the rest are just counted.
        if (! check (v) && ++failures < 10)
            ADD_FAILURE() << "no exact read-back of bits " << bits << ": " << floatToExactString (v);
    }

    EXPECT_EQ (failures, 0);
}

// The form written is the first of the six-significant-digit text, the exponent form
// with 8 decimals and the one with 16 that the files' own reader (parseFloat) reads
// back to the very float: a faster read-back test must choose exactly as that reader.
TEST (NumberText, FloatToExactStringChoosesTheFirstFormTheReaderReadsBack)
{
    // Spells out the choice of form step by step with parseFloat itself, as the reference for
    // floatToExactString.
    const auto expected = [] (float v) -> juce::String
    {
        if (! std::isfinite (v))
            return "0";
        // Negative zero passes this test too, and the integer cast drops its sign, giving "0".
        if (v == std::round (v) && std::abs (v) < 10000000.0f)
            return juce::String ((int64_t) v);

        // Scientific with 8 decimals has nine significant digits, enough to tell any two floats
        // apart.
        const std::pair<std::chars_format, int> forms[] = {
            { std::chars_format::general, 6 }, { std::chars_format::scientific, 8 }, { std::chars_format::scientific, 16 }
        };
        // Declared outside the loop so that the last form tried is returned even if none reads
        // back.
        juce::String text;
        for (const auto& [format, precision] : forms)
        {
            char buffer[64];
            const auto end = std::to_chars (buffer, buffer + sizeof (buffer), (double) v, format, precision).ptr;
            text = juce::String (buffer, (size_t) (end - buffer));
            const float back = parseFloat (text, std::numeric_limits<float>::quiet_NaN());
            if (back == v && std::signbit (back) == std::signbit (v))
                break;
        }
        return text;
    };

    // 1.0e-4f and 9.99999e-5f sit on either side of the point where the general format changes to
    // an exponent. 1.0e7f + 1.0f is whole but too large for the integer form, and six digits would
    // turn it into 10000000.
    const float edges[] = {
        std::numeric_limits<float>::max(), std::nextafter (std::numeric_limits<float>::max(), 0.0f),
        std::numeric_limits<float>::min(), std::numeric_limits<float>::denorm_min(), 1.0e-4f, 9.99999e-5f,
        0.1f, -0.3f, 123456.7f, 1.0e7f + 1.0f, 1.0e-38f, -2.5e-42f,
    };
    for (float v : edges)
        EXPECT_EQ (floatToExactString (v), expected (v)) << v;

    std::mt19937 rng (20261217);
    int failures = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const uint32_t bits = rng();
        float v;
        std::memcpy (&v, &bits, 4);
        // Infinities and NaNs are not skipped here, because both sides must give "0" for them.
        if (floatToExactString (v) != expected (v) && ++failures < 10)
            ADD_FAILURE() << "bits " << bits << ": " << floatToExactString (v) << " instead of " << expected (v);
    }
    EXPECT_EQ (failures, 0);
}
