#include "model/XmlText.h"

#include <cstring>

namespace rmx
{
namespace
{

using Ptr = juce::CharPointer_UTF8;

bool startsWith (Ptr p, const char* ascii)
{
    return p.compareUpTo (juce::CharPointer_ASCII (ascii), (int) std::strlen (ascii)) == 0;
}

// Moves p past the next occurrence of ascii; false (p unchanged) when there is none.
bool skipPast (Ptr& p, const char* ascii)
{
    const int index = p.indexOf (juce::CharPointer_ASCII (ascii));

    if (index < 0)
        return false;

    p += index + (int) std::strlen (ascii);
    return true;
}

// The characters the toolkit's parser takes into tag and attribute names.
bool isNameChar (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// Blanks, comments and processing instructions, as the parser skips them
// between the parts of a tag; false when the text ends inside one.
bool skipGap (Ptr& p)
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                return false;
            continue;
        }

        if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                return false;
            continue;
        }

        return ! p.isEmpty();
    }
}

// Follows the toolkit parser's grammar closely enough to know how deep it
// would recurse. Wherever the two could differ the count errs upwards: an
// element it might open is counted as opened.
int deepestNesting (const juce::String& text)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            p += 4;
            if (! skipPast (p, "-->"))
                break;
            continue;
        }

        if (startsWith (p, "<![CDATA["))
        {
            p += 9;
            if (! skipPast (p, "]]>"))
                break;
            continue;
        }

        if (startsWith (p, "<?"))
        {
            p += 2;
            if (! skipPast (p, "?>"))
                break;
            continue;
        }

        if (startsWith (p, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            p += 2;
            if (! skipPast (p, ">"))
                break;
            continue;
        }

        // A start tag: its name, then attributes until "/>" or ">".
        ++p;

        if (! skipGap (p))
            break;

        if (! isNameChar (*p))
            continue; // no tag name: the parser gives up on it here

        while (isNameChar (*p))
            ++p;

        bool textEnded = false;

        for (;;)
        {
            if (! skipGap (p))
            {
                textEnded = true;
                break;
            }

            if (startsWith (p, "/>"))
            {
                p += 2;
                break;
            }

            if (*p == '>')
            {
                ++p;
                deepest = juce::jmax (deepest, ++depth);
                break;
            }

            if (! isNameChar (*p))
                break; // an illegal character ends the tag without children

            while (isNameChar (*p))
                ++p;

            if (! skipGap (p))
            {
                textEnded = true;
                break;
            }

            if (*p != '=')
            {
                ++p; // the parser takes this character before it gives up on the tag
                break;
            }

            ++p;

            if (! skipGap (p))
            {
                textEnded = true;
                break;
            }

            const auto quote = *p;

            if (quote != '"' && quote != '\'')
                break;

            ++p;
            const int close = p.indexOf (quote);

            if (close < 0)
            {
                textEnded = true; // unmatched quotes end the parse
                break;
            }

            p += close + 1;
        }

        if (textEnded || deepest > maxXmlNesting)
            break;
    }

    return deepest;
}

// The references the toolkit's writer produces: the five named ones and
// numeric ones of a real, non-zero code point. The parser resolves anything
// else by searching for the next ";" wherever it is, which swallows quotes
// and tags, and stores numeric values that are no characters.
bool isPlainReference (Ptr p)
{
    ++p; // the "&"

    for (auto* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            return true;

    if (*p != '#')
        return false;

    ++p;
    const bool hex = (*p == 'x' || *p == 'X');

    if (hex)
        ++p;

    juce::int64 value = 0;
    int digits = 0;

    for (; *p != ';'; ++p)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                              : ((*p >= '0' && *p <= '9') ? (int) (*p - '0') : -1);

        if (digit < 0 || ++digits > 7)
            return false;

        value = value * (hex ? 16 : 10) + digit;
    }

    return digits > 0 && value > 0 && value <= 0x10ffff && ! (value >= 0xd800 && value <= 0xdfff);
}

// Empty when the parser can be trusted with the text, else why not.
juce::String checkText (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return "The document declares a document type.";

    bool inElement = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '&' && ! isPlainReference (p))
            return "The document holds an unknown character reference.";

        // The writer escapes such a code point as a reference, which the line above
        // refuses: a text holds what its own writing reads back.
        if (*p >= 0xd800 && *p <= 0xdfff)
            return "The document holds a character that is not Unicode.";

        if (*p == '<')
        {
            // Before the document element only the declaration, other processing
            // instructions and comments may stand; once anything else has begun the
            // parser loops for ever on a processing instruction followed by text
            // (also after a stray "<" that starts no element).
            if (p[1] == '?' && inElement)
                return "The document holds a processing instruction inside an element.";

            if (p[1] != '?' && p[1] != '!')
                inElement = true;
        }
    }

    if (deepestNesting (text) > maxXmlNesting)
        return "The document nests its elements too deeply.";

    return {};
}

} // namespace

juce::String utf8TextFromBytes (const void* data, size_t numBytes)
{
    static const unsigned char replacement[] = { 0xef, 0xbf, 0xbd };

    const auto* bytes = static_cast<const unsigned char*> (data);
    juce::MemoryOutputStream out (numBytes + 4);

    size_t i = 0;

    while (i < numBytes && bytes[i] != 0)
    {
        const unsigned b = bytes[i];

        if (b < 0x80)
        {
            out.writeByte ((char) b);
            ++i;
            continue;
        }

        // Length and the smallest code point a sequence of that length may hold.
        size_t length = 0;
        juce::uint32 codePoint = 0, minimum = 0;

        if (b >= 0xc2 && b <= 0xdf)      { length = 2; codePoint = b & 0x1f; minimum = 0x80; }
        else if (b >= 0xe0 && b <= 0xef) { length = 3; codePoint = b & 0x0f; minimum = 0x800; }
        else if (b >= 0xf0 && b <= 0xf4) { length = 4; codePoint = b & 0x07; minimum = 0x10000; }

        bool valid = length > 0 && i + length <= numBytes;

        for (size_t k = 1; valid && k < length; ++k)
        {
            const unsigned c = bytes[i + k];
            valid = (c & 0xc0) == 0x80;
            codePoint = (codePoint << 6) | (c & 0x3f);
        }

        valid = valid && codePoint >= minimum && codePoint <= 0x10ffff
                && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);

        if (valid)
        {
            out.write (bytes + i, length);
            i += length;
        }
        else
        {
            out.write (replacement, sizeof (replacement));
            ++i;
        }
    }

    return juce::String::fromUTF8 (static_cast<const char*> (out.getData()), (int) out.getDataSize());
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error)
{
    auto fail = [error] (const juce::String& message) -> std::unique_ptr<juce::XmlElement>
    {
        if (error != nullptr)
            *error = message;
        return nullptr;
    };

    const auto problem = checkText (text);

    if (problem.isNotEmpty())
        return fail (problem);

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr)
        return fail (document.getLastParseError().isNotEmpty() ? "The document is not valid XML: " + document.getLastParseError() + "."
                                                               : juce::String ("The document is empty."));

    if (error != nullptr)
        error->clear();

    return element;
}

std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String* error)
{
    return parseXmlText (utf8TextFromBytes (data, numBytes), error);
}

} // namespace rmx
