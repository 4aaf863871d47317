// The queue of pad renders: one export thread, file exports and drag renders in
// order, deduplication by content key and per-pad cancellation.

#include "app/sampletools/PadExporter.h"

#include "app/sampletools/WavFileWriter.h"
#include "platform/FileSystem.h"
#include "platform/ProcessExit.h"
#include "platform/ThreadExit.h"

#include <algorithm>
#include <condition_variable>
#include <deque>

namespace rmx
{

//==============================================================================
/** One render, with its file written for a file export or its result kept for a drag. */
class PadExporter::Job
{
public:
    // The two counters are references into the exporter, so a job must be gone before the exporter
    // is. The destructor sees to that by joining the worker and dropping unrun jobs while the
    // counters still exist.
    Job (std::shared_ptr<Shared> sharedState, Result::Kind jobKind, PadExport::Input jobInput,
         juce::File jobTarget, CancelFlag flag, std::atomic<int>& renders, std::atomic<int>& stopped)
        : shared (std::move (sharedState)), kind (jobKind), input (std::move (jobInput)),
          target (std::move (jobTarget)), cancelFlag (std::move (flag)),
          rendersFinished (renders), jobsStopped (stopped)
    {
    }

    bool isFileExport() const noexcept { return kind == Result::Kind::fileExport; }

    /** Export thread. */
    void run()
    {
        // Worked out from the job's own copy of the input, this matches the key that prepare()
        // entered in `inFlight` for the same content.
        const auto key = input.key();
        const std::function<bool()> shouldStop = [this]
        {
            // Three independent reasons to stop: the pad's own flag, set by a newer request or
            // cancelAll(); the exit signal of the worker thread this runs on, set by
            // Worker::stop(); and the end of the process.
            return cancelFlag->load() || juce::Thread::currentThreadShouldExit()
                || platform::ProcessExit::hasBegun();
        };

        const auto audio = PadExport::render (input, shouldStop);
        if (! audio.cancelled)
            ++rendersFinished;

        // Asked again because a stop may arrive after the render's last poll. Such a job has
        // already counted as a finished render and counts as stopped too, so the two counters can
        // both rise for one job.
        bool cancelled = audio.cancelled || shouldStop();

        Result result;
        result.kind = kind;
        result.pad = input.pad;

        if (! cancelled)
        {
            if (audio.silent)
            {
                // `ok` stays false here, so for a file export silence is reported by its message
                // and no file is written.
                result.message = "The pad makes no sound: nothing to export";

                if (! isFileExport())
                {
                    // An entry without frames is stored on purpose. findPrepared() then returns
                    // non-null with nothing in it, which differs from "not ready", and prepare()
                    // finds the key and does not render the silent pad again.
                    auto empty = std::make_shared<PadExport::Pcm24>();
                    empty->sampleRate = input.sampleRate;
                    store (key, std::move (empty));
                }
            }
            else
            {
                std::shared_ptr<const PadExport::Pcm24> pcm = std::make_shared<PadExport::Pcm24> (PadExport::toPcm24 (audio));
                juce::String clipNote;

                if (pcm->clipped > 0)
                {
                    result.clipped = true;
                    clipNote = "clipped (" + juce::String (pcm->clipped) + " samples, peak "
                             + juce::String (pcm->peakDb, 1) + " dBFS)";
                }

                // Only the file branch can still turn into a cancellation, because writeFile()
                // polls the stop check while it writes. A drag render that got this far is kept.
                if (isFileExport())
                    cancelled = writeFile (*pcm, details (*pcm, audio.cut), clipNote, shouldStop, result);
                else
                {
                    result.ok = true;
                    store (key, std::move (pcm));
                }
            }
        }

        if (cancelled)
        {
            result.cancelled = true;
            ++jobsStopped;
        }

        // One locked step adds the result and lowers the count, so isExporting() sees either the
        // running export or its result and no gap between them. store() has already run by now, so
        // a drag key shows up in `prepared` before it leaves `inFlight`.
        const std::lock_guard<std::mutex> lock (shared->mutex);

        if (! isFileExport())
        {
            const auto running = shared->inFlight.find (input.pad);
            // The entry may already belong to a newer request. If key 1 is running and prepare()
            // enters key 2 for the pad, the job of key 1 finds 2 here and must leave it, or a
            // repeat of key 2 would be queued twice.
            if (running != shared->inFlight.end() && running->second == key)
                shared->inFlight.erase (running);
        }

        // A cancelled file export still yields a result, while a cancelled drag render leaves
        // none. A drag render that finished is added with its own kind, which is why isExporting()
        // filters by kind.
        if (isFileExport() || ! cancelled)
            shared->results.push_back (std::move (result));

        --shared->pending;
        if (isFileExport())
            --shared->fileExportsInProgress;
    }

private:
    static juce::String details (const PadExport::Pcm24& pcm, bool cut)
    {
        // Guards the division below. 96000 frames at 48000 give "2.00 s, 48.0 kHz, 24 bit".
        const double rate = pcm.sampleRate > 0.0 ? pcm.sampleRate : 48000.0;
        return juce::String ((double) pcm.left.size() / rate, 2) + " s, "
             + juce::String (rate / 1000.0, 1) + " kHz, 24 bit"
             + (cut ? ", cut at 10 s" : "");
    }

