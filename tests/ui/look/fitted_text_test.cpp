// Fitted text kept laid out: the same pixels as drawing it fitted, and laid out again
// whenever what it shows or where it shows it moved.

#include "ui/look/FittedText.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
struct FittedTextTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    RmxLookAndFeel lf;

    struct Line
    {
        juce::String text;
        juce::Rectangle<float> area;
        juce::Justification justification;
        float size, tracking;
        const char* style;
    };

    /** The line drawn by drawFitted, or by the kept layout, in an image at a zoom. */
    juce::Image render (const Line& line, FittedText* kept, float zoom = 1.0f)
    {
        juce::Image image (juce::Image::ARGB, 240, 40, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        g.setColour (juce::Colours::white);
        if (kept != nullptr)
            kept->draw (g, lf, line.text, line.area, line.justification, line.size, line.style, line.tracking);
        else
            lf.drawFitted (g, line.text, line.area, line.justification, line.size, line.style, line.tracking);
        return image;
    }

    static bool same (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
};

TEST_F (FittedTextTest, EachChangeDrawsWhatDrawingItFittedDraws)
{
    // One kept line through a readout's changes: a value, its place, a squeeze into a
    // narrow box, the justification, the font, and the look's zoom.
    const struct { Line line; float zoom; } steps[] = {
        { { "-14.2", { 6.0f, 0.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.0f, "Medium" }, 1.0f },
        { { "-14.2", { 6.0f, 0.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.0f, "Medium" }, 1.0f },
        { { "-9.8", { 6.0f, 0.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.0f, "Medium" }, 1.0f },
        { { "-9.8", { 26.0f, 4.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.0f, "Medium" }, 1.0f },
        { { "Integrated -23.0 LUFS", { 6.0f, 0.0f, 90.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.06f, "Medium" }, 1.0f },
        { { "Integrated -23.0 LUFS", { 6.0f, 0.0f, 90.0f, 20.0f }, juce::Justification::centredRight, 11.5f, 0.06f, "Medium" }, 1.0f },
        { { "Integrated -23.0 LUFS", { 6.0f, 0.0f, 90.0f, 20.0f }, juce::Justification::centredRight, 10.5f, 0.06f, "Demi Bold" }, 1.0f },
        { { "TP", { 6.0f, 0.0f, 20.0f, 20.0f }, juce::Justification::centredLeft, 10.5f, 0.06f, "Demi Bold" }, 1.0f },
        { { "TP", { 6.0f, 0.0f, 20.0f, 20.0f }, juce::Justification::centredLeft, 10.5f, 0.06f, "Demi Bold" }, 0.7f },
    };
    FittedText kept;
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        // The look's zoom lifts small text to its floor of screen pixels.
        lf.scale = steps[i].zoom;
        EXPECT_TRUE (same (render (steps[i].line, &kept, steps[i].zoom), render (steps[i].line, nullptr, steps[i].zoom)))
            << i;
    }

    // An empty text draws nothing, as drawFitted.
    const auto nothing = render ({ "", { 6.0f, 0.0f, 60.0f, 20.0f }, juce::Justification::centredLeft, 11.5f, 0.0f, "Medium" }, &kept);
    EXPECT_TRUE (same (nothing, juce::Image (juce::Image::ARGB, 240, 40, true)));
}
}
}
