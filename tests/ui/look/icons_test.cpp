// The vector icons: where they land, their symmetry and what they leave set.

#include "ui/look/RmxLookAndFeel.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
using Icon = RmxLookAndFeel::Icon;

juce::Image draw (Icon icon, int w, int h, juce::Rectangle<float> area)
{
    juce::Image img (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (img);
    RmxLookAndFeel::drawIcon (g, icon, area, juce::Colours::white);
    return img;
}

juce::Rectangle<int> inkBounds (const juce::Image& img)
{
    juce::Rectangle<int> r;
    bool any = false;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() > 0x20)
            {
                const juce::Rectangle<int> p (x, y, 1, 1);
                r = any ? r.getUnion (p) : p;
                any = true;
            }
    return r;
}

TEST (Icons, EveryIconDrawsCentredInsideItsArea)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (int i = 1; i <= 14; ++i)
    {
        // A wide area: everything follows the smaller side and stays centred.
        const auto ink = inkBounds (draw ((Icon) i, 120, 40, { 0, 0, 120, 40 }));
        SCOPED_TRACE (i);
        EXPECT_FALSE (ink.isEmpty());
        EXPECT_LE (ink.getWidth(), 40);
        EXPECT_NEAR (ink.getCentreY(), 20, 5);
        EXPECT_NEAR (ink.getCentreX(), 60, 6);
    }
}

TEST (Icons, OutOfRangeDrawsNothingButSetsTheColour)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (int i : { 0, 15, -1 })
    {
        juce::Image img (juce::Image::ARGB, 20, 20, true, juce::SoftwareImageType());
        juce::Graphics g (img);
        RmxLookAndFeel::drawIcon (g, (Icon) i, { 0, 0, 20, 20 }, juce::Colours::red);
        EXPECT_TRUE (inkBounds (img).isEmpty());
        g.fillRect (0, 0, 1, 1);
        EXPECT_EQ (img.getPixelAt (0, 0), juce::Colours::red);
    }
}

TEST (Icons, ArcArrowsAreMirrorImages)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto left = draw (Icon::arcArrowLeft, 40, 40, { 0, 0, 40, 40 });
    const auto right = draw (Icon::arcArrowRight, 40, 40, { 0, 0, 40, 40 });
    int differing = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (std::abs (left.getPixelAt (x, y).getAlpha() - right.getPixelAt (39 - x, y).getAlpha()) > 8)
                ++differing;
    EXPECT_EQ (differing, 0);
    // The left one carries its arrowhead on the left.
    EXPECT_LT (inkBounds (left).getX(), inkBounds (right).getX());
}

TEST (Icons, StrokeHasAMinimumForSmallAreas)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The plus sign's bars are 1.2 x the stroke: 1.2 x 1.8 in a 20 px area, and at least
    // 1.2 x 1.3 in a 10 px one.
    const auto thickness = [] (int side) {
        const auto img = draw (Icon::plus, side, side, { 0, 0, (float) side, (float) side });
        // A column through the horizontal bar, clear of the vertical one.
        const int x = (int) ((float) side / 2.0f - 0.11f * (float) side);
        float sum = 0;
        for (int y = 0; y < side; ++y)
            sum += img.getPixelAt (x, y).getFloatAlpha();
        return sum;
    };
    EXPECT_NEAR (thickness (20), 1.2f * 1.8f, 0.35f);
    EXPECT_NEAR (thickness (10), 1.2f * 1.3f, 0.35f);
}

TEST (Icons, DecayWaveEndsOnTheCentreLine)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto img = draw (Icon::decayWave, 100, 100, { 0, 0, 100, 100 });
    const int lastX = 50 + 31 - 1; // x0 + w, just inside the round cap
    EXPECT_GT (img.getPixelAt (lastX, 50).getAlpha(), 0x80);
    EXPECT_EQ (img.getPixelAt (lastX, 40).getAlpha(), 0);
}
}
}
