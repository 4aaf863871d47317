#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

#include <cstdint>

namespace rmx::ui
{
/** The sound of the current pad. A sample pad shows one sample layer as a column
    outline with its start, end and fades as handles to drag, a zoom range and the
    engine's playhead; a synth pad shows the synth overview of the wave cache, read
    only. A click elsewhere plays the pad; files dropped on the view replace the
    shown layer (one file) or are added as layers (several).

    The owner sets `layer` through setLayer and calls refresh from its own refresh and
    timer; the outline is rebuilt only when what it shows changed. Every edit goes
    through the kit controller, one undo step per handle drag. Message thread only. */
class WaveformView : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public HelpProvider
{
public:
    explicit WaveformView (UiContext& context);
    ~WaveformView() override;

    /** Rebuilds the outline when its signature changed and follows the playhead. */
    void refresh();

    /** Shows another sample layer: the whole sample again, outline rebuilt. */
    void setLayer (int newLayer);

    /** The handle under a point (0 start, 1 end, 2 fade in, 3 fade out) or -1. */
    int handleAt (juce::Point<float> point) const;

    /** The hover help: the handle under the mouse with its value, or what a click does. */
    juce::String getHelpLine() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Seconds as the view writes lengths: "640 ms" below a second, else "1.25 s". */
    static juce::String lengthText (double seconds);

    UiContext& ctx;
    int layer = 0;
    double viewStart = 0.0, viewEnd = 1.0;
    juce::Path outline;
    std::uint64_t signature = 0;
    std::uint64_t drawnState = 0; // what paint drew besides the outline (handles, names, colours)
    float playhead = -1.0f;
    int dragHandle = -1;
    int hoverHandle = -1;
    bool fileDragOver = false;
    bool gestureOpen = false;
    int restoreCount = 0;

private:
    struct Layer;
    /** The current pad's overview in the wave cache. */
    const WaveCache::Overview& padOverview() const;

    Layer shownLayer() const;
    int source() const;
    /** A hash of everything paint draws that the outline's signature leaves out. */
    std::uint64_t drawnSignature (int source, const Layer&) const;
    float xOf (const Layer&, double fraction) const;
    double fractionAt (const Layer&, float x) const;
    void buildSampleOutline (const Layer&);
    void buildSynthOutline();
    void paintSample (juce::Graphics&, const Layer&);
    void paintNoSample (juce::Graphics&, const Layer&);
    void paintSynth (juce::Graphics&);
    void closeOwnGesture();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};
}
