#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** What a library move leaves on disk while it runs, so that a move cut off by a kill or
    a crash is finished or put back at the next start.

    A move writes one small journal, "LibraryMove.xml" in the data folder, before it
    touches the first library item: the old and the new root, whether it renames or
    copies, and the top-level items with (for a copy) their hidden temporary names. The
    journal is replaced whole (temporary file, fsync, rename) and removed when the move
    has ended, whether it succeeded or put everything back. The move records the new
    root in the settings only once the whole library stands at its new place, so the
    root setting tells which way an interrupted move goes:
    - the setting names the new root: the move is finished (kit files rewritten again,
      and after a copy the old items still at the old place go to the Trash);
    - otherwise it is put back: renamed items go back to the old root, copies and
      temporaries of a copy are removed (their originals are still at the old place).

    A running move holds the advisory lock on "LibraryMove.lock" in the data folder for
    its whole life, so no other instance or process takes a live move for a cut-off one. */
namespace rmx::LibraryLocation
{
    struct MoveJournal
    {
        bool copying = false;
        juce::File from, to;
        juce::StringArray items;        // names of the top-level items, in move order
        juce::StringArray temporaries;  // for a copy: the hidden temporary name of each item
    };

    /** The journal as its text, and back. A text that does not describe a move (absolute
        roots, plain item names, one temporary per item for a copy) gives false. Any thread. */
    juce::String journalText (const MoveJournal& journal);
    bool parseJournal (const juce::String& text, MoveJournal& journal);

    juce::File moveJournalFile();

    /** Replaces the journal whole, synced to disk. False with a sentence naming the file. Any thread. */
    bool writeMoveJournal (const MoveJournal& journal, juce::String& error);

    /** Removes the journal. Any thread. */
    void removeMoveJournal();

    /** The lock a running move holds; `isHeld` is false when another move holds it
        beyond the time-out. Any thread. */
    class MoveLock
    {
    public:
        explicit MoveLock (int timeoutMs);
        ~MoveLock();
        bool isHeld() const noexcept;

    private:
        struct Held;
        std::unique_ptr<Held> held;

        JUCE_DECLARE_NON_COPYABLE (MoveLock)
    };

    /** Finishes or puts back a move that a kill or crash cut off (see above); nothing
        when there is no journal or a live move holds the lock. `currentRoot` gives the
        root the settings name. Each step taken is written to the diagnostic log. Any
        thread; at start-up, before the library is read. */
    void recoverInterruptedMove (const std::function<juce::File()>& currentRoot);
}
