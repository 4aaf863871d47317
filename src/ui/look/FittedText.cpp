/*
 * Draws one line of text from a kept glyph arrangement. The arguments are compared with those of
 * the last layout, any difference rebuilds the glyphs, and they are painted if their area meets
 * the clip region.
 */
#include "ui/look/FittedText.h"

namespace rmx::ui
{
void FittedText::draw (juce::Graphics& g, const RmxLookAndFeel& lf, const juce::String& newText,
                       juce::Rectangle<float> newArea, juce::Justification newJustification, float newSize,
                       const char* newStyle, float newTracking)
{
    // Empty text leaves the kept layout alone, so the earlier text can come back without a new
    // one.
    if (newText.isEmpty())
        return;
    if (! laidOut || newText != text || newArea != area || newJustification.getFlags() != justification
        || newSize != size || newTracking != tracking || lf.scale != scale || style != newStyle)
    {
        // The layout of Graphics::drawText (one line, no ellipsis) in the fitted font.
        const auto fitted = lf.fit (newText, newArea.getWidth(), newSize, newStyle, newTracking);
        glyphs.clear();
        // The line is laid out at the origin; justifyGlyphs then moves it into the area.
        glyphs.addCurtailedLineOfText (fitted.font, newText, 0.0f, 0.0f, newArea.getWidth(), false);
        glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), newArea.getX(), newArea.getY(), newArea.getWidth(),
                              newArea.getHeight(), newJustification);
        text = newText;
        area = newArea;
        justification = newJustification.getFlags();
        size = newSize;
        tracking = newTracking;
        scale = lf.scale;
        style = newStyle;
        laidOut = true;
    }
    if (g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        glyphs.draw (g);
}
}
