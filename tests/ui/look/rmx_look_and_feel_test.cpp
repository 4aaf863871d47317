// Fonts, fitted text, menus, tooltips and colours of the editor's look and feel, measured
// with the embedded typeface.

#include "ui/look/RmxLookAndFeel.h"
#include "ui/look/Typefaces.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Checks the look and feel through what can be measured: font heights, text widths, box sizes,
// colours and painted pixels. Each test gets a fresh look and sets its scale field before asking
// for sizes that depend on the zoom. Tests of drawing go through render, which paints into a clear
// image, and read single pixels or let paintedRows reduce the image to a range of rows. Many
// expected widths are measured with the same fonts instead of being written as numbers.
struct LookTest : ::testing::Test
{
    // Declared before lf, so JUCE is running before the look is built and shuts down only after
    // the look is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    RmxLookAndFeel lf;
};

TEST_F (LookTest, FontsUseTheEmbeddedTypefacePerStyle)
{
    EXPECT_EQ (typefaceForStyle ("Medium")->getName(), "Manrope");
    EXPECT_EQ (typefaceForStyle ("Medium")->getStyle(), "Medium");
    // The style asked for and the name the font gives itself differ here.
    EXPECT_EQ (typefaceForStyle ("Demi Bold")->getStyle(), "SemiBold");
    EXPECT_EQ (typefaceForStyle ("Bold")->getStyle(), "Bold");
    // Compares pointers: a null or empty style must give the very same typeface object as
    // "Medium", not an equal copy.
    EXPECT_EQ (typefaceForStyle (nullptr).get(), typefaceForStyle ("Medium").get());
    EXPECT_EQ (typefaceForStyle ("").get(), typefaceForStyle ("Medium").get());

    // Bold text is wider than medium text in the same size: the weights really differ.
    const juce::String t = "KICK SNARE HATS";
    EXPECT_GT (lf.font (14, "Bold", 0).getStringWidthFloat (t), lf.font (14, "Medium", 0).getStringWidthFloat (t));
    EXPECT_EQ (lf.font (14, "Demi Bold", 0).getTypefacePtr().get(), typefaceForStyle ("Demi Bold").get());
}

TEST_F (LookTest, FontFloorFollowsTheZoom)
{
    // The floor is 9 screen pixels, or 9 / scale in the look's units. At scale 2, size 5 makes 10
    // pixels and stays, while size 4 makes 8 and is lifted to 4.5; at 0.7, size 11 makes 7.7 and
    // is lifted to about 12.86. A size a hair under the floor, such as 8.99995, is kept as it is.
    const struct { float scale, size, height; } cases[] = {
        { 1.0f, 7.0f, 9.0f },      { 1.0f, 8.99f, 9.0f },  { 1.0f, 8.99995f, 8.99995f },
        { 1.0f, 12.0f, 12.0f },    { 2.0f, 5.0f, 5.0f },   { 2.0f, 4.0f, 4.5f },
        { 0.7f, 11.0f, 9.0f / 0.7f },
    };
    for (const auto& c : cases)
    {
        lf.scale = c.scale;
        EXPECT_FLOAT_EQ (lf.font (c.size, "Medium", 0).getHeight(), c.height) << c.scale << " " << c.size;
        // windowFont takes no part in the floor or the zoom: 7 stays 7 at each scale.
        EXPECT_FLOAT_EQ (windowFont (7.0f, "Medium").getHeight(), 7.0f);
    }
    lf.scale = 1.0f;
    EXPECT_FLOAT_EQ (lf.font (12, "Medium", 0.1f).getExtraKerningFactor(), 0.1f);
}

