// The editor's vector icons: built on the fly, so one icon serves every size.

#include "ui/look/RmxLookAndFeel.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
// Curved joints and rounded ends for the stroked paths. Lines made with Graphics::drawLine do not
// pass through here and end square.
juce::PathStrokeType strokeOf (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// The angle is in radians clockwise from the top, as in addCentredArc, so the result lies on an
// arc drawn with the same centre and radius: 0 gives (x, y - r), a quarter turn (x + r, y).
juce::Point<float> onCircle (float x, float y, float r, float angle)
{
    return { x + r * std::sin (angle), y - r * std::cos (angle) };
}

void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    g.fillPath (p);
}

/** An arc with an arrowhead at its end; mirror = -1 draws the leftward one. */
void arcArrow (juce::Graphics& g, float cx, float cy, float m, float stroke, float mirror)
{
    const float r = 0.24f * m;
    // With mirror = 1 the arc runs from the lower right over the top to the left, 3.5 radians or
    // about 200 degrees. Negating both angles mirrors it.
    const float from = mirror * 2.3f;
    const float to = mirror * -1.2f;
    const float ay = cy + 0.15f * r;
    juce::Path arc;
    arc.addCentredArc (cx, ay, r, r, 0.0f, from, to, true);
    g.strokePath (arc, strokeOf (stroke));

    const auto e = onCircle (cx, ay, r, to);
    const float s = 0.62f * r;
    const float dir = -mirror; // -1: tip to the left
    // The head points straight sideways, not along the arc's tangent. Its base lies 0.1 s behind
    // the arc's end, so head and stroke overlap.
    fillTriangle (g, { e.x + dir * 0.9f * s, e.y }, { e.x - dir * 0.1f * s, e.y - 0.8f * s },
                  { e.x - dir * 0.1f * s, e.y + 0.8f * s });
}

// The points form one path, so the corners get the curved joints; separate lines would not join.
// An open polyline needs at least two points to show a line.
void polyline (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness, bool closed)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    g.strokePath (p, strokeOf (thickness));
}

// x0 is the left edge, cy the middle and h the full height of the cone; the shape is 0.62 h wide,
// which callers use to place what follows it.
void speaker (juce::Graphics& g, float x0, float cy, float h)
{
    const float xa = x0 + 0.28f * h;
    const float xb = x0 + 0.62f * h;
    juce::Path p;
    p.startNewSubPath (x0, cy - 0.22f * h);
    p.lineTo (xa, cy - 0.22f * h);
    p.lineTo (xb, cy - 0.5f * h);
    p.lineTo (xb, cy + 0.5f * h);
    p.lineTo (xa, cy + 0.22f * h);
    p.lineTo (x0, cy + 0.22f * h);
    p.closeSubPath();
    g.fillPath (p);
}
}

