#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace rmx::FileSystem
{
    /** The system's sentence for an errno value ("No space left on device"). Any thread. */
    juce::String reasonText (int error);

    /** Syncs a folder's entries to disk, so that renames, new names and removals in it
        survive a power loss. A folder that cannot be opened or synced is left as it is.
        Any thread. */
    void syncFolder (const juce::File& folder);

    /** Test seam: when set, called with each folder that syncFolder syncs. Never set
        outside tests. */
    std::function<void (const juce::File&)>& syncFolderObserver();

    //==============================================================================
    /** An advisory lock (flock) on one file or folder, held while this object lives.

        A writer holds the lock on each hidden temporary it makes, from the instant the
        temporary appears until it is renamed into place or removed, so that a sweep of
        abandoned temporaries (in any process) passes it over: a sweep takes the lock
        without waiting, checks that the name still leads to the locked item, and only then
        removes it. The lock stays with the item when it is renamed. Where the file system
        cannot lock, nobody holds it: writers go on, sweeps pass the item over. Any thread;
        one owner at a time. */
    class ItemLock
    {
    public:
        ItemLock() = default;
        ~ItemLock();
        ItemLock (ItemLock&& other) noexcept;
        ItemLock& operator= (ItemLock&& other) noexcept;

        bool isHeld() const noexcept { return fd >= 0; }
        void release() noexcept;

        /** Locks the item an open descriptor names; the descriptor may be closed
            afterwards (the lock keeps a duplicate). False when it cannot be locked. */
        bool lockDescriptor (int descriptor, bool wait) noexcept;

        /** Opens the item (never through a symbolic link, never blocking on a FIFO or
            device; regular files and folders only) and locks it. Without `wait`, false at
            once when another holder has it. */
        bool lockItem (const juce::File& item, bool wait);

        /** True while the lock is held on the item that the path names now (not on one
            removed or renamed meanwhile). */
        bool stillNames (const juce::File& item) const;

        /** How lockFolderWithin ended. */
        enum class Waited { held, busy, unlockable };

        /** Locks a folder, following a symbolic link to it, and waits at most `timeoutMs`
            for another holder: `busy` when another holder kept it all that time,
            `unlockable` when the folder cannot be opened or its file system cannot lock
            (then nobody can hold it). */
        Waited lockFolderWithin (const juce::File& folder, int timeoutMs);

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (ItemLock)
    };

    /** Creates a new folder (failing when anything stands there) and locks it, so that no
        sweep removes it while `lock` lives (made again should a sweep take it in the
        instant before the lock). On failure returns false with the system's reason. Any
        thread. */
    bool createLockedFolder (const juce::File& folder, ItemLock& lock, juce::String& reason);

    /** Creates a new regular file for writing (failing when anything stands there) and
        locks it; returns the open descriptor, or -1 with errno set. Any thread. */
    int createLockedFile (const juce::File& file, ItemLock& lock) noexcept;

    /** Writes a new file whole: created as above and locked by `lock`, every write checked,
        synced to disk. On failure the file is removed, and false returned with the system's
        reason. Any thread. */
    bool writeNewFile (const juce::File& file, const void* data, size_t numBytes, ItemLock& lock,
                       juce::String& reason);

    /** True when anything at all stands under that path, a dangling symbolic link included. */
    bool entryExists (const juce::File& item);

    /** Creates the folder and every missing parent, top down. A folder that appears
        meanwhile (another thread or process made it) counts as made. On failure
        returns false with the system's reason for the step that failed in `reason`
        (empty when the system gave none). */
    bool createDirectories (const juce::File& folder, juce::String& reason);

    /** Replaces the file's contents as one step: the bytes go to a hidden temporary
        file beside the target (".rmx-tmp-" + name + "-" + hex, locked while it lives, see
        ItemLock), every write is checked,
        the file is synced to disk, and the temporary is then renamed over the target and
        the folder synced. A reader sees the old file or the new one, never a part, also
        when the disk fills or the process is killed; a failure leaves the old file as it
        was and removes the temporary. Never deletes or writes into a folder that stands
        where the target should be, empty or not. On failure returns false with the
        system's reason in `reason`. Any thread. */
    bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes,
                              juce::String& reason);

    /** Removes what killed writes of replaceFileContents left beside `target`: its hidden
        temporaries (".rmx-tmp-" + name + "-" + process id + "-" + random number, both in
        hexadecimal; no other file's), each only when its lock can be taken
        at once (a live write, in any process, holds it) and the name still leads to the
        locked file. Returns how many it removed. Any thread. */
    int removeAbandonedTemporaries (const juce::File& target);

    /** Renames `from` to `to` and never replaces anything standing at `to`: see
        placeNoReplace. On failure nothing has moved and `reason` holds the system's reason.
        Any thread. */
    bool renameNoReplace (const juce::File& from, const juce::File& to, juce::String& reason);

    /** Puts `from` under the name `to`, never replacing anything standing there; both must
        lie on one volume. renameat2 with RENAME_NOREPLACE; where the file system refuses
        that flag (NFS, FUSE without rename2), a file is hard-linked at `to` (the link fails
        when the name is taken) and its old name removed, and a folder claims the name with
        mkdir (which fails when the name is taken) and is renamed onto that empty claim,
        which rename() replaces as it replaces only an empty folder. A claim that someone
        filled meanwhile makes the rename fail and loses nothing; the claim is removed again
        only while it is still the same empty folder. A kill between the claim and the
        rename leaves an empty folder under the name. Returns 0, EEXIST when the name is
        taken (also when the system answered ENOTEMPTY), or the errno of the step that
        failed: nothing has moved then. Any thread. */
    int placeNoReplace (const juce::File& from, const juce::File& to);

    /** The single system calls beneath placeNoReplace, for callers that choose their own
        way when the file system refuses one: each returns 0 on success, else the call's
        errno: EEXIST when the name is taken (nothing is ever replaced); EXDEV, EPERM,
        EINVAL, ENOSYS, EOPNOTSUPP and the like when the file system cannot place the item
        that way. Any thread. */
    int exclusiveRename (const juce::File& from, const juce::File& to) noexcept;   // renameat2 RENAME_NOREPLACE
    int exclusiveLink (const juce::File& from, const juce::File& to) noexcept;     // link(2): `from` stays

    /** Swaps two existing items in one step (renameat2 RENAME_EXCHANGE): each takes the
        other's name, so at no instant is either name free. Both must lie on one volume.
        Returns 0 or the call's errno (EINVAL, ENOSYS, EOPNOTSUPP where the file system
        cannot swap; nothing has moved then). Any thread. */
    int exchangePaths (const juce::File& a, const juce::File& b) noexcept;

    /** True for the errno values with which a file system refuses a flag of renameat2 as
        such (NFS and FUSE ones answer EINVAL), whatever the names. */
    bool refusesRenameFlags (int error) noexcept;

    /** Test seam: while true, every renameat2 with a flag (RENAME_NOREPLACE,
        RENAME_EXCHANGE) fails with EINVAL, as on file systems that refuse the flags.
        Never set outside tests. */
    std::atomic<bool>& renameFlagsRefusedForTests();

    /** Test seam: when set, called with each name that placeNoReplace has claimed for a
        folder, before the folder is renamed onto it. Never set outside tests. */
    std::function<void (const juce::File&)>& folderClaimObserver();

    /** True when both paths exist and name one item: the same device and inode, links
        not followed. Two spellings of one name on a case-insensitive volume, or two hard
        links of one file, are the same item; equal names of two items are not. Any thread. */
    bool isSameItem (const juce::File& a, const juce::File& b);

    /** True when the path itself is a symbolic link (its target may be missing). Any thread. */
    bool isSymbolicLink (const juce::File& item);

    /** The text stored in a symbolic link, exactly as stored (it may be relative and may
        name nothing); empty when the path is no symbolic link. Any thread. */
    juce::String symbolicLinkTarget (const juce::File& item);

    /** True when the item is hidden: on Linux, when its name begins with a dot. Any thread. */
    bool isHidden (const juce::File& item);

    /** The bytes an unprivileged user may still write on the volume that holds the path
        (statvfs: fragment size times available blocks); 0 when the path does not exist
        or the volume cannot be asked. Any thread. */
    juce::int64 volumeFreeBytes (const juce::File& existingPath);
}
