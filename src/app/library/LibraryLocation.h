#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <vector>

/** Where the kit library lives and how it moves to another folder.

    Choosing a root (resolve, isAcceptableRoot, createFolders, removeCreatedFolders) and
    planning a move (plan) change nothing on disk beyond the folders createFolders makes.
    A move (move) never replaces an existing entry and never deletes a library item: on
    one volume it renames the top-level items, across volumes it copies them under hidden
    ".rmx-tmp-move-" names, checks every copy by paths and sizes, renames the copies into
    place and only then puts the old items in the Trash. Any failure before that point
    puts things back and the library stays whole at the old root. */
namespace rmx::LibraryLocation
{
    //==============================================================================
    /** What a folder the user picked becomes. */
    struct Resolved
    {
        int kind = 3;           // 0 as it is, 1 empty folder becomes the root, 2 new TamberloMax/Kits inside, 3 error
        juce::File chosen;
        juce::File root;        // empty for kind 3
        juce::String error;     // the sentence for kind 3
    };

    /** A checked and measured move; plain values. */
    struct Plan
    {
        juce::File from, to;
        bool ok = false;
        juce::String error;
        bool cancelled = false;
        std::vector<juce::File> items;      // top-level items of `from`, in KitLibrary::nameLess order
        juce::StringArray conflicts;        // names of items that already exist under `to`
        juce::int32 banks = 0;              // "Unsorted" not counted
        juce::int32 kits = 0;
        juce::int32 files = 0;
        juce::int64 bytes = 0;
        juce::int64 freeBytes = 0;
        bool sameVolume = false;
        bool needsCopy = false;
        juce::String spaceError;
    };

    /** Counters of a running move: raised by the mover with atomic additions, read by any
        thread without a lock. */
    struct Progress
    {
        std::atomic<juce::int32> filesDone { 0 };   // items renamed (one volume) or files copied
        std::atomic<juce::int64> bytesDone { 0 };   // bytes copied
    };

    /** The result of a move. */
    struct Outcome
    {
        bool ok = false;            // the library is complete at the new root
        bool cancelled = false;     // stopped by the cancel flag; nothing changed
        bool copied = false;        // across volumes, by copy
        juce::String error;         // the sentence when not ok
        juce::int32 moved = 0;      // items now at the new root
        juce::int32 trashed = 0;    // old items moved to the Trash (copy only)
        juce::StringArray trashErrors;      // KitLibrary::moveToTrash's sentence per old item the Trash refused
        juce::int32 relocated = 0;  // kit files whose sample paths were rewritten

        /** One sentence per kit file whose sample paths could not be rewritten. Across
            volumes the old items those kits still use stay at the old place. */
        juce::StringArray relocateErrors;

        /** One sentence per item that a failed roll-back or clean-up left where it does not
            belong, naming it and where it is. Never empty while `error` says "nothing changed". */
        juce::StringArray stranded;
    };

    /** The inventory of a library item: relative path (beginning with the item's name,
        folders as "NAME/" with size 0) to size in bytes, in code-point order of the paths. */
    using Inventory = std::map<juce::String, juce::int64>;

    //==============================================================================
    // Choosing a root; quick checks for the message thread (any thread may call them).

    /** True when folder/Factory/.factory-version exists and is not a folder. */
    bool isLibrary (const juce::File& folder);

    /** True for an empty path, nothing there, or a folder whose entries (to 16 levels) are
        only folders and names beginning with "."; false for a file. */
    bool isEmptyFolder (const juce::File& folder);

    /** True for the default root, a library, nothing there, or a folder without visible files. */
    bool isAcceptableRoot (const juce::File& folder);

    /** True when both exist and lie on one device. */
    bool sameVolume (const juce::File& a, const juce::File& b);

    /** Turns the folder the user picked into a library root (see Resolved::kind). */
    Resolved resolve (const juce::File& chosen);

    /** Creates the folder and its missing parents, top down, stopping at the first failure;
        returns those it created, the deepest first. */
    juce::Array<juce::File> createFolders (const juce::File& folder);

    /** Removes, in list order, each listed folder that is still wholly empty (hidden entries
        count); nothing inside a folder is ever deleted. */
    void removeCreatedFolders (const juce::Array<juce::File>& folders);

    //==============================================================================
    // Planning and moving; any thread, usually the library worker. `cancel` and
    // `progress` may be null; cancel is polled once per directory entry.

    /** Checks a move from `from` to `to` and measures it; changes nothing. */
    Plan plan (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel);

    /** Adds the inventory of one item (a folder with everything below it, linked folders
        skipped, or a file) to `inventory`; false, with nothing of a folder added, when cancelled. */
    bool filesOf (const juce::File& item, Inventory& inventory, const std::atomic<bool>* cancel);

