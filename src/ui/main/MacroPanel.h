#pragma once

#include "ui/controls/Knob.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/widgets/RmxButton.h"

#include <array>
#include <memory>

namespace rmx
{
struct MacroTarget;
}

namespace rmx::ui
{
/** A small field that shows a normalised value 0..1 as its owner's text with a bar, and
    changes it by dragging: right or up raises it by 1.0 per 200 px (1600 px with Shift).
    A whole drag is one undo step "Macro Range". Message thread. */
class NormChip : public juce::Component
{
public:
    NormChip (UiContext& context, const juce::String& label);
    ~NormChip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<float()> get;
    std::function<void (float)> set;
    std::function<juce::String (float)> text;
    UiContext& ctx;
    juce::String label;
    float startValue = 0.0f;
    bool gestureOpen = false;
    int restoreCount = 0; // the controller's host replacements when the gesture opened

private:
    void closeOwnGesture();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NormChip)
};

/** The MACROS tab: the 16 macro knobs (a press selects the macro) and the selected
    macro with its name, a RENAME button and one row per used target with its MIN and
    MAX chips and a remove button. Message thread. */
class MacroPanel : public juce::Component
{
public:
    /** One target slot of the selected macro: pad and control, MIN and MAX, remove. */
    class TargetRow : public juce::Component,
                      public HelpProvider
    {
    public:
        TargetRow (UiContext& context, int slot);

        /** The macro shown (the selected one, clamped) and this row's target of it. */
        int macro() const;
        const MacroTarget& target() const;

        /** The hover help; empty when the slot is not used. */
        juce::String getHelpLine() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        UiContext& ctx;
        int slot;
        NormChip minChip, maxChip;
        RmxButton removeButton;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TargetRow)
    };

    explicit MacroPanel (UiContext& context);

    /** Selects macro i (view state): raises the generation and writes the UI state. */
    void selectMacro (int i);

    /** Opens the inline field over RENAME with the selected macro's name. */
    void rename();

    /** Refreshes the knobs, shows exactly the rows of used targets and repaints the
        panel and its rows when the selected macro, its name or its targets changed. */
    void refresh();

    /** The title: "MACRO 3  -  0/8 TARGETS". */
    juce::String titleText() const;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    UiContext& ctx;
    std::array<std::unique_ptr<Knob>, 16> knobs;
    std::array<std::unique_ptr<TargetRow>, 8> rows;
    RmxButton renameButton { "RENAME", RmxButton::plain, col::accent };
    juce::Rectangle<int> knobsArea, targetsArea, titleArea, headerArea;
    juce::String signature;

private:
    int usedTargets() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroPanel)
};
}
