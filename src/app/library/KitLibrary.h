#pragma once

#include "app/library/KitFile.h"
#include "app/library/LibraryListing.h"
#include "platform/FileSystem.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace rmx
{

/** The kit library on disk: banks as folders of the root, kits as NAME.rmkit files or
    NAME/NAME.rmkit folders with their "Samples", the pseudo-bank "Unsorted" for the root.

    Stateless functions only; each may run on any thread. Nothing here deletes a library
    item outright or replaces one: new items are built under a hidden ".rmx-tmp-" name
    and renamed into place by a rename that refuses an existing target, and removed items
    go to the Trash (or the folder that RMX_TRASH_DIR names). */
class KitLibrary
{
public:
    //==============================================================================
    // Listing

    /** Reads the library. `create` is handed to checkReachable. Polls `cancel` (may be null)
        before each entry of the root; a cancelled read holds the banks found so far in
        directory order, without "Unsorted". */
    static LibraryListing read (const juce::File& root, const std::atomic<bool>* cancel, bool create);

    /** The kits of one bank folder, each with `bank` set to bankName, in listing order
        (equal names ignoring case: the folder form first). */
    static std::vector<LibraryKit> listBank (const juce::File& bankFolder, const juce::String& bankName);

    /** The kits lying directly in the root (kit files and loose kit folders), bank "Unsorted". */
    static std::vector<LibraryKit> listUnsorted (const juce::File& root);

    /** Empty when the root is a readable folder (created with its parents first when
        `create` is set and nothing is there); else one sentence naming the problem. */
    static juce::String checkReachable (const juce::File& root, bool create);

    /** The library's order of kit and bank names: natural order of the folded names,
        numbers by value, then the plain names code point by code point. */
    static bool nameLess (const juce::String& a, const juce::String& b);

    /** The sort and search key of a name: lower case, accents and combining marks dropped,
        sharp s as "ss", ae ligature as "ae". */
    static juce::String foldForSort (const juce::String& name);

    /** A root folder holding NAME.rmkit (a file) and a "Samples" folder: an unsorted kit,
        not a bank. */
    static bool isLooseKitFolder (const juce::File& folder);

    /** Kit files from this size on are not read for the no-samples mark. */
    static constexpr juce::int64 noSamplesReadLimit = 4 * 1024 * 1024;

    //==============================================================================
    // Names, places, space and the Trash

    /** The file-name form of a kit or bank name, never empty ("Kit" when nothing is left). */
    static juce::String legalName (const juce::String& name);

    /** The root for an empty bank name or one whose legal name is "Unsorted" (any case),
        else root/legalName(bank). */
    static juce::File bankFolder (const juce::File& root, const juce::String& bank);

    /** bank/NAME/NAME.rmkit (folder form) or bank/NAME.rmkit, the name used as given. */
    static juce::File kitFileFor (const juce::File& bankFolder, const juce::String& name, bool asFolder);

    /** True when the bank holds a kit of that name (ignoring case) in either form, or any
        item named NAME or NAME.rmkit, other than `ignore` (a kit file) and its kit folder. */
    static bool kitExists (const juce::File& bankFolder, const juce::String& name, const juce::File& ignore);

    /** legalName(name) when free in the bank, else the base (a trailing " digits" removed)
        with " 2", " 3", ... appended: the first free one. */
    static juce::String uniqueKitName (const juce::File& bankFolder, const juce::String& name);

    /** The kit of that name in that form standing in the bank, as a replace of the name
        takes it: the folder NAME holding the file NAME.rmkit, or the file NAME.rmkit. No
        file when there is none. */
    static juce::File existingKit (const juce::File& bankFolder, const juce::String& name, bool asFolder);

    /** "A kit named "NAME" already exists in this bank": the refusal of a name that is taken. */
    static juce::String nameTakenText (const juce::String& name);

    /** The right to give kits names in one bank folder, held while this object lives,
        against every other holder in any process or thread: an advisory lock on the bank
        folder itself (FileSystem::ItemLock). Whoever puts a kit under a name in a bank
        holds it from the check of the name in both forms until the kit stands under that
        name (never while copying), so that a kit that another writer places in the other
        form between the check and the rename cannot slip by: the no-replace rename guards
        one form only. Waits at most `timeoutMs` for another holder. Where the file system
        cannot lock a folder (NFS, for one), nobody holds it and the check stands alone,
        right before the rename. Any thread; the message thread passes messageThreadWaitMs. */
    class NameLock
    {
    public:
        NameLock (const juce::File& bankFolder, int timeoutMs);

        /** Empty when the kit may take `name` in the form `asFolder` as far as the other
            form goes: no kit of that name stands in the bank in the other form
            (existingKit), or only one that `except` (may be null) accepts. Else
            nameTakenText, or busyText when another holder kept the bank. */
        juce::String refusal (const juce::String& name, bool asFolder,
                              const std::function<bool (const juce::File&)>& except = nullptr) const;

        /** The refusal when another holder kept the bank: one sentence ending with its path. */
        static juce::String busyText (const juce::File& bankFolder);

        static constexpr int workerWaitMs = 5000;
        static constexpr int messageThreadWaitMs = 500;

    private:
        juce::File bank;
        FileSystem::ItemLock lock;
        bool busy = false;

        JUCE_DECLARE_NON_COPYABLE (NameLock)
    };

    /** Which bank a kit file belongs to and in which form, from its path alone (only the
        "Samples" test of a root folder touches the disk). False, outputs untouched, when the
        file is no kit file of this root. */
    static bool locate (const juce::File& root, const juce::File& kitFile, juce::String& bank, bool& isFolder);

    /** Renames in one step and never replaces: false when `from` is missing, or when
        something other than `from` itself stands at `to` (a rename that only changes the
        letter case of one item is allowed). */
    static bool renamePath (const juce::File& from, const juce::File& to);

    /** Moves the item to the Trash: the folder RMX_TRASH_DIR names when it holds an
        absolute path (under a free name "NAME 2.ext", "NAME 3.ext", ...), else the user's
        Trash. True when nothing is there; false with "Cannot move to the Trash: " or
        "Cannot move to the Trash (nothing deleted): " + path + ": " + why, the item left
        where it was. */
    static bool moveToTrash (const juce::File& item, juce::String& error);

    /** moveToTrash for an item that was put aside: `originalPlace` is where the Trash says
        it came from, and the sentences name it. */
    static bool moveToTrash (const juce::File& item, const juce::File& originalPlace, juce::String& error);

    /** Free bytes for an unprivileged user on the volume of the place (or of its nearest
        existing ancestor); 0 when unknown. */
    static juce::int64 freeBytes (const juce::File& place);

    /** "2.5 MB", "10 MB", "1.50 GB" (1 MB = 2^20 bytes). */
    static juce::String sizeText (juce::int64 bytes);

    /** Empty when the volume keeps spaceMargin bytes free beyond `bytes`, else
        "Not enough space: the samples need ... (plus 500 MB kept free), ... free". */
    static juce::String checkSpace (const juce::File& folder, juce::int64 bytes);

    static constexpr juce::int64 spaceMargin = 524288000;   // 500 MB

    //==============================================================================
    // Writing a kit into the library

    struct WritePlan
    {
        juce::String name;
        juce::File bankDir;
        juce::File target;      // bank/NAME (folder form) or bank/NAME.rmkit
        juce::File kitFile;     // bank/NAME/NAME.rmkit or bank/NAME.rmkit
        bool asFolder = false;
        std::vector<std::pair<juce::File, juce::File>> copies;   // source, final destination
        juce::int64 bytes = 0;
        juce::int32 references = 0;
        juce::int32 missing = 0;   // references that name no file (nothing there, a folder, a relative path)
        juce::int32 refused = 0;   // references to a file that is not audio the kit could play
        std::vector<juce::File> notAudio;   // those files, each once, in the order the kit first uses them
        std::vector<juce::File> replace;   // items to go to the Trash when the kit goes into place
    };

    /** The full paths (as juce::File gives them) of the samples that layers of the kit play
        now: they decoded already, so no decoder needs to be asked about them again. */
    using PlayingSamples = std::set<juce::String>;

    /** Decides where the kit goes and what to copy, and rewrites the document: its "name"
        and, for the folder form, each copied sample's "path" and "relative". Only sample
        files (isSampleFile) are copied; a reference to no file counts in `missing`, one to
        a file that is not audio in `refused`, and both keep their paths. A decoder is asked
        only about files that `playing` (may be null) does not name, and only with
        `decode`: without it, files that open like a sample count as samples, for a plan
        made on the message thread whose copies are decided again on the worker. Never
        fails; reads the files' status and opening bytes, writes nothing. Any thread. */
    static WritePlan planWrite (juce::XmlElement& document, const juce::File& bankFolder,
                                const juce::String& name, bool asFolder,
                                const PlayingSamples* playing = nullptr, bool decode = true);

    /** What the save of a kit to a bank runs on its worker: plans a copy of `document`
        (planWrite, a decoder asked about every sample `playing` does not name) and writes
        it (writeKit). With `keepBoth`, a name that another writer took meanwhile in either
        form (writeKit refuses it) gives way to the next free name (uniqueKitName) and the
        kit is planned and written again, at most keepBothTries times. On return `plan` is the plan
        of the last attempt (its name, places, copies and counts) with the `replace` it came
        with. `total` (may be null) receives the number of copies. A background worker. */
    static bool planAndWriteKit (WritePlan& plan, const juce::XmlElement& document, const PlayingSamples* playing,
                                 bool keepBoth, juce::String& error, const std::atomic<bool>* cancel,
                                 std::atomic<int>* progress, std::atomic<int>* total);

    static constexpr int keepBothTries = 16;

    /** Builds the kit in a hidden temporary sibling (locked while it lives, its samples and
        entries synced before it goes into place) and renames it into place, never
        replacing anything but an item of plan.replace. The item of plan.replace that stands
        at the target swaps places with the new kit in one step inside a hidden holder
        (where the file system cannot swap, it is put aside in a hidden holder and the new
        kit renamed in; recoverTemporaries knows both); then the other items of
        plan.replace go to the Trash and that one last. A kit of the same name in the other
        form that is not in plan.replace refuses the name as one in the same form does; that
        check, the placing and the Trash run under the bank's NameLock (waiting at most
        NameLock::workerWaitMs, else NameLock::busyText). A kill at any instant leaves the
        old kit or the new one under its name.
        Any failure before the end puts the old kit back. On false the temporary is gone,
        nothing that existed is lost (items already in the Trash stay there), and `error`
        holds one sentence naming the kit's final place, never the temporary, with the
        system's reason where it gave one; "already exists" only for a name that is taken. `cancel` and `progress` may be null; progress
        rises by one per copied sample. A background worker. */
    static bool writeKit (const WritePlan& plan, const juce::XmlElement& document, juce::String& error,
                          const std::atomic<bool>* cancel, std::atomic<int>* progress);

    /** Finishes what killed writes left in one folder of the library (the root, a bank, a
        kit folder or its "Samples"): a kit put aside for replacing returns to its name while
        that is free (a kit folder also onto an empty folder there: the name a killed write
        had claimed), else it goes to the Trash as the write meant; an old kit that a swap
        left hidden goes to the Trash; the hidden temporaries this system makes (".rmx-tmp-"
        names: kits and copies being built, half-written files, and with
        `withMoveLeftovers` the copies of a library move) are removed. Whatever a live write
        in any process still holds locked (FileSystem::ItemLock) is passed over, and so is
        what cannot be locked at all. The listing calls it before reading a folder. Any
        thread. */
    static void recoverTemporaries (const juce::File& folder, bool withMoveLeftovers);

    /** Rewrites a kit file whose samples moved with it: paths inside `oldBase` move onto
        `newBase`, every "relative" is recomputed from the kit file's folder, and the kit's
        name is set when `newName` is not empty. False with the sentence of KitFile. */
    static bool relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                 const juce::String& newName, juce::String& error);

    /** relocateKitFile for a kit file that still lies elsewhere: every "relative" is
        computed from `finalFolder`, the folder the kit file will lie in. */
    static bool relocateKitFile (const juce::File& kitFile, const juce::File& oldBase, const juce::File& newBase,
                                 const juce::String& newName, const juce::File& finalFolder, juce::String& error);

    //==============================================================================
    // Saving a kit folder in place: its samples gathered into its own "Samples"

    struct ResavePlan
    {
        juce::File kitFile;
        juce::File libraryRoot;                                  // its other kits may share files of "Samples"
        std::vector<std::pair<juce::File, juce::File>> copies;   // source, new file in "Samples"
        std::vector<std::pair<juce::File, juce::File>> remap;    // each used source, the file it uses now
        std::vector<juce::File> leftovers;   // visible files of "Samples" that no reference uses
        juce::int64 bytes = 0;               // total size of the sources of `copies`

        // Kept for the job: existing copies that matched by name, size and fast hash and
        // are reused only once their whole content matches too.
        std::vector<std::pair<juce::File, juce::File>> reused;   // source, existing copy
        std::vector<juce::File> existing;    // visible files of "Samples" before the save
        std::set<juce::String> takenNames;   // lower-case file names in "Samples"
        juce::StringArray elementSources;    // per sample reference of the document: its source path, or empty
    };

    /** Plans a save of a kit folder in place and rewrites the document's references to the
        files in "Samples": a source inside "Samples" stays, another is matched with an
        existing copy of the same name (ignoring case), size and fast hash, else gets a new
        unique name there. Only sample files (isSampleFile) come in from outside; references
        to anything else, or to nothing, stay as they are and count as missing. No decoder
        is asked about a source that `playing` (may be null) names. Reads the listing of
        "Samples", the opening bytes of the sources and the first 64 KiB of candidate
        copies. Any thread. */
    static ResavePlan planResave (juce::XmlElement& document, const juce::File& kitFile, const juce::File& libraryRoot,
                                  const PlayingSamples* playing = nullptr);

    /** Carries out a plan: confirms each reused copy by its whole content (a copy that
        differs is left and the source copied under a new name), copies the samples through
        hidden temporaries renamed into place without replacing, writes the kit file, and
        moves the copies no reference uses to the Trash (`trashed` counts those); a file
        that another kit of the library names is no leftover. On failure
        the copies made are removed, the kit file is untouched and `error` holds "Cancelled",
        "Cannot copy " + path, or the sentence of the space check, folder or writer.
        `total` receives the number of copies. A background worker. */
    static bool resave (ResavePlan& plan, juce::XmlElement& document, juce::String& error,
                        const std::atomic<bool>* cancel, std::atomic<int>* progress, std::atomic<int>* total,
                        int& trashed);

    //==============================================================================
    // Duplicating and moving library kits; never replacing, all or nothing.

    /** Copies a kit (file or kit folder) under `newName` in its own bank, through a hidden
        temporary renamed into place; the copy's sample paths inside the old kit folder move
        into the new one and its relative paths fit its final place. The name is refused
        while a kit of the other form has it (NameLock). On false nothing new is left and
        `error` holds "Duplicate cancelled", "Cannot copy " + path, the rewrite's sentence,
        "Cannot create " + path, or the NameLock's refusal. A background worker. */
    static bool duplicateKit (const LibraryKit& kit, const juce::String& newName, juce::File& newKitFile,
                              juce::String& error, const std::atomic<bool>* cancel);

    /** Moves a kit (file or kit folder) into `targetBank` as `newName`, renaming without
        replacing and rewriting its kit file for the new place. Nothing moves when it is in
        that bank already. The name is refused while a kit of the other form has it there
        (NameLock, waiting at most NameLock::messageThreadWaitMs). All or nothing: when a
        later step fails the kit is put back; only when that too fails does it stay moved,
        with `strandedAt` set to its new kit file. False with "Cannot move " + path, the
        NameLock's refusal or the rewrite's sentence. Any thread. */
    static bool moveKit (const LibraryKit& kit, const juce::File& targetBank, const juce::String& newName,
                         juce::File& newKitFile, juce::File& strandedAt, juce::String& error);

    //==============================================================================
    // Exporting a kit with its samples into a folder outside the library

    /** Plans the export of a kit into folder/folderName (or "folderName 2", "3", ...: the
        first name free now) and rewrites the document's references to the copies in its
        "Samples" as planWrite does, each source once, its copy named by uniqueFileName.
        References to no file count in `missing`, to a file that is not audio in `refused`;
        both keep their paths. A decoder is asked about every file `playing` (may be null)
        does not name. Writes nothing. A background worker. */
    static KitFile::ExportPlan planExport (juce::XmlElement& document, const juce::File& folder,
                                           const juce::String& folderName, const PlayingSamples* playing);

    /** Carries out an export plan: first removes what killed exports and writes left in
        the folder (recoverTemporaries); then builds the kit folder under a hidden
        temporary name beside its place (locked while it lives, its copies and entries
        synced) and renames it into place without replacing anything. When the name was
        taken meanwhile, the next free "folderName n" is taken, the document's paths are
        rewritten for it and `plan` follows. On false nothing of the export is left and
        `error` holds "Export cancelled", "Cannot copy " + source + " to " + copy + ": " +
        why, "Cannot write kit file: " + path + ": " + why or "Cannot create folder " + path
        + ": " + why, the paths those of the kit's final place. `progress` rises by one per
        copy. A background worker. */
    static bool exportKit (KitFile::ExportPlan& plan, juce::XmlElement& document, juce::String& error,
                           const std::atomic<bool>* cancel, std::atomic<int>* progress);

    /** A free hidden name in the folder: ".rmx-tmp-" + legal file name + "-" + random hex +
        extension. Nothing is created. */
    static juce::File tempSibling (const juce::File& folder, const juce::String& name, const juce::String& extension);

    /** Copies a folder file by file, hidden entries included, linked folders skipped. False
        when cancelled or when a copy fails; what was copied stays for the caller to remove. */
    static bool copyTree (const juce::File& source, const juce::File& target, const std::atomic<bool>* cancel);

    /** The one test of every copy of a sample into the library or an exported kit: a
        regular file with a sample extension whose opening bytes are those of an audio
        format the engine reads and that passes the sample loader's own test of being
        readable as audio, SampleData::open (not asked when `knownToDecode`, a file a
        layer plays now). Any thread. */
    static bool isSampleFile (const juce::File& file, bool knownToDecode = false);

    /** Copies one regular file of at most maxCopyBytes to a new name: never replaces an item
        standing there, never reads a FIFO or device, copies the size seen at opening, checks
        every write and syncs the copy; a partial copy is removed. The copy is locked against
        sweeps while it is written; with `keepLocked` the lock is handed over, for a copy
        under a temporary name. On false `reason` (may be null) holds why. */
    static bool copyFileNoReplace (const juce::File& source, const juce::File& destination,
                                   juce::String* reason = nullptr, FileSystem::ItemLock* keepLocked = nullptr);

    /** Files larger than this are not copied: far beyond any sample the engine plays. */
    static constexpr juce::int64 maxCopyBytes = (juce::int64) 4 << 30;

    /** The file name, or "base 2.ext", "base 3.ext", ...: the first whose lower-case form is
        not taken; it is added to `taken` (lower-cased). */
    static juce::String uniqueFileName (const juce::String& fileName, std::set<juce::String>& taken);

    /** The steps of writeKit and exportKit that a test can make fail. */
    enum class WriteStep { samplesFolder, copySample, writeKitFile, trashReplaced, finalRename,
                           swapReplaced /* true: the file system cannot swap two items */,
                           nameLock /* true: another holder keeps the bank's NameLock */ };

    /** Test seam: when set, asked before each step of writeKit and exportKit; true makes the step fail as
        a failing file system would. Never set outside tests. */
    static std::function<bool (WriteStep)>& writeFaultHook();
};

} // namespace rmx
