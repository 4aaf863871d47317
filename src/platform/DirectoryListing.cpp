#include "platform/DirectoryListing.h"

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace rmx::platform
{

namespace
{
    /** What a link points to: a folder, or a file with its size (0 when broken). */
    void followLink (int dirFd, const char* name, DirectoryEntry& entry)
    {
        struct stat target {};
        if (::fstatat (dirFd, name, &target, 0) != 0)
            return; // broken link or link loop: a file of unknown size

        if (S_ISDIR (target.st_mode))
            entry.kind = DirectoryEntry::Kind::folderLink;
        else if (S_ISREG (target.st_mode))
            entry.size = (juce::int64) target.st_size;
    }
}

bool listDirectory (const juce::File& folder, bool skipHidden,
                    const std::function<bool (const DirectoryEntry&)>& each)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;

    const int dirFd = ::dirfd (dir);
    DirectoryEntry entry;

    while (const auto* e = ::readdir (dir))
    {
        const char* name = e->d_name;
        if (name[0] == '.' && (skipHidden || name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;

        // A name that is not valid UTF-8 cannot be held by the toolkit's strings
        // without its text functions reading past the end: such entries are left out.
        const auto length = std::strlen (name);
        if (! juce::CharPointer_UTF8::isValidString (name, (int) length))
            continue;

        entry.name = juce::String::fromUTF8 (name, (int) length);
        entry.kind = DirectoryEntry::Kind::file;
        entry.size = 0;

        unsigned char type = e->d_type;
        struct stat st {};
        if (type == DT_UNKNOWN || type == DT_REG)
        {
            if (::fstatat (dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR (st.st_mode) ? DT_DIR : S_ISLNK (st.st_mode) ? DT_LNK : S_ISREG (st.st_mode) ? DT_REG : DT_UNKNOWN;
            else
                type = DT_UNKNOWN;
        }

        if (type == DT_DIR)
            entry.kind = DirectoryEntry::Kind::folder;
        else if (type == DT_LNK)
            followLink (dirFd, name, entry);
        else if (type == DT_REG)
            entry.size = (juce::int64) st.st_size;

        if (! each (entry))
            break;
    }

    ::closedir (dir);
    return true;
}

} // namespace rmx::platform