    /** Writes the file under the requested name or the next free one, fills in the
        result and returns whether the job ends cancelled. A file that was written is
        reported as exported, even when a stop request came during the write. */
    bool writeFile (const PadExport::Pcm24& pcm, const juce::String& info, const juce::String& clipNote,
                    const std::function<bool()>& shouldStop, Result& result)
    {
        const auto folder = target.getParentDirectory();
        const auto name = target.getFileNameWithoutExtension();
        auto chosen = target;

        if (FileSystem::entryExists (chosen))
            chosen = PadExport::freeFile (folder, name);

        juce::String error;
        bool ok = PadExport::writeWav (chosen, pcm, error, shouldStop);

        // A failure with the name now present on disk is read as a lost race for that name and
        // earns one retry. Any other failure, or a second one, goes on to the error report.
        if (! ok && ! shouldStop() && FileSystem::entryExists (chosen))
        {
            // Someone else took the name meanwhile: the next free one.
            chosen = PadExport::freeFile (folder, name);
            ok = PadExport::writeWav (chosen, pcm, error, shouldStop);
        }

        if (! ok)
        {
            // A write that failed while a stop was requested ends as cancelled rather than as an
            // export error, so no failure message is set.
            if (shouldStop())
                return true;

            result.message = "Export failed: " + error;
            return false;
        }

        result.ok = true;
        result.file = chosen.getFullPathName();
        result.message = "Exported \"" + chosen.getFileName() + "\" (" + info + ")";

        if (! chosen.getFullPathName().equalsIgnoreCase (target.getFullPathName()))
            result.message << " - the name was taken, so a new one";

        if (clipNote.isNotEmpty())
            result.message << " - " << clipNote;

        return false;
    }

    /** Keeps a finished drag render of the pad. Export thread. */
    void store (std::uint64_t key, std::shared_ptr<const PadExport::Pcm24> pcm)
    {
        // Declared before the lock because locals are destroyed in reverse order.
        Prepared replaced;
        const std::lock_guard<std::mutex> lock (shared->mutex);
        auto& slot = shared->prepared[input.pad];
        replaced = std::move (slot);
        // The patch and samples stay referenced next to the key, which counts them by identity, so
        // the objects that the key stands for live as long as the entry.
        slot = Prepared { key, std::move (pcm), input.patch, input.samples };
        // The lock is released before `replaced`: what it held is let go outside it.
    }

    std::shared_ptr<Shared> shared;
    Result::Kind kind;
    PadExport::Input input;
    juce::File target;
    CancelFlag cancelFlag;
    std::atomic<int>& rendersFinished;
    std::atomic<int>& jobsStopped;
};

//==============================================================================
/** The export thread: runs the queued jobs one at a time, in order. */
class PadExporter::Worker : public juce::Thread
{
public:
    Worker() : juce::Thread ("Tamberlo export") {}

    // stop() has to be called before the worker is destroyed; debug builds check it here.
    ~Worker() override { jassert (! isThreadRunning()); }

    /** Message thread. */
    void enqueue (std::unique_ptr<Job> job)
    {
        {
            const std::lock_guard<std::mutex> lock (queueMutex);
            queue.push_back (std::move (job));
        }
        // Notified after the mutex is released, so the woken thread does not run straight into a
        // lock still held here.
        wake.notify_one();
    }

    /** Asks the running job to stop at its next block and waits, without a time limit,
        until it has. Returns the jobs that never ran. Message thread. */
    std::deque<std::unique_ptr<Job>> stop()
    {
        // The signal comes first, then the queue mutex is taken, then the wake-up follows. Locking
        // in between means the worker has either not yet tested its condition and will see the
        // signal, or is already waiting and gets the notification.
        signalThreadShouldExit();

        std::deque<std::unique_ptr<Job>> neverRun;
        {
            const std::lock_guard<std::mutex> lock (queueMutex);
            neverRun.swap (queue);
        }

        wake.notify_all();
        platform::waitForThreadExit (*this, -1);
        return neverRun;
    }

    void run() override
    {
        for (;;)
        {
            std::unique_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock (queueMutex);
                wake.wait (lock, [this] { return threadShouldExit() || ! queue.empty(); });

                // Exit takes precedence over queued jobs; stop() hands those back to its caller.
                if (threadShouldExit())
                    return;

                // The job leaves the queue under the lock but runs outside it, so enqueue() does
                // not have to wait for a render.
                job = std::move (queue.front());
                queue.pop_front();
            }

            // Once the process exits no job starts, and the one in progress stops at
            // its next block (its stop check asks) before the exit goes on.
            const platform::ProcessExit::Scope exitScope;
            if (! exitScope.isOpen())
                return;

            job->run();
        }
    }

private:
    std::mutex queueMutex;
    std::condition_variable wake;
    std::deque<std::unique_ptr<Job>> queue;
};

