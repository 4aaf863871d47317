/*
 * Builds a JUCE typeface from font bytes in memory, with FreeType doing the parsing. Creation
 * opens the face and sets names and ascent; glyphs are converted later, when JUCE asks
 * loadGlyphIfPossible for a character it does not hold yet. Such a request turns the FreeType
 * outline into a path, stores it with its advance and adds the kerning pairs that start with that
 * character. Lengths are divided by ascender minus descender, so what is stored is a fraction of
 * the font's height.
 */
#include "ui/look/EmbeddedTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

namespace rmx::ui
{
namespace
{
/** The FreeType library of the embedded typefaces, shared by them and freed with the last. */
std::shared_ptr<FT_LibraryRec_> freeTypeLibrary()
{
    // This static holds a reference until static destruction; a typeface that lives longer has its
    // own, so the library still exists when that typeface closes its face.
    static const std::shared_ptr<FT_LibraryRec_> library = []
    {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType (&lib) != 0)
            lib = nullptr;
        // shared_ptr runs a custom deleter even for a null pointer, hence the test in it. After a
        // failed init the result compares equal to nullptr, which the typeface's constructor
        // checks.
        return std::shared_ptr<FT_LibraryRec_> (lib, [] (FT_Library l)
                                                 {
                                                     if (l != nullptr)
                                                         FT_Done_FreeType (l);
                                                 });
    }();
    return library;
}

class EmbeddedTypeface final : public juce::CustomTypeface
{
public:
    EmbeddedTypeface (const void* data, std::size_t size) : library (freeTypeLibrary()), fontData (data, size)
    {
        // FreeType does not copy the buffer and reads from it as long as the face is open, so it
        // gets the member's copy and not the caller's data.
        if (library == nullptr
            || FT_New_Memory_Face (library.get(), static_cast<const FT_Byte*> (fontData.getData()),
                                   (FT_Long) fontData.getSize(), 0, &face) != 0)
        {
            // A null face marks the typeface without glyphs; loadGlyphIfPossible and the
            // destructor test for it.
            face = nullptr;
            return;
        }

        // Character lookups go through the active charmap. A font without a Unicode one uses its
        // first charmap instead.
        if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
            FT_Set_Charmap (face, face->charmaps[0]);

        // FreeType's descender is normally negative, so the difference is the full height: 800 and
        // -200 give an ascent of 800 / 1000 = 0.8.
        setCharacteristics (face->family_name, face->style_name,
                            (float) face->ascender / (float) (face->ascender - face->descender), L' ');
    }

