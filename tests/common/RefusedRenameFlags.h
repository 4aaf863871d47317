#pragma once

#include "platform/FileSystem.h"

namespace rmx::test
{
/** While it lives, every renameat2 with a flag (RENAME_NOREPLACE, RENAME_EXCHANGE) in this
    process fails with EINVAL, as on the file systems that refuse the flags: NFS, and FUSE
    ones without rename2 (ntfs-3g, sshfs). */
class RefusedRenameFlags
{
public:
    RefusedRenameFlags() { FileSystem::renameFlagsRefusedForTests() = true; }
    ~RefusedRenameFlags() { FileSystem::renameFlagsRefusedForTests() = false; }

    RefusedRenameFlags (const RefusedRenameFlags&) = delete;
    RefusedRenameFlags& operator= (const RefusedRenameFlags&) = delete;
};
}
