/*
 * Draws a part of a component at a tint strength from 0 to 255 by blending two kept pictures of
 * it, so that a change of strength alone needs no new painting of the part. draw finds the place
 * on the device, brings the untinted picture up to date, then the tinted one if alpha is above 0.
 * Either end is blitted as it is; in between, the mix goes straight onto the target or through a
 * third, kept picture. False from draw means that nothing was drawn and the caller has to paint
 * the part itself.
 */
#include "ui/widgets/TintPicture.h"

namespace rmx::ui
{
namespace
{
/** r = p x wa / 255 + q x wb / 255 per byte, rounded to nearest, wa + wb = 255. Plain
    byte arithmetic that the compiler turns into vector code: v / 255 rounded is
    (v + 128 + ((v + 128) >> 8)) >> 8 for every v up to 255 x 255. */
void mixBytes (const juce::uint8* __restrict p, const juce::uint8* __restrict q, juce::uint8* __restrict r, int bytes,
               juce::uint16 wa, juce::uint16 wb) noexcept
{
    for (int i = 0; i < bytes; ++i)
    {
        // The sum fits in 16 bits because the weights add up to 255: it is at most 65025 + 128.
        // With p = 200, q = 100, wa = 155 and wb = 100, v is 41128 and the byte becomes 161, for
        // an exact 160.8.
        const auto v = (juce::uint16) (p[i] * wa + q[i] * wb + 128);
        r[i] = (juce::uint8) ((v + (v >> 8)) >> 8);
    }
}
}

void TintPicture::mix (const juce::Image& a, const juce::Image& b, int alpha, juce::Image& out)
{
    jassert (a.getBounds() == b.getBounds() && a.getFormat() == b.getFormat());
    // A new image is not cleared, since the loop below writes all its pixels.
    if (out.isNull() || out.getBounds() != a.getBounds() || out.getFormat() != a.getFormat())
        out = juce::Image (a.getFormat(), a.getWidth(), a.getHeight(), false);

    const juce::Image::BitmapData from (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (b, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData result (out, juce::Image::BitmapData::writeOnly);
    const auto wa = (juce::uint16) (255 - juce::jlimit (0, 255, alpha));
    for (int y = 0; y < a.getHeight(); ++y)
        mixBytes (from.getLinePointer (y), to.getLinePointer (y), result.getLinePointer (y),
                  a.getWidth() * from.pixelStride, wa, (juce::uint16) (255 - wa));
}

bool TintPicture::mixInto (juce::Graphics& g, const DevicePicture::Placement& placement, const juce::Image& a,
                           const juce::Image& b, int alpha)
{
    // Only an opaque mix lands on the target unchanged by a blit; the target must keep
    // pixels as the pictures do, and take them in plain rectangles.
    const auto target = DevicePicture::targetOf (g);
    // Returning here leaves the target untouched, so draw can fall back to its kept mix.
    if (! target || target->image.getFormat() != a.getFormat() || a.getFormat() != juce::Image::ARGB)
        return false;

    const juce::Image::BitmapData from (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (b, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData result (target->image, juce::Image::BitmapData::readWrite);
    const auto wa = (juce::uint16) (255 - juce::jlimit (0, 255, alpha));
    // Limits the rows to pixels that both the target and the pictures have, so the pointers below
    // stay inside their images.
    const auto area = placement.pixels.getIntersection (target->image.getBounds());
    for (auto clip : *target->clip)
    {
        clip = clip.getIntersection (area);
        for (int y = clip.getY(); y < clip.getBottom(); ++y)
        {
            // Turns device pixels into picture pixels: with the picture at x = 40, a clip at x =
            // 52 and 4 bytes a pixel, the offset is 48.
            const int offset = (clip.getX() - placement.pixels.getX()) * from.pixelStride;
            const int row = y - placement.pixels.getY();
            mixBytes (from.getLinePointer (row) + offset, to.getLinePointer (row) + offset,
                      result.getPixelPointer (clip.getX(), y), clip.getWidth() * from.pixelStride, wa,
                      (juce::uint16) (255 - wa));
        }
    }
    return true;
}

bool TintPicture::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 key, juce::Colour under, int alpha,
                        const std::function<void (juce::Graphics&, bool tinted)>& paintPart)
{
    const auto placement = DevicePicture::placementOf (g, area);
    if (! placement)
        return false;

    const auto& bottom = plain.update (*placement, area, key, under, [&] (juce::Graphics& pg) { paintPart (pg, false); });
    alpha = juce::jlimit (0, 255, alpha);
    if (alpha == 0)
    {
        DevicePicture::blit (g, bottom, *placement);
        return true;
    }
    const auto& full = tinted.update (*placement, area, key, under, [&] (juce::Graphics& pg) { paintPart (pg, true); });
    if (alpha == 255)
    {
        DevicePicture::blit (g, full, *placement);
        return true;
    }
    // Mixed straight onto the target where it takes it: one pass over the pixels.
    if (under.isOpaque() && mixInto (g, *placement, bottom, full, alpha))
        return true;
    // The size of the pixel area is compared but not its position: a part moved by whole device
    // pixels keeps its mix, which is blitted to the new place.
    if (mixed.isNull() || alpha != mixedAlpha || key != mixedKey || area != mixedArea || under != mixedUnder
        || placement->pixels.getWidth() != mixedPixels.getWidth() || placement->pixels.getHeight() != mixedPixels.getHeight()
        || placement->local != mixedTransform)
    {
        mix (bottom, full, alpha, mixed);
        mixedAlpha = alpha;
        mixedKey = key;
        mixedArea = area;
        mixedUnder = under;
        mixedPixels = placement->pixels;
        mixedTransform = placement->local;
    }
    DevicePicture::blit (g, mixed, *placement);
    return true;
}

void TintPicture::clear()
{
    plain.clear();
    tinted.clear();
    mixed = {};
    // draw limits alpha to 0..255 before comparing, so -1 matches no request.
    mixedAlpha = -1;
}
}
