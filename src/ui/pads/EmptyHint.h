#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The drop area shown for an empty pad: what a drop does, with LINK FOLDER... and USE A
    DRUM SYNTH. A folder dropped alone links the whole kit; files go to the current pad.
    Message thread. */
class EmptyHint : public juce::Component,
                  public juce::FileDragAndDropTarget,
                  public HelpProvider
{
public:
    explicit EmptyHint (UiContext& ctx);
    ~EmptyHint() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getHelpLine() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    /** Repaints when the current pad, whose note the hint names, changed since the last
        call. Message thread (the owner's refresh). */
    void refresh();

    /** Whether Alt is held now (file drags carry no modifiers). Tests may replace it. */
    std::function<bool()> altHeld;

    UiContext& ctx;
    RmxButton linkButton { "LINK FOLDER...", RmxButton::plain, col::accent };
    RmxButton synthButton { "USE A DRUM SYNTH", RmxButton::plain, col::accent };
    bool dragOver = false;
    int shownPad = -1; // the pad whose note the hint names

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmptyHint)
};
}