TEST_F (LookTest, FitDropsTrackingThenSqueezesToNoLessThanPointEight)
{
    const juce::String text = "MASTER VOLUME";
    const float plain = lf.font (14, "Demi Bold", 0).getStringWidthFloat (text);
    const float tracked = lf.font (14, "Demi Bold", 0.12f).getStringWidthFloat (text);
    ASSERT_GT (tracked, plain);

    // One pixel of room to spare, so the tracking is kept.
    auto r = lf.fit (text, tracked + 1, 14, "Demi Bold", 0.12f);
    EXPECT_TRUE (r.fits);
    EXPECT_FLOAT_EQ (r.font.getExtraKerningFactor(), 0.12f);
    EXPECT_FLOAT_EQ (r.width, tracked);

    // Halfway between the two widths the text fits once its tracking is gone, so it must not be
    // squeezed as well.
    r = lf.fit (text, (plain + tracked) / 2, 14, "Demi Bold", 0.12f);
    EXPECT_TRUE (r.fits);
    EXPECT_FLOAT_EQ (r.font.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (r.font.getHorizontalScale(), 1.0f);

    // 20 % too wide: squeezed to about 0.83 and fits; 30 % too wide: 0.8 and does not.
    r = lf.fit (text, plain / 1.2f, 14, "Demi Bold", 0.0f);
    EXPECT_TRUE (r.fits);
    EXPECT_NEAR (r.font.getHorizontalScale(), 1.0f / 1.2f, 1e-4);
    EXPECT_NEAR (r.width, plain / 1.2f, 0.01);

    r = lf.fit (text, plain / 1.3f, 14, "Demi Bold", 0.0f);
    EXPECT_FALSE (r.fits);
    EXPECT_FLOAT_EQ (r.font.getHorizontalScale(), 0.8f);
    // The width reported is that of the squeezed text, 0.8 x plain, although the room is only
    // about 0.77 x plain.
    EXPECT_NEAR (r.width, plain * 0.8f, 0.01);
}

TEST_F (LookTest, ElideMiddleKeepsMoreOfTheEnd)
{
    const auto f = lf.font (13, "Medium", 0);
    const juce::String text = "Snare Top 01";
    const juce::String e = juce::String::charToString ((juce::juce_wchar) 0x2026);
    EXPECT_EQ (RmxLookAndFeel::elideMiddle (text, f, 1000.0f), text);

    // Each candidate in order, at exactly its own width.
    const juce::String expected[] = { "Snar" + e + "Top 01", "Sna" + e + "Top 01", "Sna" + e + "op 01",
                                      "Sn" + e + "op 01" };
    // The characters kept go from 4 + 6 to 3 + 6, 3 + 5 and 2 + 5: start and end give one up by
    // turns, the start first. Passing the exact width also proves that a text as wide as its room
    // counts as fitting.
    for (const auto& want : expected)
        EXPECT_EQ (RmxLookAndFeel::elideMiddle (text, f, f.getStringWidthFloat (want)), want);

    // With room for nothing, the first character and the ellipsis still remain, so the result can
    // be wider than the width asked for.
    EXPECT_EQ (RmxLookAndFeel::elideMiddle (text, f, 1.0f), "S" + e);
    EXPECT_EQ (RmxLookAndFeel::elideMiddle ("Kk", f, 1.0f), "K" + e);
}

// The image starts out transparent, so any alpha in it comes from paint. The software image type
// keeps the pixels in memory, whatever the platform's native image type is.
juce::Image render (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image img (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (img);
    paint (g);
    return img;
}

/** Rows of the image that hold any painted pixel. */
juce::Range<int> paintedRows (const juce::Image& img)
{
    // -1 means that no painted row has been found yet; row 0 is a valid top.
    int top = -1, bottom = -1;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() > 0x40)
            {
                if (top < 0)
                    top = y;
                // One past the row, since the end of a juce::Range is exclusive.
                bottom = y + 1;
                break;
            }
    // A blank image gives the empty range 0 to 0.
    return { juce::jmax (top, 0), juce::jmax (bottom, 0) };
}

TEST_F (LookTest, DrawFittedAndDrawNameLines)
{
    // An empty text changes neither font nor colour.
    render (10, 10, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::red);
        g.setFont (17.0f);
        lf.drawFitted (g, {}, { 0, 0, 10, 10 }, juce::Justification::centred, 12, "Medium", 0);
        EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 17.0f);
    });

    const juce::String name = "Hat_Open-Long";
    const auto m = lf.font (14, "Medium", 0);
    // Room for "Hat Open" and 2 px more. The assertion below proves that the whole name would need
    // a squeeze beyond the 0.8 limit, so a second line is of use as soon as maxLines allows it.
    const float width = m.getStringWidthFloat ("Hat Open") + 2.0f;
    ASSERT_LT (width / m.getStringWidthFloat (name), 0.8f);
    const auto draw = [&] (int maxLines) {
        return paintedRows (render ((int) width, 60, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            lf.drawName (g, name, { 0, 0, width, 60 }, juce::Justification::centred, 14, "Medium", maxLines);
        }));
    };
    const auto oneLine = draw (1);
    const auto twoLines = draw (2);
    // Loose bounds: one line of 14 px text paints fewer than 16 rows, and a second line must add
    // more than 8.
    EXPECT_LT (oneLine.getLength(), 16);
    EXPECT_GT (twoLines.getLength(), oneLine.getLength() + 8);
    // Allowing more lines than the name needs changes nothing; the ranges compare start and end,
    // so the position is checked too.
    EXPECT_EQ (draw (5), twoLines);

    // A single long word stays on one line.
    const auto word = paintedRows (render (40, 60, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        lf.drawName (g, "Supercalifragilistic", { 0, 0, 40, 60 }, juce::Justification::centred, 14, "Medium", 2);
    }));
    EXPECT_LT (word.getLength(), 16);
}

