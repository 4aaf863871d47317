#pragma once

#include "app/AppSettings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rmx
{
/** The process's settings writer behind AppSettings::post: the changes posted and not yet
    written, in order, the newest values while a write is in progress, and the thread
    "RuskarMax Settings Writer" that writes them. The thread runs while changes wait and
    ends when none is left; every change waiting when it takes the settings locks goes
    into one write. When the file cannot be read for a cause that may pass, the thread
    writes nothing, keeps the changes and tries again later (after 1 s, then at longer
    intervals up to 30 s), until the changes are written or the last plug-in instance
    goes. One per process, never destroyed (instances torn down while the process exits
    may still use it). Its own lock is the innermost of the settings: it is taken under
    `settingsThreadLock` and the file lock, never the other way round, and never held
    while the disk is waited for. */
class SettingsWriter
{
public:
    static SettingsWriter& get();

    /** Queues the change and starts the thread when it is not running. Any thread. */
    void post (AppSettings::Change change, std::shared_ptr<AppSettings::Failures> failures);

    /** Fills `record` with the newest settings of the process, without a lock and without
        waiting for a write: the values of a write in progress, else the file (read as it
        stands: every write replaces it whole) with the changes that wait applied on top.
        A failed or invalid read leaves the record's own values under those changes.
        Returns what the read found (`read` for the values of a write in progress), with
        the read's sentence in `error`. Any thread. */
    AppSettings::FileRead readNewest (AppSettings& record, juce::String& error);

    /** Applies the changes that wait for the writer to `record`, oldest first. Any thread. */
    void applyWaiting (AppSettings& record);

    /** Under both settings locks, which the caller holds, after a read of the file into
        `record` that did not fail: applies every change waiting (as read from the file),
        then `extra` when given, publishes the result as the newest values, writes it and
        retires the changes written. With `skipUnchanged` (the file was read as settings)
        nothing is written when the changes leave the document as it was. A failure goes
        to the changes' failure lists and, when there were any, to the log. Settings writer
        thread, or the thread in AppSettings::update. */
    bool writeWaiting (AppSettings& record, bool fileLockHeld, const AppSettings::Change* extra,
                       bool skipUnchanged, juce::String& error);

    /** See AppSettings::waitUntilWritten. Any thread but the writer. */
    void waitUntilWritten();

    /** Counted plug-in instances; the last one to go waits until everything is written
        (or one more try found the file unreadable: the changes then wait for the next
        instance). The first one starts the thread for changes left waiting. Message thread. */
    void addUser();
    void removeUser();

private:
    SettingsWriter() = default;

    using Clock = std::chrono::steady_clock;

    struct Pending
    {
        AppSettings::Change change;
        std::shared_ptr<AppSettings::Failures> failures;
    };

    void run();
    bool tryOnce();
    void holdBack (const juce::String& sentence);
    void readSucceededLocked();
    void finish (bool endThread);
    void startThreadLocked (std::thread& finished);
    static void onExit();

    std::mutex lock;
    std::condition_variable idle;           // a try has ended, or the thread
    std::condition_variable wake;           // the thread waiting for its next try
    std::deque<Pending> waiting;            // references stay valid while more are appended
    std::unique_ptr<AppSettings> newest;    // only while a write is in progress or changes wait after it
    std::uint64_t retired = 0;              // changes retired so far, written or failed
    std::thread thread;
    juce::File sweptBeside;                 // whose temporaries went; tryOnce only, under the settings thread lock
    bool running = false;
    bool closed = false;                    // the process is exiting: no new thread starts
    int users = 0;

    // A file that could not be read: the changes wait for the next try.
    bool blocked = false;
    Clock::time_point retryAt;
    std::chrono::milliseconds retryDelay { 1000 };
    std::vector<std::shared_ptr<AppSettings::Failures>> warned;   // told of the present failure
    bool logged = false;
    std::uint64_t tries = 0;                // tries ended
    bool trying = false;
    bool hurry = false;                     // someone waits: the next try starts at once
    bool ending = false;                    // the thread ends after its next try
    bool triedWhileEnding = false;
};
}
