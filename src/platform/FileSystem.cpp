#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        tempPath = folder.getChildFile ("." + target.getFileName() + ".tmp-"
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
    }

    return ok;
}
}
