#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/controls/Knob.h"
#include "ui/widgets/RmxButton.h"

#include <array>
#include <memory>

namespace rmx::ui
{
/** The velocity zone of one sample layer: two ends dragged along a track of the
    velocities 1 to 127; a double-click sets the full range. Message thread. */
class VelocityRange : public juce::Component,
                      public HelpProvider
{
public:
    VelocityRange (UiContext& ctx, int layer);
    ~VelocityRange() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getHelpLine() override;

    /** Re-reads both ends; repaints when they moved. */
    void refresh();

    /** The x of velocity v on the track. */
    float xOf (float v) const;

    UiContext& ctx;
    const int layer;
    int dragEnd = -1;        // 0 low end, 1 high end, -1 none
    int restoreCount = 0;
    float shownLow = -1.0f, shownHigh = -1.0f;

private:
    float low() const;
    float high() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityRange)
};

/** One used sample layer of the current pad: number, file name, gain, pan, tune,
    reverse, on, its velocity zone and a remove button; a click selects the layer and a
    dropped file replaces it. Message thread. */
class LayerRow : public juce::Component,
                 public juce::FileDragAndDropTarget,
                 public HelpProvider,
                 public juce::TooltipClient
{
public:
    LayerRow (UiContext& ctx, int index);
    ~LayerRow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getHelpLine() override;
    juce::String getTooltip() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    /** Knobs, velocity zone, then a repaint when the layer's signature moved. */
    void refresh();

    /** Removes this layer of the current pad; the layers below move up. */
    void removeLayer();

    UiContext& ctx;
    const int index;
    Knob gainKnob, panKnob, tuneKnob, reverseKnob, onKnob;
    VelocityRange velocity;
    RmxButton removeButton { {}, RmxButton::iconOnly, col::accent };
    juce::Rectangle<int> nameArea;
    bool dragHover = false;
    juce::String signature;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerRow)
};

/** The sample layers of the current pad in the pro view: the layer mode, a row per used
    layer and "+ ADD SAMPLE...". Message thread. */
class LayerList : public juce::Component
{
public:
    explicit LayerList (UiContext& ctx);
    ~LayerList() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Lays out again when the number of used layers changed, then refreshes the rows. */
    void refresh();

    UiContext& ctx;
    std::array<std::unique_ptr<LayerRow>, 8> rows;
    RmxButton addButton { "+ ADD SAMPLE...", RmxButton::plain, col::accent };
    Knob modeKnob;
    int layerCount = -1;
    juce::Rectangle<int> columnArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LayerList)
};

/** The widths of a layer row's columns, left to right: name, gap, gain, gap, pan, gap,
    tune, gap, velocity, gap, reverse, gap, on, gap, remove. */
std::array<int, 15> layerRowColumns (int rowWidth);
}
