#include "platform/Trash.h"

#include "platform/FileSystem.h"
#include "platform/SystemFolders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx::Trash
{
namespace
{
    juce::String systemReason (int error)
    {
        return juce::String (juce::CharPointer_UTF8 (std::strerror (error)));
    }

    bool deviceOf (const juce::File& item, dev_t& device)
    {
        struct stat info {};

        if (::lstat (item.getFullPathName().toRawUTF8(), &info) != 0)
            return false;

        device = info.st_dev;
        return true;
    }

    // The nearest folder at or above the path that exists.
    juce::File existingAncestor (juce::File f)
    {
        while (! FileSystem::entryExists (f) && f.getParentDirectory() != f)
            f = f.getParentDirectory();

        return f;
    }

    // The top folder of the volume that holds the item: the highest ancestor on its device.
    juce::File volumeTop (const juce::File& item, dev_t device)
    {
        auto top = item.getParentDirectory();

        for (auto up = top.getParentDirectory(); up != top; up = top.getParentDirectory())
        {
            dev_t d {};

            if (! deviceOf (up, d) || d != device)
                break;

            top = up;
        }

        return top;
    }

    // A volume's Trash for this user: the shared ".Trash" when it is a real sticky folder
    // (not a link), else the user's own ".Trash-UID".
    juce::File volumeTrash (const juce::File& top)
    {
        const auto uid = juce::String ((int) ::getuid());
        const auto shared = top.getChildFile (".Trash");
        struct stat info {};

        if (::lstat (shared.getFullPathName().toRawUTF8(), &info) == 0
            && S_ISDIR (info.st_mode) && (info.st_mode & S_ISVTX) != 0)
            return shared.getChildFile (uid);

        return top.getChildFile (".Trash-" + uid);
    }

    bool makeFolder (const juce::File& folder, juce::String& reason)
    {
        if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0)
            return true;

        if (errno == EEXIST && folder.isDirectory() && ! FileSystem::isSymbolicLink (folder))
            return true;

        reason = "cannot make " + folder.getFullPathName() + ": " + systemReason (errno == EEXIST ? ENOTDIR : errno);
        return false;
    }

    // Percent-encodes everything but the unreserved characters and '/', byte by byte.
    juce::String encodePath (const juce::String& path)
    {
        juce::String out;
        const char* hex = "0123456789ABCDEF";

        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
                out << (char) c;
            else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                out << (char) c;
            else
                out << '%' << hex[c >> 4] << hex[c & 15];
        }

        return out;
    }

    // The n-th name for an item in the Trash: the name of `named` (its original place),
    // the number before the extension of a file.
    juce::String candidateName (const juce::File& item, const juce::File& named, int n)
    {
        if (n < 2)
            return named.getFileName();

        if (item.isDirectory())
            return named.getFileName() + " " + juce::String (n);

        return named.getFileNameWithoutExtension() + " " + juce::String (n) + named.getFileExtension();
    }
}

juce::File homeTrash()
{
    return SystemFolders::dataHome().getChildFile ("Trash");
}

bool moveToTrash (const juce::File& item, juce::String& reason, juce::File* trashedAs, const juce::File& recordedPlace)
{
    const auto origin = recordedPlace.getFullPathName().isNotEmpty() ? recordedPlace : item;
    dev_t itemDevice {};

    if (item.getFullPathName().isEmpty() || ! deviceOf (item, itemDevice))
    {
        reason = systemReason (ENOENT);
        return false;
    }

    auto trash = homeTrash();
    dev_t trashDevice {};
    juce::String pathKey = encodePath (origin.getFullPathName());

    if (! deviceOf (existingAncestor (trash), trashDevice) || trashDevice != itemDevice)
    {
        const auto top = volumeTop (item, itemDevice);
        trash = volumeTrash (top);
        pathKey = encodePath (origin.getRelativePathFrom (top));
    }

    // The home Trash may need its parents; a volume's Trash only itself (and the shared
    // ".Trash" must already exist).
    if (trash == homeTrash())
    {
        juce::String why;

        if (! FileSystem::createDirectories (trash.getParentDirectory(), why))
        {
            reason = "cannot make " + trash.getParentDirectory().getFullPathName() + ": " + why;
            return false;
        }
    }

    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    if (! makeFolder (trash, reason) || ! makeFolder (files, reason) || ! makeFolder (info, reason))
        return false;

    const auto record = "[Trash Info]\nPath=" + pathKey + "\nDeletionDate="
                        + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    for (int n = 1; n < 10000; ++n)
    {
        const auto name = candidateName (item, origin, n);
        const auto infoFile = info.getChildFile (name + ".trashinfo");
        const auto infoPath = infoFile.getFullPathName();

        // The info file is the reservation of the name: made exclusively, so two movers
        // never take the same one.
        const int fd = ::open (infoPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            reason = "cannot write " + infoPath + ": " + systemReason (errno);
            return false;
        }

        const auto* bytes = record.toRawUTF8();
        const auto numBytes = std::strlen (bytes);
        const bool written = ::write (fd, bytes, numBytes) == (ssize_t) numBytes;
        const int writeError = errno;
        ::close (fd);

        if (! written)
        {
            ::unlink (infoPath.toRawUTF8());
            reason = "cannot write " + infoPath + ": " + systemReason (writeError);
            return false;
        }

        const auto target = files.getChildFile (name);
        juce::String why;

        if (FileSystem::renameNoReplace (item, target, why))
        {
            if (trashedAs != nullptr)
                *trashedAs = target;

            return true;
        }

        ::unlink (infoPath.toRawUTF8());

        // An item left in files/ without its info file: take the next name.
        if (FileSystem::entryExists (target) && FileSystem::entryExists (item))
            continue;

        reason = why;
        return false;
    }

    reason = "no free name in " + files.getFullPathName();
    return false;
}
}