TEST_F (LookTest, PanelHighlightOnlyBetweenTheCorners)
{
    const auto highlightRow = [] (float radius) {
        auto img = render (40, 20, [&] (juce::Graphics& g) {
            RmxLookAndFeel::drawPanel (g, { 0, 0, 40, 20 }, radius);
        });
        // The middle column, one row below the top edge. A radius of 4 leaves 40 - 2 x 4 = 32 px
        // between the corners, a radius of 20 leaves none.
        return img.getPixelAt (20, 1);
    };
    const auto withLine = highlightRow (4.0f);
    const auto withoutLine = highlightRow (20.0f);
    EXPECT_GT (withLine.getBrightness(), col::panelHi.getBrightness());
    EXPECT_LT (withoutLine.getBrightness(), withLine.getBrightness());
}

TEST_F (LookTest, PopupMenuSizesFollowTheScale)
{
    lf.scale = 0.7f;
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 10.5f);
    int w = 0, h = 0;
    lf.getIdealPopupMenuItemSize ("Open Kit", false, 0, w, h);
    EXPECT_EQ (h, 17);
    // The text is measured in the menu's own font at this scale and rounded before the padding is
    // added.
    EXPECT_EQ (w, juce::roundToInt (windowFont (10.5f, "Medium").getStringWidthFloat ("Open Kit")) + 34);
    lf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (w, 35);
    EXPECT_EQ (h, 6);
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 1);
    // A standard height passed in is scaled as well: 30 x 0.7 = 21, in place of the 17 used when
    // it is 0.
    lf.getIdealPopupMenuItemSize ("X", false, 30, w, h);
    EXPECT_EQ (h, 21);

    lf.scale = 0.5f;
    // In proportion to the 10.5 at scale 0.7 this would be 7.5, so the floor of 9 takes over.
    EXPECT_FLOAT_EQ (lf.getPopupMenuFont().getHeight(), 9.0f);
    lf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (h, 4);

    lf.scale = 2.0f;
    EXPECT_EQ (lf.getPopupMenuBorderSize(), 4);
    lf.getIdealPopupMenuSectionHeaderSizeWithOptions ("PADS", 0, w, h, {});
    EXPECT_EQ (h, 44);
    // The sizes above already carry the scale; scaling the menu with its target component as well
    // could apply the zoom twice.
    EXPECT_FALSE (lf.shouldPopupMenuScaleWithTargetComponent ({}));
}

