#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rmx::FileSystem
{
namespace
{
    juce::String systemReason (int error)
    {
        return juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
    }

    bool isFolder (const juce::String& path)
    {
        struct stat info {};
        return ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    bool exists (const juce::String& path)
    {
        struct stat info {};
        return ::lstat (path.toRawUTF8(), &info) == 0;
    }

    bool writeAll (int fd, const char* data, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, data, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            data += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    // renameat2 with its flags: 0 or the call's errno.
    int renameWith (const juce::File& from, const juce::File& to, unsigned int flags) noexcept
    {
        const auto source = from.getFullPathName();
        const auto target = to.getFullPathName();

        if (source.isEmpty() || target.isEmpty())
            return ENOENT;

        return ::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), flags) == 0 ? 0 : errno;
    }
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

juce::String reasonText (int error)
{
    return systemReason (error);
}

bool entryExists (const juce::File& item)
{
    return exists (item.getFullPathName());
}

bool createDirectories (const juce::File& folder, juce::String& reason)
{
    if (isFolder (folder.getFullPathName()))
        return true;

    // The folder itself, then each parent up to the first one that exists as anything:
    // where that one is not a folder, the next mkdir reports why.
    juce::Array<juce::File> missing { folder };

    for (auto f = folder.getParentDirectory(); ! exists (f.getFullPathName()); f = f.getParentDirectory())
    {
        missing.insert (0, f);

        if (f.getParentDirectory() == f)
            break;
    }

    for (const auto& f : missing)
    {
        const auto path = f.getFullPathName();

        if (::mkdir (path.toRawUTF8(), 0777) == 0)
            continue;

        const int error = errno;

        if (error == EEXIST && isFolder (path))
            continue;

        reason = systemReason (error);
        return false;
    }

    return true;
}

bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes,
                          juce::String& reason)
{
    const auto folder = target.getParentDirectory();
    juce::Random random;
    random.setSeedRandomly();

    juce::String tempPath;
    int fd = -1;

    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        tempPath = folder.getChildFile (".rmx-tmp-" + target.getFileName() + "-"
                                        + juce::String::toHexString ((juce::int64) ::getpid())
                                        + "-" + juce::String::toHexString (random.nextInt64()))
                       .getFullPathName();

        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        reason = systemReason (errno);
        return false;
    }

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;
    int error = ok ? 0 : errno;

    if (::close (fd) != 0 && ok)
    {
        ok = false;
        error = errno;
    }

    // rename() replaces a file in one step; onto a folder it fails, and the folder stays.
    if (ok && ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ok = false;
        error = errno;
    }

    if (! ok)
    {
        ::unlink (tempPath.toRawUTF8());
        reason = systemReason (error);
        return false;
    }

    // The rename itself reaches the disk with the folder's entry; a folder that cannot be
    // synced (some network file systems) still holds the new file.
    syncFolder (folder);
    return true;
}

int exclusiveRename (const juce::File& from, const juce::File& to) noexcept
{
    return renameWith (from, to, RENAME_NOREPLACE);
}

int exclusiveLink (const juce::File& from, const juce::File& to) noexcept
{
    const auto source = from.getFullPathName();
    const auto target = to.getFullPathName();

    if (source.isEmpty() || target.isEmpty())
        return ENOENT;

    return ::link (source.toRawUTF8(), target.toRawUTF8()) == 0 ? 0 : errno;
}

int exchangePaths (const juce::File& a, const juce::File& b) noexcept
{
    return renameWith (a, b, RENAME_EXCHANGE);
}

bool renameNoReplace (const juce::File& from, const juce::File& to, juce::String& reason)
{
    int error = exclusiveRename (from, to);

    if (error == 0)
        return true;

    // Some file systems (network and FUSE ones among them) refuse the flag itself. A file can
    // still be placed without replacing: link() fails when the target exists. A folder cannot.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
    {
        const auto source = from.getFullPathName();
        struct stat info {};

        if (::lstat (source.toRawUTF8(), &info) != 0)
        {
            reason = systemReason (errno);
            return false;
        }

        if (S_ISDIR (info.st_mode))
        {
            reason = systemReason (error);
            return false;
        }

        if (const int linkError = exclusiveLink (from, to); linkError != 0)
        {
            reason = systemReason (linkError);
            return false;
        }

        if (::unlink (source.toRawUTF8()) == 0)
            return true;

        error = errno;
        ::unlink (to.getFullPathName().toRawUTF8());   // our own new link: the source stays as it was
    }

    reason = systemReason (error);
    return false;
}

bool isSameItem (const juce::File& a, const juce::File& b)
{
    const auto pathA = a.getFullPathName();
    const auto pathB = b.getFullPathName();

    if (pathA.isEmpty() || pathB.isEmpty())
        return false;

    struct stat infoA {}, infoB {};

    return ::lstat (pathA.toRawUTF8(), &infoA) == 0
        && ::lstat (pathB.toRawUTF8(), &infoB) == 0
        && infoA.st_dev == infoB.st_dev
        && infoA.st_ino == infoB.st_ino;
}

bool isSymbolicLink (const juce::File& item)
{
    const auto path = item.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
}

juce::String symbolicLinkTarget (const juce::File& item)
{
    const auto path = item.getFullPathName();

    if (path.isEmpty())
        return {};

    char buffer[4096];
    const auto length = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer));

    if (length <= 0 || (size_t) length >= sizeof (buffer))
        return {};

    return juce::String::fromUTF8 (buffer, (int) length);
}

bool isHidden (const juce::File& item)
{
    return item.getFileName().startsWithChar ('.');
}

juce::int64 volumeFreeBytes (const juce::File& existingPath)
{
    const auto path = existingPath.getFullPathName();
    struct statvfs info {};

    if (path.isEmpty() || ::statvfs (path.toRawUTF8(), &info) != 0)
        return 0;

    return (juce::int64) info.f_frsize * (juce::int64) info.f_bavail;
}
}
