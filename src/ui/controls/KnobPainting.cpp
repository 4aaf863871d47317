/*
 * Paints a knob in one of five styles, from a rotary dial to a fader with a level meter. paint
 * settles the state, colours and texts in a KnobLook and then hands it to the painter of the
 * current style. The dial, choice, toggle and fader painters take their geometry from
 * getControlArea, which keeps the label and value bands free where a style has them; the drag
 * field works out its own rectangle from the bounds. Coordinates are local to the knob, and later
 * calls draw over earlier ones, so the order of the drawing steps decides what stays visible.
 */
#include "ui/controls/Knob.h"

#include "model/KitState.h"
#include "ui/controls/KnobValues.h"

namespace rmx::ui
{
using namespace knob;

/** What one paint of a knob works with, computed once at its start. */
struct KnobLook
{
    float w = 0.0f, h = 0.0f; // the knob's size
    bool hover = false;
    bool active = true;       // the value acts on something (a used layer, a synth model)
    bool effective = true;    // the value has an effect (not dimmed, meaningful for the slot)
    // Counted from 0; -1 means that no macro drives the value.
    int macro = -1;
    juce::Colour ink, textColour;
    juce::String labelText, valueText;
    float ts = 12.0f;         // text size
};

namespace
{
// JUCE measures these angles clockwise from twelve o'clock, so -sweep lies at the lower left, 0 at
// the top and +sweep at the lower right, with a gap of 90 degrees at the bottom.
constexpr float sweep = 2.35619f; // half the dial's sweep, 135 degrees

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return centre.getPointOnCircumference (radius, angle);
}

juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path p;
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return p;
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float width)
{
    g.strokePath (arc (centre, radius, from, to),
                  juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The cast selects the overload that takes 0 to 255, not the float one with its range of 0 to 1.
// The colour's former alpha is replaced, not multiplied.
juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

/** The colour with its alpha multiplied (rounded, at most 255). */
juce::Colour scaledAlpha (juce::Colour c, float factor)
{
    // The limit has to come before the cast, since a number above 255 would wrap round in eight
    // bits. An opaque colour with factor 0.35 gets alpha 89.
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (c.getAlpha() * factor)));
}

/** Each channel moved 7.4 % of the way to white. */
juce::Colour lightened (juce::Colour c)
{
    // Shrinks the distance to 255, so no channel can overflow: 0 becomes 19 and 255 stays 255.
    auto ch = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - v) * 0.925926f); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

void fillGradientEllipse (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour top, juce::Colour bottom)
{
    g.setGradientFill (juce::ColourGradient (top, r.getCentreX(), r.getY(), bottom, r.getCentreX(), r.getBottom(), false));
    g.fillEllipse (r);
}
}

//==============================================================================
bool Knob::isActive() const
{
    const int p = getPad();
    // The validity checks stand first because && stops at the first false one, which keeps an
    // invalid pad or layer from indexing the model's arrays.
    if (ref.kind == ParamRef::layerValue)
        return KitModel::isValidPad (p) && KitModel::isValidLayer (ref.layerOrSlot)
               && ctx.kitModel->layers[p][ref.layerOrSlot].isUsed();
    // Pad values from synthLevel upwards act only with a synth model above 0; the pad values
    // before them count as active whatever the model is.
    if (ref.kind == ParamRef::padValue && ref.index >= PadParam::synthLevel && ref.index < numPadParams)
        return KitModel::isValidPad (p) && padModel() > 0;
    return true;
}

// For a dial or a choice with a label, a band is taken off the top and another off the bottom, and
// the control is centred in what is left. Each jmin limits a band to the height still available,
// so a very low knob gives a size of 0 instead of a negative one.
juce::Rectangle<float> Knob::getControlArea() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Has to stay equal to k.ts + 2 as paint computes it, or the texts and the control would
    // overlap. A height of 100 at text scale 1 gives 15 + 2 = 17.
    const float band = juce::jlimit (12.0f, 17.0f, 0.15f * h) * textScale + 2.0f;

    switch (style)
    {
        case rotary:
        {
            const float top = juce::jmin (h, showLabel ? band : 2.0f);
            const float r = h - top;
            const float r2 = r - juce::jmin (r, band);
            // The dial is square and takes the smaller of the two sides. For 80 x 100 with a label
            // and bands of 17, the free height is 66, so the dial is 66 wide and starts at x = 7,
            // y = 17.
            const float side = juce::jmin (r2, w);
            return { (w - side) / 2.0f, top + (r2 - side) / 2.0f, side, side };
        }
        case choice:
        {
            if (! showLabel)
                return { 0.0f, 0.0f, w, h };
            const float top = juce::jmin (h, band);
            const float r = h - top;
            const float r2 = r - juce::jmin (r, band);
            // The box grows to 30 at most. At a height of 60 with bands of 14, 32 remain, so it is
            // 30 high and starts at y = 15.
            const float b = juce::jmin (30.0f, r2);
            return { 0.0f, top + (r2 - b) / 2.0f, w, b };
        }
        case toggle:
        {
            const float b = juce::jmin (30.0f, h);
            return { 0.0f, (h - b) / 2.0f, w, b };
        }
        case fader:
            // Leaves 15 at the bottom for the value text that paintFader draws there, and 4 above
            // and below the track. A height of 200 gives a track from y = 4 to 181.
            return { 2.0f, 4.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmax (h - juce::jmin (h, 15.0f) - 8.0f, 0.0f) };
        default:
            return { 0.0f, 0.0f, w, h };
    }
}

