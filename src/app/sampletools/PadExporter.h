#pragma once

#include "app/sampletools/PadExport.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace rmx
{

/** Runs every pad render of one instance on one background thread, "Tamberlo export",
    in the order asked: file exports (rendered, written and reported) and drag renders
    made ahead of a drag (kept in memory for the drag, reported to nobody). Drag
    renders are deduplicated by the content key of their input; a newer request for a
    pad stops the older one. Finished file exports come back as results that the owner
    collects on the message thread; nothing is called back from the export thread.

    Once the process begins to exit, no job starts and a running one stops at its next
    block (see platform::ProcessExit).

    Threads: every public function runs on the message thread. The exporter's mutex
    guards its results, cancel flags and prepared renders and is never held while
    rendering or writing.
*/
class PadExporter
{
public:
    /** One finished job, for the status line. */
    struct Result
    {
        enum class Kind { fileExport = 0, dragRender = 1 };

        Kind kind = Kind::fileExport;
        int pad = 0;
        bool ok = false;
        bool cancelled = false;
        bool clipped = false;
        juce::String file;      // full path of the written file; empty when none
        juce::String message;   // one sentence
    };

    /** A finished drag render of one pad, holding the input's samples and patch for as
        long as it is kept. `pcm` has no frames when the pad makes no sound. */
    struct Prepared
    {
        std::uint64_t key = 0;
        std::shared_ptr<const PadExport::Pcm24> pcm;
        LayerPatch::Ptr patch;
        std::array<SampleData::Ptr, numLayers> samples;
    };

    PadExporter();

    /** Stops what is queued or running (a running job at its next block), waits for the
        export thread to end and releases everything. Message thread. */
    ~PadExporter();

    /** Queues a drag render of the input unless one with the same key is prepared or
        queued for its pad. Drops the prepared renders of every other pad and stops an
        older drag render of the same pad. Message thread. */
    void prepare (const PadExport::Input& input);

    /** Queues a file export to `target` (a name that is taken is never overwritten: the
        next free one is used). A queued or running file export of the same pad is
        cancelled. Message thread. */
    void startFileExport (PadExport::Input input, juce::File target);

    /** Cancels every queued or running job; prepared renders stay. Message thread. */
    void cancelAll();

    /** True from the moment a file export is queued until its result has been taken
        (takeResults), so that a caller which takes the results and then asks this never
        misses one that came in between. Message thread. */
    bool isExporting() const;

    /** Moves out the results gathered so far, in the order the jobs finished.
        Message thread. */
    std::vector<Result> takeResults();

    /** The prepared drag render of the pad when its key equals `key`, else null.
        Message thread. */
    std::shared_ptr<const PadExport::Pcm24> findPrepared (int pad, std::uint64_t key) const;

    /** Renders that ran to their end, and jobs that ended cancelled. Any thread. */
    int getRendersFinished() const noexcept { return rendersFinished.load(); }
    int getJobsStopped() const noexcept { return jobsStopped.load(); }

private:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    struct Shared
    {
        mutable std::mutex mutex;
        std::vector<Result> results;
        std::map<int, CancelFlag> fileCancels;
        std::map<int, CancelFlag> dragCancels;
        std::map<int, Prepared> prepared;
        std::map<int, std::uint64_t> inFlight;
        int pending = 0;
        int fileExportsInProgress = 0;
    };

    class Job;
    class Worker;

    /** Takes the job and queues it behind the others. Message thread. */
    void add (std::unique_ptr<Job> job);

    std::shared_ptr<Shared> shared;
    std::unique_ptr<Worker> worker;   // made by the first add()
    std::atomic<int> rendersFinished { 0 };
    std::atomic<int> jobsStopped { 0 };

    JUCE_DECLARE_NON_COPYABLE (PadExporter)
};

} // namespace rmx
