#pragma once

#include "ui/controls/UiContext.h"
#include "ui/widgets/HelpProvider.h"

namespace rmx::ui
{
/** The drop target and button in the header bar through which a folder of samples
    becomes the kit: a dropped folder (or the folder of dropped files), or a folder
    picked after a click, goes to KitController::linkFolder. While the controller
    works it shows the busy text and a progress bar instead of its label.
    Message thread only. */
class LinkFolderZone : public juce::Component,
                       public juce::FileDragAndDropTarget,
                       public HelpProvider
{
public:
    explicit LinkFolderZone (UiContext& context);

    UiContext& ctx;
    bool dragOver = false;
    /** The busy state, written by the main view's timer, which repaints on a change. */
    bool busy = false;
    float progress = -1.0f;
    juce::String busyText;
    /** The linked folder's name as last shown (empty: none); see refresh. */
    juce::String shownFolder;

    /** Repaints when the kit's linked folder changed since the last call: linking, an
        undo of it, opening or restoring another kit. Message thread (the main view's refresh). */
    void refresh();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getHelpLine() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The folder a drop links: the first absolute path naming an existing folder, else
        the folder holding the first path when that is absolute (existing or not), else
        none. Any thread. */
    static juce::File folderToLink (const juce::StringArray& paths);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkFolderZone)
};
}
