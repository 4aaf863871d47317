#pragma once

#include "app/controller/KitController.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/controls/Knob.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The head of the current pad's controls: colour dot, name and info line, the source
    buttons, the synth model, BASE SOUND, REVERSE, the audition switch and the candidate
    arrows with the well between them. One per view: the easy variant has two rows, the
    pro variant one. Message thread. */
class PadHeader : public juce::Component,
                  public HelpProvider
{
public:
    PadHeader (UiContext& context, bool pro);
    ~PadHeader() override;

    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getHelpLine() override;

    /** Toggles, visibility, enablement and candidates from the kit; repaints when the
        signature moved. */
    void refresh();

    /** Previous (-1) or next (+1): the synth model while the synth is in use, else the
        sample candidate of the current pad. */
    void step (int direction);

    /** Loads the base sound of menu item id (1..8) into the selected pads. */
    void loadBaseSound (int id);

    /** The info line under the name, as painted. */
    juce::String infoLine() const;

    UiContext& context;
    const bool pro;
    RmxButton sampleButton { "SAMPLE", RmxButton::toggleTint, col::accent };
    RmxButton synthButton { "SYNTH", RmxButton::toggleTint, col::violet };
    RmxButton bothButton { "BOTH", RmxButton::toggleTint, col::violet };
    RmxButton baseSoundButton { "BASE SOUND", RmxButton::plain, col::accent };
    RmxButton prevButton { {}, RmxButton::iconOnly, col::accent };
    RmxButton nextButton { {}, RmxButton::iconOnly, col::accent };
    RmxButton auditionButton { {}, RmxButton::iconOnly, col::accent };
    RmxButton reverseButton { "REVERSE", RmxButton::switchDot, col::accent };
    Knob modelKnob;
    juce::Rectangle<int> nameArea, wellArea;
    juce::String signature;
    KitController::CandidateInfo candidates;

private:
    void showBaseSoundMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadHeader)
};
}
