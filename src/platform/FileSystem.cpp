#include "platform/FileSystem.h"

#include "platform/DirectoryListing.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sys/file.h>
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

        if (flags != 0 && renameFlagsRefusedForTests().load (std::memory_order_relaxed))
            return EINVAL;

        return ::renameat2 (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), flags) == 0 ? 0 : errno;
    }
}

std::atomic<bool>& renameFlagsRefusedForTests()
{
    static std::atomic<bool> refused { false };
    return refused;
}

std::function<void (const juce::File&)>& folderClaimObserver()
{
    static std::function<void (const juce::File&)> observer;
    return observer;
}

std::function<void (const juce::File&)>& syncFolderObserver()
{
    static std::function<void (const juce::File&)> observer;
    return observer;
}

void syncFolder (const juce::File& folder)
{
    if (const auto& observer = syncFolderObserver(); observer != nullptr)
        observer (folder);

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

//==============================================================================
ItemLock::~ItemLock()
{
    release();
}

ItemLock::ItemLock (ItemLock&& other) noexcept : fd (other.fd)
{
    other.fd = -1;
}

ItemLock& ItemLock::operator= (ItemLock&& other) noexcept
{
    if (this != &other)
    {
        release();
        fd = other.fd;
        other.fd = -1;
    }

    return *this;
}

void ItemLock::release() noexcept
{
    if (fd >= 0)
        ::close (fd);   // closing the last descriptor of the lock releases it

    fd = -1;
}

bool ItemLock::lockDescriptor (int descriptor, bool wait) noexcept
{
    release();

    const int copy = ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);

    if (copy < 0)
        return false;

    int result;

    do
        result = ::flock (copy, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        ::close (copy);
        return false;
    }

    fd = copy;
    return true;
}

bool ItemLock::lockItem (const juce::File& item, bool wait)
{
    release();
    const auto path = item.getFullPathName();

    if (path.isEmpty())
        return false;

    const int opened = ::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (opened < 0)
        return false;

    struct stat info {};
    const bool lockable = ::fstat (opened, &info) == 0 && (S_ISREG (info.st_mode) || S_ISDIR (info.st_mode));
    const bool locked = lockable && lockDescriptor (opened, wait);
    ::close (opened);
    return locked;
}

bool ItemLock::stillNames (const juce::File& item) const
{
    struct stat held {}, named {};

    return fd >= 0 && ::fstat (fd, &held) == 0 && ::lstat (item.getFullPathName().toRawUTF8(), &named) == 0
        && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

ItemLock::Waited ItemLock::lockFolderWithin (const juce::File& folder, int timeoutMs)
{
    release();
    const auto path = folder.getFullPathName();
    const int opened = path.isEmpty() ? -1 : ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (opened < 0)
        return Waited::unlockable;

    // Polled, so that the wait has its bound whatever the other holder does.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (::flock (opened, LOCK_EX | LOCK_NB) == 0)
        {
            fd = opened;
            return Waited::held;
        }

        const int error = errno;

        if (error != EWOULDBLOCK && error != EINTR)
        {
            ::close (opened);
            return Waited::unlockable;
        }

        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            ::close (opened);
            return Waited::busy;
        }

        juce::Thread::sleep (1);
    }
}

namespace
{
    // A sweep may take a new item's lock in the instant between its creation and its
    // writer's lock, and remove it; the writer then finds its name free and makes the item
    // again. Any other failure ends the attempts.
    constexpr int creationAttempts = 16;
}

bool createLockedFolder (const juce::File& folder, ItemLock& lock, juce::String& reason)
{
    const auto path = folder.getFullPathName();

    for (int attempt = 0; attempt < creationAttempts; ++attempt)
    {
        if (::mkdir (path.toRawUTF8(), 0777) != 0)
        {
            reason = systemReason (errno);
            return false;
        }

        const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (fd < 0)
        {
            if (errno == ENOENT)
                continue;   // a sweep took it already

            reason = systemReason (errno);
            return false;
        }

        // Where the folder cannot be locked no sweep can lock it either, and sweeps pass
        // over what they cannot lock.
        const bool locked = lock.lockDescriptor (fd, true);
        ::close (fd);

        if (! locked || lock.stillNames (folder))
            return true;
    }

    lock.release();
    reason = systemReason (EAGAIN);
    return false;
}

int createLockedFile (const juce::File& file, ItemLock& lock) noexcept
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
    {
        errno = ENOENT;
        return -1;
    }

    for (int attempt = 0; attempt < creationAttempts; ++attempt)
    {
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 || ! lock.lockDescriptor (fd, true) || lock.stillNames (file))
            return fd;

        ::close (fd);
    }

    lock.release();
    errno = EAGAIN;
    return -1;
}

namespace
{
    // Writes every byte, syncs them to disk and closes the descriptor whatever happens;
    // 0, or the errno of the first step that failed.
    int writeSyncAndClose (int fd, const void* data, size_t numBytes)
    {
        const bool ok = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fsync (fd) == 0;
        const int error = ok ? 0 : errno;

        if (::close (fd) != 0 && ok)
            return errno;

        return error;
    }
}

