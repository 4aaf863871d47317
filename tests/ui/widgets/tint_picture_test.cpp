// The tint picture: a part with a tint of one colour between its bottom and its top,
// shown at any strength from two kept pictures, looks as the part painted directly with
// that tint, and paints its part again only when its key or place moves.

#include "ui/widgets/TintPicture.h"

#include "ui/widgets/ImageDifference.h"

#include <gtest/gtest.h>

#include <random>

namespace rmx::ui::test
{
namespace
{
const juce::Colour under (0xff0f1217);
const juce::Colour tint (0xffe05a4a);
const juce::Rectangle<float> box (2.0f, 2.0f, 76.0f, 58.0f);
juce::String label ("Kick 808");

/** Like a pad cell: a gradient tile, the tint over it, a line of text and an icon over that. */
void paintBottom (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff232934), 0.0f, 2.0f, juce::Colour (0xff14181f), 0.0f, 60.0f, false));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colour (0xff3a4150));
    g.drawRoundedRectangle (box.reduced (0.5f), 6.0f, 1.0f);
}

void paintTint (juce::Graphics& g, int alpha)
{
    if (alpha > 0)
    {
        g.setColour (tint.withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (box, 6.0f);
    }
}

void paintTop (juce::Graphics& g)
{
    g.setColour (juce::Colours::white);
    g.setFont (13.0f);
    g.drawText (label, juce::Rectangle<float> (8.0f, 30.0f, 64.0f, 20.0f), juce::Justification::bottomLeft);
    g.setColour (tint.withAlpha (0.75f));
    g.fillEllipse (58.0f, 8.0f, 12.0f, 12.0f);
}

/** How the painting is clipped: the picture is mixed straight onto the image inside a
    list of rectangles, and blitted from a mix kept aside inside a path. */
enum class Clip { none, rectangles, path };

juce::Image render (const juce::AffineTransform& t, TintPicture* picture, int alpha, juce::uint64 key = 1,
                    int* painted = nullptr, Clip clip = Clip::none)
{
    juce::Image image (juce::Image::ARGB, 200, 160, true);
    juce::Graphics g (image);
    g.fillAll (under);
    if (clip == Clip::rectangles)
    {
        g.reduceClipRegion (15, 14, 150, 120);
        g.excludeClipRegion ({ 30, 40, 25, 20 });
    }
    else if (clip == Clip::path)
    {
        // On whole pixels: a soft edge would blend each layer where a picture blends once.
        juce::Path shape;
        shape.startNewSubPath (10.0f, 10.0f);
        shape.lineTo (130.0f, 10.0f);
        shape.lineTo (130.0f, 40.0f);
        shape.lineTo (60.0f, 40.0f);
        shape.lineTo (60.0f, 100.0f);
        shape.lineTo (10.0f, 100.0f);
        shape.closeSubPath();
        g.reduceClipRegion (shape);
    }
    g.addTransform (t);
    const auto direct = [&] (juce::Graphics& pg, int a)
    {
        paintBottom (pg);
        paintTint (pg, a);
        paintTop (pg);
    };
    if (picture == nullptr)
        direct (g, alpha);
    else
        EXPECT_TRUE (picture->draw (g, { 0, 0, 80, 62 }, key, under, alpha, [&] (juce::Graphics& pg, bool tinted)
                                    {
                                        if (painted != nullptr)
                                            ++*painted;
                                        direct (pg, tinted ? 255 : 0);
                                    }));
    return image;
}
}

