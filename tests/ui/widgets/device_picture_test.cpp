// The device picture: a blit of it puts back the pixels its part paints, at any scale and
// sub-pixel offset, and it paints its part again only when the key or its place moves.

#include "ui/widgets/DevicePicture.h"

#include "ui/widgets/ImageDifference.h"

#include <gtest/gtest.h>

namespace rmx::ui::test
{
namespace
{
const juce::Colour under (0xff0f1217);

/** A part like a pad's tile: a gradient rounded box with an outline and a line of text. */
void paintPart (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff232934), 0.0f, 2.0f, juce::Colour (0xff14181f), 0.0f, 60.0f, false));
    g.fillRoundedRectangle (2.0f, 2.0f, 76.0f, 58.0f, 6.0f);
    g.setColour (juce::Colour (0x40e0a040));
    g.fillRoundedRectangle (2.0f, 2.0f, 76.0f, 58.0f, 6.0f);
    g.setColour (juce::Colour (0xff3a4150));
    g.drawRoundedRectangle (2.5f, 2.5f, 75.0f, 57.0f, 6.0f, 1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (13.0f);
    g.drawText ("Kick 808", juce::Rectangle<float> (8.0f, 30.0f, 64.0f, 20.0f), juce::Justification::bottomLeft);
}

/** The part at the transform into an image, painted directly or through the picture. */
juce::Image render (const juce::AffineTransform& t, DevicePicture* picture, juce::uint64 key = 1,
                    const std::function<void (juce::Graphics&)>& part = paintPart)
{
    juce::Image image (juce::Image::ARGB, 200, 160, true);
    juce::Graphics g (image);
    g.fillAll (under);
    g.addTransform (t);
    if (picture != nullptr)
        picture->draw (g, { 0, 0, 80, 62 }, key, under, part);
    else
        part (g);
    return image;
}
}

TEST (DevicePictureTest, ABlitPutsBackThePixelsOfThePartAtAnyScaleAndOffset)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // At a scale that puts the part between device pixels, the gradient's steps and the
    // glyphs' sub-pixel places are rounded from other whole-pixel origins: a few steps
    // of 255 on an edge pixel.
    const struct { juce::AffineTransform t; int tolerance; } cases[] = {
        { juce::AffineTransform::translation (10.0f, 12.0f), 0 },
        { juce::AffineTransform::scale (2.0f).translated (3.5f, 1.25f), 0 },
        { juce::AffineTransform::scale (0.7f).translated (11.3f, 7.6f), 5 },
        { juce::AffineTransform::scale (0.8333f).translated (14.0f * 0.8333f, 66.0f * 0.8333f), 2 },
    };
    for (const auto& c : cases)
    {
        DevicePicture picture;
        const auto direct = render (c.t, nullptr);
        EXPECT_LE (largestDifference (render (c.t, &picture), direct), c.tolerance) << c.t.mat00 << " " << c.t.mat02;
        // The second blit comes from the kept picture and is the same.
        EXPECT_LE (largestDifference (render (c.t, &picture), direct), c.tolerance) << c.t.mat00 << " " << c.t.mat02;
    }
}

TEST (DevicePictureTest, PaintsAgainOnlyWhenTheKeyOrItsPlaceMoves)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int painted = 0;
    juce::Colour colour = juce::Colours::red;
    const auto part = [&] (juce::Graphics& g) { ++painted; g.setColour (colour); g.fillRect (4, 4, 40, 40); };
    const auto at = juce::AffineTransform::scale (0.75f).translated (5.2f, 3.0f);

    DevicePicture picture;
    render (at, &picture, 1, part);
    colour = juce::Colours::blue;
    const auto kept = render (at, &picture, 1, part);
    EXPECT_EQ (painted, 1);
    EXPECT_EQ (kept.getPixelAt (20, 15), juce::Colours::red);   // the kept picture, not the new colour

    const auto rekeyed = render (at, &picture, 2, part);
    EXPECT_EQ (painted, 2);
    EXPECT_EQ (rekeyed.getPixelAt (20, 15), juce::Colours::blue);

    // Half a device pixel further: painted again at its new sub-pixel offset.
    render (at.translated (0.5f, 0.0f), &picture, 2, part);
    EXPECT_EQ (painted, 3);
    render (at.translated (0.5f, 0.0f), &picture, 2, part);
    EXPECT_EQ (painted, 3);
}
}
