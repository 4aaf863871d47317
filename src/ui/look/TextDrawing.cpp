// Fitted text, names and panels of the look and feel.

#include "ui/look/RmxLookAndFeel.h"

namespace rmx::ui
{
// Tries the text as asked, then without tracking, then squeezed, and stops at the first that fits.
// Font and width are replaced together, so the returned width is the one measured in the returned
// font.
RmxLookAndFeel::Fitted RmxLookAndFeel::fit (const juce::String& text, float maxWidth, float size,
                                            const char* style, float tracking) const
{
    auto f = font (size, style, tracking);
    float w = f.getStringWidthFloat (text);
    if (w <= maxWidth)
        return { f, w, true };

    if (tracking > 0.0f)
    {
        f = font (size, style, 0.0f);
        w = f.getStringWidthFloat (text);
        if (w <= maxWidth)
            return { f, w, true };
    }

    // Squeeze, but never below 0.8: narrower text stops being legible.
    const float ratio = maxWidth / juce::jmax (w, 1.0f);
    // The ratio tells whether the text fits, the clamped value is what gets applied. 100 px of
    // text in 90 px gives 0.9, so the result is 90 px wide and fits; in 60 px the scale stops at
    // 0.8, the width is 80 px and fits is false.
    const float h = juce::jmax (ratio, 0.8f);
    f.setHorizontalScale (h);
    return { f, w * h, ratio >= 0.8f };
}

// The fitted font stays set on the graphics context afterwards. The last argument of drawText is
// false, so a line too long even at 0.8 gets no ellipsis.
void RmxLookAndFeel::drawFitted (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                 juce::Justification justification, float size, const char* style,
                                 float tracking) const
{
    if (text.isEmpty())
        return;
    const auto r = fit (text, area.getWidth(), size, style, tracking);
    g.setFont (r.font);
    g.drawText (text, area, justification, false);
}

juce::String RmxLookAndFeel::elideMiddle (const juce::String& text, const juce::Font& font, float maxWidth)
{
    if (font.getStringWidthFloat (text) <= maxWidth)
        return text;

    const int n = text.length();
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    if (n >= 3)
    {
        // k is the number of characters kept, from one less than the whole text down to two, so
        // the first candidate that fits is the longest one. k = 10 keeps 4 at the start and 6 at
        // the end; k = 6 keeps 3 and 3.
        for (int k = n - 1; k >= 2; --k)
        {
            // From seven surviving characters on the end keeps more than the start:
            // names differ more often in their ends (numbers, "Top", "Long").
            const int head = juce::jmax (1, k / 2 - (k >= 7 ? 1 : 0));
            const int tail = k - head;
            const auto candidate = text.substring (0, head).trimEnd() + ellipsis
                                   + text.substring (n - tail).trimStart();
            if (font.getStringWidthFloat (candidate) <= maxWidth)
                return candidate;
        }
    }
    // Last resort, also for texts of one or two characters that are too wide. This result is not
    // measured, so it can still exceed maxWidth.
    return text.substring (0, 1) + ellipsis;
}

void RmxLookAndFeel::drawName (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                               juce::Justification justification, float size, const char* style,
                               int maxLines) const
{
    if (text.isEmpty())
        return;

    const auto r = fit (text, area.getWidth(), size, style, 0.0f);
    const auto drawOneLine = [&]
    {
        g.setFont (r.font);
        g.drawText (text, area, justification, true);
    };
    // fits is also true for a squeezed line, so a name is broken only when one line would need a
    // scale below 0.8.
    if (maxLines < 2 || r.fits)
        return drawOneLine();

    juce::StringArray words;
    words.addTokens (text, " _-", "");
    words.removeEmptyStrings (true);

    const auto m = font (size, style, 0.0f);
    const float limit = 1.05f * area.getWidth();
    juce::String line1, line2;
    int i = 0;
    for (; i < words.size(); ++i)
    {
        const auto joined = i == 0 ? words[0] : line1 + " " + words[i];
        if (i > 0 && m.getStringWidthFloat (joined) > limit)
            break;
        line1 = joined;
    }
    for (; i < words.size(); ++i)
        line2 += (line2.isEmpty() ? "" : " ") + words[i];

    if (line2.isEmpty())
        return drawOneLine();

    const float lineH = 1.05f * m.getHeight();
    const float blockH = juce::jmin (2.0f * lineH, area.getHeight());
    auto block = area.withHeight (blockH);
    if (justification.testFlags (juce::Justification::top))
        block.setY (area.getY());
    else if (justification.testFlags (juce::Justification::bottom))
        block.setY (area.getBottom() - blockH);
    else
        block.setY (area.getCentreY() - blockH / 2.0f);

    const auto lineJust = juce::Justification (justification.getOnlyHorizontalFlags()
                                               | juce::Justification::verticallyCentred);
    auto lineArea1 = block.removeFromTop (juce::jmin (blockH, lineH));
    const std::pair<const juce::String*, juce::Rectangle<float>> lines[] = { { &line1, lineArea1 },
                                                                              { &line2, block } };
    for (const auto& [line, lineArea] : lines)
    {
        g.setFont (fit (*line, area.getWidth(), size, style, 0.0f).font);
        g.drawText (*line, lineArea, lineJust, true);
    }
}

void RmxLookAndFeel::drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius)
{
    g.setGradientFill (juce::ColourGradient::vertical (col::panelHi, area.getY(), col::panel, area.getBottom()));
    g.fillRoundedRectangle (area, cornerRadius);

    g.setColour (col::panelEdge);
    // The half pixel inset keeps the 1 px stroke inside the area instead of straddling its edge.
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                            juce::jmax (area.getHeight() - 1.0f, 0.0f), cornerRadius, 1.0f);

    const float x0 = area.getX() + cornerRadius;
    const float x1 = area.getRight() - cornerRadius;
    // The highlight spans only the straight part between the corners; a panel no wider than two
    // radii has none.
    if (x1 > x0)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x09));
        g.fillRect (x0, (float) juce::roundToInt (area.getY() + 1.0f), x1 - x0, 1.0f);
    }
}
}