    /** Makes `to` the root the settings name, durably; false with the sentence why not. */
    using RootRecorder = std::function<bool (const juce::File& to, juce::String& error)>;

    /** Carries out a plan: nothing changes unless the whole library reaches `to`. Once it
        has, `recordRoot` (when given) stores the new root before anything else happens;
        when that fails, everything is put back. Only then are kit files rewritten and,
        after a copy, the old items sent to the Trash. A rename that the system refuses as
        crossing volumes turns the move into a copy. The move keeps a journal for the next
        start (see LibraryMoveJournal.h); when its thread is told to exit after the root was
        recorded, it stops between items and leaves the rest to that start. Blocks until
        done; a background worker. Lines about stranded items and kit files that could not
        be rewritten also go to the diagnostic log, one each. */
    Outcome move (const Plan& plan, const std::atomic<bool>* cancel, Progress* progress,
                  const RootRecorder& recordRoot = {});

    /** The steps after the library reached `to`: rewrites its kit files and, when
        `out.copied`, puts each old item that no kit still uses in the Trash, filling `out`.
        False when the calling thread was told to exit before the end. A background worker,
        or the start-up. */
    bool finishAtNewRoot (const juce::File& from, const juce::File& to, const juce::Array<juce::File>& oldItems,
                          const juce::Array<juce::File>& destinations, Outcome& out);

    /** Copies one item (a file, or a folder tree with hidden entries, linked folders skipped)
        to `target`, never replacing a file there; raises progress per file and its bytes.
        False when cancelled or a copy fails; what was copied stays for the caller to remove. */
    bool copyItem (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel,
                   Progress* progress);

    /** Deletes a copy the move made (a folder with everything in it, a file or link as
        itself); true when nothing is left at that path. */
    bool removeTemporary (const juce::File& temporary);

    /** What relocateKits could not do, for the caller to keep and report. */
    struct RelocateProblems
    {
        juce::StringArray errors;               // one sentence per kit file not rewritten
        juce::Array<juce::File> oldPathsInUse;  // where those kits were and the samples they use under the old root
    };

    /** Rewrites every kit file inside the moved items (their new paths) whose sample paths
        point into `from`, onto `to`. Returns the number rewritten. */
    int relocateKits (const juce::File& from, const juce::File& to, const juce::Array<juce::File>& moved,
                      RelocateProblems* problems = nullptr);

    /** Finds a kit again by name after its library moved: root/BANK/NAME/NAME.rmkit, else
        root/BANK/NAME.rmkit, for `bank`, the kit's old bank folder, then "Unsorted"; never
        the given file itself. An empty file when none exists. */
    juce::File findKitFile (const juce::File& root, const juce::File& kitFile, const juce::String& bank);

    //==============================================================================
    /** The library-move job from start to end: makes the new root's folders, plans again,
        refuses a plan that is stopped, not ok, in conflict or short of space, moves, and
        after a failure removes the folders it made that stayed empty. `planned` (may be
        empty) hears the fresh plan before the move starts. A background worker. */
    struct MoveReport
    {
        Plan plan;
        Outcome outcome;
        juce::String message;   // the user's sentence: the success text, or the failure
        bool warning = false;   // show as a warning: failed, stopped, or something stayed or was not updated
    };

    MoveReport runMove (const juce::File& from, const juce::File& to, const std::atomic<bool>* cancel,
                        Progress* progress, const std::function<void (const Plan&)>& planned = {},
                        const RootRecorder& recordRoot = {});

    /** The sentence that reports a move of `plan` ending in `outcome`. */
    juce::String moveMessage (const Plan& plan, const Outcome& outcome);

    //==============================================================================
    /** The steps of a move that a test can make fail at a chosen item. */
    enum class MoveStep
    {
        rename,         // a top-level item renamed on one volume (the item)
        crossDevice,    // the same rename, answered as crossing volumes (the item)
        renameBack,     // putting a renamed item back (the item's new path)
        copyFile,       // one file copied (its source)
        check,          // the check of one copy (the source item): a mismatch
        name,           // a checked copy given its final name (the destination)
        nameBack,       // a named copy put back under its temporary name (the destination)
        removeTemporary,// deleting a temporary copy (the temporary)
        recordRoot,     // storing the new root once the library is there (the new root)
        relocate,       // rewriting one kit file (the kit file)
        trash           // an old item to the Trash (the item)
    };

    /** Test seam: when set, asked before each step; true makes the step fail as a failing
        file system would. Never set outside tests. */
    std::function<bool (MoveStep, const juce::File&)>& moveFaultHook();
}
