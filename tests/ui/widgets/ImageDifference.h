#pragma once

// How far two renders of the same view lie apart: the largest difference of one colour
// channel (or alpha) over the pixels of an area, in steps of 255.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>

namespace rmx::ui::test
{
inline int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = a.getBounds();
    int most = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                               std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
        }
    return most;
}
}
