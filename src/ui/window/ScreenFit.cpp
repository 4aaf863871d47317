/*
 * Works out how large an editor can be drawn before its window outgrows the display. screenRoomFor
 * collects the display's user area and the pixels that surround the editor; largestFittingScale
 * takes those pixels off the area and divides what remains by the canvas size. An empty user area
 * tells the second function that no display was found.
 */
#include "ui/window/ScreenFit.h"

namespace rmx::ui
{
ScreenRoom screenRoomFor (const juce::Component& editor)
{
    ScreenRoom room;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (editor.isShowing())
        display = displays.getDisplayForRect (editor.getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return room;
    room.userArea = display->userArea;

    if (const auto* top = editor.getTopLevelComponent(); top != nullptr && top != &editor)
    {
        room.extraWidth = juce::jmax (0, top->getWidth() - editor.getWidth());
        room.extraHeight = juce::jmax (0, top->getHeight() - editor.getHeight());
    }
    if (const auto* top = editor.getTopLevelComponent())
        if (auto* peer = top->getPeer())
        {
            // The frame that the window system draws around the window: empty until it
            // reported it, which it does once the window is shown.
            const auto frame = peer->getFrameSize();
            room.extraWidth += frame.getLeftAndRight();
            room.extraHeight += frame.getTopAndBottom();
        }
    return room;
}

float largestFittingScale (const ScreenRoom& room, int baseWidth, int baseHeight)
{
    if (room.userArea.isEmpty() || baseWidth <= 0 || baseHeight <= 0)
        return 1.0e6f;
    // The tighter direction decides: an area of 1920 x 1040 with extras of 0 x 40 and a canvas of
    // 1000 x 500 gives min (1.92, 2.0) = 1.92.
    return juce::jmax (0.0f, juce::jmin ((float) (room.userArea.getWidth() - room.extraWidth) / (float) baseWidth,
                                         (float) (room.userArea.getHeight() - room.extraHeight) / (float) baseHeight));
}
}
