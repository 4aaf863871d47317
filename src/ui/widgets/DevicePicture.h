#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace rmx::ui
{
/** A picture of the part of a component's painting that stays the same from tick to
    tick, kept at the pixels of the device it is painted on. A component that repaints
    often (a pad cell flashing while pads play) blits it instead of filling its paths and
    laying out its text again. The picture is drawn with the same transform and sub-pixel
    offset as the painting it replaces, so a blit at a whole-pixel offset puts back the
    pixels that painting would have made. Message thread. */
class DevicePicture
{
public:
    /** Paints `paintPart` into g through the picture: the picture is painted again when
        `key` (a hash of everything the part shows), the area or its place on the device
        moved. `under`: the plain colour the part lies on, filled first, or transparent for
        a part that covers its own background. Where the context is not the software
        renderer or is rotated, `paintPart` paints into g directly. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::uint64 key, juce::Colour under,
               const std::function<void (juce::Graphics&)>& paintPart);

    /** Releases the picture. */
    void clear();

    /** Where a part's area lies on g's device: the whole device pixels it touches, and the
        transform that paints the part into a picture of those pixels. */
    struct Placement
    {
        juce::Rectangle<int> pixels;
        juce::AffineTransform local;   // the device transform less the whole pixels before the area
    };

    /** The placement of `area` on g's device; none where g is not the software renderer,
        is rotated or mirrored, or the area is empty. */
    static std::optional<Placement> placementOf (juce::Graphics& g, juce::Rectangle<int> area);

    /** Brings the picture up to date for the placement (painting the part again when
        anything it depends on moved) and returns it. */
    const juce::Image& update (const Placement& placement, juce::Rectangle<int> area, juce::uint64 key,
                               juce::Colour under, const std::function<void (juce::Graphics&)>& paintPart);

    /** The image a software renderer paints into and the rectangles of it that g may
        paint now, both in the device's pixels. */
    struct Target
    {
        juce::Image image;
        const juce::RectangleList<int>* clip = nullptr;   // valid while g's state stays
    };

    /** g's target; none where g is not the software renderer or its clip is not a list of
        rectangles (after a clip to a path or an image). */
    static std::optional<Target> targetOf (juce::Graphics& g);

    /** Copies a picture made for the placement onto g's device pixels. */
    static void blit (juce::Graphics& g, const juce::Image& picture, const Placement& placement);

private:
    juce::Image image;
    juce::uint64 key = 0;
    juce::AffineTransform transform;    // the device transform the picture was painted with, less its whole pixels
    juce::Rectangle<int> area;
    juce::Colour under;
};
}
