/*
 * Turns the answer of stat() or fstat() into a FileStatus; when the call fails, the default value
 * goes back, whose kind is missing.
 */
#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace rmx::platform
{

static FileStatus fromStat (const struct stat& st)
{
    FileStatus s;
    // Pipes, sockets and devices count as other.
    if (S_ISREG (st.st_mode))       s.kind = FileStatus::Kind::regular;
    else if (S_ISDIR (st.st_mode))  s.kind = FileStatus::Kind::directory;
    else                            s.kind = FileStatus::Kind::other;

    s.size = (juce::int64) st.st_size;
    // Integer division drops what is below a millisecond: 5 s and 1,999,999 ns give 5001.
    s.modTimeMs = (juce::int64) st.st_mtim.tv_sec * 1000 + (juce::int64) st.st_mtim.tv_nsec / 1000000;
    s.device = (juce::int64) st.st_dev;
    s.inode = (juce::int64) st.st_ino;
    return s;
}

FileStatus FileStatus::of (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return {};

    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0)
        return {};

    return fromStat (st);
}

FileStatus FileStatus::ofDescriptor (int fd)
{
    struct stat st {};
    // A negative descriptor counts as missing without asking the system.
    if (fd < 0 || ::fstat (fd, &st) != 0)
        return {};

    return fromStat (st);
}

} // namespace rmx::platform
