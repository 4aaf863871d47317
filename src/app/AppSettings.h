#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace rmx
{
/** The settings shared by every instance of the plug-in, kept in "Settings.xml" in the
    data folder. Several instances in one process and several processes read and write
    the file: every change is a read-modify-write under `settingsThreadLock` and the
    advisory lock on "Settings.lock" that replaces the whole file in one rename, either
    at once on the calling thread (`update`) or on the process's settings writer thread
    (`post`). A reader takes no lock: the rename shows it the old file or the new one,
    never a part, so the editor's thread never waits for another instance or process.
    Only a file that holds no settings (absent, damaged, no regular file, too large) is
    ever replaced; one that could not be read for a cause that may pass (no permission,
    too many open files, an I/O error) is left as it is. A record has no lock of its own:
    its owner uses it on one thread at a time. */
class AppSettings
{
public:
    juce::StringArray searchPaths;      // file order, no exact duplicates, no empty entries
    bool autoAudition = true;
    juce::String lastFolder;
    juce::NamedValueSet ui;             // remembered editor values, all held as text
    bool libraryCopySamples = true;
    juce::String lastBank;
    juce::String libraryRoot;           // empty: the default root of AppPaths::kitDirectory
    bool loaded = false;                // set by every read of the file, also a failed one

    using Change = std::function<void (AppSettings&)>;

    /** Reads "Settings.xml" into this record, then applies the changes posted in this
        process that are not written yet, so the record holds the newest values at once;
        while a write is in progress it takes the values being written. It takes neither
        settings lock and never waits for a write: every write replaces the file whole.
        Only a regular file of at most maxFileBytes is read; the open never waits (a FIFO
        or a device in its place is refused at once). True when read or absent (a folder
        in its place counts as absent); false with "Settings file unreadable, defaults
        used: " + path when the file holds no settings, or "Cannot read settings: " + path
        + ": " + the system's reason when the read failed; the record's values are then
        left as they were (with the waiting changes applied). Any thread. */
    bool load (juce::String& error);

    /** Re-reads the file into this record, applies the changes posted before and not yet
        written, then `change` (when not empty), and writes the whole file, all under both
        locks, before it returns. After waiting 3 s for the file lock it writes without it
        (and logs that), so that a hung instance cannot freeze the others. True when the
        file was written; false with the sentence of AppPaths::ensureDirectory or "Cannot
        write settings: " + path. Every attempt to write raises writeGeneration. When the
        file could not be read for a cause that may pass, nothing is written: false with
        "Cannot read settings: " + path + ": " + the reason, the change applied to this
        record only, the posted changes left waiting for the writer.
        It waits for the disk: any thread but the message thread, which uses `post`. */
    bool update (const Change& change, juce::String& error);

    /** Sentences of failed writes of posted changes, collected for the owner that shows
        them. The writer thread adds, the owner takes; each under the list's own lock. */
    class Failures
    {
    public:
        /** The settings writer thread (or a thread in `update`). */
        void add (const juce::String& sentence);

        /** Everything added since the last call, oldest first. Any thread. */
        juce::StringArray take();

    private:
        std::mutex lock;
        juce::StringArray sentences;
    };

    /** Applies `change` to this record at once and hands it to the process's settings
        writer thread, which writes it with every other change waiting, in the order they
        were posted, by the same locked read-modify-write as `update` (the changes run
        there again, on a record read from the file: they must only capture values).
        Every load in the process sees the change from now on. A failed write adds its
        sentence to `failures` (when given) and writes it as one diagnostic log line.
        When the file cannot be read for a cause that may pass, or a folder stands in its
        place, nothing is written over it: the changes wait, each list of `failures` is
        told once "Settings not written until the file can be read: " + path + ": " + the
        reason (and the log once), and the writer tries again later, after 1 s and then
        less and less often. Changes still waiting when the process exits are dropped with
        one log line.
        Never waits for the disk or for a write in progress. Any thread. */
    void post (Change change, std::shared_ptr<Failures> failures = {});

    /** Returns once every change posted before the call has been written (or its write
        has failed) and the writer thread has ended; or, when the file cannot be read for
        now, once a try begun after the call has found so (the changes then keep waiting
        for the writer's next try). Any thread but the writer; it waits for the disk. */
    static void waitUntilWritten();

    /** Held by each plug-in instance for its life: when the last one goes, every posted
        change is written before its destructor returns, and no writer thread outlives it.
        The process's exit writes what is still waiting as well. Message thread. */
    class WriterUse
    {
    public:
        WriterUse();
        ~WriterUse();

        JUCE_DECLARE_NON_COPYABLE (WriterUse)
    };

    /** Test seam: every write of the settings file waits this long before it replaces the
        file, as a slow disk would. 0 (the default) for none. Any thread. */
    static void setWriteDelayForTests (int milliseconds) noexcept;

    /** A settings file longer than this is unreadable. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** What a read of a settings file found. `invalid`: whatever stands there holds no
        settings and may be replaced; `failed`: the read failed for a cause that may pass,
        and the file must be left as it is. */
    enum class FileRead { absent, read, invalid, failed };

    /** Reads a settings file's bytes: regular files of at most maxFileBytes only, opened
        without blocking. Nothing there, a dangling link or a folder is `absent`; a FIFO, a
        device, a socket, a loop of links or a file too large is `invalid`; a failed open
        or read (no permission, too many open files, an I/O error) is `failed`, with its
        errno in `systemError` when given. Any thread. */
    static FileRead readBytes (const juce::File& file, juce::MemoryBlock& bytes, int* systemError = nullptr);

    /** The "libraryRoot" setting as `load` finds it (empty: the default root), without a
        lock. `readFailed`, when given, is set when the file could not be read for a cause
        that may pass: the text is then not the file's. Any thread. */
    static juce::String readLibraryRoot (bool* readFailed = nullptr);

    /** "Settings.xml" and "Settings.lock" in AppPaths::dataDirectory(). */
    static juce::File settingsFile();
    static juce::File lockFile();

    /** An exclusive advisory lock (flock) on a lock file, held from construction to
        destruction. The constructor retries every 1 ms until the time-out; `fd` is -1
        when the lock was not obtained, and the caller then goes on without it. */
    class FileLock
    {
    public:
        FileLock (const juce::File& lockFile, int timeoutMs);
        ~FileLock();

        bool isHeld() const noexcept { return fd >= 0; }

        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };

    static constexpr int lockTimeoutMs = 3000;

private:
    friend class SettingsWriter;

    // The read itself: sets `loaded`; the fields only when the file was read. An error
    // sentence for `invalid` and `failed`; systemError receives the errno of a failure.
    FileRead readFile (juce::String& error, int* systemError = nullptr);
    std::unique_ptr<juce::XmlElement> toXml() const;

    // The document as it is written: the toolkit's XML writer in its default format.
    juce::MemoryBlock document() const;

    // The write itself, under both locks that the caller holds: the document of this
    // record replaces the file. Raises writeGeneration.
    bool writeLocked (bool fileLockHeld, juce::String& error) const;

    // A folder stands where the file belongs: it reads as no settings (the defaults), but
    // no write can replace it, and it is the user's: the writer leaves it as it is.
    static bool folderInTheWay();
};

/** The process-wide mutex of the settings, always taken before the "Settings.lock" file lock. */
std::recursive_mutex& settingsThreadLock();

/** Raised by one after every attempt to write the file (successful or not), on the thread
    that wrote: the settings writer thread for posted changes, the caller's for
    AppSettings::update. Nobody is called back: others read it (any thread) and compare
    it with the value they saw last to notice that the settings were written in this
    process. */
extern std::atomic<std::int32_t> writeGeneration;
}
