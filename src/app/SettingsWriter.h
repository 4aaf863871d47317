#pragma once

#include "app/AppSettings.h"

#include <condition_variable>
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
    into one write. One per process, never destroyed (instances torn down while the
    process exits may still use it). Its own lock is the innermost of the settings: it is
    taken under `settingsThreadLock` and the file lock, never the other way round, and
    never held while the disk is waited for. */
class SettingsWriter
{
public:
    static SettingsWriter& get();

    /** Queues the change and starts the thread when it is not running. Any thread. */
    void post (AppSettings::Change change, std::shared_ptr<AppSettings::Failures> failures);

    /** The newest values of the settings while a write is in progress (the record being
        written with every change posted since): copied into `record`, true. False when
        no write has published them. Any thread. */
    bool copyNewest (AppSettings& record);

    /** Applies the changes that wait for the writer to `record`, oldest first. Any thread. */
    void applyWaiting (AppSettings& record);

    /** Under both settings locks, which the caller holds: applies every change waiting to
        `record` (as read from the file), then `extra` when given, publishes the result as
        the newest values, writes it and retires the changes written. A failure goes to
        the changes' failure lists and, when there were any, to the log. Settings writer
        thread, or the thread in AppSettings::update. */
    bool writeWaiting (AppSettings& record, bool fileLockHeld, const AppSettings::Change* extra,
                       juce::String& error);

    /** Returns once nothing waits and the thread has ended (and is joined). Any thread but
        the writer. */
    void waitUntilWritten();

    /** Counted plug-in instances; the last one to go waits until everything is written.
        Message thread. */
    void addUser();
    void removeUser();

private:
    SettingsWriter() = default;

    struct Pending
    {
        AppSettings::Change change;
        std::shared_ptr<AppSettings::Failures> failures;
    };

    void run();
    void startThreadLocked (std::thread& finished);
    static void onExit();

    std::mutex lock;
    std::condition_variable idle;
    std::deque<Pending> waiting;            // references stay valid while more are appended
    std::unique_ptr<AppSettings> newest;    // only while a write is in progress or changes wait after it
    std::thread thread;
    bool running = false;
    bool closed = false;                    // the process is exiting: no new thread starts
    int users = 0;
};
}
