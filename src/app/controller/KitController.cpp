// The controller's core: construction and shutdown, the pump of the processor's
// timer and the user's cancel of all background work.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"

#include <algorithm>

namespace rmx
{

KitController::KitController (KitHost& p)
    : host (p),
      state (p.getKitState()),
      model (p.getKitModel()),
      clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      noteClock ([] { return juce::Time::getMillisecondCounter(); }),
      lifeToken (std::make_shared<int> (0)),
      shownText (std::make_shared<const juce::String>())
{
    buildClassifier();
    joinSharedCaches();
    // The outcome is kept until the end of the constructor, where the notice about an old library
    // left in place needs both folders.
    const auto migration = runNameMigration();

    kitWorker = std::make_unique<Worker> ("RuskarMax Kit Worker");
    libraryWorker = std::make_unique<Worker> ("RuskarMax Library Worker");
    libraryReader = std::make_unique<Worker> ("RuskarMax Library Reader");
    kitLoader = std::make_unique<Worker> ("RuskarMax Kit Loader");

    // The kit counts as saved as it stands now; the next recorded step takes a new serial and so
    // differs from this one.
    savedSerial = history.serial;

    // Found here once; the poll's watch looks for it again, so asking never touches the disk.
    defaultLibraryRoot();

    // Before anything reads or fills the library.
    finishInterruptedMove();
    installFactory (false);

    host.setFileResolver ([this, life = std::weak_ptr<int> (lifeToken)] (const FileRef& ref, const juce::File& kitFile)
    {
        // Checked once on entry: the destructor removes the resolver before it releases
        // the token and stops the workers that may be resolving.
        if (life.expired())
            return juce::File();
        return resolveFromLibrary (ref, kitFile);
    });

    writeStartLine();

    if (migration.oldLibraryStays)
        noticeOldLibrary (migration);
}

KitController::~KitController()
{
    // The order matters: first no new lookup can start, then the expired token turns waiting
    // completions into no-ops, and only then are the workers stopped, while the members their jobs
    // may use still exist.
    host.setFileResolver (nullptr);
    lifeToken.reset();
    libraryWatch.reset();
    releaseExporter();

    // Stopped one after another in the reverse order of their creation, so the waits of several
    // slow workers add up. A null entry is skipped.
    for (auto* worker : { &kitLoader, &libraryReader, &libraryWorker, &kitWorker })
    {
        if (*worker == nullptr || (*worker)->shutdown (Worker::stopTimeoutMs))
            continue;

        // Killing it could leave a lock held for good; its job still sees the cancel
        // flag, and its completions test the released life token.
        DiagnosticLog::write ((*worker)->getThreadName() + " did not stop within 10 s; left running");
        (void) worker->release();
    }

    leaveSharedCaches();
}

// The wrapper holds only a weak reference, so a completion still queued does not keep the token
// alive. The test is made when the completion runs, not when it is wrapped, and nothing holds the
// controller during the call: it must not be destroyed meanwhile.
std::function<void()> KitController::whileAlive (std::function<void()> completion) const
{
    return [life = std::weak_ptr<int> (lifeToken), completion = std::move (completion)]
    {
        if (! life.expired() && completion != nullptr)
            completion();
    };
}

void KitController::writeStartLine()
{
    // Shared by all controllers of the process: the exchange lets just the first caller through,
    // even when two arrive at once.
    static std::atomic<bool> written { false };
    if (written.exchange (true))
        return;

    DiagnosticLog::write (juce::String ("Start Tamberlo Max ") + TAMBERLO_VERSION_STRING + " ("
                          + juce::SystemStats::getOperatingSystemName() + ")");
}

void KitController::noticeOldLibrary (const MigrationOutcome& migration)
{
    AppSettings local;
    juce::String ignored;
    local.load (ignored);

    static std::atomic<bool> noticed { false };
    if (noticed.exchange (true))
        return;

    // The settings remember the path, not a plain yes, so a different old folder is announced
    // again in a later process.
    const auto oldPath = migration.oldFolder.getFullPathName();
    if (local.ui.getWithDefault ("oldLibraryNotice", juce::String()).toString() == oldPath)
        return;

    setStatus (StatusMessage::Info, "The old kit library stays in " + oldPath + "; Tamberlo Max uses "
                                        + migration.newFolder.getFullPathName() + ".");
    // The path is captured by value because the settings writer applies the change after this
    // method has returned. It may be applied to several records, which is harmless as it sets the
    // same value each time.
    local.post ([oldPath] (AppSettings& s) { s.ui.set ("oldLibraryNotice", oldPath); }, settingsFailures);
}

//==============================================================================
void KitController::pump()
{
    // Completions run here, on the thread that calls the pump, and come first so that the later
    // steps of the same pass see what they changed. The busy state comes last for the same reason.
    for (auto* worker : { kitWorker.get(), libraryWorker.get(), libraryReader.get(), kitLoader.get() })
        for (auto& completion : worker->takeCompletions())
            completion();

    for (const auto& outcome : takeExportOutcomes())
        relayExportOutcome (outcome);

    sendDueNoteOffs();

    // The kit is reported once the sample pool is idle; the report clears the flag, so later
    // passes skip it.
    if (kitLoading && ! host.getSamplePool().isBusy())
        reportKitLoaded();

    showSettingsFailures();
    pollLibraryLocation (false);
    showNextQueuedStatus();
    updateBusyState();
}

void KitController::relayExportOutcome (const ExportOutcome& outcome)
{
    if (outcome.forDrag)
        return;

    if (outcome.cancelled)
    {
        // cancelAllWork has already shown its own text, and the outcome of an export it stopped
        // arrives later: it must not replace that text.
        if (getShownText() != "Cancelled")
            setStatus (StatusMessage::Info, "Export cancelled");
        return;
    }

    // A failure outranks clipping: an outcome with both marks is shown as an error.
    setStatus (outcome.failed ? StatusMessage::Error : outcome.clipped ? StatusMessage::Warning : StatusMessage::Info,
               outcome.message);
}

void KitController::sendDueNoteOffs()
{
    if (pendingNoteOffs.empty())
        return;

    const auto now = (int) noteClock();

    // Sends the note-off as a side effect of answering true. remove_if asks once for each element,
    // so a due note is sent once and then leaves the list.
    auto due = [&] (const NoteOff& n)
    {
        // The unsigned difference read as signed survives the wrap of the millisecond counter: due
        // at 0x10 and now at 0xFFFFFFF8 gives -24, not due yet; now at 0x12 gives 2, due. This
        // holds for distances below 2^31 ms, about 24 days.
        if ((int) ((juce::uint32) now - (juce::uint32) n.due) < 0)
            return false;
        host.getEngine().postUiNote (n.pad, 0, false);
        return true;
    };

    pendingNoteOffs.erase (std::remove_if (pendingNoteOffs.begin(), pendingNoteOffs.end(), due),
                           pendingNoteOffs.end());
}

void KitController::reportKitLoaded()
{
    kitLoading = false;

    // Files that are there but no audio the engine reads are told apart from missing
    // ones: no search would find them anywhere else.
    int missing = 0;
    std::vector<juce::File> unreadable;   // each file once, in pad and layer order

    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            const auto& layer = model.layers[p][l];

            // Missing is counted by layer, unreadable by file: two layers on one missing file
            // count as 2, on one unreadable file as 1. A layer with both marks counts as missing
            // only.
            if (layer.missing)
            {
                ++missing;
            }
            else if (layer.unreadable)
            {
                const juce::File file (layer.file.path);
                if (std::find (unreadable.begin(), unreadable.end(), file) == unreadable.end())
                    unreadable.push_back (file);
            }
        }