// Sizes are fractions of m, the shorter side, so an icon stays centred and undistorted in an area
// that is not square.
void RmxLookAndFeel::drawIcon (juce::Graphics& g, Icon icon, juce::Rectangle<float> area, juce::Colour colour)
{
    g.setColour (colour);

    const float cx = area.getCentreX();
    const float cy = area.getCentreY();
    const float m = juce::jmin (area.getWidth(), area.getHeight());
    // The lower limit takes over when m is below about 14.4: m = 20 gives 1.8, while m = 10 would
    // give 0.9 and gets 1.3.
    const float stroke = juce::jmax (0.09f * m, 1.3f);

    switch (icon)
    {
        case arcArrowLeft:
            arcArrow (g, cx, cy, m, stroke, 1.0f);
            break;
        case arcArrowRight:
            arcArrow (g, cx, cy, m, stroke, -1.0f);
            break;
        case chevronLeft:
        case chevronRight:
        {
            const float a = 0.22f * m;
            // The sign of d picks the direction. For chevronLeft with m = 100, a is 22 and d is
            // 11, so the outer points lie at cx + 11 and the tip at cx - 11.
            const float d = icon == chevronLeft ? 0.5f * a : -0.5f * a;
            polyline (g, { { cx + d, cy - a }, { cx - d, cy }, { cx + d, cy + a } }, 1.15f * stroke, false);
            break;
        }
        case threeBars:
            for (float dy : { -0.15f * m, 0.0f, 0.15f * m })
                g.fillRoundedRectangle (juce::Rectangle<float> (0.42f * m, 1.1f * stroke).withCentre ({ cx, cy + dy }),
                                        0.5f * stroke);
            break;
        case folder:
        {
            const float w = 0.62f * m;
            const float h = 0.44f * m;
            const float x0 = cx - w / 2.0f;
            const float y0 = cy + 0.03f * m - h / 2.0f;
            // The top edge steps down from 0.12 h to 0.28 h between 36 and 46 percent of the
            // width, which leaves the folder's tab on the left.
            polyline (g,
                      { { x0, y0 + 0.12f * h }, { x0 + 0.36f * w, y0 + 0.12f * h }, { x0 + 0.46f * w, y0 + 0.28f * h },
                        { x0 + w, y0 + 0.28f * h }, { x0 + w, y0 + h }, { x0, y0 + h } },
                      stroke, true);
            break;
        }
        case speakerWaves:
        case speakerCross:
        {
            const float h = 0.5f * m;
            // Starting left of the centre leaves room for the mark on the right: with m = 100 the
            // speaker starts at cx - 27.5 and the outer wave reaches cx + 35.5.
            const float x0 = cx - 0.55f * h;
            speaker (g, x0, cy, h);
            if (icon == speakerWaves)
            {
                const float xb = x0 + 0.62f * h;
                for (float r : { 0.32f * h, 0.64f * h })
                {
                    juce::Path arc;
                    // Both ends keep 0.6 radians from the vertical, so the arc faces right and is
                    // symmetric about cy.
                    arc.addCentredArc (xb, cy, r, r, 0.0f, 0.6f, juce::MathConstants<float>::pi - 0.6f, true);
                    g.strokePath (arc, strokeOf (stroke));
                }
            }
            else
            {
                const float xc = x0 + 0.95f * h;
                g.drawLine (xc, cy - 0.22f * h, xc + 0.44f * h, cy + 0.22f * h, stroke);
                g.drawLine (xc, cy + 0.22f * h, xc + 0.44f * h, cy - 0.22f * h, stroke);
            }
            break;
        }
        case plus:
        {
            const float d = 0.22f * m;
            g.drawLine (cx - d, cy, cx + d, cy, 1.2f * stroke);
            g.drawLine (cx, cy - d, cx, cy + d, 1.2f * stroke);
            break;
        }
        case cross:
        {
            const float d = 0.16f * m;
            g.drawLine (cx - d, cy - d, cx + d, cy + d, 1.1f * stroke);
            g.drawLine (cx - d, cy + d, cx + d, cy - d, 1.1f * stroke);
            break;
        }
        case sampleBars:
        {
            const float w = 0.62f * m;
            const float a = 0.3f * m;
            const float x0 = cx - w / 2.0f;
            // Bar heights as fractions of a. The table's length, the loop's limit and the divisor
            // 6 belong together: bar 0 lands on x0 and bar 6 on x0 + w.
            const float f[] = { 0.25f, 0.7f, 1.0f, 0.55f, 0.85f, 0.4f, 0.2f };
            for (int k = 0; k < 7; ++k)
            {
                const float x = x0 + (float) k * w / 6.0f;
                g.drawLine (x, cy - f[k] * a, x, cy + f[k] * a, stroke);
            }
            break;
        }
        case decayWave:
        {
            const float w = 0.62f * m;
            const float a = 0.26f * m;
            const float x0 = cx - w / 2.0f;
            juce::Path p;
            p.startNewSubPath (x0, cy);
            for (int i = 1; i <= 24; ++i)
            {
                const float t = (float) i / 24.0f;
                // Five half waves over t = 0 to 1, so the curve ends back on the centre line, its
                // envelope down to exp(-2.2), about 0.11. The minus makes the first swing go up.
                p.lineTo (x0 + w * t, cy - a * std::exp (-2.2f * t) * std::sin (5.0f * juce::MathConstants<float>::pi * t));
            }
            g.strokePath (p, strokeOf (stroke));
            break;
        }
        case arrowLeft:
        {
            juce::Path line;
            line.startNewSubPath (cx + 0.25f * m, cy);
            // The shaft ends inside the head, which spans cx - 0.31 m to cx - 0.11 m, so no gap
            // shows between them.
            line.lineTo (cx - 0.25f * m, cy);
            g.strokePath (line, strokeOf (stroke));
            fillTriangle (g, { cx - 0.31f * m, cy }, { cx - 0.11f * m, cy - 0.15f * m }, { cx - 0.11f * m, cy + 0.15f * m });
            break;
        }
        case playTriangle:
        {
            const float a = 0.2f * m;
            fillTriangle (g, { cx - 0.8f * a, cy - a }, { cx - 0.8f * a, cy + a }, { cx + a, cy });
            // The left edge is at -0.8 a and the tip at +a, which sets the triangle slightly right
            // of centre.
            break;
        }
        // Nothing is drawn for these, but g has already been given the colour and keeps it.
        case none:
        default:
            break;
    }
}
}
