#include "model/XmlText.h"

#include <gtest/gtest.h>

#include <string>

namespace rmx
{
namespace
{

TEST (XmlText, RepairsDamagedUtf8)
{
    const juce::String fffd = juce::String::charToString ((juce::juce_wchar) 0xfffd);
    struct Case { std::string bytes; juce::String text; };
    const Case cases[] = {
        { "plain", "plain" },
        { "Gr\xc3\xbc\xc3\x9f" "e \xe9\xbc\x93 \xf0\x9f\x98\x80", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe9\xbc\x93 \xf0\x9f\x98\x80") },
        { "a\xff", "a" + fffd },                              // invalid lead byte at the very end
        { "\x80x", fffd + "x" },                              // stray continuation byte
        { "\xe9\xbc", fffd + fffd },                          // cut-off sequence
        { "\xe9" "ab", fffd + "ab" },                         // lead without continuation
        { "\xc0\xaf", fffd + fffd },                          // overlong "/"
        { "\xed\xa0\x80", fffd + fffd + fffd },               // surrogate
        { "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },    // above U+10FFFF
        { std::string ("ab\0cd", 5), "ab" },                  // text ends at a zero byte
        { "", "" },
    };
    for (auto& c : cases)
        EXPECT_EQ (utf8TextFromBytes (c.bytes.data(), c.bytes.size()), c.text) << c.bytes;

    // The result is always valid UTF-8 for the toolkit.
    const std::string junk ("\xff\xfe\xf8\x88\x80\x80\x80\xe0\x80\x80<a b=\"\xc3\">\xf0\x9f", 21);
    const auto s = utf8TextFromBytes (junk.data(), junk.size());
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), (int) s.getNumBytesAsUTF8() + 1));

    // A damaged kit file ending in a broken sequence parses without reading past its end.
    const std::string file ("<RuskarMaxKit name=\"x\"/>\xf0", 25);
    auto xml = parseXmlBytes (file.data(), file.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("name"), "x");
}

juce::String nested (int depth, const juce::String& open = "<a>", const juce::String& close = "</a>")
{
    return juce::String::repeatedString (open, depth) + juce::String::repeatedString (close, depth);
}

TEST (XmlText, RefusesWhatWouldOverwhelmTheParser)
{
    struct Case { juce::String text; bool parses; };
    const Case cases[] = {
        { nested (maxXmlNesting), true },
        { nested (maxXmlNesting + 1), false },
        { juce::String::repeatedString ("<a>", 100000), false },                        // unclosed, deep
        { nested (300, "<a x=\"/>\">"), false },                                         // "/>" inside a value
        { nested (300, "<a x='</a>'>"), false },                                         // "</a>" inside a value
        { nested (300, "<a\n  x = \"1\" y='2'\t>"), false },
        { nested (300, "<a><!-- </a> -->"), false },                                    // closings in comments
        { nested (300, "<a><![CDATA[</a>]]>"), false },
        { "<r>" + juce::String::repeatedString ("<a/><b x=\"/\"/>", 10000) + "</r>", true }, // wide is fine
        { "<!DOCTYPE r [<!ENTITY a \"&a;&a;\">]><r x=\"&a;\"/>", false },
        { "<!doctype r SYSTEM \"/etc/passwd\"><r>&x;</r>", false },
        { "<?xml version=\"1.0\"?><RuskarMaxKit name=\"&lt;&amp;&gt;\"/>", true },
        { "<a><b></a>", false },
        { "<a><?pi x?>text</a>", false },                                                // the parser would hang
        { "<a>\n <?pi?>\n <b/></a>", false },
        { "<<??>7<??>>7<??>?>7<??>", false },                                          // a stray "<" first
        { "< a/><?pi?>x", false },
        { "<?xml version=\"1.0\"?>\n<?other?>\n<a x=\"&lt;?\"><!-- comment --></a>", true },
        { "<r><x y<!-- c -->" + nested (300) + "</r>", false },
        { "<a x=\"&amp;&LT;&gt;&quot;&apos;&#10;&#x1F600;\">&#13;</a>", true },
        { "<a x=\"&q\">" + nested (300, "<b x=\"&q;\">") + "</a>", false },        // unknown entity
        { "<a x=\"&#0;\"/>", false },
        { "<a x=\"&#xFFFFFFFF;\"/>", false },
        { "<a x=\"&#xD800;\"/>", false },
        { juce::String (juce::CharPointer_UTF8 ("<a x=\"\xed\xaf\x81\"/>")), false },        // the same, unescaped
        { "<a x=\"&#12345678;\"/>", false },
        { "<a x=\"&#x;\"/>", false },
        { "<a>fish & chips</a>", false },
        { "", false },
        { "not xml", false },
    };
    for (auto& c : cases)
    {
        juce::String error;
        auto xml = parseXmlText (c.text, &error);
        EXPECT_EQ (xml != nullptr, c.parses) << c.text.substring (0, 60);
        EXPECT_EQ (error.isEmpty(), c.parses) << error;
    }
}

} // namespace
} // namespace rmx
