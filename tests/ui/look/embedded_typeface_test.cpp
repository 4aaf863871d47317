// The typeface read from the built-in font data: it must draw and measure exactly as
// JUCE's own typeface from the same data, and survive data that is not a font.

#include "ui/look/EmbeddedTypeface.h"

#include "TamberloFonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rmx::ui
{
namespace
{
// Builds a typeface from font bytes twice, once through createEmbeddedTypeface and once through
// JUCE, and compares the two by metrics, then by glyph numbers and positions, then outline by
// outline. A second test feeds in empty and junk data. The fixture keeps JUCE initialised for the
// length of each test.
struct EmbeddedTypefaceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F (EmbeddedTypefaceTest, OutlinesAdvancesAndKerningMatchJucesOwnTypeface)
{
    juce::String text;
    // Printable ASCII, 32 to 126; 127 is a control character.
    for (juce::juce_wchar c = 32; c < 127; ++c)
        text += juce::String::charToString (c);
    // CharPointer_UTF8 makes juce::String decode these bytes as UTF-8; its plain const char*
    // constructor expects ASCII.
    text += juce::String (juce::CharPointer_UTF8 ("\xc3\x84\xc3\x96\xc3\x9c\xc3\xa9\xc3\xa8\xc3\xa7\xc3\xb1\xc3\x9f\xe2\x80\x93\xe2\x82\xac"));
    text += " AV To Wa yo LT"; // pairs that kern

    const struct { const char* data; int size; } fonts[] = {
        { TamberloFonts::ManropeMedium_ttf, TamberloFonts::ManropeMedium_ttfSize },
        { TamberloFonts::ManropeSemiBold_ttf, TamberloFonts::ManropeSemiBold_ttfSize },
        { TamberloFonts::ManropeBold_ttf, TamberloFonts::ManropeBold_ttfSize },
    };
    for (const auto& font : fonts)
    {
        auto ours = createEmbeddedTypeface (font.data, (size_t) font.size);
        auto juces = juce::Typeface::createSystemTypefaceFor (font.data, (size_t) font.size);
        ASSERT_NE (ours, nullptr);
        SCOPED_TRACE (juces->getStyle());
        EXPECT_EQ (ours->getName(), juces->getName());
        EXPECT_EQ (ours->getStyle(), juces->getStyle());
        EXPECT_EQ (ours->getAscent(), juces->getAscent());
        EXPECT_EQ (ours->getDescent(), juces->getDescent());
        // Compared for equality without a tolerance, so the advances must also be summed to the
        // same float.
        EXPECT_EQ (ours->getStringWidth (text), juces->getStringWidth (text));

        juce::Array<int> glyphsA, glyphsB;
        juce::Array<float> xA, xB;
        ours->getGlyphPositions (text, glyphsA, xA);
        juces->getGlyphPositions (text, glyphsB, xB);
        // Stops here on a mismatch, because the loop below asks both typefaces for outlines by the
        // numbers in glyphsA.
        ASSERT_EQ (glyphsA, glyphsB);
        EXPECT_EQ (xA, xB);  // advances with kerning
        for (int g : glyphsA)
        {
            juce::Path a, b;
            EXPECT_EQ (ours->getOutlineForGlyph (g, a), juces->getOutlineForGlyph (g, b));
            EXPECT_EQ (a.toString(), b.toString()) << "glyph " << g;
        }
    }
}

TEST_F (EmbeddedTypefaceTest, DataThatIsNotAFontGivesAnEmptyTypeface)
{
    const char junk[] = "not a font at all, just some bytes";
    // Size 0 goes with a null pointer; sizeof counts the terminating zero too, so the junk is 35
    // bytes.
    for (size_t size : { (size_t) 0, sizeof (junk) })
    {
        auto t = createEmbeddedTypeface (size == 0 ? nullptr : junk, size);
        ASSERT_NE (t, nullptr);
        EXPECT_TRUE (t->getName().isEmpty());
        // Text still measures (through the fallback font) instead of crashing.
        EXPECT_TRUE (std::isfinite (t->getStringWidth ("Kick")));
    }
}
}
}