TEST_F (LookTest, TooltipBoundsStayInTheParent)
{
    // The origin is not zero, so a result that ignored the parent's position would show. The
    // centre, (500, 350), decides on which side of the mouse the box goes.
    const juce::Rectangle<int> parent (100, 50, 800, 600);
    const juce::String shortText = "Undo";
    const float tw = windowFont (13, "Medium").getStringWidthFloat (shortText);
    // The text width rounded down plus 22 px. The box stands 18 px right of and below the mouse,
    // or 12 px left of and 8 px above it when it flips.
    const int w = (int) std::floor (tw) + 22;

    // Upper left: below right of the mouse.
    EXPECT_EQ (lf.getTooltipBounds (shortText, { 200, 100 }, parent), juce::Rectangle<int> (218, 118, w, 28));
    // Near the right and bottom edges: above left of the mouse.
    EXPECT_EQ (lf.getTooltipBounds (shortText, { 880, 640 }, parent),
               juce::Rectangle<int> (880 - w - 12, 640 - 28 - 8, w, 28));
    // The mouse exactly on the centre counts as the left and upper half.
    EXPECT_EQ (lf.getTooltipBounds (shortText, { 500, 350 }, parent).getPosition(), juce::Point<int> (518, 368));

    // A long text: 3 lines for ~700 px, box 64 high, width capped at 318 + 22, and
    // never wider than the parent.
    juce::String longText;
    while (windowFont (13, "Medium").getStringWidthFloat (longText) < 690)
        longText << "velocity ";
    const float lw = windowFont (13, "Medium").getStringWidthFloat (longText);
    // The last word added can overshoot 690, so this keeps the text within the range for which the
    // sizes below hold.
    ASSERT_LT (lw, 718.0f);
    const auto b = lf.getTooltipBounds (longText, { 120, 60 }, parent);
    EXPECT_EQ (b.getHeight(), 64);
    EXPECT_EQ (b.getWidth(), 340);
    // The box of 340 x 64 exceeds this parent both ways, so it shrinks to fill it, even with the
    // mouse below the parent's bottom edge.
    EXPECT_EQ (lf.getTooltipBounds (longText, { 120, 60 }, { 0, 0, 200, 40 }), juce::Rectangle<int> (0, 0, 200, 40));
}

TEST_F (LookTest, ColoursAndCounting)
{
    EXPECT_EQ (lf.findColour (juce::ResizableWindow::backgroundColourId), col::bg);
    // The top byte is alpha: the menu highlight and the focused outline share the colour 3fd2ff,
    // at about 18 % and 70 % opacity.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0x2e3fd2ffu);
    EXPECT_EQ (lf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xb23fd2ffu);
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId).getARGB(), 0x2effffffu);
    EXPECT_EQ (col::warning, col::amber);

    // Read first instead of assumed to be 0, because the fixture's own look is counted too.
    const int before = RmxLookAndFeel::numEditorLooks;
    {
        RmxLookAndFeel second;
        EXPECT_EQ (RmxLookAndFeel::numEditorLooks, before + 1);
    }
    EXPECT_EQ (RmxLookAndFeel::numEditorLooks, before);
}

TEST_F (LookTest, TextFieldOutlineFollowsFocusInsideTheField)
{
    // The window is never put on the desktop, so the field cannot hold the keyboard focus.
    juce::Component window;
    juce::TextEditor field;
    field.setLookAndFeel (&lf);
    window.setLookAndFeel (&lf);
    window.addAndMakeVisible (field);
    field.setBounds (0, 0, 100, 24);
    // Two colours far apart, so that comparing red with blue tells which outline was drawn.
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::red);
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::blue);

    auto outline = [&] {
        auto img = render (100, 24, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 24, field); });
        // The middle of the top row: the outline must lie inside the field's bounds to be seen
        // here.
        return img.getPixelAt (50, 0);
    };
    const auto unfocused = outline();
    EXPECT_GT (unfocused.getBlue(), unfocused.getRed());
    field.setLookAndFeel (nullptr);
    window.setLookAndFeel (nullptr);
}
}
}