bool writeNewFile (const juce::File& file, const void* data, size_t numBytes, ItemLock& lock, juce::String& reason)
{
    const int fd = createLockedFile (file, lock);

    if (fd < 0)
    {
        reason = systemReason (errno);
        return false;
    }

    const int error = writeSyncAndClose (fd, data, numBytes);

    if (error == 0)
        return true;

    ::unlink (file.getFullPathName().toRawUTF8());
    lock.release();
    reason = systemReason (error);
    return false;
}

bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes,
                          juce::String& reason)
{
    const auto folder = target.getParentDirectory();
    juce::Random random;
    random.setSeedRandomly();

    juce::String tempPath;
    int fd = -1;
    ItemLock lock;   // held until the temporary has its final name: no sweep takes it

    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        tempPath = folder.getChildFile (".rmx-tmp-" + target.getFileName() + "-"
                                        + juce::String::toHexString ((juce::int64) ::getpid())
                                        + "-" + juce::String::toHexString (random.nextInt64()))
                       .getFullPathName();

        fd = createLockedFile (juce::File (tempPath), lock);

        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        reason = systemReason (errno);
        return false;
    }

    int error = writeSyncAndClose (fd, data, numBytes);
    bool ok = error == 0;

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

int removeAbandonedTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto prefix = ".rmx-tmp-" + target.getFileName() + "-";
    juce::StringArray names;

    // Only the names replaceFileContents makes for this very file: the prefix, the
    // writer's process id and a random number, both in hexadecimal. The temporaries of a
    // file whose name merely begins the same ("A.rmkit-2") are not this file's.
    const auto isHex = [] (const juce::String& text)
    {
        return text.isNotEmpty() && text.containsOnly ("0123456789abcdef");
    };

    platform::listDirectory (folder, false, [&] (const platform::DirectoryEntry& entry)
    {
        if (entry.kind == platform::DirectoryEntry::Kind::file && entry.name.startsWith (prefix))
        {
            const auto rest = entry.name.substring (prefix.length());

            if (isHex (rest.upToFirstOccurrenceOf ("-", false, false))
                && isHex (rest.fromFirstOccurrenceOf ("-", false, false)))
                names.add (entry.name);
        }

        return true;
    });

    int removed = 0;

    for (const auto& name : names)
    {
        const auto item = folder.getChildFile (name);
        ItemLock lock;

        // Links, pipes and devices never open here; a write that lives holds the lock.
        if (! lock.lockItem (item, false) || ! lock.stillNames (item))
            continue;

        if (::unlink (item.getFullPathName().toRawUTF8()) == 0)
            ++removed;
    }

    if (removed > 0)
        syncFolder (folder);

    return removed;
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

bool refusesRenameFlags (int error) noexcept
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;   // ENOTSUP is EOPNOTSUPP on Linux
}

namespace
{
    bool sameInode (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // A folder where the file system refuses RENAME_NOREPLACE: mkdir claims the name (it
    // fails when anything stands there), and rename() then replaces nothing but that empty
    // claim. Whoever fills the claim meanwhile makes the rename fail with nothing lost.
    int placeFolderOnClaim (const juce::File& from, const juce::File& to, int refusal)
    {
        const auto source = from.getFullPathName();
        const auto target = to.getFullPathName();

        if (::mkdir (target.toRawUTF8(), 0700) != 0)
            return errno;

        struct stat claim {};
        const bool claimed = ::lstat (target.toRawUTF8(), &claim) == 0;

        if (const auto& observer = folderClaimObserver(); observer != nullptr)
            observer (to);

        if (::rename (source.toRawUTF8(), target.toRawUTF8()) == 0)
            return 0;

        const int error = errno;
        struct stat now {};

        // Only our own claim goes again, and only while empty (rmdir takes nothing else).
        if (! claimed || ::lstat (target.toRawUTF8(), &now) != 0 || ! sameInode (claim, now))
            return exists (target) ? EEXIST : error;

        if (::rmdir (target.toRawUTF8()) != 0)
            return EEXIST;

        // The claim was ours and empty, so the name was free: a file system that will not
        // rename onto an empty folder refuses the placement, whatever it answered.
        return error == EEXIST || error == ENOTEMPTY ? refusal : error;
    }

    // A file where the file system refuses RENAME_NOREPLACE: link() fails when the name is
    // taken; the old name goes once the new one stands.
    int placeFileByLink (const juce::File& from, const juce::File& to)
    {
        if (const int error = exclusiveLink (from, to); error != 0)
            return error;

        if (::unlink (from.getFullPathName().toRawUTF8()) == 0)
            return 0;

        const int error = errno;
        ::unlink (to.getFullPathName().toRawUTF8());   // our own new link: the source stays as it was
        return error;
    }
}

int placeNoReplace (const juce::File& from, const juce::File& to)
{
    const int error = exclusiveRename (from, to);

    if (error == ENOTEMPTY)
        return EEXIST;

    if (! refusesRenameFlags (error))
        return error;

    struct stat info {};

    if (::lstat (from.getFullPathName().toRawUTF8(), &info) != 0)
        return errno;

    return S_ISDIR (info.st_mode) ? placeFolderOnClaim (from, to, error) : placeFileByLink (from, to);
}

bool renameNoReplace (const juce::File& from, const juce::File& to, juce::String& reason)
{
    const int error = placeNoReplace (from, to);

    if (error != 0)
        reason = systemReason (error);

    return error == 0;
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