void Knob::paint (juce::Graphics& g)
{
    if (style < rotary || style > fader)
        return;

    KnobLook k;
    k.w = (float) getWidth();
    k.h = (float) getHeight();
    k.hover = isMouseOverOrDragging() || dragging;
    k.active = isActive();
    k.macro = findMacro();
    // The slot rule is asked only for slot values, because index has another meaning for the other
    // kinds of reference.
    k.effective = ! dimmed
                  && (ref.kind != ParamRef::slotValue
                      || slotValueHasEffect (*ctx.kitModel, getPad(), ref.layerOrSlot, ref.index));
    // A value without effect keeps a hint of its own colour: 30 % of the saturation and 60 % of
    // the alpha.
    k.ink = k.effective ? colour : scaledAlpha (colour.withMultipliedSaturation (0.3f), 0.6f);
    k.textColour = k.effective && k.active ? col::textHi : col::textLo;
    k.labelText = label.isNotEmpty() ? label : getParamName().toUpperCase();
    k.valueText = getValueText();
    // The same formula as the band in getControlArea, without the extra 2; change both together.
    k.ts = juce::jlimit (12.0f, 17.0f, 0.15f * k.h) * textScale;

    switch (style)
    {
        case rotary:    paintRotary (g, k); break;
        case choice:    paintChoice (g, k); break;
        case toggle:    paintToggle (g, k); break;
        case dragField: paintDragField (g, k); break;
        case fader:     paintFader (g, k); break;
    }
}