    ~EmbeddedTypeface() override
    {
        // The destructor body runs before the members are destroyed, so the font data and the
        // library are still there while the face closes.
        if (face != nullptr)
            FT_Done_Face (face);
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        if (face == nullptr)
            return false;

        // A character the font lacks gives index 0, the font's missing-glyph shape, which is then
        // loaded and added like any other.
        const auto glyphIndex = FT_Get_Char_Index (face, (FT_ULong) character);
        // Unscaled loading keeps coordinates in font units, so no pixel size has to be set on the
        // face. Bitmap glyphs have no outline to convert and are refused.
        if (FT_Load_Glyph (face, glyphIndex,
                           FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) != 0
            || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return false;

        // With a height of 1000 units the scale is 0.001, and an advance of 600 is stored as 0.6.
        const auto scale = 1.0f / (float) (face->ascender - face->descender);
        juce::Path shape;
        if (! glyphShape (shape, face->glyph->outline, scale))
            return false;

        addGlyph (character, shape, (float) face->glyph->metrics.horiAdvance * scale);
        if ((face->face_flags & FT_FACE_FLAG_KERNING) != 0)
            addKerning ((juce::uint32) character, glyphIndex);
        return true;
    }

private:
    /** The outline as a path in units of the font's height, y pointing down; false for
        an outline whose cubic segments are malformed. */
    static bool glyphShape (juce::Path& dest, const FT_Outline& outline, float scaleX)
    {
        // FreeType's y axis points up and JUCE's down.
        const auto scaleY = -scaleX;
        const auto* tags = outline.tags;
        const auto* points = outline.points;
        const auto tag = [tags] (int i) { return FT_CURVE_TAG (tags[i]); };

        for (int c = 0; c < outline.n_contours; ++c)
        {
            // contours[] holds the index of each contour's last point: with { 3, 7 } the second
            // contour runs from point 4 to point 7.
            const int startPoint = c == 0 ? 0 : outline.contours[c - 1] + 1;
            const int endPoint = outline.contours[c];

            for (int p = startPoint; p <= endPoint; ++p)
            {
                const auto x = scaleX * (float) points[p].x;
                const auto y = scaleY * (float) points[p].y;

                if (p == startPoint)
                {
                    // A contour may start on a control point, which the curve does not pass
                    // through. The path then starts at the last point if that is on the curve,
                    // else halfway between the two.
                    if (tag (p) == FT_CURVE_TAG_CONIC)
                    {
                        auto x2 = scaleX * (float) points[endPoint].x;
                        auto y2 = scaleY * (float) points[endPoint].y;
                        if (tag (endPoint) != FT_CURVE_TAG_ON)
                        {
                            x2 = (x + x2) * 0.5f;
                            y2 = (y + y2) * 0.5f;
                        }
                        dest.startNewSubPath (x2, y2);
                    }
                    else
                    {
                        dest.startNewSubPath (x, y);
                    }
                }

                if (tag (p) == FT_CURVE_TAG_ON)
                {
                    if (p != startPoint)
                        dest.lineTo (x, y);
                }
                else if (tag (p) == FT_CURVE_TAG_CONIC)
                {
                    // Two conic control points in a row imply a curve point halfway between them:
                    // controls at x = 10 and x = 20 end this segment at 15, and the second control
                    // is handled on the next turn.
                    const int nextIndex = p == endPoint ? startPoint : p + 1;
                    auto x2 = scaleX * (float) points[nextIndex].x;
                    auto y2 = scaleY * (float) points[nextIndex].y;
                    if (tag (nextIndex) == FT_CURVE_TAG_CONIC)
                    {
                        x2 = (x + x2) * 0.5f;
                        y2 = (y + y2) * 0.5f;
                    }
                    else
                    {
                        // The next point is the segment's end and is used up here; without the
                        // skip it would be added again as a line.
                        ++p;
                    }
                    dest.quadraticTo (x, y, x2, y2);
                }
                else if (tag (p) == FT_CURVE_TAG_CUBIC)
                {
                    const int next1 = p + 1;
                    // A cubic segment is two control points and a curve point, and the contour's
                    // last segment may end on its start point. Testing p >= endPoint first keeps
                    // next1 inside the contour before its tag is read.
                    const int next2 = p == endPoint - 1 ? startPoint : p + 2;
                    if (p >= endPoint || tag (next1) != FT_CURVE_TAG_CUBIC || tag (next2) != FT_CURVE_TAG_ON)
                        return false;

                    dest.cubicTo (x, y, scaleX * (float) points[next1].x, scaleY * (float) points[next1].y,
                                  scaleX * (float) points[next2].x, scaleY * (float) points[next2].y);
                    p += 2;
                }
            }

            dest.closeSubPath();
        }
        return true;
    }

    /** Every kerning pair with this glyph on the left, in units of the font's height. */
    void addKerning (juce::uint32 character, FT_UInt glyphIndex)
    {
        const auto height = (float) (face->ascender - face->descender);
        FT_UInt rightGlyphIndex = 0;
        auto rightCharCode = FT_Get_First_Char (face, &rightGlyphIndex);

        // FreeType sets the glyph index to 0 when the charmap is exhausted. The walk covers the
        // whole charmap for each glyph loaded, so its cost grows with the font's character count.
        while (rightGlyphIndex != 0)
        {
            FT_Vector kerning;
            if (FT_Get_Kerning (face, glyphIndex, rightGlyphIndex, FT_KERNING_UNSCALED, &kerning) == 0 && kerning.x != 0)
                addKerningPair ((juce::juce_wchar) character, (juce::juce_wchar) rightCharCode,
                                (float) kerning.x / height);
            rightCharCode = FT_Get_Next_Char (face, rightCharCode, &rightGlyphIndex);
        }
    }

    std::shared_ptr<FT_LibraryRec_> library;
    juce::MemoryBlock fontData;
    FT_Face face = nullptr;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypeface)
};
}

juce::Typeface::Ptr createEmbeddedTypeface (const void* data, std::size_t size)
{
    return new EmbeddedTypeface (data, size);
}
}
