/*
 * Keeps a painted part as an image at device resolution and copies it to the screen until
 * something it depends on changes. draw() asks placementOf() where the part lands in device
 * pixels, lets update() repaint the image if needed, and passes it to blit(). When no placement is
 * possible, it paints the part directly.
 */
#include "ui/widgets/DevicePicture.h"

#include <cmath>

namespace rmx::ui
{
namespace
{
/** A software renderer's current state (its device transform, target image and clip):
    JUCE keeps it in the renderer's protected state stack and offers no getter. */
struct RendererState : juce::LowLevelGraphicsSoftwareRenderer
{
    static juce::RenderingHelpers::SoftwareRendererSavedState& of (juce::LowLevelGraphicsSoftwareRenderer& r)
    {
        // A derived class may name the protected member, and the resulting pointer works on a
        // plain base renderer, so no cast to RendererState is needed. The reference is to the
        // current top of the stack, so don't hold it across a save or restore.
        return *(r.*(&RendererState::stack)).operator->();
    }
};
}

std::optional<DevicePicture::Placement> DevicePicture::placementOf (juce::Graphics& g, juce::Rectangle<int> partArea)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr || partArea.isEmpty())
        return std::nullopt;
    const auto device = RendererState::of (*renderer).transform.getTransform();
    // Rotation, shear, mirroring and zero scale are refused, leaving just positive scaling with an
    // offset.
    if (device.mat01 != 0.0f || device.mat10 != 0.0f || device.mat00 <= 0.0f || device.mat11 <= 0.0f)
        return std::nullopt;

    // The part's area on the device, widened to whole pixels; what lies to the left of
    // and above its first whole pixel is the sub-pixel offset the picture keeps.
    const auto pixels = partArea.toFloat().transformedBy (device).getSmallestIntegerContainer();
    if (pixels.isEmpty())
        return std::nullopt;
    // At scale 1.5, a part at x 5 and 10 wide covers 7.5 to 22.5, so the picture spans pixels 7 to
    // 23 and the local transform puts the part at 0.5.
    return Placement { pixels, device.translated ((float) -pixels.getX(), (float) -pixels.getY()) };
}

std::optional<DevicePicture::Target> DevicePicture::targetOf (juce::Graphics& g)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
    if (renderer == nullptr)
        return std::nullopt;
    auto& state = RendererState::of (*renderer);
    using Rectangles = juce::RenderingHelpers::SoftwareRendererSavedState::RectangleListRegionType;
    const auto* rectangles = dynamic_cast<const Rectangles*> (state.clip.get());
    if (rectangles == nullptr)
        return std::nullopt;
    // The second member points into the renderer's own clip, so use it before the clip or saved
    // state changes.
    return Target { state.image, &rectangles->clip };
}

void DevicePicture::draw (juce::Graphics& g, juce::Rectangle<int> partArea, juce::uint64 partKey, juce::Colour partUnder,
                          const std::function<void (juce::Graphics&)>& paintPart)
{
    const auto placement = placementOf (g, partArea);
    if (! placement)
    {
        if (! partUnder.isTransparent())
        {
            g.setColour (partUnder);
            g.fillRect (partArea);
        }
        paintPart (g);
        return;
    }
    blit (g, update (*placement, partArea, partKey, partUnder, paintPart), *placement);
}

const juce::Image& DevicePicture::update (const Placement& placement, juce::Rectangle<int> partArea, juce::uint64 partKey,
                                          juce::Colour partUnder, const std::function<void (juce::Graphics&)>& paintPart)
{
    const auto& pixels = placement.pixels;
    const auto format = juce::Image::ARGB;
    // paintPart itself is not compared, so the caller's key must change whenever the drawn content
    // does.
    if (image.isNull() || partKey != key || partArea != area || partUnder != under || placement.local != transform
        || image.getWidth() != pixels.getWidth() || image.getHeight() != pixels.getHeight())
    {
        if (image.isNull() || image.getFormat() != format || image.getWidth() != pixels.getWidth()
            || image.getHeight() != pixels.getHeight())
            image = juce::Image (format, pixels.getWidth(), pixels.getHeight(), true);
        else
            image.clear (image.getBounds());
        {
            // The inner scope ends this context before the image is used. The background is filled
            // before the transform is added and covers the edge pixels too.
            juce::Graphics pg (image);
            if (! partUnder.isTransparent())
                pg.fillAll (partUnder);
            pg.addTransform (placement.local);
            paintPart (pg);
        }
        key = partKey;
        area = partArea;
        under = partUnder;
        transform = placement.local;
    }
    return image;
}

void DevicePicture::blit (juce::Graphics& g, const juce::Image& picture, const Placement& placement)
{
    // Back to whole device pixels: the blit lands on the pixels the part covers.
    juce::Graphics::ScopedSaveState saved (g);
    // Images are drawn with the current colour's opacity, so an opaque colour is set first.
    g.setColour (juce::Colours::black);
    // The inverse cancels the scale and sub-pixel offset of the device transform, leaving a
    // whole-pixel shift, 7 in the example above.
    g.drawImageTransformed (picture, placement.local.inverted(), false);
}

void DevicePicture::clear()
{
    // A null image alone forces the next update() to repaint, so the other remembered values can
    // stay.
    image = {};
    key = 0;
}
}
