#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

#include <functional>

namespace rmx::ui
{
/** The box in the header bar with the kit's bank and name over a status line (saved
    or not, unsaved changes, loading, missing samples). A click opens the kit library,
    a double-click renames the kit. It keeps no copy of the kit: every paint reads the
    model and the controller, so its owner repaints it when that content changes.
    Message thread only. */
class KitNameView : public juce::Component,
                    public HelpProvider
{
public:
    explicit KitNameView (UiContext& context);

    /** Opens the kit library; set by the main view. */
    std::function<void()> onClick;
    /** Renames the kit; set by the header bar. */
    std::function<void()> onDoubleClick;

    UiContext& ctx;

    /** The kit browser is shown: lit box, chevron up. */
    bool libraryOpen = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** "KIT  -  " with bank, name, description and what a click does. */
    juce::String getHelpLine() override;

    /** The kit name as shown: "Untitled Kit" when it is empty. */
    juce::String shownName() const;

    /** The lower line: "n missing  -  " in front of "loading ... ", "unsaved changes  -  "
        or the base text (not saved, from the project, saved in the library, the file). */
    juce::String statusText() const;

    /** Sample layers of the kit marked missing. */
    int missingCount() const;

    /** The kit's history differs from the one last saved or loaded. */
    bool isModified() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KitNameView)
};
}
