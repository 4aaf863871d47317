/*
 * Makes one system call per placement and returns its errno as the result, so callers need not
 * read errno themselves.
 */
#include "platform/NoReplacePlacement.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
 // The kernel's own value, for C library headers that lack the name.
 #define RENAME_NOREPLACE (1 << 0)
#endif

namespace rmx::platform
{

int linkNoReplace (const juce::File& from, const juce::File& to) noexcept
{
    // On success both names lead to the same inode.
    return ::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 ? 0 : errno;
}

int renameNoReplace (const juce::File& from, const juce::File& to) noexcept
{
   #ifdef SYS_renameat2
    // Through syscall(): older C libraries have no renameat2 wrapper.
    const long result = ::syscall (SYS_renameat2, AT_FDCWD, from.getFullPathName().toRawUTF8(),
                                   AT_FDCWD, to.getFullPathName().toRawUTF8(), (unsigned) RENAME_NOREPLACE);
    return result == 0 ? 0 : errno;
   #else
    juce::ignoreUnused (from, to);
    // The same error a kernel without the call gives.
    return ENOSYS;
   #endif
}

} // namespace rmx::platform