void Knob::paintRotary (juce::Graphics& g, const KnobLook& k)
{
    auto& lf = *ctx.lookAndFeel;
    const float labelBand = showLabel ? juce::jmin (k.h, k.ts + 2.0f) : 0.0f;
    if (showLabel)
    {
        g.setColour (k.active ? col::textMid : col::textLo);
        lf.drawFitted (g, k.labelText, { 0.0f, 0.0f, k.w, labelBand }, juce::Justification::centred, 0.8f * k.ts,
                       "Demi Bold", 0.1f);
    }

    const auto area = getControlArea();
    const auto centre = area.getCentre();
    const float s = area.getWidth();
    // The dial's measures all follow from its side. With 100, radius is 47, t is 4.7 and ra, the
    // middle line of the track, is 42.3. That leaves room outside the track for the macro ring.
    const float radius = 0.47f * s;
    const float t = juce::jmax (0.1f * radius, 2.0f);
    const float ra = radius - t;
    const bool lit = k.hover && k.active;

    // A knob too low for both text bands has no dial left, but its texts are still drawn.
    if (s > 0.0f)
    {
        g.setColour (lit ? alpha (col::faceHover, 0xcc) : col::track);
        strokeArc (g, centre, ra, -sweep, sweep, t);

        const float z = zeroPos();
        // Maps 0..1 to the sweep, so a zero point of 0.5 lies at angle 0, the top of the dial.
        const float az = -sweep + 2.0f * sweep * z;
        // A zero point at either end needs no mark, since the end of the track already shows it.
        if (z > 0.001f && z < 0.999f)
        {
            g.setColour (col::textLo);
            g.drawLine ({ onCircle (centre, radius - 1.9f * t, az), onCircle (centre, radius - 0.05f * t, az) },
                        juce::jmax (0.42f * t, 1.0f));
        }

        // clamp01 also turns NaN into 0, which keeps it out of the arc and the pointer's rotation
        // below.
        const float av = -sweep + 2.0f * sweep * clamp01 (getNorm());
        // At the zero point the arc is left out, as its rounded ends would still leave a dot.
        if (std::abs (av - az) > 0.002f)
        {
            g.setColour (alpha (k.ink, lit ? 0x4c : 0x29));
            // A wide, faint arc goes under the narrow one as a glow. The angles are sorted so that
            // values below zero work too: with zero at 0.5 and a value of 0.25 the arc runs from
            // -1.18 to 0.
            strokeArc (g, centre, ra, juce::jmin (az, av), juce::jmax (az, av), 2.6f * t);
            g.setColour (k.active ? k.ink : scaledAlpha (k.ink, 0.35f));
            strokeArc (g, centre, ra, juce::jmin (az, av), juce::jmax (az, av), t);
        }

        if (k.macro >= 0)
        {
            g.setColour (alpha (col::gold, 0xd9));
            strokeArc (g, centre, radius + 0.15f * t, -sweep, sweep, juce::jmax (0.45f * t, 1.2f));
        }

        const float rb = ra - 1.35f * t;
        // Because t is at least 2, small dials run out of room for the cap: it appears only when
        // the side is above 10.
        if (rb > 0.0f)
        {
            const juce::Rectangle<float> body (centre.x - rb, centre.y - rb, 2.0f * rb, 2.0f * rb);
            g.setColour (alpha (juce::Colours::black, 0x8c));
            // The shadow is slightly larger than the cap and shifted down, and must be drawn first
            // so that only its rim shows.
            g.fillEllipse (body.expanded (0.05f * rb).translated (0.0f, 0.1f * rb));
            fillGradientEllipse (g, body, juce::Colour (0xff3a4250), juce::Colour (0xff12161c));
            fillGradientEllipse (g, body.reduced (0.13f * rb), juce::Colour (lit ? 0xff2d3542 : 0xff272e39),
                                 juce::Colour (0xff181d24));
            g.setColour (alpha (juce::Colours::white, 0x17));
            g.drawEllipse (body.reduced (0.6f), 1.0f);

            const float pw = juce::jmax (0.12f * rb, 1.6f);
            juce::Path pointer;
            // The pointer is built upright, from 0.9 to 0.44 of the cap's radius, and then turned
            // around the centre. Rotation uses the same clockwise angles as the arcs, so av fits
            // both.
            pointer.addRoundedRectangle (centre.x - pw / 2.0f, centre.y - 0.9f * rb, pw, 0.46f * rb, pw / 2.0f);
            pointer.applyTransform (juce::AffineTransform::rotation (av, centre.x, centre.y));
            g.setColour (! k.active ? col::textLo : k.hover ? juce::Colours::white : juce::Colour (0xffdfe6ee));
            g.fillPath (pointer);
        }
    }

    // Limited to the height below the label, so the two texts never overlap on a low knob.
    const float valueBand = juce::jmin (k.h - labelBand, k.ts + 2.0f);
    g.setColour (k.macro >= 0 ? col::gold : k.textColour);
    lf.drawFitted (g, k.active ? k.valueText : juce::String ("-"), { 0.0f, k.h - valueBand, k.w, valueBand },
                   juce::Justification::centred, 0.84f * k.ts, "Medium", 0.0f);

    if (k.macro >= 0)
    {
        // Beside the dial's top right corner, pushed inside the knob where the dial fills
        // it (small knobs), since nothing outside the knob's bounds is drawn.
        const float bw = juce::jmin (20.0f, k.w), bh = juce::jmin (13.0f, k.h);
        // The badge is first cut to the knob's size, which keeps both upper limits at 0 or more,
        // as jlimit needs. With a width of 60 and a dial reaching the right edge, x would be 48
        // and becomes 40.
        const juce::Rectangle<float> badge (juce::jlimit (0.0f, k.w - bw, area.getRight() - 12.0f),
                                            juce::jlimit (0.0f, k.h - bh, area.getY() - 2.0f), bw, bh);
        g.setColour (alpha (col::gold, 0xe6));
        g.fillRoundedRectangle (badge, 4.0f);
        g.setColour (col::bgDeep);
        lf.drawFitted (g, "M" + juce::String (k.macro + 1), badge, juce::Justification::centred, 10.0f, "Bold", 0.0f);
    }
}

