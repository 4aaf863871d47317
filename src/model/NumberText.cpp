#include "model/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace rmx
{

namespace
{
    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    /** Reads the canonical text of canonicalNumber as a double, correctly rounded and
        independent of the locale. Values beyond the double range become an infinity,
        values too small for it a zero of the same sign. */
    double readCanonical (const std::string& s) noexcept
    {
        double d = 0.0;
        const char* first = s.data();
        const char* last = s.data() + s.size();
        const auto result = std::from_chars (first, last, d);

        if (result.ec == std::errc())
            return d;

        const bool negative = ! s.empty() && s[0] == '-';

        if (result.ec == std::errc::result_out_of_range)
        {
            // Decide between overflow and underflow from the decimal magnitude.
            size_t i = negative ? 1 : 0;
            long magnitude = 0;
            const auto point = s.find ('.', i);
            const auto ePos = s.find ('e', i);
            const auto intEnd = std::min (point, ePos) == std::string::npos ? s.size() : std::min (point, ePos);
            const bool intIsZero = (intEnd - i == 1 && s[i] == '0');

            if (! intIsZero)
            {
                magnitude = (long) (intEnd - i) - 1;
            }
            else if (point != std::string::npos)
            {
                long pos = -1;
                for (size_t j = point + 1; j < s.size() && s[j] != 'e'; ++j, --pos)
                    if (s[j] != '0')
                        break;
                magnitude = pos;
            }

            if (ePos != std::string::npos)
                magnitude += std::strtol (s.c_str() + ePos + 1, nullptr, 10);

            const double big = std::numeric_limits<double>::infinity();
            const double v = magnitude > 0 ? big : 0.0;
            return negative ? -v : v;
        }

        return std::numeric_limits<double>::quiet_NaN();
    }

    /** The float that parseFloat makes of a double. */
    float doubleToFloat (double d) noexcept
    {
        constexpr double maxFloat = (double) std::numeric_limits<float>::max();

        if (d > maxFloat)
            return std::numeric_limits<float>::infinity();

        if (d < -maxFloat)
            return -std::numeric_limits<float>::infinity();

        return (float) d;
    }

    /** A finite double written by the standard library in one of its plain forms. */
    struct FormattedDouble
    {
        char text[64];
        size_t length = 0;

        FormattedDouble (double d, std::chars_format format, int precision) noexcept
        {
            length = (size_t) (std::to_chars (text, text + sizeof (text), d, format, precision).ptr - text);
        }

        /** Whether parseFloat reads the text back to exactly `v`. The text is already in
            the form canonicalNumber would give it the same value in, so it is read as
            parseFloat reads a canonical text, without making one. */
        bool readsBackTo (float v) const noexcept
        {
            double d = 0.0;
            if (std::from_chars (text, text + length, d).ec != std::errc())
                return false;
            const float back = doubleToFloat (d);
            return back == v && std::signbit (back) == std::signbit (v);
        }

        juce::String toString() const { return juce::String (text, length); }
    };
}

//==============================================================================
juce::String canonicalNumber (const juce::String& text)
{
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    std::string out;
    bool negative = false;

    if (*p == '-')
    {
        negative = true;
        ++p;
    }
    else if (*p == '+')
    {
        ++p;
    }

    constexpr int maxDigits = 40;
    std::string integerDigits, fractionDigits;
    long exponent = 0;
    bool sawDigit = false;

    while (isDigit (*p))
    {
        const auto c = (char) *p;
        ++p;
        sawDigit = true;

        if (integerDigits.empty() && c == '0')
            continue;

        if ((int) integerDigits.size() < maxDigits)
            integerDigits += c;
        else
            ++exponent;
    }

    if (*p == '.')
    {
        ++p;

        while (isDigit (*p))
        {
            if ((int) fractionDigits.size() < maxDigits)
                fractionDigits += (char) *p;

            sawDigit = true;
            ++p;
        }
    }

    if (! sawDigit)
        return {};

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        bool expNegative = false;

        if (*q == '-' || *q == '+')
        {
            expNegative = (*q == '-');
            ++q;
        }

        if (isDigit (*q))
        {
            long written = 0;

            for (; isDigit (*q); ++q)
                if (written <= 99999)
                    written = written * 10 + (long) (*q - '0');

            exponent += expNegative ? -written : written;
        }
    }

    if (negative)
        out += '-';

    out += integerDigits.empty() ? std::string ("0") : integerDigits;

    if (! fractionDigits.empty())
        out += "." + fractionDigits;

    if (exponent != 0)
        out += "e" + std::to_string (std::clamp (exponent, -9999L, 9999L));

    return juce::String (out);
}

double parseDouble (const juce::String& text, double fallback)
{
    const auto canonical = canonicalNumber (text);

    if (canonical.isEmpty())
        return fallback;

    const auto d = readCanonical (canonical.toStdString());
    return std::isnan (d) ? fallback : d;
}

float parseFloat (const juce::String& text, float fallback)
{
    const auto canonical = canonicalNumber (text);

    if (canonical.isEmpty())
        return fallback;

    const auto d = readCanonical (canonical.toStdString());

    if (std::isnan (d))
        return fallback;

    return doubleToFloat (d);
}

int64_t parseInt64 (const juce::String& text, int64_t fallback)
{
    auto p = text.getCharPointer();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;

    if (*p == '+' || *p == '-')
    {
        negative = (*p == '-');
        ++p;
    }

    if (! isDigit (*p))
        return fallback;

    int64_t value = 0;
    bool overflow = false;

    for (; isDigit (*p); ++p)
    {
        if (value > 922337203685477569LL)
            overflow = true;
        else
            value = value * 10 + (int64_t) (*p - '0');
    }

    if (overflow)
        value = std::numeric_limits<int64_t>::max();

    return negative ? -value : value;
}

juce::String floatToExactString (float v)
{
    if (! std::isfinite (v))
        return "0";

    if (v == std::round (v) && std::abs (v) < 10000000.0f)
        return juce::String ((int64_t) v);

    const double d = (double) v;

    // The shortest form first (as printf's %g with 6 digits), then longer forms until
    // the text reads back to this very float through the same reader the files use.
    const FormattedDouble shortest (d, std::chars_format::general, 6);

    if (shortest.readsBackTo (v))
        return shortest.toString();

    const FormattedDouble longer (d, std::chars_format::scientific, 8);

    if (longer.readsBackTo (v))
        return longer.toString();

    return FormattedDouble (d, std::chars_format::scientific, 16).toString();
}

} // namespace rmx
