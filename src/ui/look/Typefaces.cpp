/*
 * Turns a style name into one of three built-in typefaces and a height into a font of it. The
 * typefaces are held in function statics, so fonts made here share them.
 */
#include "ui/look/Typefaces.h"

#include "ui/look/EmbeddedTypeface.h"

#include "TamberloFonts.h"

#include <cstring>

namespace rmx::ui
{
namespace
{
juce::Typeface::Ptr load (const char* data, int size)
{
    return createEmbeddedTypeface (data, (size_t) size);
}
}

// The first call loads all three typefaces, whichever style it asks for. Style names are compared
// exactly, so "bold" gets Medium.
juce::Typeface::Ptr typefaceForStyle (const char* style)
{
    static const juce::Typeface::Ptr medium = load (TamberloFonts::ManropeMedium_ttf,
                                                    TamberloFonts::ManropeMedium_ttfSize);
    static const juce::Typeface::Ptr demiBold = load (TamberloFonts::ManropeSemiBold_ttf,
                                                      TamberloFonts::ManropeSemiBold_ttfSize);
    static const juce::Typeface::Ptr bold = load (TamberloFonts::ManropeBold_ttf,
                                                  TamberloFonts::ManropeBold_ttfSize);
    // strcmp must not be given a null pointer.
    if (style != nullptr)
    {
        if (std::strcmp (style, "Demi Bold") == 0)
            return demiBold;
        if (std::strcmp (style, "Bold") == 0)
            return bold;
    }
    return medium;
}

juce::Font makeFont (float height, const char* style)
{
    juce::Font f (typefaceForStyle (style));
    f.setHeight (height);
    return f;
}
}