    const auto opened = "Opened \"" + openedKitName + "\"";

    if (missing == 0 && unreadable.empty())
    {
        setStatus (StatusMessage::Info, opened);
        return;
    }

    juce::StringArray parts;

    if (missing > 0)
        parts.add (plural (missing, "sample is", "samples are") + " missing (Find Missing Samples...)");

    if (! unreadable.empty())
    {
        const auto [shown, logged] = mentionFiles (plural ((int) unreadable.size(), "file", "files")
                                                       + " cannot be read as audio: ", unreadable);
        parts.add (shown);
        DiagnosticLog::write (opened + ": " + logged);
    }

    setStatus (StatusMessage::Warning, opened + ": " + parts.joinIntoString ("; "));

    // Unreadable files alone start no search. The warning is set before the search begins, so it
    // stands even when no search folder is configured.
    if (missing == 0)
        return;

    ensureSettingsRead();

    juce::Array<juce::File> folders;
    for (const auto& path : settings.searchPaths)
        folders.add (juce::File (path));

    if (! folders.isEmpty())
        resolveMissing (folders, false, "Searching missing samples");
}

void KitController::updateBusyState()
{
    const bool now = isBusyWithOtherWork() || isExportingFile();
    if (now == busy)
        return;

    // Stored before the listeners are called, so one that leads back here finds no change and is
    // not called again. The text is cleared only afterwards, so they still receive it when the
    // work ends.
    busy = now;
    listeners.call ([this] (Listener& l) { l.busyChanged (busy, busyText); });

    if (! busy)
        busyText.clear();
}

//==============================================================================
void KitController::cancelAllWork()
{
    // Emptied first, so no older queued message follows the one set at the end.
    clearStatusQueue();

    kitWorker->cancelAll();
    libraryWorker->cancelAll();
    kitLoader->cancelAll();
    cancelExports();

    // Moves on with each cancel, so a generation noted by an earlier open no longer matches.
    ++openGeneration;
    loadingLibraryKit = juce::File();

    finishOperation();
    // relayExportOutcome compares the shown text with this exact word; change both together.
    setStatus (StatusMessage::Info, "Cancelled");
}

} // namespace rmx
