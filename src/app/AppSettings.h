#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace rmx
{
/** The settings shared by every instance of the plug-in, kept in "Settings.xml" in the
    data folder. Several instances in one process and several processes read and write
    the file: every read holds `settingsThreadLock` and the advisory lock on
    "Settings.lock"; every change is a locked read-modify-write (`update`) that replaces
    the whole file in one step. A record has no lock of its own: its owner uses it on
    one thread at a time. */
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

    /** Reads "Settings.xml" into this record under both locks (reading anyway when the file
        lock could not be had). True when read or absent; false with "Settings file
        unreadable, defaults used: " + path, the record's values left as they were. */
    bool load (juce::String& error);

    /** Re-reads the file into this record, applies `change` (when not empty) and writes the
        whole file, all under both locks. After waiting 3 s for the file lock it writes
        without it (and logs that), so that a hung instance cannot freeze the others.
        True when the file was written; false with the sentence of AppPaths::ensureDirectory
        or "Cannot write settings: " + path. Every attempt to write raises writeGeneration. */
    bool update (const std::function<void (AppSettings&)>& change, juce::String& error);

    /** The "libraryRoot" setting of the file (empty: the default root). */
    static juce::String readLibraryRoot();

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
    // The read itself, without locks: callers hold them.
    bool readFile (juce::String& error);
    std::unique_ptr<juce::XmlElement> toXml() const;
};

/** The process-wide mutex of the settings, always taken before the "Settings.lock" file lock. */
std::recursive_mutex& settingsThreadLock();

/** Raised by one after every attempt of AppSettings::update to write the file (successful
    or not); others compare it to notice that the settings were written in this process. */
extern std::atomic<std::int32_t> writeGeneration;
}
