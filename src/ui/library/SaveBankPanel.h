#pragma once

#include "app/controller/KitController.h"
#include "ui/library/LibraryHost.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The overlay that saves the open kit into a bank of the library: the bank, the kit's
    name and the copy-samples switch, a line on what would be copied and the free space,
    and, when the name is taken in the bank, the choice between REPLACE and KEEP BOTH.
    Its update is driven by a signature of what it depends on. Message thread only. */
class SaveBankPanel : public juce::Component
{
public:
    SaveBankPanel (UiContext& ctx, LibraryHost& host);
    ~SaveBankPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Recomputes texts, buttons and height when the signature changed. */
    void refresh();

    /** Asks the controller to save with the panel's state; closes on a started save, else
        shows the state that refused it. */
    void save (KitController::IfExists ifExists);

    /** The menu of the bank button: the banks, "Unsorted (no bank)" and "New Bank...". */
    void showBankMenu();

    /** The banks the menu lists: those of the listing (not "Unsorted"), the target first
        when it is none of them. */
    juce::StringArray menuBanks() const;

    /** Runs a result of the bank menu with the names it was built with. */
    void bankMenuResult (int result, const juce::StringArray& names);

    /** The panel's heights without and with the question. */
    static constexpr int plainHeight = 308;
    static constexpr int questionHeight = 380;

    RmxButton bankButton, copyButton, cancelButton, saveButton, replaceButton, keepBothButton, closeButton;
    juce::TextEditor nameField;

    UiContext& ctx;
    LibraryHost& host;

    juce::String bank;
    juce::String infoText;
    juce::String question;
    bool warning = false;
    bool nameExists = false;
    juce::String signature;

    juce::Rectangle<int> titleArea, bankLabelArea, nameLabelArea, infoArea, questionArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveBankPanel)
};
}