TEST (TintPictureTest, TheMixIsTheWeightedSumRoundedToNearest)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Odd widths leave a tail after any vector step; random bytes meet every rounding case.
    juce::Image a (juce::Image::ARGB, 37, 5, false), b (juce::Image::ARGB, 37, 5, false), out;
    std::mt19937 random (7);
    for (auto* image : { &a, &b })
    {
        juce::Image::BitmapData data (*image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < image->getHeight(); ++y)
            for (int i = 0; i < image->getWidth() * data.pixelStride; ++i)
                data.getLinePointer (y)[i] = (juce::uint8) (random() & 0xff);
    }
    for (const int alpha : { 0, 1, 7, 107, 128, 254, 255 })
    {
        TintPicture::mix (a, b, alpha, out);
        ASSERT_EQ (out.getBounds(), a.getBounds());
        const juce::Image::BitmapData p (a, juce::Image::BitmapData::readOnly), q (b, juce::Image::BitmapData::readOnly),
            r (out, juce::Image::BitmapData::readOnly);
        int wrong = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int i = 0; i < a.getWidth() * p.pixelStride; ++i)
            {
                const int v = p.getLinePointer (y)[i] * (255 - alpha) + q.getLinePointer (y)[i] * alpha;
                wrong += r.getLinePointer (y)[i] != (v + 127) / 255;
            }
        EXPECT_EQ (wrong, 0) << alpha;
    }
}

TEST (TintPictureTest, EveryStrengthLooksAsThePartPaintedWithItsTint)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Untinted and fully tinted the pictures are the painting's own pixels. Between, the
    // mix rounds exactly where the renderer's blends round down twice (the tint over the
    // bottom, the top over that): up to two steps of 255 apart. (Places between device
    // pixels are the device picture's own matter, tested with it.)
    const juce::AffineTransform places[] = { juce::AffineTransform::translation (10.0f, 12.0f),
                                             juce::AffineTransform::scale (2.0f).translated (3.5f, 1.25f) };
    // A pad's flash fading from a hit: 255 x 0.42 x 0.78^k, then gone; the picture mixed
    // straight onto the image or kept aside and blitted, each only inside the clip.
    for (const auto clip : { Clip::none, Clip::rectangles, Clip::path })
        for (const auto& place : places)
        {
            TintPicture picture;
            for (const int alpha : { 107, 84, 65, 51, 40, 31, 24, 19, 15, 11, 7, 0, 255 })
                EXPECT_LE (largestDifference (render (place, &picture, alpha, 1, nullptr, clip),
                                              render (place, nullptr, alpha, 1, nullptr, clip)),
                           alpha == 0 || alpha == 255 ? 0 : 2)
                    << (int) clip << " " << place.mat00 << " alpha " << alpha;
        }
}

TEST (TintPictureTest, PaintsThePartAgainOnlyWhenTheKeyOrItsPlaceMoves)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto at = juce::AffineTransform::scale (0.75f).translated (5.2f, 3.0f);
    TintPicture picture;
    int painted = 0;

    // At rest only the untinted picture is made; the first tint makes the other one, and
    // the strengths after it only mix the two.
    render (at, &picture, 0, 1, &painted);
    EXPECT_EQ (painted, 1);
    for (const int alpha : { 107, 84, 65, 84, 0, 255 })
        render (at, &picture, alpha, 1, &painted);
    EXPECT_EQ (painted, 2);

    // A new key paints both again, and the mix at an unchanged strength shows the new part.
    const auto before = render (at, &picture, 51, 1, &painted);
    label = "Snare";
    const auto rekeyed = render (at, &picture, 51, 2, &painted);
    label = "Kick 808";
    EXPECT_EQ (painted, 4);
    EXPECT_GT (largestDifference (rekeyed, before), 100);
    // A new place paints both again too.
    render (at.translated (0.5f, 0.0f), &picture, 51, 2, &painted);
    EXPECT_EQ (painted, 6);
}

TEST (TintPictureTest, AContextThatTakesNoPicturesIsLeftToTheCaller)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::rotation (0.3f));
    TintPicture picture;
    int painted = 0;
    EXPECT_FALSE (picture.draw (g, { 0, 0, 80, 62 }, 1, under, 107, [&] (juce::Graphics&, bool) { ++painted; }));
    EXPECT_EQ (painted, 0);
    EXPECT_EQ (image.getPixelAt (40, 30), juce::Colour (0));
}
}
