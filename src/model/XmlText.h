#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace rmx
{

/** Turning outside bytes (a kit file, a saved host state) into an XML tree
    without trusting them.

    The toolkit's strings and XML parser assume valid UTF-8 and step past the
    end of the buffer on a damaged sequence; its parser recurses once per
    nesting level, so a few kilobytes of nested tags exhaust a thread's stack;
    and it expands the entities of a document type declaration without limit
    (and, when reading from a file, loads the files named there). Kit
    documents never nest deeper than a handful of levels and never carry a
    document type, so those texts are refused before the parser sees them. */

/** Elements nested deeper than this are refused. */
constexpr int maxXmlNesting = 256;

/** Text from bytes that claim to be UTF-8. Every byte sequence that is not
    valid UTF-8 (a stray continuation byte, a cut-off sequence, an overlong
    form, a surrogate, a code point above U+10FFFF) becomes U+FFFD; the text
    ends at the first zero byte. */
juce::String utf8TextFromBytes (const void* data, size_t numBytes);

/** Parses XML text. Returns null, with a sentence in error when it is given,
    when the text declares a document type, nests elements deeper than
    maxXmlNesting, or is not well-formed. */
std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text, juce::String* error = nullptr);

/** utf8TextFromBytes, then parseXmlText. */
std::unique_ptr<juce::XmlElement> parseXmlBytes (const void* data, size_t numBytes, juce::String* error = nullptr);

} // namespace rmx
