/*
 * Copies a rectangle of the X screen through Xlib functions looked up at run time, and converts
 * each pixel from the image's colour masks to 8 bits per channel. grabScreen fills its result only
 * once the image has arrived, so a failure before that returns it empty. ScreenPixels::at then
 * maps screen coordinates to an index in the stored rows.
 */
#include "common/ScreenPixels.h"

// Only Xlib here: its macros (None, Bool, KeyPress, ...) would clash with JUCE's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

namespace rmx::test
{
std::uint32_t ScreenPixels::at (int screenX, int screenY) const
{
    const int cx = screenX - x, cy = screenY - y;
    if (cx < 0 || cy < 0 || cx >= width || cy >= height)
        return 0;
    // With x = 100, y = 50 and width = 10, screen point (103, 52) becomes (3, 2), index 23.
    return argb[(size_t) (cy * width + cx)];
}

namespace
{
/** The bits of `pixel` under `mask`, scaled to 0..255. */
std::uint32_t channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask has no lowest set bit for the loop to find, and would make max zero in the
    // division.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long max = mask >> shift;
    // For mask 0xf800, shift is 11 and max 31: a field of 31 gives 255, and 16 gives 131.
    return (std::uint32_t) (((pixel & mask) >> shift) * 255u / max);
}
}

ScreenPixels grabScreen (int x, int y, int width, int height)
{
    ScreenPixels result;
    if (width <= 0 || height <= 0)
        return result;

    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return result;
    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using DefaultRoot = Window (*) (Display*);
    using GetImage = XImage* (*) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    auto open = (OpenDisplay) dlsym (x11, "XOpenDisplay");
    auto close = (CloseDisplay) dlsym (x11, "XCloseDisplay");
    auto root = (DefaultRoot) dlsym (x11, "XDefaultRootWindow");
    auto getImage = (GetImage) dlsym (x11, "XGetImage");

    if (open != nullptr && close != nullptr && root != nullptr && getImage != nullptr)
        if (Display* display = open (nullptr))
        {
            if (XImage* image = getImage (display, root (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
            {
                result.x = x;
                result.y = y;
                result.width = width;
                result.height = height;
                result.argb.reserve ((size_t) (width * height));
                for (int row = 0; row < height; ++row)
                    for (int col = 0; col < width; ++col)
                    {
                        // Pixel access and destruction go through the image's own function
                        // pointers, so they need no dlsym lookup.
                        const unsigned long p = image->f.get_pixel (image, col, row);
                        result.argb.push_back (0xff000000u | (channel (p, image->red_mask) << 16)
                                               | (channel (p, image->green_mask) << 8) | channel (p, image->blue_mask));
                    }
                image->f.destroy_image (image);
            }
            close (display);
        }
    dlclose (x11);
    return result;
}
}
