// How far an editor window may grow: the user area of its display less what the window
// adds around the editor.

#include "ui/window/ScreenFit.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
TEST (ScreenFit, LargestScaleOfTheUserAreaLessTheWindowsOwnParts)
{
    const struct { juce::Rectangle<int> area; int extraW, extraH; float largest; } cases[] = {
        { { 0, 0, 1920, 1160 }, 0, 30, 1130.0f / 800.0f },   // a panel and a title bar: 141 %
        { { 0, 40, 2560, 1560 }, 0, 0, 1.95f },            // height decides
        { { 0, 0, 1000, 2000 }, 40, 0, 960.0f / 1280.0f }, // width decides
        { { 0, 0, 800, 500 }, 0, 600, 0.0f },              // nothing fits: not below 0
    };
    for (const auto& c : cases)
        EXPECT_NEAR (largestFittingScale ({ c.area, c.extraW, c.extraH }, 1280, 800), c.largest, 1e-5f) << c.area.toString();
    EXPECT_GT (largestFittingScale ({}, 1280, 800), 100.0f) << "no display known: no limit";
}
}
}
