#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace rmx::platform
{

/** One entry of a folder, as listed without following any link of a folder. */
struct DirectoryEntry
{
    enum class Kind
    {
        file,        // anything that is not a folder: regular files, links to files,
                     // broken links and link loops, pipes, devices
        folder,      // a real folder
        folderLink   // a symbolic link to a folder
    };

    juce::String name;
    Kind kind = Kind::file;
    juce::int64 size = 0;  // bytes of a file (of its target for a link); 0 when unknown or not a file
};

/** Lists the direct entries of a folder in the order the system yields them,
    leaving out "." and "..", names that are not valid UTF-8 (no path can be
    formed from them safely) and, when skipHidden is set, every name beginning
    with '.'. One system call per file entry and none per folder, so a large
    folder is listed fast. each returns false to stop. Returns false when the
    folder cannot be opened. Any thread. */
bool listDirectory (const juce::File& folder, bool skipHidden,
                    const std::function<bool (const DirectoryEntry&)>& each);

} // namespace rmx::platform
