#pragma once

#include "ui/library/LibraryHost.h"
#include "ui/controls/UiContext.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The overlay that decides what happens with a folder chosen as the library's new
    place: MOVE the library there or USE AS IS; then the progress of the move with STOP,
    and its result. Every refresh reads the controller's plan and move state again.
    Message thread only. */
class LocationPanel : public juce::Component
{
public:
    LocationPanel (UiContext& ctx, LibraryHost& host);
    ~LocationPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Brings the panel up to date; stops after the signature when nothing changed. */
    void refresh();

    /** 0 reading, 1 planned, 2 moving, 3 done. */
    int stage() const;

    /** Visibility, enabled states, captions and places of the buttons. */
    void layoutButtons();

    RmxButton moveButton, asIsButton, cancelButton, stopButton, showLibraryButton, closeButton;

    UiContext& ctx;
    LibraryHost& host;

    juce::String chosenFolder;
    juce::String signature;
    juce::String fromText, toText, kindNote, summaryText, moveText, asIsText, blockedText, progressText, message;
    bool moveBlocked = false;
    bool moveFailed = false;
    float progress = 0.0f;
    int lastStage = -1;

    juce::Rectangle<int> titleArea, fromLabelArea, fromArea, toLabelArea, toArea, noteArea, summaryArea, moveTextArea,
        asIsTextArea, detailArea, progressArea, messageArea, buttonRow;

private:
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LocationPanel)
};
}
