// Import of a folder of sample folders as a bank: the preview that reads the folder,
// the job that builds one kit per plan and writes it into the bank, the stop and the
// report. Both jobs run on the Library Worker under flows of their own, so stopping an
// import never touches a save or a move queued beside it.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryPaths.h"
#include "samples/SampleData.h"

namespace rmx
{

namespace
{
    // cancelImport stops the jobs by these names, so each job must be posted under its own.
    const juce::String importFlow ("import");
    const juce::String previewFlow ("import preview");

    /** Ends the import in the shared state. Any thread. */
    void finishImport (KitController::ImportShared& shared, bool cancelled)
    {
        const juce::ScopedLock sl (shared.lock);
        shared.summary.cancelled = cancelled;
        shared.summary.done = true;
        shared.currentKit.clear();
        // Cleared after the summary is filled in: startImport and clearImport test it without
        // taking the lock.
        shared.running = false;
    }

    /** Builds and writes each planned kit in turn. Library Worker. */
    void runImport (KitController::Worker& worker, KitController::ImportShared& shared,
                    const std::vector<ImportKitPlan>& plans, const juce::File& bankFolder, bool copySamples)
    {
        // Handed on to build and writeKit, so a stop takes effect inside a large kit and not just
        // between two kits.
        const auto* cancel = worker.cancelFlag();
        auto stopped = [&] { return worker.shouldStop(); };

        juce::AudioFormatManager formats;
        SampleData::registerFormats (formats);

        worker.total = (int) plans.size();
        bool cancelled = false;

        for (size_t i = 0; i < plans.size(); ++i)
        {
            if (stopped())
            {
                cancelled = true;
                break;
            }

            const auto& plan = plans[i];
            // Asked for each kit in turn, after the earlier ones are written, so two plans with
            // the same name are checked against the bank as it stands by then.
            const auto name = KitLibrary::uniqueKitName (bankFolder, plan.name);
            {
                // The lock covers just the assignment. Building and writing run outside it, so the
                // getters do not wait for a whole kit.
                const juce::ScopedLock sl (shared.lock);
                shared.currentKit = name;
            }
            shared.currentIndex = (int) i;

            const auto kitFile = KitLibrary::kitFileFor (bankFolder, name, copySamples);
            auto built = KitImport::build (plan, kitFile, formats, cancel);

            if (built.cancelled || built.xml == nullptr || stopped())
            {
                // A kit stopped half way is dropped unwritten and not counted.
                cancelled = true;
                break;
            }

            juce::String error;
            const auto writePlan = KitLibrary::planWrite (*built.xml, bankFolder, name, copySamples);
            const bool written = KitLibrary::writeKit (writePlan, *built.xml, error, cancel, nullptr);

            {
                const juce::ScopedLock sl (shared.lock);
                auto& s = shared.summary;

                if (written)
                {
                    s.kits += 1;
                    s.samples += built.count;
                    s.notFit += built.notFit;
                    // With copying, the size is what the write plan reports; without, it is the
                    // size of the samples the kit refers to.
                    s.bytes += copySamples ? writePlan.bytes : plan.bytes;
                    s.kitNames.add (name);
                    for (const auto& line : built.problems)
                        s.problems.add (name + ": " + line);
                }
                else if (! stopped())
                {
                    // A failed write is listed as a problem and the import goes on with the next
                    // kit. A failure while stopping is no problem of the kit, so it is left out.
                    s.problems.add (name + ": " + error);
                }
            }

            // Failed kits count as done too, so progress reaches the total: of 5 plans with one
            // failure, kitsDone ends at 5 and the summary's kits at 4.
            shared.kitsDone += 1;
            worker.done = shared.kitsDone.load();

            // A kit whose write succeeded still counts when a stop arrives. The next pass then
            // sees the stop; after the last kit there is none, and the import ends as complete.
            if (! written && stopped())
            {
                cancelled = true;
                break;
            }
        }

        finishImport (shared, cancelled);
    }
} // namespace

//==============================================================================
juce::String KitController::ImportSummary::text() const
{
    // Optional parts are added only when there is something to tell, so a smooth import of 3 kits
    // ends after the size.
    auto t = juce::String (cancelled ? "Import cancelled: " : "Imported ") + plural (kits, "kit", "kits")
           + " into \"" + bank + "\", " + plural (samples, "sample", "samples") + ", " + KitLibrary::sizeText (bytes);

    if (! leftOut.isEmpty())
        t << "; " << plural (leftOut.size(), "folder", "folders") << " left out";

    if (notFit != 0)
        t << "; " << juce::String (notFit) << " files did not fit on 128 pads";

    if (! problems.isEmpty())
        t << "; " << plural (problems.size(), "problem", "problems");

    return t;
}

//==============================================================================
void KitController::previewImport (const juce::File& folder)
{
    clearStatusQueue();

    if (! folder.isDirectory())
    {
        setStatus (StatusMessage::Error, "Folder not found: " + folder.getFullPathName());
        return;
    }

    {
        const juce::ScopedLock sl (importShared->lock);
        if (importShared->running)
        {
            setStatus (StatusMessage::Warning, "An import is running");
            return;
        }
        // The last import's summary goes as soon as a new folder is read, so the two are not shown
        // together.
        importShared->summary = {};
    }

    importPreview.reset();
    // Incremented before use, so a generation is never 0, the value that stands for no preview
    // pending.
    const int generation = ++importPreviewGeneration;
    importPreviewPending = generation;
    busyText = "Reading \"" + folder.getFileName() + "\"";

    // Written by the job, read by its completion: the worker's lock orders the two.
    auto result = std::make_shared<std::shared_ptr<const ImportPreview>>();

    auto arrived = whileAlive ([this, generation, result]
    {
        // Ignores a result that is no longer wanted. If preview 2 starts while 1 is being read,
        // pending is 2 and the arrival of 1 returns here; after cancelImport pending is 0 and
        // matches none.
        if (generation != importPreviewPending)
            return;

        importPreviewPending = 0;
        const auto& preview = *result;

        // A cancelled preview leaves importPreview empty. An incomplete one is kept and its error
        // shown, but startImport refuses it.
        if (preview != nullptr && ! preview->cancelled)
        {
            importPreview = preview;
            if (! preview->complete)
                setStatus (StatusMessage::Error, preview->error);
        }

        listeners.call ([] (Listener& l) { l.libraryChanged(); });
    });

    auto dropped = whileAlive ([this, generation]
    {
        // Clears just its own request; a newer preview stays pending.
        if (generation == importPreviewPending)
            importPreviewPending = 0;
    });

    // getClassifier() is called here and not on the worker. The job holds only the address, so the
    // classifier must outlive it.
    libraryWorker->post ([folder, result, arrived, names = &getClassifier()] (Worker& w)
    {
        *result = std::make_shared<const ImportPreview> (
            KitImport::preview (folder, *names, w.cancelFlag(), &w.done, &w.total));
        w.complete (arrived);
    }, previewFlow, std::move (dropped));
}

// Checks preview, running import, library and space in that order and returns with a status
// message at the first obstacle, before any shared state is changed. Then it resets the shared
// state, posts the job and tells the listeners.
void KitController::startImport (const ImportOptions& options)
{
    clearStatusQueue();

    if (importPreview == nullptr || ! importPreview->complete)
    {
        setStatus (StatusMessage::Warning, "Choose a folder to import first");
        return;
    }

    // A second import would reset the state the running one reports through.
    if (importShared->running)
    {
        setStatus (StatusMessage::Warning, "An import is running");
        return;
    }

    const auto root = getLibraryRoot();
    const auto problem = libraryWriteProblem();
    if (problem.isNotEmpty())
    {
        setStatus (StatusMessage::Error, problem);
        return;
    }

    auto plans = importPreview->kitsFor (options.mode);
    if (plans.empty() || plans.front().files.empty())
    {
        setStatus (StatusMessage::Warning, "No usable samples in \"" + importPreview->folder.getFileName() + "\"");
        return;
    }

    // A blank bank name falls back to the name from the preview, and either one is made legal as a
    // folder name.
    const auto typed = options.bank.trim();
    auto bankName = KitLibrary::legalName (typed.isNotEmpty() ? typed : importPreview->name);
    // Any spelling such as "unsorted" becomes this one, so the import does not name the same bank
    // in two ways.
    if (bankName.equalsIgnoreCase ("Unsorted"))
        bankName = "Unsorted";

    const auto bankFolder = KitLibrary::bankFolder (root, bankName);

    // Room for the samples is needed only when they are copied into the bank; the sizes of all
    // plans are added up for one check.
    if (options.copySamples)
    {
        juce::int64 bytes = 0;
        for (const auto& plan : plans)
            bytes += plan.bytes;

        const auto space = KitLibrary::checkSpace (bankFolder, bytes);
        if (space.isNotEmpty())
        {
            setStatus (StatusMessage::Error, space);
            return;
        }
    }

    {
        const juce::ScopedLock sl (importShared->lock);
        // Set before the job is posted, so a second start is refused even while this one still
        // waits in the queue.
        importShared->running = true;
        importShared->kitsDone = 0;
        importShared->kitsTotal = (int) plans.size();
        importShared->currentIndex = 0;
        importShared->currentKit.clear();
        importShared->summary = {};
        importShared->summary.bank = bankName;

        // Skipped folders are reported only in this mode.
        if (options.mode == importPerSubfolder)
            for (const auto& skip : importPreview->skipped)
                importShared->summary.leftOut.add (skip.path + ": " + skip.reason);
    }

    ensureSettingsRead();
    if (settings.libraryCopySamples != options.copySamples)
        updateSettings ([copy = options.copySamples] (AppSettings& s) { s.libraryCopySamples = copy; });

    busyText = "Importing \"" + bankName + "\"";
    DiagnosticLog::write ("Import as bank: " + importPreview->folder.getFullPathName() + " -> "
                          + bankFolder.getFullPathName());

    // Serves both ends of the job, finished or dropped. It takes the outcome from the shared
    // summary, so finishImport must have run before it.
    auto report = whileAlive ([this]
    {
        const auto summary = getImportSummary();
        const auto line = summary.text();

        setStatus (summary.cancelled || ! summary.problems.isEmpty() ? StatusMessage::Warning : StatusMessage::Info, line);
        DiagnosticLog::write ("Import: " + line);
        for (const auto& problem : summary.problems)
            DiagnosticLog::write ("Import problem: " + problem);

        refreshLibrary();
        listeners.call ([] (Listener& l) { l.libraryChanged(); });
    });

    // Dropped before it ran (a stop of all work): nothing was written, and it says so.
    auto dropped = [shared = importShared, report]
    {
        // Clears running as well; without it a job dropped from the queue would block every later
        // import.
        finishImport (*shared, true);
        report();
    };

    // The job owns the plans and shares the state by pointer, so it needs nothing of the
    // controller while it runs. The plans are moved out here, which is why kitsTotal was set
    // earlier.
    libraryWorker->post ([shared = importShared, plans = std::move (plans), bankFolder,
                          copy = options.copySamples, report] (Worker& w)
    {
        runImport (w, *shared, plans, bankFolder, copy);
        w.complete (report);
    }, importFlow, std::move (dropped));

    listeners.call ([] (Listener& l) { l.libraryChanged(); });
}

// Returns a copy made under the lock, since the worker may be adding to the summary at the same
// time.
KitController::ImportSummary KitController::getImportSummary() const
{
    const juce::ScopedLock sl (importShared->lock);
    return importShared->summary;
}

juce::String KitController::getImportCurrentKit() const
{
    const juce::ScopedLock sl (importShared->lock);
    return importShared->currentKit;
}

void KitController::cancelImport()
{
    clearStatusQueue();

    // Asks the worker to stop and leaves running set: finishImport clears it when the job ends or
    // is dropped, so a new import has to wait until then.
    if (importShared->running || importPreviewPending != 0)
    {
        libraryWorker->cancelFlow (importFlow);
        libraryWorker->cancelFlow (previewFlow);
    }

    importPreviewPending = 0;
}

void KitController::clearImport()
{
    // The running job still writes to the summary, so nothing is cleared before it has ended.
    if (importShared->running)
        return;

    importPreview.reset();
    const juce::ScopedLock sl (importShared->lock);
    importShared->summary = {};
}

} // namespace rmx
