#pragma once

#include "app/controller/KitController.h"
#include "engine/layers/LayerPlay.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

namespace rmx::ui
{
/** The graph of the layer editor: the level and pitch curves of the selected slot of
    the current pad's "Layers" patch over the length of the hit, with the pad's wave
    overview, the slot's time span, a time grid and a value axis. The mouse adds nodes
    (click on the line), moves them (drag; Shift fine, Ctrl whole semitones on the
    pitch curve), bends segments (Alt-drag) and deletes nodes (double-click), each
    press one undo step of the controller.

    It keeps no copy of the patch: everything is read from the kit when needed. The
    axes change only in computeAxes, which the layer editor calls on its refreshes.
    Message thread only. */
class CurveView : public juce::Component,
                  public HelpProvider
{
public:
    explicit CurveView (UiContext& ctx);
    ~CurveView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The hover help: which curve of which slot, and what the mouse does on it. */
    juce::String getHelpLine() override;

    /** Takes the time axis from the overview and the lengths of the sounding slots, and
        the pitch axis from the selected slot's pitch and pitch span. */
    void computeAxes();

    /** The y of a curve value (kind 0 level, 1 pitch); not clamped on a note axis. */
    float yForValue (int kind, double value) const;

    /** Where node i (clamped to the curve) of the selected slot's curve is drawn. */
    juce::Point<float> nodePosition (int kind, int node) const;

    /** The node time 0..1 under an x. */
    double timeAt (float x) const;

    /** The curve value 0..1 under a y. */
    double valueAt (int kind, float y) const;

    /** The point of the curve of that kind at node time t. */
    juce::Point<float> curvePoint (int kind, double t) const;

    /** Rebuilds the label shown beside a dragged node. */
    void updateDragLabel();

    /** The node of the edited curve within 7.5 px of a point, else -1. */
    int nodeAt (juce::Point<float> p) const;

    /** Plot geometry: left and top edge, width and height. */
    static constexpr float plotX = 58.0f, plotY = 26.0f;
    float plotWidth() const noexcept { return (float) juce::jmax (0, juce::jmax (0, getWidth() - 58) - 14); }
    float plotHeight() const noexcept { return (float) juce::jmax (0, juce::jmax (0, getHeight() - 26) - 22); }

    /** The spacing of the time grid: the first of 1, 2, 5, 10, 20, 25, 50 ... 5000 ms that
        gives at most nine steps over the axis (5000 ms for longer axes). */
    static double gridStepMs (double axisMs);

    /** The x of a time in milliseconds. */
    float xForMs (double ms) const;

    UiContext& ctx;
    double axisMs = 100.0;
    double pitchLo = 24.0, pitchHi = 96.0;
    bool pitchFlat = false;
    int dragMode = 0;          // 0 none, 1 node, 2 bend
    int dragIndex = -1;
    int hoverNode = -1;
    float bendStart = 0.0f;
    juce::Point<float> pressPos;
    double dragStartTime = 0.0, dragStartValue = 0.0;
    int restoreCount = 0;
    bool gestureOpen = false;
    juce::String dragLabel;

    /** The numbers of the selected slot the view draws with: from the pad's patch, or
        fixed stand-ins (delay 0, 300 ms, no pitch span, 100 Hz) when it has none. */
    struct Slot
    {
        int pad = -1, slot = 0;
        bool hasPatch = false;
        double delay = 0.0, length = 300.0, freq = 100.0, pitchAmt = 0.0;
        double effectiveLength = 300.0;   // length scaled by the pad's LENGTH knob
        double span = 0.0;                // semitones: pitch amount scaled by the PITCH knob
        LayerCurve level, pitch;

        const LayerCurve& curve (int kind) const noexcept { return kind == 1 ? pitch : level; }
    };

    /** The selected slot of the current pad as it is now. */
    Slot readSlot() const;

    /** Whether the current pad plays the "Layers" synth (the editing handlers' test). */
    bool padTakesEdits() const;

private:
    void paintOverview (juce::Graphics&, float pw, float ph);
    void paintGrid (juce::Graphics&, const Slot&, float pw, float ph);
    void paintCurves (juce::Graphics&, const Slot&);
    void paintTexts (juce::Graphics&, const Slot&, float pw, float ph);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveView)
};

/** A sunken area: filled in the well colour, a dark line along its top (inset from both
    ends) and a 1 px outline. */
void drawWell (juce::Graphics&, juce::Rectangle<float> area, float cornerRadius, float lineInset);

/** "0 ms", "4.5 ms", "123.457 ms", "1.25 s", "12.5 s". */
juce::String msText (double ms);

/** The pad's synth knobs as the "Layers" synth plays them (knobs all at 0 for a pad
    outside 0..127). */
LayerPlay playOf (const UiContext& ctx, int pad);
}
