#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Shows a file or folder in the desktop's file manager. No shell is involved: the
    folder is handed to "xdg-open" as one argument of an argument list, so no name can
    change what is run. A file is shown by opening the folder that holds it (opening the
    file itself would start the application that edits it). */
namespace rmx::ShowInFolder
{
    /** Starts a program with its arguments, without a shell; true when it started. */
    using Launcher = std::function<bool (const juce::StringArray& arguments)>;

    /** The launcher in use: by default it starts the process detached. Tests replace it
        and put it back. Message thread. */
    Launcher& launcher();

    /** The folder that is opened for an item: the item itself when it is a folder, else
        the folder that holds it. Any thread. */
    juce::File folderFor (const juce::File& item);

    /** Opens the folder of the item (see folderFor) in the file manager; false when the
        item has no path, its folder does not exist or the launcher failed. Message thread. */
    bool show (const juce::File& item);
}
