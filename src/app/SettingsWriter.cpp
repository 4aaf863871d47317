#include "app/SettingsWriter.h"

#include "app/DiagnosticLog.h"

#include <algorithm>
#include <cstdlib>

namespace rmx
{
SettingsWriter& SettingsWriter::get()
{
    static auto* writer = new SettingsWriter();
    return *writer;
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
            const std::lock_guard<std::mutex> l (lock);

            if (waiting.empty())
            {
                running = false;
                idle.notify_all();
                return;
            }
        }

        const std::lock_guard<std::recursive_mutex> threadLock (settingsThreadLock());
        const AppSettings::FileLock fileLock (AppSettings::lockFile(), AppSettings::lockTimeoutMs);

        // What other instances and processes wrote is kept; an unreadable file is replaced.
        AppSettings record;
        juce::String ignored;
        record.readFile (ignored);
        writeWaiting (record, fileLock.isHeld(), nullptr, ignored);
    }
}

bool SettingsWriter::copyNewest (AppSettings& record)
{
    const std::lock_guard<std::mutex> l (lock);

    if (newest == nullptr)
        return false;

    const bool loaded = record.loaded;
    record = *newest;
    record.loaded = loaded;
    return true;
}

void SettingsWriter::applyWaiting (AppSettings& record)
{
    const std::lock_guard<std::mutex> l (lock);

    for (auto& pending : waiting)
        if (pending.change)
            pending.change (record);
}

bool SettingsWriter::writeWaiting (AppSettings& record, bool fileLockHeld, const AppSettings::Change* extra,
                                   juce::String& error)
{
    // Only the holder of both settings locks removes changes, and appending keeps the
    // references: the batch can be used without the lock.
    std::vector<Pending*> batch;
    {
        const std::lock_guard<std::mutex> l (lock);

        for (auto& pending : waiting)
            batch.push_back (&pending);
    }

    // The writer thread found its changes written by an update meanwhile.
    if (batch.empty() && extra == nullptr)
        return true;

    for (auto* pending : batch)
        if (pending->change)
            pending->change (record);

    if (extra != nullptr && *extra)
        (*extra) (record);

    // From here until the changes are retired, a reader that cannot have the settings
    // lock answers with these values instead of waiting for the disk.
    {
        const std::lock_guard<std::mutex> l (lock);
        newest = std::make_unique<AppSettings> (record);

        for (auto i = batch.size(); i < waiting.size(); ++i)
            if (waiting[i].change)
                waiting[i].change (*newest);
    }

    const bool written = record.writeLocked (fileLockHeld, error);

    std::vector<Pending> retired;
    {
        const std::lock_guard<std::mutex> l (lock);

        for (size_t i = 0; i < batch.size(); ++i)
        {
            retired.push_back (std::move (waiting.front()));
            waiting.pop_front();
        }

        if (waiting.empty())
            newest.reset();
    }

    if (! written && ! retired.empty())
    {
        DiagnosticLog::write (error);

        std::vector<AppSettings::Failures*> told;

        for (auto& pending : retired)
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
    std::thread finished;
    {
        std::unique_lock<std::mutex> l (lock);
        idle.wait (l, [this] { return ! running; });
        finished = std::move (thread);
    }

    if (finished.joinable())
        finished.join();
}

void SettingsWriter::addUser()
{
    const std::lock_guard<std::mutex> l (lock);
    ++users;
}

void SettingsWriter::removeUser()
{
    {
        const std::lock_guard<std::mutex> l (lock);

        if (--users > 0)
            return;
    }

    waitUntilWritten();
}

void SettingsWriter::onExit()
{
    auto& writer = get();
    {
        const std::lock_guard<std::mutex> l (writer.lock);
        writer.closed = true;
    }

    writer.waitUntilWritten();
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
