/*
 * Paints the editor's buttons from plain fields and keeps a pressed face from lingering where no
 * paint can show it. paintButton reads kind, icon, textSize and badge afresh at each paint, so a
 * field set later needs a repaint to show. Links and tabs are painted and left early; the other
 * kinds build up from the back: face, tint, outline, dot, icon, text, badge. The click and
 * enablement handlers let JUCE do its work first, then drop a flash that the button can no longer
 * paint.
 */
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
RmxButton::RmxButton (const juce::String& text, int kind_, juce::Colour colour_)
    : juce::Button (text), kind (kind_), colour (colour_)
{
    setTitle (text);
    // Both are off so that a click leaves the keyboard focus, and with it the editor's keys, where
    // it was.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

namespace
{
bool enabledWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}
}

void RmxButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto* own = dynamic_cast<RmxLookAndFeel*> (&getLookAndFeel());
    const RmxLookAndFeel& lf = own != nullptr ? *own : FallbackHolder::get();

    // The half-pixel inset puts the 1 px outline on whole pixels: a 100 x 31 button has W = 99 and
    // H = 30, and its stroke covers 0 to 100 across.
    const float W = (float) juce::jmax (getWidth() - 1, 0);
    const float H = (float) juce::jmax (getHeight() - 1, 0);
    const juce::Rectangle<float> r (0.5f, 0.5f, W, H);
    const bool enabled = enabledWithParents (*this);
    const bool on = getToggleState();
    // The automatic size follows the height within limits: H = 30 gives 12.6, while H = 20 gives
    // 8.4 and is raised to 11.
    const float size = textSize > 0.0f ? textSize : juce::jlimit (11.0f, 18.0f, 0.42f * H);
    const auto text = getButtonText();

    if (kind == textLink)
    {
        g.setColour (highlighted ? col::textHi : col::accent);
        lf.drawFitted (g, text, r, juce::Justification::centred, size, "Demi Bold", 0.04f);
        return;
    }

    const float radius = juce::jmin (0.28f * H, 6.0f);

    if (kind == tab)
    {
        juce::Colour textColour = col::textMid;
        if (on)
        {
            // The on state is tested first, so a selected tab looks the same when hovered or
            // disabled.
            g.setColour (colour.withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (r, radius);
            g.setColour (colour);
            g.fillRoundedRectangle (0.5f + 0.12f * W, H - 2.0f, 0.76f * W, 2.5f, 1.2f);
            textColour = col::textHi;
        }
        else if (enabled && highlighted)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
            g.fillRoundedRectangle (r, radius);
            textColour = col::textHi;
        }
        else if (! enabled)
        {
            textColour = col::textLo.withAlpha ((juce::uint8) 0x80);
        }
        g.setColour (textColour);
        lf.drawFitted (g, text, { 6.5f, 0.5f, juce::jmax (W - 12.0f, 0.0f), H }, juce::Justification::centred, size,
                       "Demi Bold", 0.12f);
        return;
    }

    // Plain, switch, toggle and icon buttons share the face.
    auto faceColour = col::face;
    if (enabled && highlighted)
        faceColour = faceColour.brighter (0.08f);
    if (enabled && down)
        faceColour = faceColour.brighter (0.14f);
    g.setGradientFill (juce::ColourGradient::vertical (faceColour.brighter (0.05f), 0.5f, faceColour.darker (0.1f),
                                                       0.5f + H));
    g.fillRoundedRectangle (r, radius);

    const bool accented = on && (kind == switchDot || kind == toggleTint);
    if (accented)
    {
        g.setColour (colour.withAlpha ((juce::uint8) (kind == toggleTint ? 0x33 : 0x1f)));
        g.fillRoundedRectangle (r, radius);
        g.setColour (colour.withAlpha ((juce::uint8) 0xbf));
    }
    else
    {
        g.setColour (enabled && highlighted ? col::faceHover : col::faceEdge);
    }
    g.drawRoundedRectangle (r, radius, 1.0f);

    // The rectangle t is the room still free for content; the dot and the icon each cut their
    // share from its left.
    const float pad = juce::jmin (0.3f * H, 8.0f);
    juce::Rectangle<float> t (pad + 0.5f, 0.5f, juce::jmax (W - 2.0f * pad, 0.0f), H);

    // The order matters: disabled wins over on, and on wins over hover.
    juce::Colour textColour = col::textMid;
    if (! enabled)
        textColour = col::textLo.withAlpha ((juce::uint8) 0x73);
    else if (accented)
        textColour = juce::Colours::white;
    else if (highlighted)
        textColour = col::textHi;

    if (kind == switchDot)
    {
        // At H = 30 the dot is 6.6 wide and the gap after it 6, so the text starts 12.6 further
        // right.
        const float n = juce::jmax (0.22f * H, 5.0f);
        const juce::Rectangle<float> dot (pad + 0.5f, 0.5f + H / 2.0f - n / 2.0f, n, n);
        if (on)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (dot.expanded (0.55f * n));
            g.setColour (colour);
        }
        else
        {
            g.setColour (juce::Colour (0xff2c333e));
        }
        g.fillEllipse (dot);
        t.removeFromLeft (juce::jmin (t.getWidth(), n + juce::jmax (0.2f * H, 5.0f)));
    }

    // Such an icon gets the whole face r instead of t, and the return means that no badge is
    // painted with it.
    if (kind == iconOnly || (icon != RmxLookAndFeel::none && text.isEmpty()))
    {
        const auto iconColour = ! enabled ? col::textLo.withAlpha ((juce::uint8) 0x59)
                                : (highlighted || accented) ? col::textHi
                                                            : col::textMid;
        RmxLookAndFeel::drawIcon (g, icon, r, iconColour);
        return;
    }

    if (icon != RmxLookAndFeel::none)
    {
        const float iw = juce::jmin (t.getWidth(), 0.8f * H);
        RmxLookAndFeel::drawIcon (g, icon, { t.getX(), 0.5f, iw, H }, textColour);
        t.removeFromLeft (iw + juce::jmin (t.getWidth() - iw, 2.0f));
    }

    g.setColour (textColour);
    const bool leftAligned = kind == switchDot || icon != RmxLookAndFeel::none;
    lf.drawFitted (g, text, t, leftAligned ? juce::Justification::centredLeft : juce::Justification::centred, size,
                   "Demi Bold", 0.1f);

    if (badge.isNotEmpty())
    {
        // The pill takes its width from the badge text and ends 3 px inside the right edge of r;
        // painted last, it lies over the text.
        const float bw = lf.font (11.0f, "Demi Bold", 0.0f).getStringWidthFloat (badge);
        const juce::Rectangle<float> pill (W + 0.5f - (bw + 10.0f) - 3.0f, 3.5f, bw + 10.0f, 15.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (pill, 7.0f);
        g.setColour (col::textHi);
        lf.drawFitted (g, badge, pill, juce::Justification::centred, 11.0f, "Demi Bold", 0.0f);
    }
}

void RmxButton::mouseUp (const juce::MouseEvent& e)
{
    // The base call runs the click handlers, and one of them may delete this button, so alive is
    // checked before the object is touched again.
    const SafePointer<RmxButton> alive (this);
    juce::Button::mouseUp (e);
    if (alive != nullptr)
        dropUnpaintableFlash();
}

void RmxButton::handleCommandMessage (int commandId)
{
    // A click made by triggerClick arrives here as a posted command and can delete the button as
    // well.
    const SafePointer<RmxButton> alive (this);
    juce::Button::handleCommandMessage (commandId);
    if (alive != nullptr)
        dropUnpaintableFlash();
}

void RmxButton::enablementChanged()
{
    juce::Button::enablementChanged();
    dropUnpaintableFlash();
}

// isShowing is also false when a parent is hidden, a case in which JUCE does not call the button's
// own visibilityChanged.
void RmxButton::dropUnpaintableFlash()
{
    // JUCE's button drops a pending flash when it is hidden itself; it is told the same
    // here, which also brings its state up to date.
    if (! isShowing() || ! isEnabled())
        juce::Button::visibilityChanged();
}
}
