/*
 * Turns one button into both a click target and a drag source for the pad's rendered hit.
 * Entering, pressing or resting on it asks the controller to prepare the file, so that mouseDrag
 * can fetch it at once when the drag begins. dragStarted, reset by each press, decides whether the
 * release still counts as a click. busy is a copy of the exporter's state for paint, brought up to
 * date by refresh.
 */
#include "ui/pads/ExportWavButton.h"

#include "app/controller/KitController.h"

namespace rmx::ui
{
ExportWavButton::ExportWavButton (UiContext& c) : ctx (c)
{
    setComponentID ("exportWav");
    setTitle ("Export WAV");
    const char* help = "Saves the hit of this pad as a 24-bit WAV; drag it into your DAW.";
    setDescription (help);
    setHelpText (help);
    setRepaintsOnMouseActivity (true);
    // A click leaves the keyboard focus where it was.
    setMouseClickGrabsKeyboardFocus (false);

    startDrag = [this] (const juce::File& file)
    {
        // A copy, never a move: the file stays in the export folder.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this, nullptr);
    };
}

ExportWavButton::~ExportWavButton() = default;

void ExportWavButton::refresh()
{
    const bool now = ctx.controller->padExporter->isExporting();
    if (now != busy)
    {
        busy = now;
        repaint();
    }
    // Asked again on each refresh, since the selected pad can change while the mouse stays on the
    // button.
    if (isMouseOver())
        ctx.controller->prepareWavDrag (ctx.selectedPad);
}

void ExportWavButton::mouseEnter (const juce::MouseEvent&)
{
    ctx.controller->prepareWavDrag (ctx.selectedPad);
    repaint();
}

void ExportWavButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void ExportWavButton::mouseDown (const juce::MouseEvent&)
{
    dragStarted = false;
    ctx.controller->prepareWavDrag (ctx.selectedPad);
}

void ExportWavButton::mouseUp (const juce::MouseEvent& e)
{
    if (dragStarted || e.mods.isPopupMenu())
        return;

    // The exporter itself is asked, not busy, which can lag behind until the next refresh.
    auto& exporter = *ctx.controller->padExporter;
    if (exporter.isExporting())
        exporter.cancelAll();
    else if (ctx.exportWav)
        ctx.exportWav (ctx.selectedPad);
}

void ExportWavButton::mouseDrag (const juce::MouseEvent& e)
{
    // A press that moves 5 px is still a click; from 6 px on it is a drag.
    if (dragStarted || e.getDistanceFromDragStart() < 6)
        return;

    // Set before the file is fetched: a failed attempt is then neither repeated with each further
    // mouse move nor followed by the save dialog on release.
    dragStarted = true;
    juce::String message;
    const auto file = ctx.controller->fileForWavDrag (ctx.selectedPad, message);

    // An empty File means there is nothing to drag, and message is shown as the reason.
    if (file == juce::File())
    {
        if (ctx.status)
            ctx.status (message, true);
        return;
    }

    if (startDrag)
        startDrag (file);
}

juce::String ExportWavButton::getHelpLine()
{
    return "EXPORT WAV  -  Click: save this pad's hit as a 24-bit WAV (Studio, velocity 127, inserts, no sends or master). "
           "Drag: drop it into your DAW.";
}

void ExportWavButton::paint (juce::Graphics& g)
{
    const float W = (float) juce::jmax (getWidth() - 1, 0);
    const float H = (float) juce::jmax (getHeight() - 1, 0);
    // The half pixel offset puts the 1 px outline on whole pixels.
    const juce::Rectangle<float> area (0.5f, 0.5f, W, H);
    const float c = juce::jmin (0.28f * H, 6.0f);
    const bool hot = isMouseOverOrDragging();

    auto face = col::face;
    // Divides the distance to white by 1.08: a channel of 0.46 becomes 0.5.
    if (hot)
        face = juce::Colour::fromFloatRGBA (1.0f - (1.0f - face.getFloatRed()) / 1.08f, 1.0f - (1.0f - face.getFloatGreen()) / 1.08f,
                                            1.0f - (1.0f - face.getFloatBlue()) / 1.08f, face.getFloatAlpha());
    g.setColour (face);
    g.fillRoundedRectangle (area, c);
    g.setColour (hot ? col::faceHover : col::faceEdge);
    g.drawRoundedRectangle (area, c, 1.0f);

    const juce::Rectangle<float> icon (0.5f + 0.18f * H, 0.5f + 0.3f * H, 0.34f * H, 0.4f * H);
    g.setColour (col::gold.withAlpha ((juce::uint8) 0xd9));
    for (float y : { icon.getY(), icon.getCentreY(), icon.getBottom() })
        g.fillRect (icon.getX(), y - 0.75f, icon.getWidth(), 1.5f);

    g.setColour (col::textHi);
    ctx.lookAndFeel->drawFitted (g, busy ? "EXPORTING..." : "EXPORT WAV",
                                 { 0.62f * H + 4.5f, 0.5f, juce::jmax (W - 0.62f * H - 8.0f, 0.0f), H },
                                 juce::Justification::centred, juce::jlimit (11.0f, 15.0f, 0.42f * H), "Demi Bold", 0.1f);
}
}
