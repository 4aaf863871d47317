#pragma once

// What the display really shows: pixels read back from the X server's screen, so that a
// test in a real window checks the picture the user sees, not a fresh paint of it.

#include <cstdint>
#include <vector>

namespace rmx::test
{
/** A rectangle of the screen as 0xAARRGGBB values (alpha 0xff), row by row. */
struct ScreenPixels
{
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint32_t> argb;

    bool isEmpty() const { return argb.empty(); }
    /** The pixel at a screen point inside the rectangle; 0 outside it. */
    std::uint32_t at (int screenX, int screenY) const;
};

/** Reads the rectangle (screen coordinates, physical pixels) from the display named by
    DISPLAY; empty when there is none or the read fails. X11 is loaded at run time. */
ScreenPixels grabScreen (int x, int y, int width, int height);
}
