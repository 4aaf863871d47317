#pragma once

#include "common/FileTree.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx::test
{
/** A kit file on disk; with `samples`, each path becomes one layer's sample reference. */
inline juce::File makeKitFile (const juce::File& file, const juce::StringArray& samples = {})
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxKit formatVersion=\"1\" name=\""
                       + file.getFileNameWithoutExtension() + "\">\n");

    for (int i = 0; i < samples.size(); ++i)
        text << "  <Pad index=\"" << (36 + i) << "\"><Layer index=\"0\"><File path=\"" << samples[i]
             << "\" relative=\"\"/></Layer></Pad>\n";

    text << "</RuskarMaxKit>\n";
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

/** A kit folder NAME/NAME.rmkit with its "Samples" folder. */
inline juce::File makeKitFolder (const juce::File& folder)
{
    folder.getChildFile ("Samples").createDirectory();
    return makeKitFile (folder.getChildFile (folder.getFileName() + ".rmkit"));
}

inline bool makeSymlink (const juce::File& target, const juce::File& link)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Makes renames inside a folder fail: the immutable flag (as root), else no write permission. */
class FrozenFolder
{
public:
    explicit FrozenFolder (const juce::File& f) : folder (f)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
        int flags = 0;

        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        }

        if (fd >= 0)
            ::close (fd);

        if (! immutable && ::geteuid() != 0)
            readOnly = ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0;
    }

    ~FrozenFolder()
    {
        if (immutable)
        {
            const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            ::ioctl (fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
            ::close (fd);
        }

        if (readOnly)
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    bool works() const { return immutable || readOnly; }

private:
    juce::File folder;
    bool immutable = false, readOnly = false;
};

/** Lets the calling thread meet file permissions as any user does, also when the tests run
    as root: the two capabilities that read past a folder's permissions leave this thread's
    effective set (capabilities are per thread on Linux) until the end of its life. */
class UnprivilegedThread
{
public:
    UnprivilegedThread()
    {
        if (::syscall (SYS_capget, &header, saved) != 0)
            return;

        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed = ::syscall (SYS_capset, &header, reduced) == 0;
    }

    ~UnprivilegedThread()
    {
        if (changed)
            ::syscall (SYS_capset, &header, saved);
    }

    UnprivilegedThread (const UnprivilegedThread&) = delete;
    UnprivilegedThread& operator= (const UnprivilegedThread&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool changed = false;
};
}
