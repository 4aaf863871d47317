#pragma once

#include <juce_core/juce_core.h>

/** The two system calls that put a finished file under its final name without ever
    replacing an item that stands there. Each returns 0 on success, else the errno of
    the call: EEXIST when the name is taken; other values (EPERM, EXDEV, EINVAL,
    ENOSYS ...) when the file system cannot do it that way. Reentrant; any thread. */
namespace rmx::platform
{
    /** A hard link `to` of the file `from` (link(2), which never replaces). */
    int linkNoReplace (const juce::File& from, const juce::File& to) noexcept;

    /** Renames `from` to `to` unless `to` exists (renameat2 with RENAME_NOREPLACE). */
    int renameNoReplace (const juce::File& from, const juce::File& to) noexcept;
}