void Knob::paintChoice (juce::Graphics& g, const KnobLook& k)
{
    auto& lf = *ctx.lookAndFeel;
    if (showLabel)
    {
        g.setColour (col::textMid);
        lf.drawFitted (g, k.labelText, { 0.0f, 0.0f, k.w, juce::jmin (k.h, k.ts + 2.0f) }, juce::Justification::centred,
                       0.8f * k.ts, "Demi Bold", 0.1f);
    }

    const auto a = getControlArea();
    g.setColour (col::well);
    g.fillRoundedRectangle (a, 5.0f);
    g.setColour (alpha (juce::Colours::black, 0x59));
    // A dark line along the top makes the box look sunken. It is inset by the corner radius of 5
    // so that it doesn't stick out past the rounding.
    g.fillRect (a.getX() + 5.0f, a.getY(), a.getWidth() - 10.0f, 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (a.reduced (0.5f), 5.0f, 1.0f);
    if (k.hover)
    {
        g.setColour (col::faceHover);
        g.drawRoundedRectangle (a.reduced (0.5f), 5.0f, 1.0f);
    }

    const float c = juce::jmin (0.3f * a.getHeight(), 8.0f);
    // Everything scales with the box height. At 30 the chevron is 8 wide and its tip sits 13.5
    // from the right edge.
    const float x0 = a.getRight() - 0.45f * a.getHeight(), y0 = a.getCentreY() + 1.0f;
    juce::Path chevron;
    chevron.startNewSubPath (x0 - c / 2.0f, y0 - 0.28f * c);
    chevron.lineTo (x0, y0 + 0.28f * c);
    chevron.lineTo (x0 + c / 2.0f, y0 - 0.28f * c);
    g.setColour (k.ink);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (k.textColour);
    // The text ends 0.85 of the height before the right edge, 25.5 for a box of 30, while the
    // chevron begins 17.5 before it, so long texts stay clear of it.
    lf.drawFitted (g, k.valueText,
                   { a.getX() + 8.0f, a.getY(), juce::jmax (a.getWidth() - 8.0f - 0.85f * a.getHeight(), 0.0f), a.getHeight() },
                   juce::Justification::centredLeft, juce::jmin (0.48f * a.getHeight(), 15.0f) * textScale, "Medium", 0.0f);
}

void Knob::paintToggle (juce::Graphics& g, const KnobLook& k)
{
    const auto b = getControlArea().reduced (0.5f);
    const float corner = juce::jmin (0.28f * b.getHeight(), 6.0f);
    const bool on = getNorm() >= 0.5f;

    g.setColour (k.hover ? lightened (col::face) : col::face);
    g.fillRoundedRectangle (b, corner);
    if (on)
    {
        g.setColour (alpha (k.ink, 0x24));
        g.fillRoundedRectangle (b, corner);
        // This colour is not for the tint but for the outline drawn after the branch; the other
        // branch sets its own.
        g.setColour (alpha (k.ink, 0xbf));
    }
    else
    {
        g.setColour (k.hover ? col::faceHover : col::faceEdge);
    }
    g.drawRoundedRectangle (b, corner, 1.0f);

    // Narrow buttons get a smaller lamp and tighter gaps to leave more room for the label.
    const bool narrow = b.getWidth() < 54.0f;
    const float d = narrow ? 4.0f : juce::jmax (0.24f * b.getHeight(), 5.0f);
    const float m = narrow ? 4.0f : juce::jmin (0.3f * b.getHeight(), 8.0f);
    const juce::Rectangle<float> lamp (b.getX() + m, b.getCentreY() - d / 2.0f, d, d);
    if (on)
    {
        g.setColour (alpha (k.ink, 0x59));
        // The glow is painted under the lamp; the colour set next is the one the lamp itself uses.
        g.fillEllipse (lamp.expanded (0.55f * d));
        g.setColour (k.ink);
    }
    else
    {
        g.setColour (juce::Colour (0xff2c333e));
    }
    g.fillEllipse (lamp);

    // Stops at the right edge, so the label's width can reach 0 but not go below it.
    const float left = juce::jmin (lamp.getRight() + (narrow ? 3.0f : 6.0f), b.getRight());
    g.setColour (on ? juce::Colours::white : col::textMid);
    ctx.lookAndFeel->drawFitted (g, k.labelText, { left, b.getY(), b.getRight() - left, b.getHeight() },
                                 juce::Justification::centredLeft,
                                 juce::jlimit (11.0f, 15.0f, 0.44f * b.getHeight()) * textScale, "Demi Bold", 0.1f);
}

void Knob::paintDragField (juce::Graphics& g, const KnobLook& k)
{
    const juce::Rectangle<float> b (0.5f, 1.0f, juce::jmax (k.w - 1.0f, 0.0f), juce::jmax (k.h - 2.0f, 0.0f));
    g.setColour (col::well);
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (alpha (juce::Colours::black, 0x59));
    g.fillRect (4.5f, 1.0f, b.getWidth() - 8.0f, 1.0f);
    const juce::Rectangle<float> outline (1.0f, 1.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
    if (k.hover && k.active)
    {
        g.setColour (col::faceHover);
        g.drawRoundedRectangle (outline, 4.0f, 1.0f);
    }

    if (k.active)
    {
        const float v = getNorm(), z = zeroPos();
        // The bar runs between zero and the value in either direction. With b 60 wide, zero at 0.5
        // and a value of 0.75, it goes from 30.5 to 44.5.
        const float x1 = 2.5f + (b.getWidth() - 4.0f) * juce::jmin (v, z);
        const float x2 = 2.5f + (b.getWidth() - 4.0f) * juce::jmax (v, z);
        g.setColour (alpha (k.ink, 0x8c));
        // At least 1 wide, so a value exactly at zero still shows a mark.
        g.fillRect (x1, b.getHeight() - 2.5f, juce::jmax (x2 - x1, 1.0f), 2.0f);
    }

    g.setColour (k.macro >= 0 ? col::gold : k.textColour);
    ctx.lookAndFeel->drawFitted (g, k.active ? k.valueText : juce::String ("-"),
                                 { 3.5f, 1.0f, b.getWidth() - 6.0f, b.getHeight() }, juce::Justification::centred,
                                 juce::jmin (0.6f * b.getHeight(), 13.0f) * textScale, "Medium", 0.0f);
}

void Knob::paintFader (juce::Graphics& g, const KnobLook& k)
{
    const auto a = getControlArea();
    const float x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    // The track sits left of the middle, which leaves the right edge to the level meter.
    const float tx = x + 0.4f * w;
    const float v = clamp01 (getNorm());

    g.setColour (col::well);
    g.fillRoundedRectangle (tx - 4.0f, y - 1.5f, 8.0f, h + 3.0f, 3.0f);

    const auto* r = row();
    // Finds where the plain value 0 lies on the parameter's own scale; without a row the mark goes
    // to the bottom.
    const float z = r != nullptr ? r->toNormalised (0.0f) : 0.0f;
    g.setColour (alpha (col::textLo, 0xb2));
    g.fillRect (tx - 8.5f, y + h - z * h - 0.5f, 4.0f, 1.0f);

    g.setColour (alpha (k.ink, 0xd9));
    // y grows downwards, so heights are taken off the bottom edge y + h. Track, mark, meter and
    // handle all share this rule.
    g.fillRoundedRectangle (tx - 2.5f, y + h - v * h, 5.0f, v * h, 2.0f);

    g.setColour (col::well);
    g.fillRoundedRectangle (x + w - 6.0f, y, 4.0f, h, 2.0f);
    if (meterLevel > 0.0f)
    {
        // Levels above 1 fill the meter without overshooting it; from just above 0.97 it changes
        // to the danger colour.
        const float m = juce::jmin (meterLevel, 1.0f);
        g.setColour (m > 0.97f ? col::danger : alpha (col::mint, 0xe6));
        g.fillRoundedRectangle (x + w - 6.0f, y + h - m * h, 4.0f, m * h, 2.0f);
    }

    const float hw = 0.62f * w;
    // The handle is 12 high and centred on the value: with a track from 4 to 181 and a value of
    // 0.5 it spans 86.5 to 98.5.
    const juce::Rectangle<float> handle (tx - hw / 2.0f, y + h - v * h - 6.0f, hw, 12.0f);
    g.setColour (alpha (juce::Colours::black, 0x80));
    g.fillRoundedRectangle (handle.translated (0.0f, 1.5f), 2.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (k.hover ? 0xfff6f9fc : 0xffe3e9f0), 0.0f, handle.getY(),
                                             juce::Colour (0xff8995a4), 0.0f, handle.getBottom(), false));
    g.fillRoundedRectangle (handle, 2.5f);
    g.setColour (juce::Colour (0xff2b333e));
    // The grip line, 1.4 high and starting at 5.3, lies exactly in the middle of the handle.
    g.fillRect (handle.getCentreX() - 0.35f * hw, handle.getY() + 5.3f, 0.7f * hw, 1.4f);

    g.setColour (k.macro >= 0 ? col::gold : k.textColour);
    ctx.lookAndFeel->drawFitted (g, k.valueText, { 0.0f, k.h - 15.0f, k.w, 15.0f }, juce::Justification::centred, 11.5f,
                                 "Medium", 0.0f);
}
}
