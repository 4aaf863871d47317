/*
 * Styles JUCE's text fields, popup menus, tooltips, alerts and caret with the palette. Popup menu
 * sizes are multiplied by the look's scale, while tooltip and alert fonts have fixed sizes. Looks
 * made with the default constructor are counted; the fallback look, built on the first
 * FallbackHolder::get, stays out of that count and is deleted with the last counted look. The
 * count and the holder pointer are plain statics without a lock, so looks must be created, fetched
 * and destroyed on one thread.
 */
#include "ui/look/RmxLookAndFeel.h"
#include "ui/look/FocusCaret.h"

#include "ui/look/Typefaces.h"

#include <cmath>

namespace rmx::ui
{
// If the fallback were counted too, its own existence would hold the count above zero and it would
// not be deleted.
int RmxLookAndFeel::numEditorLooks = 0;
FallbackHolder* FallbackHolder::instance = nullptr;

// No scale or minimum is applied here, unlike in font(); callers that follow the zoom multiply the
// size first.
juce::Font windowFont (float size, const char* style)
{
    return makeFont (size, style);
}

RmxLookAndFeel::RmxLookAndFeel()
{
    ++numEditorLooks;
    setColours();
}

RmxLookAndFeel::RmxLookAndFeel (FallbackTag)
    : isFallback (true)
{
    setColours();
}

RmxLookAndFeel::~RmxLookAndFeel()
{
    // The fallback's own destructor runs inside the delete below. Without this return it would
    // take the count from 0 to -1, and the next editor look would bring it only to 0.
    if (isFallback)
        return;

    --numEditorLooks;
    // The holder's destructor clears the pointer, so a later get() builds a new one. References
    // obtained from get() end here.
    if (numEditorLooks == 0 && FallbackHolder::instance != nullptr)
        delete FallbackHolder::instance;
}

void RmxLookAndFeel::setColours()
{
    // The casts select withAlpha's byte version, where 0x2e is 46 of 255, about 18 percent; the
    // float version expects 0 to 1.
    const struct { int id; juce::Colour colour; } table[] = {
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xff12161c) },
        { juce::PopupMenu::textColourId, col::textHi },
        { juce::PopupMenu::headerTextColourId, col::textLo },
        { juce::PopupMenu::highlightedBackgroundColourId, col::accent.withAlpha ((juce::uint8) 0x2e) },
        { juce::PopupMenu::highlightedTextColourId, juce::Colours::white },
        { juce::ResizableWindow::backgroundColourId, col::bg },
        { juce::TextEditor::backgroundColourId, col::well },
        { juce::TextEditor::outlineColourId, col::wellEdge },
        { juce::TextEditor::focusedOutlineColourId, col::accent.withAlpha ((juce::uint8) 0xb2) },
        { juce::TextEditor::textColourId, col::textHi },
        { juce::TextEditor::highlightColourId, col::accent.withAlpha ((juce::uint8) 0x4c) },
        { juce::TextEditor::highlightedTextColourId, juce::Colours::white },
        { juce::CaretComponent::caretColourId, col::accent },
        { juce::AlertWindow::backgroundColourId, col::panel },
        { juce::AlertWindow::textColourId, col::textHi },
        { juce::AlertWindow::outlineColourId, col::panelEdge },
        { juce::TextButton::buttonColourId, col::face },
        { juce::TextButton::textColourOffId, col::textHi },
        { juce::TextButton::textColourOnId, col::textHi },
        { juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x2e) },
        { juce::TooltipWindow::backgroundColourId, juce::Colour (0xf0141920) },
        { juce::TooltipWindow::textColourId, col::textHi },
    };
    for (const auto& row : table)
        setColour (row.id, row.colour);
}

juce::Font RmxLookAndFeel::font (float size, const char* style, float tracking) const
{
    // The minimum is 9 after zooming, so the unzoomed limit grows as the scale shrinks: at scale
    // 0.5 it is 18, and a size of 12 is raised to 18. The scale must be above zero.
    const float floor = 9.0f / scale;
    if (size < floor - 0.0001f)
        size = floor;
    auto f = makeFont (size, style);
    // JUCE takes the extra kerning as a proportion of the font's height, so tracking grows with
    // the size.
    f.setExtraKerningFactor (tracking);
    return f;
}

//==============================================================================
juce::Font RmxLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button 30 high gets 13.5; the limits apply below about 27 and above 40.
    return windowFont (juce::jlimit (12.0f, 18.0f, 0.45f * (float) buttonHeight), "Demi Bold");
}

juce::Font RmxLookAndFeel::getAlertWindowTitleFont() { return windowFont (17.0f, "Demi Bold"); }
juce::Font RmxLookAndFeel::getAlertWindowMessageFont() { return windowFont (15.0f, "Medium"); }

namespace
{
// The half-pixel inset centres a thin outline on the edge pixels and keeps it inside the
// component: 100 by 24 gives 0.5 to 99.5 across. Widths and heights of 0 stay at 0 instead of
// going negative.
juce::Rectangle<float> fieldRect (int width, int height)
{
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}
}

void RmxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto r = fieldRect (width, height);
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The radius is a quarter of the height up to 5, reached at a rectangle height of 20. The
    // outline uses the same rectangle and radius, so change both together.
    g.fillRoundedRectangle (r, juce::jmin (0.25f * r.getHeight(), 5.0f));
}

void RmxLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto r = fieldRect (width, height);
    // Passing true also counts focus held by a child of the field.
    const bool focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (r, juce::jmin (0.25f * r.getHeight(), 5.0f), 1.2f);
}

void RmxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (isColourSpecified (juce::PopupMenu::backgroundColourId)
                   ? findColour (juce::PopupMenu::backgroundColourId)
                   : juce::Colours::black);
    g.setColour (col::panelEdge);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void RmxLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 const juce::String& text)
{
    const float s = scale;
    const int shift = juce::roundToInt (12.0f * s);
    // The limits keep the rectangle from going negative in a very small area.
    const auto r = area.withTrimmedLeft (juce::jmin (shift, area.getWidth()))
                       .withHeight (juce::jmax (0, area.getHeight() - juce::roundToInt (2.0f * s)));
    // At scale 0.5 the 12 becomes 6 and is raised to 9. The header's width is measured with the
    // same expression, which must stay equal to this one or the text may not fit.
    g.setFont (windowFont (juce::jmax (12.0f * s, 9.0f), "Demi Bold"));
    g.setColour (col::textLo);
    g.drawFittedText (text, r, juce::Justification::bottomLeft, 1);
}

juce::Font RmxLookAndFeel::getPopupMenuFont()
{
    return windowFont (juce::jmax (15.0f * scale, 9.0f), "Medium");
}

void RmxLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    const float s = scale;
    if (isSeparator)
    {
        idealWidth = juce::roundToInt (50.0f * s);
        idealHeight = juce::jmax (juce::roundToInt (8.0f * s), 3);
        return;
    }
    // Without a standard height the row is 24 before scaling: at scale 1.5 it is 36 high, and its
    // width is the text plus 72.
    idealHeight = juce::roundToInt ((float) (standardMenuItemHeight > 0 ? standardMenuItemHeight : 24) * s);
    idealWidth = juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text)) + 2 * idealHeight;
}

void RmxLookAndFeel::getIdealPopupMenuSectionHeaderSizeWithOptions (const juce::String& text, int,
                                                                    int& idealWidth, int& idealHeight,
                                                                    const juce::PopupMenu::Options&)
{
    const float s = scale;
    idealHeight = juce::roundToInt (22.0f * s);
    // The added 24 is twice the 12 by which the drawing indents the text.
    idealWidth = juce::roundToInt (windowFont (juce::jmax (12.0f * s, 9.0f), "Demi Bold").getStringWidthFloat (text))
                 + juce::roundToInt (24.0f * s);
}

// The sizes above already include the scale, so scaling by JUCE would come on top of it.
bool RmxLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) { return false; }

int RmxLookAndFeel::getPopupMenuBorderSize() { return juce::jmax (juce::roundToInt (2.0f * scale), 1); }

//==============================================================================
juce::Rectangle<int> RmxLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> pos,
                                                       juce::Rectangle<int> parent)
{
    const float tw = windowFont (13.0f, "Medium").getStringWidthFloat (text);
    // Estimates the wrapped lines from the single-line width: 500 gives 522 / 340, so 2 lines, in
    // a box 340 wide and 46 high. The 22 and 10 are the margins drawTooltip takes off again.
    const int lines = juce::jmax (1, (int) std::ceil ((tw + 22.0f) / 340.0f));
    const int w = juce::jmin ((int) std::floor (tw), 318) + 22;
    const int h = 18 * lines + 10;

    // Integer halves rounded toward zero; the lower limit wins over the upper one.
    const int centreX = parent.getX() + parent.getWidth() / 2;
    const int centreY = parent.getY() + parent.getHeight() / 2;
    // The tip goes to the side of the pointer with more room. In a parent from 0 to 800 with the
    // pointer at 700, a width of 340 gives x = 700 - 340 - 12 = 348.
    int x = centreX >= pos.x ? pos.x + 18 : pos.x - w - 12;
    int y = centreY >= pos.y ? pos.y + 18 : pos.y - h - 8;
    // A tip larger than its parent starts at the parent's edge, and the returned size is cut to
    // the parent's.
    x = juce::jmax (parent.getX(), juce::jmin (x, parent.getX() + juce::jmax (0, parent.getWidth() - w)));
    y = juce::jmax (parent.getY(), juce::jmin (y, parent.getY() + juce::jmax (0, parent.getHeight() - h)));
    return { x, y, juce::jmin (w, parent.getWidth()), juce::jmin (h, parent.getHeight()) };
}

juce::CaretComponent* RmxLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership of the caret.
    return new FocusCaret (keyFocusOwner);
}

void RmxLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // This is the value setColours gives the tooltip background, but the id is not looked up here,
    // so changing the table alone does not change the drawing.
    g.setColour (juce::Colour (0xf0141920));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (col::panelEdge.brighter (0.2f));
    g.drawRoundedRectangle (fieldRect (width, height), 5.0f, 1.0f);
    g.setFont (windowFont (13.0f, "Medium"));
    g.setColour (col::textHi);
    g.drawFittedText (text, juce::Rectangle<int> (11, 5, juce::jmax (0, width - 22), juce::jmax (0, height - 10)),
                      juce::Justification::centredLeft, 4);
}

//==============================================================================
FallbackHolder::FallbackHolder()
    : look (RmxLookAndFeel::FallbackTag {})
{
}

FallbackHolder::~FallbackHolder()
{
    // Only the current holder clears the pointer.
    if (instance == this)
        instance = nullptr;
}

// Builds the fallback on first use. If no editor look exists then, it stays until one has been
// created and the last one destroyed.
RmxLookAndFeel& FallbackHolder::get()
{
    if (instance == nullptr)
        instance = new FallbackHolder();
    return instance->look;
}
}
