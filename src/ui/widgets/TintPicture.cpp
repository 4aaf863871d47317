#include "ui/widgets/TintPicture.h"

namespace rmx::ui
{
void TintPicture::mix (const juce::Image& a, const juce::Image& b, int alpha, juce::Image& out)
{
    jassert (a.getBounds() == b.getBounds() && a.getFormat() == b.getFormat());
    if (out.isNull() || out.getBounds() != a.getBounds() || out.getFormat() != a.getFormat())
        out = juce::Image (a.getFormat(), a.getWidth(), a.getHeight(), false);

    const juce::Image::BitmapData from (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (b, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData result (out, juce::Image::BitmapData::writeOnly);
    const auto wa = (juce::uint16) (255 - juce::jlimit (0, 255, alpha));
    const auto wb = (juce::uint16) (255 - wa);
    const int bytes = a.getWidth() * from.pixelStride;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        const juce::uint8* __restrict p = from.getLinePointer (y);
        const juce::uint8* __restrict q = to.getLinePointer (y);
        juce::uint8* __restrict r = result.getLinePointer (y);
        // Plain byte arithmetic the compiler turns into vector code: v / 255 rounded is
        // (v + 128 + ((v + 128) >> 8)) >> 8 for every v up to 255 x 255.
        for (int i = 0; i < bytes; ++i)
        {
            const auto v = (juce::uint16) (p[i] * wa + q[i] * wb + 128);
            r[i] = (juce::uint8) ((v + (v >> 8)) >> 8);
        }
    }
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
    mixedAlpha = -1;
}
}
