// The themed button's kinds, states and its fallback look and feel.

#include "ui/widgets/RmxButton.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// The look is a member, so one editor look exists throughout each test of this fixture; the
// fallback test counts on that.
struct ButtonTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    RmxLookAndFeel lf;

    // Hover and press are passed as arguments, so no mouse events are needed. The image starts
    // fully transparent, which lets a test tell unpainted pixels by their alpha of 0.
    juce::Image paint (RmxButton& b, bool highlighted = false, bool down = false)
    {
        juce::Image img (juce::Image::ARGB, b.getWidth(), b.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (img);
        b.paintButton (g, highlighted, down);
        return img;
    }

    // Sum of the red, green and blue differences, from 0 to 765. Alpha is left out, so callers
    // that care about it check it themselves.
    static int distance (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    }
};

TEST_F (ButtonTest, NeverTakesTheKeyboardFocus)
{
    RmxButton b ("SAVE");
    EXPECT_FALSE (b.getWantsKeyboardFocus());
    EXPECT_FALSE (b.getMouseClickGrabsKeyboardFocus());
    EXPECT_EQ (b.getTitle(), "SAVE");
    EXPECT_EQ (b.colour, col::accent);
}

// The button has no text, so the pixel at (30, 15), the centre of 60 x 30, shows the face and not
// a glyph.
TEST_F (ButtonTest, FaceBrightensWhenHoveredAndPressedButNotWhenDisabled)
{
    RmxButton b ("");
    b.setLookAndFeel (&lf);
    b.setSize (60, 30);
    const auto at = [&] (bool h, bool d) { return paint (b, h, d).getPixelAt (30, 15); };
    const auto idle = at (false, false);
    const auto hover = at (true, false);
    const auto pressed = at (true, true);
    EXPECT_GT (hover.getBrightness(), idle.getBrightness());
    EXPECT_GT (pressed.getBrightness(), hover.getBrightness());

    // The middle of the gradient: face brightened twice for pressed under the mouse.
    const auto expectedFace = col::face.brighter (0.08f).brighter (0.14f);
    EXPECT_LT (distance (pressed, expectedFace), 12);

    b.setEnabled (false);
    // Exactly equal, not just close: a disabled button ignores both hover and press.
    EXPECT_EQ (at (true, true), idle);
    b.setLookAndFeel (nullptr);
}

TEST_F (ButtonTest, SwitchDotShowsTheStateInItsColour)
{
    RmxButton b ("KEYS", RmxButton::switchDot, col::gold);
    b.setLookAndFeel (&lf);
    b.setSize (80, 28);
    // Finds the middle of the dot for a button 28 high, with H one less: n = max (5.94, 5) = 5.94
    // and pad = min (8.1, 8) = 8, so dotX = (int) (8 + 0.5 + 2.97) = 11 and dotY = (int) (0.5 +
    // 13.5) = 14. A change to the dot's layout in the button has to be repeated here.
    const float H = 27.0f;
    const float n = juce::jmax (0.22f * H, 5.0f);
    const float pad = juce::jmin (0.3f * H, 8.0f);
    const int dotX = (int) (pad + 0.5f + n / 2), dotY = (int) (0.5f + H / 2);

    EXPECT_EQ (paint (b).getPixelAt (dotX, dotY), juce::Colour (0xff2c333e));
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (paint (b).getPixelAt (dotX, dotY), col::gold);
    b.setLookAndFeel (nullptr);
}

TEST_F (ButtonTest, TabUnderlineOnlyWhenOn)
{
    RmxButton b ("MIXER", RmxButton::tab, col::accent);
    b.setLookAndFeel (&lf);
    b.setSize (106, 28);
    // Row 27 is the last of 28, at half the width. While the tab is off nothing is painted there,
    // not even a background.
    EXPECT_EQ (paint (b).getPixelAt (53, 27).getAlpha(), 0);
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_LT (distance (paint (b).getPixelAt (53, 27), col::accent), 20);
    b.setLookAndFeel (nullptr);
}

TEST_F (ButtonTest, DisabledLinkKeepsTheAccent)
{
    RmxButton b ("Show all", RmxButton::textLink);
    b.setLookAndFeel (&lf);
    b.setSize (100, 24);
    b.setEnabled (false);
    const auto img = paint (b);
    int accentLike = 0;
    // Where the glyphs fall depends on the font, so matching pixels are counted instead of testing
    // one place. The alpha limit skips the soft glyph edges.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 100; ++x)
            if (img.getPixelAt (x, y).getAlpha() > 0xf0 && distance (img.getPixelAt (x, y), col::accent) < 30)
                ++accentLike;
    EXPECT_GT (accentLike, 10);
    b.setLookAndFeel (nullptr);
}

TEST_F (ButtonTest, FallbackLookAndFeelLivesWhileEditorsDo)
{
    // This fixture's look and feel counts as an editor's: a button outside it makes the
    // fallback, which then goes with the last editor look.
    RmxButton b ("ALONE");
    b.setSize (60, 24);
    EXPECT_EQ (FallbackHolder::instance, nullptr);
    // The button was given no look, so painting it is what creates the fallback.
    paint (b);
    ASSERT_NE (FallbackHolder::instance, nullptr);
    EXPECT_TRUE (FallbackHolder::instance->look.isFallback);
    auto* first = FallbackHolder::instance;
    paint (b);
    EXPECT_EQ (FallbackHolder::instance, first);
    const int editors = RmxLookAndFeel::numEditorLooks;
    // The fallback exists by now, yet the count is still 1: only the fixture's look is counted.
    EXPECT_EQ (editors, 1);
}

// Stands outside the fixture, whose look would keep the count of editor looks above zero and the
// fallback alive.
TEST (ButtonFallback, GoesWithTheLastEditorLookAndComesBack)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RmxButton b ("ALONE");
    b.setSize (60, 24);
    juce::Image img (juce::Image::ARGB, 60, 24, true, juce::SoftwareImageType());
    {
        auto editorLook = std::make_unique<RmxLookAndFeel>();
        juce::Graphics g (img);
        b.paintButton (g, false, false);
        ASSERT_NE (FallbackHolder::instance, nullptr);
        // Destroying the last editor look takes the fallback with it, although the button that
        // used it still exists.
        editorLook.reset();
        EXPECT_EQ (FallbackHolder::instance, nullptr);
    }
    juce::Graphics g (img);
    // With no editor look left, the same button must not hold on to the destroyed fallback;
    // painting makes a new one.
    b.paintButton (g, false, false);
    EXPECT_NE (FallbackHolder::instance, nullptr);
}
}
}
