#pragma once

#include "model/ParamInfo.h"
#include "model/SynthModels.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

#include <functional>

namespace rmx::ui
{
struct KnobLook;

/** What a knob edits: a plain value record. Owners write {kind, index} and add the
    layer, slot or pad only when they name one: {3, 0} is the glue knob, {2, 34 + m}
    the knob of macro m, {0, PadParam::tune} the tune of the current pad. */
struct ParamRef
{
    enum Kind : int
    {
        padValue = 0,   // index: row of the pad table, 0..51
        layerValue = 1, // index: row of the sample-layer table, 0..12; layerOrSlot: layer 0..7
        hostValue = 2,  // index: row of the host table, 0..49 (34..49 the macros)
        glue = 3,       // the kit's one-knob bus compressor; index ignored
        slotValue = 4   // index: LayerValue 0..21 of a "Layers" slot; layerOrSlot: slot 0..3
    };

    int kind = padValue;
    int index = 0;
    int layerOrSlot = 0;
    int pad = -1; // 0..127, or negative for the editor's current pad
};

/** The one control through which the editor shows and edits a value of the kit. It
    keeps no copy of the value: `refresh` reads the kit state, the kit model, the
    controller or the host parameters each time, and every change goes through the kit
    controller inside a named undo gesture (a whole drag, a burst of wheel steps less
    than 450 ms apart, a reset, a typed value: one step each).

    A pad knob whose `ref.pad` is negative edits the current pad, and all selected
    pads at once (relatively) when two or more are selected. A pad value that a macro
    drives shows the macro's result, and drags, wheel steps and typed values move the
    macro instead.

    Message thread only. */
class Knob : public juce::Component,
             public HelpProvider,
             private juce::Timer
{
public:
    /** Look and mouse behaviour. */
    enum Style : int
    {
        rotary = 0,
        choice = 1,   // a click opens the list of choices, a drag steps
        toggle = 2,   // a click switches; no drag
        dragField = 3, // a box dragged up or right
        fader = 4     // vertical, the full range over its height
    };

    Knob (UiContext& context, ParamRef ref, const juce::String& label, Style style, juce::Colour colour);
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The hover help: name, value, macro or selection note, help and the usage hint. */
    juce::String getHelpLine() override;

    //==============================================================================
    /** The value as a normalised position 0..1 (a macro's result when one drives it). */
    float getNorm() const;

    /** Writes a normalised value (snapped to the steps); inside the caller's gesture, or
        the controller's own step for a single value. */
    void apply (float norm);

    /** Writes a normalised value as one undo step named after the knob, moving the
        driving macro instead when there is one; then refreshes. */
    void setNormAsStep (float norm);

    /** Writes the default value(s) as one undo step "Reset <name>"; then refreshes. */
    void resetToDefault();

    /** 0 for a continuous value, else the number of steps of a stepped one. */
    int numSteps() const;

    /** The normalised position of zero for a bipolar value, else 0. */
    float zeroPos() const;

    juce::String getParamName() const;
    juce::String getValueText() const;
    juce::String getParamHelp() const;

    /** Sets the title (the label, else the parameter name), description and help text. */
    void updateDescription();

    /** Re-reads value, text, macro and selection state, and the name of a knob whose
        name can change (a macro, a synth control, a "Layers" slot value); repaints
        when any of them moved. */
    void refresh();

    /** Whether the knob's name follows the kit: a macro's name, the synth model's
        control names, a "Layers" slot's generator. */
    bool nameCanChange() const;

    /** The pad the knob acts on: `ref.pad`, or the current pad when that is negative. */
    int getPad() const;

    /** The macro 0..15 that has this pad value as a target, or -1 (pad values other
        than source and synth model only). */
    int findMacro() const;

    /** Where the control sits within the bounds (the fader's drag range follows it). */
    juce::Rectangle<float> getControlArea() const;

    //==============================================================================
    /** The right-click menu as it would open now: "Enter Value..." 1, "Reset to
        Default" 2, "Remove from Macro" 3, "Rename Macro..." 4, assign to macro m
        100 + m. */
    juce::PopupMenu buildMenu();

    /** Carries out a result of the right-click menu (0 does nothing). */
    void menuResult (int result);

    /** The list of choices of a stepped value: ids 1..n + 1 for the steps 0..n. */
    juce::PopupMenu buildChoices();

    /** Carries out a result of the list of choices (0 does nothing). */
    void choiceResult (int result);

    /** Takes a typed value in the value's units ("2.5k", "1.5s", "E1", "30" %); an empty
        text does nothing. */
    void enterValue (const juce::String& text);

    //==============================================================================
    /** Called at the very start of every press, left or right. */
    std::function<void()> onPress;

    UiContext& ctx;
    ParamRef ref;
    juce::String label;       // empty: the parameter name
    Style style;
    int restoreCount = 0;     // the controller's host replacements when the press opened its gesture
    juce::Colour colour;
    bool showLabel = true;
    bool dimmed = false;      // the owner fades the knob while its value has no effect
    float textScale = 1.0f;
    float meterLevel = 0.0f;  // 0..1, drawn beside a fader's track

    // Drag state.
    bool dragging = false;
    bool moved = false;
    bool gestureOpen = false;
    float startNorm = 0.0f;
    float dragAccum = 0.0f;
    int dragMacro = -1;
    float macroStart = 0.0f;
    juce::Point<float> lastMouse;

    // What the last refresh showed.
    float shownNorm = -1.0f;
    juce::String shownText;
    int shownMacro = -2;
    bool shownMulti = false;
    juce::String shownName;   // empty for a knob whose name cannot change

    /** The wheel burst's time-out in milliseconds. */
    static constexpr int wheelBurstMs = 450;

private:
    void timerCallback() override;

    /** Closes the gesture this knob opened, unless a host restore closed every gesture
        meanwhile (then another may be open that is not ours). */
    void closeOwnGesture();

    void showMenu();
    void showChoices();

    /** The pads a pad-value write acts on: the selection when this knob follows the
        current pad and two or more are selected, else the knob's pad alone. */
    juce::Array<int> padsActedOn() const;
    bool followsSelection() const;
    void moveSelectedPads (float norm);
    float hostValue (int index) const;

    /** The synth model of the knob's pad as a whole number; 0 for a pad outside 0..127. */
    int padModel() const;

    /** The synth control this pad value is on the pad's model; null without a model or
        for any other value. */
    const SynthKnobInfo* synthKnob() const;

    /** The table row behind the value (pad, sample-layer, host or slot table); null
        for the glue and the inert kinds. */
    const ParamInfo* row() const;

    /** Whether the value acts on anything now (a used layer, a synth model). */
    bool isActive() const;

    void paintRotary (juce::Graphics&, const KnobLook&);
    void paintChoice (juce::Graphics&, const KnobLook&);
    void paintToggle (juce::Graphics&, const KnobLook&);
    void paintDragField (juce::Graphics&, const KnobLook&);
    void paintFader (juce::Graphics&, const KnobLook&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
}
