#include "ui/widgets/DevicePicture.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
/** The device transform of a software renderer's current state: JUCE keeps it in the
    renderer's protected state stack and offers no getter. */
struct RendererTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::AffineTransform of (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        return (r.*(&RendererTransform::stack))->transform.getTransform();
    }
};
}

void DevicePicture::draw (juce::Graphics& g, juce::Rectangle<int> partArea, juce::uint64 partKey, juce::Colour partUnder,
                          const std::function<void (juce::Graphics&)>& paintPart)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    const auto device = renderer != nullptr ? RendererTransform::of (*renderer) : juce::AffineTransform();
    if (renderer == nullptr || device.mat01 != 0.0f || device.mat10 != 0.0f || device.mat00 <= 0.0f
        || device.mat11 <= 0.0f || partArea.isEmpty())
    {
        if (! partUnder.isTransparent())
        {
            g.setColour (partUnder);
            g.fillRect (partArea);
        }
        paintPart (g);
        return;
    }

    // The part's area on the device, widened to whole pixels; what lies to the left of
    // and above its first whole pixel is the sub-pixel offset the picture keeps.
    const auto onDevice = partArea.toFloat().transformedBy (device);
    const auto pixels = onDevice.getSmallestIntegerContainer();
    const auto local = device.translated ((float) -pixels.getX(), (float) -pixels.getY());

    const auto format = juce::Image::ARGB;
    if (image.isNull() || partKey != key || partArea != area || partUnder != under || local != transform
        || image.getWidth() != pixels.getWidth() || image.getHeight() != pixels.getHeight())
    {
        if (image.isNull() || image.getFormat() != format || image.getWidth() != pixels.getWidth()
            || image.getHeight() != pixels.getHeight())
            image = juce::Image (format, pixels.getWidth(), pixels.getHeight(), true);
        else
            image.clear (image.getBounds());
        {
            juce::Graphics pg (image);
            if (! partUnder.isTransparent())
                pg.fillAll (partUnder);
            pg.addTransform (local);
            paintPart (pg);
        }
        key = partKey;
        area = partArea;
        under = partUnder;
        transform = local;
    }

    // Back to whole device pixels: the blit lands on the pixels the part covers.
    juce::Graphics::ScopedSaveState saved (g);
    g.setColour (juce::Colours::black);
    g.drawImageTransformed (image, local.inverted(), false);
}

void DevicePicture::clear()
{
    image = {};
    key = 0;
}
}