//==============================================================================
PadExporter::PadExporter() : shared (std::make_shared<Shared>()) {}

PadExporter::~PadExporter()
{
    // Without a single add() there is no thread to stop. Otherwise the flags are raised first,
    // then the thread is joined, and the unrun jobs die at the end of this block, while the
    // counters they refer to still exist.
    if (worker != nullptr)
    {
        cancelAll();
        auto neverRun = worker->stop();
        worker.reset();
    }

    shared.reset();
}

void PadExporter::add (std::unique_ptr<Job> job)
{
    if (worker == nullptr)
    {
        worker = std::make_unique<Worker>();
        worker->startThread();
    }

    {
        // Counted before the job is queued. The worker could otherwise finish it first and lower a
        // count that had not been raised yet. The kind must also be read before the job is moved
        // away.
        const std::lock_guard<std::mutex> lock (shared->mutex);
        ++shared->pending;
        if (job->isFileExport())
            ++shared->fileExportsInProgress;
    }

    worker->enqueue (std::move (job));
}

void PadExporter::prepare (const PadExport::Input& input)
{
    const auto key = input.key();
    // Each request gets its own flag, so stopping the older job cannot touch the new one.
    auto flag = std::make_shared<std::atomic<bool>> (false);
    std::vector<Prepared> dropped;   // released after the lock

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);

        // Both early returns come before any change, so a repeated request neither restarts its
        // own render nor drops those of other pads.
        const auto done = shared->prepared.find (input.pad);
        if (done != shared->prepared.end() && done->second.key == key)
            return;

        const auto running = shared->inFlight.find (input.pad);
        if (running != shared->inFlight.end() && running->second == key)
            return;

        // Only the pad under the mouse keeps its render.
        for (auto it = shared->prepared.begin(); it != shared->prepared.end();)
        {
            // The pad's own outdated entry stays until store() replaces it. findPrepared()
            // compares keys, so it is not handed out for the new input.
            if (it->first != input.pad)
            {
                dropped.push_back (std::move (it->second));
                it = shared->prepared.erase (it);
            }
            else
                ++it;
        }

        // The first request for a pad creates a null entry here, hence the check before the old
        // flag is raised.
        auto& current = shared->dragCancels[input.pad];
        if (current != nullptr)
            current->store (true);
        current = flag;

        shared->inFlight[input.pad] = key;
    }

    // Reached only after the lock above is released: add() takes the same mutex, which is not
    // recursive, and would deadlock otherwise.
    add (std::make_unique<Job> (shared, Result::Kind::dragRender, input, juce::File(), flag,
                                rendersFinished, jobsStopped));
}

void PadExporter::startFileExport (PadExport::Input input, juce::File target)
{
    auto flag = std::make_shared<std::atomic<bool>> (false);

    {
        const std::lock_guard<std::mutex> lock (shared->mutex);
        // There is no lookup by key as in prepare(): asking twice for the same export stops the
        // first job and renders again. The pad is read here, before `input` is moved into the job.
        auto& current = shared->fileCancels[input.pad];
        if (current != nullptr)
            current->store (true);
        current = flag;
    }

    add (std::make_unique<Job> (shared, Result::Kind::fileExport, std::move (input), std::move (target), flag,
                                rendersFinished, jobsStopped));
}

void PadExporter::cancelAll()
{
    const std::lock_guard<std::mutex> lock (shared->mutex);

    // Flags of finished jobs are still in the maps. Raising them has no effect, since a new
    // request brings a new flag.
    for (auto& entry : shared->fileCancels)
        entry.second->store (true);

    for (auto& entry : shared->dragCancels)
        entry.second->store (true);

    // The cancelled keys must go at once, or a prepare() for the same content would take a dying
    // job for a live one and queue nothing.
    shared->inFlight.clear();
}

bool PadExporter::isExporting() const
{
    const std::lock_guard<std::mutex> lock (shared->mutex);
    return shared->fileExportsInProgress > 0
        || std::any_of (shared->results.begin(), shared->results.end(),
                        [] (const Result& r) { return r.kind == Result::Kind::fileExport; });
}

std::vector<PadExporter::Result> PadExporter::takeResults()
{
    std::vector<Result> taken;
    const std::lock_guard<std::mutex> lock (shared->mutex);
    taken.swap (shared->results);
    return taken;
}

std::shared_ptr<const PadExport::Pcm24> PadExporter::findPrepared (int pad, std::uint64_t key) const
{
    const std::lock_guard<std::mutex> lock (shared->mutex);
    const auto found = shared->prepared.find (pad);
    if (found == shared->prepared.end() || found->second.key != key)
        return {};
    // The caller shares ownership, so the audio stays valid even if the entry is replaced or
    // dropped afterwards.
    return found->second.pcm;
}

} // namespace rmx
