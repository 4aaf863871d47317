#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

namespace rmx::ui
{
/** Exports the current pad's hit as a 24-bit WAV: a click opens the save dialog (or
    cancels a running export), a drag hands a WAV file to another application. The
    render for the drag is asked for ahead, while the mouse rests on the button.
    Message thread. */
class ExportWavButton : public juce::Component,
                        public HelpProvider
{
public:
    explicit ExportWavButton (UiContext& ctx);
    ~ExportWavButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getHelpLine() override;

    /** The owners' refresh: the busy mark from the exporter, and, while the mouse is
        over the button, the drag render of the current pad asked for. */
    void refresh();

    /** Starts the external drag of one file; tests replace it to see what would be dragged. */
    std::function<void (const juce::File&)> startDrag;

    UiContext& ctx;
    bool dragStarted = false;
    bool busy = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportWavButton)
};
}
