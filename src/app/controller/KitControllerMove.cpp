// Moving the kit library to another folder: the preview that plans the move, the
// refusals before anything is touched, the move job on the Library Worker with its
// progress and stop, and the report that makes the new folder the root only when the
// whole library arrived there. Preview and move run under flows of their own, so
// stopping them never touches a save or an import queued beside them.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"

namespace rmx
{

namespace
{
    const juce::String moveFlow ("library move");
    const juce::String previewFlow ("location preview");

    const char* const stoppedText = "Move stopped: nothing changed, the library stays where it was";

    /** Ends a move in the shared state from the job's report. Any thread. */
    void finishMove (KitController::MoveShared& shared, const LibraryLocation::MoveReport& report)
    {
        const juce::ScopedLock sl (shared.lock);
        shared.running = false;
        shared.done = true;
        shared.ok = report.outcome.ok;
        shared.cancelled = report.outcome.cancelled;
        shared.details = report.plan.conflicts;
        shared.filesCopied = shared.progress.filesDone.load();
        shared.bytesCopied = shared.progress.bytesDone.load();
        shared.message = report.message;
    }
} // namespace

//==============================================================================
void KitController::MoveShared::reset()
{
    running = done = ok = cancelled = copying = false;
    filesCopied = totalFiles = 0;
    bytesCopied = totalBytes = 0;
    source.clear();
    target.clear();
    message.clear();
    details.clear();
    progress.filesDone = 0;
    progress.bytesDone = 0;
}

//==============================================================================
void KitController::previewLibraryLocation (const juce::File& folder)
{
    clearStatusQueue();
    locationPlan.reset();

    {
        const juce::ScopedLock sl (moveShared->lock);

        if (moveShared->running)
        {
            setStatus (StatusMessage::Warning, "The kit library is being moved");
            return;
        }

        moveShared->reset();
    }

    locationChoice = LibraryLocation::resolve (folder);
    const auto from = getLibraryRoot();
    const auto to = locationChoice.root;

    // A library whose root is not known has nothing that could be moved.
    const auto error = locationChoice.kind == 3 ? locationChoice.error
                     : ! isLibraryRootKnown()   ? libraryWriteProblem()
                                                : juce::String();

    if (error.isNotEmpty())
    {
        auto refused = std::make_shared<LibraryLocation::Plan>();
        refused->from = from;
        refused->to = to;
        refused->error = error;
        locationPlan = std::move (refused);

        setStatus (StatusMessage::Error, error);
        listeners.call ([] (Listener& l) { l.libraryChanged(); });
        return;
    }

    const int generation = ++locationPreviewGeneration;
    locationPreviewPending = generation;
    busyText = "Reading the kit library";

    // Written by the job, read by its completion: the worker's lock orders the two.
    auto result = std::make_shared<std::shared_ptr<const LibraryLocation::Plan>>();

    auto arrived = whileAlive ([this, generation, result]
    {
        if (generation != locationPreviewPending)
            return;

        locationPreviewPending = 0;
        const auto& plan = *result;

        if (plan != nullptr && ! plan->cancelled)
        {
            locationPlan = plan;
            listeners.call ([] (Listener& l) { l.libraryChanged(); });
        }
    });

    auto dropped = whileAlive ([this, generation]
    {
        if (generation == locationPreviewPending)
            locationPreviewPending = 0;
    });

    libraryWorker->post ([from, to, result, arrived] (Worker& w)
    {
        *result = std::make_shared<const LibraryLocation::Plan> (LibraryLocation::plan (from, to, w.cancelFlag()));
        w.complete (arrived);
    }, previewFlow, std::move (dropped));
}

//==============================================================================
void KitController::moveLibrary()
{
    clearStatusQueue();

    if (locationPlan == nullptr)
    {
        setStatus (StatusMessage::Warning, "Choose the new location first");
        return;
    }

    if (isLibraryMoving())
        return;

    const auto plan = locationPlan;

    const auto refuse = [this, &plan] (const juce::String& text, const juce::StringArray& details)
    {
        {
            const juce::ScopedLock sl (moveShared->lock);
            moveShared->reset();
            moveShared->done = true;
            moveShared->source = plan->from.getFullPathName();
            moveShared->target = plan->to.getFullPathName();
            moveShared->message = text;
            moveShared->details = details;
        }

        setStatus (StatusMessage::Warning, text);
        listeners.call ([] (Listener& l) { l.libraryChanged(); });
    };

    if (! plan->ok)
        return refuse ("Not moved: " + plan->error, {});

    if (! plan->conflicts.isEmpty())
        return refuse ("Not moved: the new location already has " + plan->conflicts.joinIntoString (", ")
                           + " (nothing is overwritten, nothing changed)",
                       plan->conflicts);

    if (plan->spaceError.isNotEmpty())
        return refuse ("Not moved: " + plan->spaceError, {});

    // No undo step may span the move.
    host.applyPendingHostState();
    finishOperation();
    closeAllGestures();

    {
        const juce::ScopedLock sl (moveShared->lock);
        moveShared->reset();
        moveShared->running = true;
        moveShared->source = plan->from.getFullPathName();
        moveShared->target = plan->to.getFullPathName();
        moveShared->totalFiles = plan->files;
        moveShared->totalBytes = plan->bytes;
        moveShared->copying = plan->needsCopy;
    }

    const auto from = plan->from;
    const auto to = plan->to;

    busyText = "Moving the kit library";
    DiagnosticLog::write ("Library move: " + from.getFullPathName() + " -> " + to.getFullPathName());

    // Written by the job (or by the drop), read by the completion: the worker's lock orders them.
    auto report = std::make_shared<LibraryLocation::MoveReport>();

    auto finished = whileAlive ([this, report, to]
    {
        const auto& outcome = report->outcome;

        // The job stored the new root already; this instance follows it now.
        if (outcome.ok)
            adoptRootSetting (rootSettingValue (to.getFullPathName()));

        setStatus (report->warning ? StatusMessage::Warning : StatusMessage::Info, report->message);

        DiagnosticLog::write ("Library move: " + report->message);
        for (const auto& line : outcome.trashErrors)
            DiagnosticLog::write ("Library move: " + line);

        listeners.call ([] (Listener& l) { l.libraryChanged(); });
    });

    // Dropped before it ran (a stop of all work): nothing was touched, and it says so.
    auto dropped = [shared = moveShared, report, finished]
    {
        report->outcome.cancelled = true;
        report->outcome.error = stoppedText;
        report->message = stoppedText;
        report->warning = true;
        finishMove (*shared, *report);
        finished();
    };

    libraryWorker->post ([shared = moveShared, from, to, report, finished] (Worker& w)
    {
        w.done = 0;
        w.total = 0;
        *report = LibraryLocation::runMove (from, to, w.cancelFlag(), &shared->progress,
                                            [&w] (const LibraryLocation::Plan& fresh) { w.total = fresh.files; },
                                            &KitController::recordMovedRoot);
        finishMove (*shared, *report);
        w.complete (finished);
    }, moveFlow, std::move (dropped));

    listeners.call ([] (Listener& l) { l.libraryChanged(); });
}

//==============================================================================
KitController::LocationMove KitController::getLocationMove() const
{
    const juce::ScopedLock sl (moveShared->lock);
    const auto& s = *moveShared;

    LocationMove m;
    m.running = s.running;
    m.done = s.done;
    m.ok = s.ok;
    m.cancelled = s.cancelled;
    m.filesDone = s.running ? s.progress.filesDone.load() : s.filesCopied;
    m.totalFiles = s.totalFiles;
    m.bytesDone = s.running ? s.progress.bytesDone.load() : s.bytesCopied;
    m.totalBytes = s.totalBytes;
    m.copying = s.copying;
    m.source = s.source;
    m.target = s.target;
    m.message = s.message;
    m.details = s.details;
    return m;
}

void KitController::cancelLibraryMove()
{
    clearStatusQueue();

    if (isLibraryMoving() || locationPreviewPending != 0)
    {
        libraryWorker->cancelFlow (moveFlow);
        libraryWorker->cancelFlow (previewFlow);
    }

    locationPreviewPending = 0;
}

void KitController::clearLocationFlow()
{
    if (isLibraryMoving())
        return;

    locationPlan.reset();
    locationChoice = {};

    const juce::ScopedLock sl (moveShared->lock);
    moveShared->reset();
}

} // namespace rmx
