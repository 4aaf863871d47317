/*
 * Shows the kit's name and state and turns mouse clicks into two callbacks. The text helpers read
 * the kit model and, when there is one, the controller at the moment of the call; paint and the
 * help line build on them. The kit model and the look-and-feel must exist before either runs,
 * while a null controller simply counts as unmodified and not loading.
 */
#include "ui/main/KitNameView.h"

#include "app/controller/KitController.h"
#include "model/KitModel.h"

namespace rmx::ui
{
KitNameView::KitNameView (UiContext& context) : ctx (context) {}

// The hover light is not stored: paint asks isMouseOver, so entering and leaving only need to
// trigger a repaint.
void KitNameView::mouseEnter (const juce::MouseEvent&) { repaint(); }
void KitNameView::mouseExit (const juce::MouseEvent&) { repaint(); }

void KitNameView::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside the box cancels the click. The first release of a double-click has a click
    // count of 1 and still calls onClick; the second is dropped here and goes to mouseDoubleClick.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || ! getLocalBounds().contains (e.getPosition()) || e.getNumberOfClicks() > 1)
        return;
    if (onClick)
        onClick();
}

void KitNameView::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

juce::String KitNameView::getHelpLine()
{
    const auto& m = *ctx.kitModel;
    juce::String s ("KIT  -  ");
    if (m.libraryBank.isNotEmpty())
        s << m.libraryBank << " / ";
    s << m.name;
    // With bank "A", name "B" and description "Dry." the line reads "KIT  -  A / B: Dry. Click to
    // open ..."; without a description a full stop follows the name.
    s << (m.description.isNotEmpty() ? ": " + m.description + " " : juce::String (". "));
    return s + "Click to open the kit library; double-click to rename the kit.";
}

juce::String KitNameView::shownName() const
{
    return ctx.kitModel->name.isNotEmpty() ? ctx.kitModel->name : juce::String ("Untitled Kit");
}

int KitNameView::missingCount() const
{
    int n = 0;
    for (const auto& pad : ctx.kitModel->layers)
        for (const auto& layer : pad)
            n += layer.missing ? 1 : 0;
    return n;
}

bool KitNameView::isModified() const
{
    return ctx.controller != nullptr && ctx.controller->isModified();
}

juce::String KitNameView::statusText() const
{
    const auto& m = *ctx.kitModel;
    juce::String base;
    // File and bank together choose the base text: neither gives "not saved", a bank alone "from
    // the project", both "saved in the library", and a file alone its file name.
    if (m.kitFile == juce::File())
        base = m.libraryBank.isEmpty() ? "not saved" : "from the project";
    else
        base = m.libraryBank.isNotEmpty() ? juce::String ("saved in the library") : m.kitFile.getFileName();

    const auto loading = ctx.controller != nullptr ? ctx.controller->loadingLibraryKit : juce::File();
    juce::String text;
    // Loading hides both the unsaved mark and the base text. The missing count goes in front of
    // whichever text was chosen, as in "2 missing  -  unsaved changes  -  not saved".
    if (loading != juce::File())
        text = "loading " + loading.getFileNameWithoutExtension() + " ...";
    else if (isModified())
        text = "unsaved changes  -  " + base;
    else
        text = base;

    if (const int n = missingCount(); n > 0)
        text = juce::String (n) + " missing  -  " + text;
    return text;
}

void KitNameView::paint (juce::Graphics& g)
{
    auto& lf = *ctx.lookAndFeel;
    const float w = (float) getWidth(), h = (float) getHeight();
    const bool lit = isMouseOver (true) || libraryOpen;

    // The sunken box with its inner shadow along the top.
    const float boxTop = (h - 38.0f) / 2.0f;
    g.setColour (col::well);
    g.fillRoundedRectangle (0.0f, boxTop, w, 38.0f, 7.0f);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillRect (7.0f, boxTop, w - 14.0f, 1.0f);
    g.setColour (col::wellEdge);
    g.drawRoundedRectangle (0.5f, boxTop + 0.5f, w - 1.0f, 37.0f, 7.0f, 1.0f);
    if (lit)
    {
        g.setColour (col::accent.withAlpha ((juce::uint8) (libraryOpen ? 0x1f : 0x0f)));
        g.fillRoundedRectangle (1.0f, boxTop + 1.0f, w - 2.0f, 36.0f, 6.0f);
    }

    // The chevron column at the right: down, or up while the library is open.
    auto inner = juce::Rectangle<float> (10.0f, 4.0f, w - 20.0f, h - 8.0f);
    // The jmin limits here and below keep a very narrow box from cutting more than is left.
    const auto chevronColumn = inner.removeFromRight (juce::jmin (12.0f, inner.getWidth()));
    inner.removeFromRight (juce::jmin (4.0f, inner.getWidth()));
    {
        const auto c = chevronColumn.getCentre();
        juce::Path p;
        // y grows downwards, so a positive dy puts the middle point below the two ends and the
        // chevron points down.
        const float dy = libraryOpen ? -3.0f : 3.0f;
        p.startNewSubPath (c.x - 4.5f, c.y - dy);
        p.lineTo (c.x, c.y + dy);
        p.lineTo (c.x + 4.5f, c.y - dy);
        g.setColour (lit ? col::accent : col::textMid);
        g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    auto upper = inner.removeFromTop (inner.getHeight() * 0.56f);
    const auto lower = inner;

    const bool modified = isModified();
    if (modified)
    {
        // Cut off before the bank and the name are placed, so that neither can run under the dot.
        const auto dotColumn = upper.removeFromRight (juce::jmin (12.0f, upper.getWidth()));
        g.setColour (col::amber);
        g.fillEllipse (dotColumn.getCentreX() - 3.5f, upper.getCentreY() + 2.0f - 3.5f, 7.0f, 7.0f);
    }

    const auto& bank = ctx.kitModel->libraryBank;
    if (bank.isNotEmpty())
    {
        const auto f = lf.font (15.0f, "Demi Bold", 0.0f);
        // The bank is shortened to 45 % of the row before the separator is added, which leaves
        // room for the name; the name then takes what remains.
        const auto text = RmxLookAndFeel::elideMiddle (bank, f, upper.getWidth() * 0.45f) + " / ";
        const float tw = juce::jmin (f.getStringWidthFloat (text) + 1.0f, upper.getWidth());
        g.setColour (col::textLo);
        g.setFont (f);
        g.drawText (text, upper.removeFromLeft (tw), juce::Justification::bottomLeft, false);
    }
    g.setColour (col::textHi);
    lf.drawName (g, shownName(), upper, juce::Justification::bottomLeft, 15.0f, "Demi Bold", 1);

    const bool missing = missingCount() > 0;
    // Missing samples outrank unsaved changes in the colour, though the text may report both.
    g.setColour (missing ? col::danger : (modified ? col::amber : col::textLo));
    lf.drawName (g, statusText(), lower, juce::Justification::topLeft, 10.5f, "Medium", 1);
}
}
