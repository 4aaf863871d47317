/*
 * Lays out and paints a titled row of knobs. The layout call stores the section's area, which
 * paintFrame reads later, so it has to run first and again after each change of size. Widths come
 * from units times a pixel size chosen by the owner; the static paint helpers can also be used
 * without a section.
 */
#include "ui/main/KnobSection.h"

#include "model/ParamInfo.h"

namespace rmx::ui
{
// Moves each channel part of the way to 255 and keeps alpha: 100 with amount 0.25 becomes 255 -
// 155 / 1.25 = 131. The amount must not be negative, or a channel can leave the 0 to 255 range.
juce::Colour brighterBy (juce::Colour c, float amount)
{
    const auto lift = [amount] (juce::uint8 v) {
        return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / (1.0f + amount));
    };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

float KnobSection::totalUnits() const
{
    float units = extraUnits;
    for (const auto& item : items)
        units += item.units;
    return units;
}

void KnobSection::layout (juce::Rectangle<int> newArea, float unit)
{
    area = newArea;
    // The title row gives way before anything turns negative: a height of 100 leaves t = 18 and k
    // = 74, a height of 20 leaves t = 12 and k = 0.
    const int t = juce::jmin (juce::jmax (area.getHeight() - 8, 0), 18);
    const int k = juce::jmax (area.getHeight() - 8 - t, 0);
    // Kept as a float and rounded per knob, so rounding errors do not add up along the row: with
    // one-unit knobs of 33.3 px, the offsets 37.3, 70.6 and 103.9 become 37, 71 and 104.
    float cursor = (float) area.getX() + 4.0f;
    for (auto& item : items)
    {
        const float slot = item.units * unit;
        juce::Rectangle<int> r (juce::roundToInt (cursor) + 2, area.getY() + t + 4,
                                juce::jmax (juce::roundToInt (slot) - 4, 0), k);
        const auto& ref = item.knob->ref;
        // The kind is tested first, so the index is looked up as a host parameter only when it is
        // one.
        if (ref.kind == 2 && hostParamInfo (ref.index).kind == ParamInfo::toggle)
        {
            const int s = juce::jmin (k, 32);
            r = r.withHeight (s).withY (r.getY() + (k - s) / 2);
        }
        item.knob->setBounds (r);
        cursor += slot;
    }
    extraArea = { juce::roundToInt (cursor) + 4, area.getY() + t + 10,
                  juce::jmax (juce::roundToInt (unit * extraUnits) - 8, 0), juce::jmax (k - 12, 0) };
}

void KnobSection::paintWell (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto a = r.toFloat();
    g.setColour (col::well);
    g.fillRoundedRectangle (a, 8.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (a.getX() + 8.0f, a.getY(), juce::jmax (a.getWidth() - 16.0f, 0.0f), 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, juce::jmax (a.getWidth() - 1.0f, 0.0f),
                            juce::jmax (a.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
}

void KnobSection::paintMarker (juce::Graphics& g, float x, float y, float r, juce::Colour c)
{
    // At r = 16 this gives a bar 3 px wide and 9.9 px high; 0.19 of r stays free above and below
    // it.
    const float d = juce::jmin (0.42f * r, 6.0f);
    g.setColour (c);
    g.fillRoundedRectangle (x, y + 0.19f * r, d / 2.0f, 0.62f * r, d / 4.0f);
}

void KnobSection::paintFrame (juce::Graphics& g, const RmxLookAndFeel& lf) const
{
    paintWell (g, area);
    const auto a = area.toFloat();
    const float r = (float) juce::jmin (juce::jmax (area.getHeight() - 10, 0), 16);
    // Same formula as in paintMarker, so the title keeps its distance when the marker shrinks.
    const float d = juce::jmin (0.42f * r, 6.0f);
    paintMarker (g, a.getX() + 10.0f, a.getY() + 5.0f, r, colour);
    g.setColour (col::textMid);
    lf.drawFitted (g, title, { a.getX() + 15.0f + d, a.getY() + 5.0f, juce::jmax (a.getWidth() - 25.0f - d, 0.0f), r },
                   juce::Justification::centredLeft, juce::jmin (0.8f * r, 12.5f), "Demi Bold", 0.14f);
}
}
