#pragma once

#include <juce_core/juce_core.h>

namespace rmx::FileSystem
{
    /** True when anything at all stands under that path, a dangling symbolic link included. */
    bool entryExists (const juce::File& item);

    /** Creates the folder and every missing parent, top down. A folder that appears
        meanwhile (another thread or process made it) counts as made. On failure
        returns false with the system's reason for the step that failed in `reason`
        (empty when the system gave none). */
    bool createDirectories (const juce::File& folder, juce::String& reason);

    /** Replaces the file's contents as one step: the bytes go to a hidden temporary
        file beside the target, are synced to disk, and the temporary is then renamed
        over the target. A reader sees the old file or the new one, never a part;
        a failure leaves the old file as it was and removes the temporary. Never
        deletes or writes into a folder that stands where the target should be.
        On failure returns false with the system's reason in `reason`. */
    bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes,
                              juce::String& reason);
}
