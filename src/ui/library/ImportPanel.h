#pragma once

#include "app/sampletools/KitImport.h"
#include "ui/library/LibraryHost.h"
#include "ui/library/RowList.h"
#include "ui/widgets/RmxButton.h"

namespace rmx::ui
{
/** The overlay that turns a folder of kit folders into a bank: the preview of the kits
    the folder gives, the import mode, the bank's name and the copy switch, then the
    progress of the import with STOP, and its result. It keeps no copy of the import:
    every refresh reads the controller's preview and shared import state. Message thread. */
class ImportPanel : public juce::Component
{
public:
    ImportPanel (UiContext& ctx, LibraryHost& host);
    ~ImportPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Brings the panel up to date; rebuilds only when the signature or the stage changed. */
    void refresh();

    /** 0 reading the folder, 1 preview, 2 importing, 3 done. */
    int stage() const;

    /** The controller's import job runs; the overlays then stay open. */
    bool isRunning() const;

    /** Refills the list for the stage. */
    void rebuildList();

    RowList kitList;
    juce::TextEditor bankField;
    RmxButton perSubfolderButton, wholeFolderButton, copyButton, cancelButton, importButton, stopButton, showBankButton,
        closeButton;

    UiContext& ctx;
    LibraryHost& host;

    juce::String folderText;
    int mode = importPerSubfolder;
    const ImportPreview* seenPreview = nullptr;
    bool modeChosen = false;
    juce::String signature;
    juce::String countText;
    juce::String explanation;
    float progress = 0.0f;
    juce::String progressText;
    int lastStage = -1;

    juce::Rectangle<int> titleArea, folderArea, bankLabelArea, explanationArea, countArea, copyRowArea;

private:
    void chooseMode (int newMode);
    void close();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportPanel)
};
}
