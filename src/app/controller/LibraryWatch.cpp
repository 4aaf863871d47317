#include "app/controller/LibraryWatch.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "platform/FileStatus.h"
#include "platform/ProcessExit.h"
#include "platform/ThreadExit.h"

#include <optional>
#include <sys/stat.h>

namespace rmx
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** Whether the root can be used: an existing folder (or a link to one). The default
    folder is made when it is needed, so its absence is no problem; a file or a link to
    nothing in its place is. The entry itself is looked at first and once, so a default
    folder that another thread makes (or removes) meanwhile is never taken for
    something else standing in its place. */
bool isReachableRoot (const juce::File& root, bool isDefault)
{
    const auto path = root.getFullPathName();

    if (path.isEmpty())
        return false;

    struct stat entry {};

    if (::lstat (path.toRawUTF8(), &entry) != 0)
        return isDefault;

    if (S_ISDIR (entry.st_mode))
        return true;

    return S_ISLNK (entry.st_mode) && root.isDirectory();
}
} // namespace

/** What the owner and the thread share; the thread holds it for as long as it runs. */
struct LibraryWatch::Shared
{
    juce::CriticalSection lock;
    std::optional<Request> waiting;    // under lock
    std::vector<Finding> findings;     // under lock
    Look look { &LibraryWatch::look }; // under lock
    juce::WaitableEvent wake;          // every request and the stop

    // Written under lock, read without it, so that an idle tick takes no lock.
    std::atomic<double> lookingSince { -1.0 }; // -1: no look runs
    std::atomic<bool> anyFindings { false };
};

class LibraryWatch::Thread : public juce::Thread
{
public:
    explicit Thread (std::shared_ptr<Shared> s)
        : juce::Thread ("RuskarMax Library Watch"),
          shared (std::move (s))
    {
    }

    ~Thread() override
    {
        // Only deleted once the thread has ended (by the owner or by keepUntilEnded).
        jassert (! isThreadRunning());
    }

    void run() override
    {
        const auto s = shared;

        while (! threadShouldExit())
        {
            std::optional<Request> request;
            Look look;
            {
                const juce::ScopedLock sl (s->lock);
                request.swap (s->waiting);
                if (request.has_value())
                {
                    look = s->look;
                    s->lookingSince = nowMs();
                }
            }

            if (! request.has_value())
            {
                // Every request and the stop signal the event (a signal before the wait
                // is kept), so an idle watch sleeps until then.
                s->wake.wait (-1.0);
                continue;
            }

            std::optional<Finding> found;
            {
                // Once the process exits no look starts, and one in progress ends first.
                const platform::ProcessExit::Scope exitScope;
                if (exitScope.isOpen())
                    found = look (*request);
            }

            const juce::ScopedLock sl (s->lock);
            s->lookingSince = -1.0;
            if (found.has_value())
            {
                s->findings.push_back (std::move (*found));
                s->anyFindings = true;
            }
        }
    }

private:
    const std::shared_ptr<Shared> shared;
};

LibraryWatch::LibraryWatch()
    : shared (std::make_shared<Shared>())
{
}

LibraryWatch::~LibraryWatch()
{
    if (thread == nullptr)
        return;

    thread->signalThreadShouldExit();
    shared->wake.signal();

    if (platform::waitForThreadExit (*thread, stopWaitMs))
        return;

    // Killing it could leave a lock held for good; it ends when its look returns.
    DiagnosticLog::write (thread->getThreadName() + " is still waiting for the disk; left to end by itself");
    platform::keepUntilEnded (std::move (thread));
}

void LibraryWatch::post (const Request& request)
{
    {
        const juce::ScopedLock sl (shared->lock);
        auto merged = request;
        if (const auto& older = shared->waiting)
        {
            merged.full = merged.full || older->full;
            merged.readSetting = merged.readSetting || older->readSetting;
        }
        shared->waiting = merged;
    }

    if (thread == nullptr)
    {
        thread = std::make_unique<Thread> (shared);
        thread->startThread (juce::Thread::Priority::low);
    }

    shared->wake.signal();
}

std::vector<LibraryWatch::Finding> LibraryWatch::take()
{
    std::vector<Finding> taken;
    if (! shared->anyFindings.load())
        return taken;

    const juce::ScopedLock sl (shared->lock);
    taken.swap (shared->findings);
    shared->anyFindings = false;
    return taken;
}

bool LibraryWatch::isHung() const
{
    const double since = shared->lookingSince.load();
    return since >= 0.0 && nowMs() - since > (double) hangMs;
}

bool LibraryWatch::isIdle() const
{
    const juce::ScopedLock sl (shared->lock);
    return shared->lookingSince.load() < 0.0 && ! shared->waiting.has_value();
}

void LibraryWatch::setLook (Look look)
{
    const juce::ScopedLock sl (shared->lock);
    shared->look = std::move (look);
}

LibraryWatch::Finding LibraryWatch::look (const Request& request)
{
    Finding found;
    found.request = request;

    if (request.full)
    {
        found.fileExamined = true;
        found.fileTime = platform::FileStatus::of (AppSettings::settingsFile()).modTimeMs;
        found.documentsKitsFound = true;
        found.documentsKits = AppPaths::documentsKitDirectory();
    }

    if (request.readSetting || (found.fileExamined && found.fileTime != request.knownFileTime))
    {
        // Read without a lock (the file is replaced whole), so a look never waits for
        // another instance's write.
        found.settingRead = true;
        found.setting = AppSettings::readLibraryRoot (&found.settingFailed);
    }

    if (request.full && request.lookAtRoot)
    {
        found.rootExamined = true;
        found.reachable = isReachableRoot (request.root, request.rootIsDefault);
    }

    return found;
}

} // namespace rmx
