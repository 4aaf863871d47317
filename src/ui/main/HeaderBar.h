#pragma once

#include "ui/main/KitNameView.h"
#include "ui/controls/Knob.h"
#include "ui/main/LinkFolderZone.h"
#include "ui/main/MasterMeter.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The bar across the top of the editor: brand, the kit's bank and name with previous
    and next kit, SAVE, MENU, quality, undo and redo, EASY / PRO, NORMALIZE and KEYS,
    the link-folder zone, the master meter and the master volume. It builds, places and
    paints; what a click does and the texts and toggle states that follow the model are
    set by the main view. Message thread only. */
class HeaderBar : public juce::Component
{
public:
    explicit HeaderBar (UiContext& context);
    ~HeaderBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    RmxButton menuButton, saveButton, qualityButton;
    KitNameView kitName;
    RmxButton undoButton, redoButton, prevKitButton, nextKitButton, easyButton, proButton, normalizeButton,
        keysButton;
    LinkFolderZone linkFolder;
    MasterMeter masterMeter;
    Knob masterVolume;

    UiContext& ctx;
    juce::Rectangle<int> brandArea, meterLabelArea;

    /** What the main view's refresh last gave the kit name view and the quality button. */
    juce::String shownKitText;
    int shownQuality = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderBar)
};
}
