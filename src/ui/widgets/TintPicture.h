#pragma once

#include "ui/widgets/DevicePicture.h"

namespace rmx::ui
{
/** A part whose only moving layer is a tint of one colour lying between its bottom and
    its top (a pad cell's hit flash, fading tick by tick). It keeps two device pictures,
    the part untinted and tinted at full strength, and shows any strength as their mix:
    the tint over the bottom at alpha a, with the top over it, is exactly the untinted
    part times (1 - a) plus the fully tinted part times a. So a tick that moves the tint
    blits one picture instead of blitting the bottom, filling the tint and blitting the
    top. Message thread. */
class TintPicture
{
public:
    /** Paints the part with the tint at `alpha` (0 to 255) into g through the pictures.
        `paintPart` paints the part into a picture, tinted at full strength when its
        second argument is true; the pictures are painted again when `key` (a hash of
        everything the part shows but the tint), the area, `under` (as for a
        DevicePicture) or its place on the device moved. Returns false, having painted
        nothing, where g takes no pictures (not the software renderer, or rotated): the
        caller then paints the part itself. */
    bool draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 key, juce::Colour under, int alpha,
               const std::function<void (juce::Graphics&, bool tinted)>& paintPart);

    /** Releases the pictures. */
    void clear();

    /** out = a x (255 - alpha) / 255 + b x alpha / 255 per byte, rounded to nearest; a, b
        and out are images of one size in one format (out is made when it is not). */
    static void mix (const juce::Image& a, const juce::Image& b, int alpha, juce::Image& out);

private:
    /** Writes the mix of the pictures a and b for the placement straight into g's target,
        inside its clip; false, having written nothing, where the target does not take it. */
    static bool mixInto (juce::Graphics& g, const DevicePicture::Placement& placement, const juce::Image& a,
                         const juce::Image& b, int alpha);

    DevicePicture plain, tinted;
    juce::Image mixed;
    // What the mixed picture was made from; it is made again when any of it moved.
    juce::uint64 mixedKey = 0;
    int mixedAlpha = -1;
    juce::Rectangle<int> mixedArea, mixedPixels;
    juce::AffineTransform mixedTransform;
    juce::Colour mixedUnder;
};
}
