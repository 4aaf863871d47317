#include "app/SettingsWriter.h"

#include "app/DiagnosticLog.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace rmx
{
SettingsWriter& SettingsWriter::get()
{
    static auto* writer = new SettingsWriter();
    return *writer;
}

namespace
{
    constexpr std::chrono::milliseconds firstRetry { 1000 }, longestRetry { 30000 };
}

void SettingsWriter::post (AppSettings::Change change, std::shared_ptr<AppSettings::Failures> failures)
{
    std::thread finished;
    {
        const std::lock_guard<std::mutex> l (lock);

        if (newest != nullptr && change)
            change (*newest);

        waiting.push_back ({ std::move (change), std::move (failures) });

        if (! running && ! closed)
            startThreadLocked (finished);
    }

    // The thread that ran before has left its loop: this only waits for it to return.
    if (finished.joinable())
        finished.join();
}

void SettingsWriter::startThreadLocked (std::thread& finished)
{
    // The exit handlers run in the reverse order of their registration: this one runs
    // before the static data built so far goes.
    static std::once_flag registered;
    std::call_once (registered, [] { std::atexit (onExit); });

    finished = std::move (thread);
    running = true;
    thread = std::thread ([this] { run(); });
}

void SettingsWriter::run()
{
    juce::Thread::setCurrentThreadName ("RuskarMax Settings Writer");

    for (;;)
    {
        {
            std::unique_lock<std::mutex> l (lock);

            // After a read that failed, the next try waits for its time, unless someone
            // waits for the changes or the thread is to end.
            if (blocked && ! hurry && ! ending && ! waiting.empty())
                wake.wait_until (l, retryAt, [this] { return hurry || ending || waiting.empty(); });

            if (waiting.empty() || (blocked && triedWhileEnding))
            {
                running = false;
                idle.notify_all();
                return;
            }

            hurry = false;
            trying = true;
        }

        tryOnce();

        const std::lock_guard<std::mutex> l (lock);
        trying = false;
        ++tries;
        triedWhileEnding = ending;
        idle.notify_all();
    }
}

bool SettingsWriter::tryOnce()
{
    const std::lock_guard<std::recursive_mutex> threadLock (settingsThreadLock());
    const AppSettings::FileLock fileLock (AppSettings::lockFile(), AppSettings::lockTimeoutMs);

    AppSettings record;
    juce::String error;
    int code = 0;
    const auto found = record.readFile (error, &code);

    // What writes killed in any process left beside the file goes, once for each
    // settings file: a live write anywhere holds its temporary's lock and is passed over.
    const auto file = AppSettings::settingsFile();
    if (file != sweptBeside)
    {
        FileSystem::removeAbandonedTemporaries (file);
        sweptBeside = file;
    }

    // A file that may hold good settings is never written over with what this process
    // knows; only one that holds no settings (absent, damaged, no regular file) is replaced.
    if (found == AppSettings::FileRead::failed)
    {
        holdBack ("Settings not written until the file can be read: " + AppSettings::settingsFile().getFullPathName()
                  + ": " + FileSystem::reasonText (code));
        return false;
    }

    // A folder in its place reads as no settings, but it is the user's and no write can
    // replace it: told once like a file that cannot be read, and tried again alike.
    if (found == AppSettings::FileRead::absent && AppSettings::folderInTheWay())
    {
        holdBack ("Settings not written until the file can be read: " + AppSettings::settingsFile().getFullPathName()
                  + ": " + FileSystem::reasonText (EISDIR));
        return false;
    }

    writeWaiting (record, fileLock.isHeld(), nullptr, found == AppSettings::FileRead::read, error);
    return true;
}

void SettingsWriter::holdBack (const juce::String& sentence)
{
    std::vector<std::shared_ptr<AppSettings::Failures>> toTell;
    bool log = false;
    {
        const std::lock_guard<std::mutex> l (lock);
        blocked = true;
        retryAt = Clock::now() + retryDelay;
        retryDelay = std::min (retryDelay * 2, longestRetry);

        // Each owner hears of it once while the file stays unreadable.
        for (auto& pending : waiting)
        {
            if (pending.failures != nullptr
                && std::find (warned.begin(), warned.end(), pending.failures) == warned.end())
            {
                warned.push_back (pending.failures);
                toTell.push_back (pending.failures);
            }
        }

        log = ! logged;
        logged = true;
    }

    if (log)
        DiagnosticLog::write (sentence);

    for (auto& list : toTell)
        list->add (sentence);
}

void SettingsWriter::readSucceededLocked()
{
    blocked = false;
    retryDelay = firstRetry;
    warned.clear();
    logged = false;
}

AppSettings::FileRead SettingsWriter::readNewest (AppSettings& record, juce::String& error)
{
    for (int attempt = 0;; ++attempt)
    {
        std::vector<AppSettings::Change> changes;
        std::uint64_t retiredBefore = 0;
        {
            const std::lock_guard<std::mutex> l (lock);

            if (newest != nullptr)
            {
                record = *newest;
                record.loaded = true;
                return AppSettings::FileRead::read;
            }

            for (auto& pending : waiting)
                if (pending.change)
                    changes.push_back (pending.change);

            retiredBefore = retired;
        }

        AppSettings read (record);
        juce::String readError;
        const auto found = read.readFile (readError);

        // A write that replaced the file meanwhile retired changes taken above: the file
        // read may be the one from before them, so read it again.
        if (attempt < 3)
        {
            const std::lock_guard<std::mutex> l (lock);

            if (retired != retiredBefore)
                continue;
        }

        for (auto& change : changes)
            change (read);

        record = std::move (read);
        error = readError;
        return found;
    }
}

void SettingsWriter::applyWaiting (AppSettings& record)
{
    const std::lock_guard<std::mutex> l (lock);

    for (auto& pending : waiting)
        if (pending.change)
            pending.change (record);
}

bool SettingsWriter::writeWaiting (AppSettings& record, bool fileLockHeld, const AppSettings::Change* extra,
                                   bool skipUnchanged, juce::String& error)
{
    // Only the holder of both settings locks removes changes, and appending keeps the
    // references: the batch can be used without the lock.
    std::vector<Pending*> batch;
    {
        const std::lock_guard<std::mutex> l (lock);
        readSucceededLocked();

        for (auto& pending : waiting)
            batch.push_back (&pending);
    }

    // The writer thread found its changes written by an update meanwhile.
    if (batch.empty() && extra == nullptr)
        return true;

    const auto before = skipUnchanged ? record.document() : juce::MemoryBlock();

    for (auto* pending : batch)
        if (pending->change)
            pending->change (record);

    if (extra != nullptr && *extra)
        (*extra) (record);

    // Changes that leave the settings as the file holds them need no write.
    bool written = true;

    if (! skipUnchanged || record.document() != before)
    {
        // From here until the changes are retired, a reader answers with these values.
        {
            const std::lock_guard<std::mutex> l (lock);
            newest = std::make_unique<AppSettings> (record);

            for (auto i = batch.size(); i < waiting.size(); ++i)
                if (waiting[i].change)
                    waiting[i].change (*newest);
        }

        written = record.writeLocked (fileLockHeld, error);
    }

    std::vector<Pending> done;
    {
        const std::lock_guard<std::mutex> l (lock);

        for (size_t i = 0; i < batch.size(); ++i)
        {
            done.push_back (std::move (waiting.front()));
            waiting.pop_front();
        }

        retired += batch.size();

        if (waiting.empty())
            newest.reset();

        wake.notify_all();
    }

    if (! written && ! done.empty())
    {
        DiagnosticLog::write (error);

        std::vector<AppSettings::Failures*> told;

        for (auto& pending : done)
        {
            auto* list = pending.failures.get();

            if (list != nullptr && std::find (told.begin(), told.end(), list) == told.end())
            {
                list->add (error);
                told.push_back (list);
            }
        }
    }

    return written;
}

void SettingsWriter::waitUntilWritten()
{
    finish (false);
}

void SettingsWriter::finish (bool endThread)
{
    std::thread finished;
    {
        std::unique_lock<std::mutex> l (lock);

        // A try under way may have taken its changes before this call: one more must end.
        const auto wanted = tries + (trying ? 2u : 1u);
        hurry = true;
        ending = ending || endThread;
        wake.notify_all();

        idle.wait (l, [&] { return ! running || (! endThread && blocked && tries >= wanted); });

        if (! running)
        {
            finished = std::move (thread);
            ending = false;
            triedWhileEnding = false;
        }
    }

    if (finished.joinable())
        finished.join();
}

void SettingsWriter::addUser()
{
    std::thread finished;
    {
        const std::lock_guard<std::mutex> l (lock);
        ++users;

        // Changes that the last instance left for want of a readable file.
        if (! waiting.empty() && ! running && ! closed)
            startThreadLocked (finished);
    }

    if (finished.joinable())
        finished.join();
}

void SettingsWriter::removeUser()
{
    {
        const std::lock_guard<std::mutex> l (lock);

        if (--users > 0)
            return;
    }

    finish (true);
}

void SettingsWriter::onExit()
{
    auto& writer = get();
    {
        const std::lock_guard<std::mutex> l (writer.lock);
        writer.closed = true;
    }

    writer.finish (true);

    // The thread ends with changes left when the file could not be read (or they came
    // after the close): they go with the process, and the log says so.
    bool dropped = false, unreadable = false;
    {
        const std::lock_guard<std::mutex> l (writer.lock);
        dropped = ! writer.waiting.empty();
        unreadable = writer.blocked;
    }

    if (dropped)
        DiagnosticLog::write (juce::String ("Settings changes dropped at exit")
                              + (unreadable ? ", the file could not be read: " : ": ")
                              + AppSettings::settingsFile().getFullPathName());
}

//==============================================================================
void AppSettings::Failures::add (const juce::String& sentence)
{
    const std::lock_guard<std::mutex> l (lock);
    sentences.add (sentence);
}

juce::StringArray AppSettings::Failures::take()
{
    const std::lock_guard<std::mutex> l (lock);
    juce::StringArray taken;
    taken.swapWith (sentences);
    return taken;
}

void AppSettings::post (Change change, std::shared_ptr<Failures> failures)
{
    if (change)
        change (*this);

    SettingsWriter::get().post (std::move (change), std::move (failures));
}

void AppSettings::waitUntilWritten()
{
    SettingsWriter::get().waitUntilWritten();
}

AppSettings::WriterUse::WriterUse()
{
    SettingsWriter::get().addUser();
}

AppSettings::WriterUse::~WriterUse()
{
    SettingsWriter::get().removeUser();
}
}
