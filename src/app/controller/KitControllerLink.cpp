// Linking a folder to the kit or to one pad: the scan runs on the Kit Worker through the
// process-wide cache, and its completion turns the scan into pads as one undo step.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/controller/SharedCaches.h"
#include "app/sampletools/KitBuilder.h"
#include "platform/FileStatus.h"

namespace rmx
{

namespace
{
    // The empty path is ruled out first, so an unset File never reaches the status lookup. A path
    // that exists but names a file is refused as well.
    bool isFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty()
            && platform::FileStatus::of (folder).kind == platform::FileStatus::Kind::directory;
    }

    juce::String quoted (const juce::String& name) { return "\"" + name + "\""; }

    // Builds the one-line report of a link, such as: Linked "Drums": 12 files placed, 3 not
    // recognised, 2 skipped (...). The files not recognised are counted among the placed ones, so
    // the three numbers do not add up to the size of the folder.
    juce::String linkSummary (const ScanResult& result, const Distribution& distribution, int notRecognised)
    {
        // Indexed directly by the skip reason. The range check below keeps a value outside 0 to 4
        // from writing past the array; such a file still counts in the total of skipped files,
        // just not in the breakdown.
        int count[5] = {};
        for (const auto& s : result.skipped)
            if (s.reason >= 0 && s.reason < 5)
                ++count[s.reason];

        const int skipped = (int) result.skipped.size();
        auto text = "Linked " + quoted (result.folder.getFileName()) + ": "
                  + KitController::plural ((int) distribution.placements.size(), "file", "files") + " placed, "
                  + juce::String (notRecognised) + " not recognised, " + juce::String (skipped) + " skipped";

        if (skipped > 0)
        {
            juce::StringArray parts;
            if (count[SkipReason::loop] > 0)
                parts.add (KitController::plural (count[SkipReason::loop], "loop", "loops"));
            if (count[SkipReason::tooLong] > 0)
                parts.add (juce::String (count[SkipReason::tooLong]) + " longer than 20 s");
            if (count[SkipReason::unsupported] > 0)
                parts.add ("unsupported format: " + result.unsupportedText());
            // Files over the limit share one figure with the unreadable ones, so the text does not
            // tell the two apart.
            if (const int n = count[SkipReason::unreadable] + count[SkipReason::overLimit]; n > 0)
                parts.add (juce::String (n) + " unreadable");
            if (! parts.isEmpty())
                text << " (" << parts.joinIntoString (", ") << ")";
        }

        if (distribution.unplaced > 0)
            text << "; " << distribution.unplaced << " not placed (all 128 pads used)";
        if (result.cut)
            text << "; folder cut at 16 levels / 200000 files";
        if (result.linksSkipped > 0)
            text << "; " << KitController::plural (result.linksSkipped, "linked folder", "linked folders") << " not followed";
        return text;
    }
}

//==============================================================================
void KitController::buildClassifier()
{
    classifier = std::make_unique<const SampleClassifier>();
}

void KitController::joinSharedCaches()
{
    auto& caches = sharedCaches();
    const juce::ScopedLock sl (caches.lock);
    ++caches.users;
}

// Counterpart of joinSharedCaches: each join needs one leave. Only the last user to leave empties
// the clipboard, the scans and the indexes; until then they stay for the other users.
void KitController::leaveSharedCaches()
{
    auto& caches = sharedCaches();
    std::unique_ptr<PadSnapshot> clipboard;
    {
        const juce::ScopedLock sl (caches.lock);
        if (--caches.users > 0)
            return;

        // A leave without a join would bring the count below zero; starting again from 0 lets the
        // next join count as 1.
        caches.users = 0;
        clipboard = std::move (caches.clipboard);
        caches.scans.clear();
        caches.indexes.clear();
    }
    // The snapshot's samples and patch are released here, outside the lock.
}

bool KitController::hasPadClipboard()
{
    auto& caches = sharedCaches();
    const juce::ScopedLock sl (caches.lock);
    return caches.clipboard != nullptr;
}

// The swap leaves the previous snapshot in the parameter. Passing null empties the clipboard, and
// hasPadClipboard then returns false.
void KitController::setPadClipboard (std::unique_ptr<PadSnapshot> snapshot)
{
    auto& caches = sharedCaches();
    {
        const juce::ScopedLock sl (caches.lock);
        std::swap (caches.clipboard, snapshot);
    }
    snapshot.reset(); // the old one, outside the lock
}

// The copy is made under the lock and belongs to the caller, so a later setPadClipboard cannot
// pull it away. An empty clipboard gives null.
std::unique_ptr<PadSnapshot> KitController::copyPadClipboard()
{
    auto& caches = sharedCaches();
    const juce::ScopedLock sl (caches.lock);
    return caches.clipboard != nullptr ? std::make_unique<PadSnapshot> (*caches.clipboard) : nullptr;
}

juce::String KitController::noteName (int pad)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Integer division rounds towards zero, so negative pads are shifted by 11 to round down
    // instead. Pad 60 gives 60 / 12 - 2 = 3, "C3"; pad -1 gives -12 / 12 - 2 = -3 and name index
    // 11, "B-3".
    const int octave = (pad >= 0 ? pad / 12 : (pad - 11) / 12) - 2;
    return juce::String (names[((pad % 12) + 12) % 12]) + juce::String (octave);
}

//==============================================================================
void KitController::linkFolder (const juce::File& folder)
{
    if (! isFolder (folder))
    {
        setStatus (StatusMessage::Error, "Folder not found: " + folder.getFullPathName());
        return;
    }

    ensureSettingsRead();
    clearStatusQueue();

    const auto path = folder.getFullPathName();
    // Stored before the scan starts, so the folder is remembered even when the scan fails or finds
    // nothing usable.
    updateSettings ([path] (AppSettings& s) { s.lastFolder = path; });

    // Lets only the newest link take effect. If folder A is linked as number 5 and folder B as 6
    // before A's scan is done, A's completion compares 5 with 6 and drops its result.
    const int generation = kitScanGeneration = ++linkGeneration;

    setStatus (StatusMessage::Info, "Scanning " + quoted (folder.getFileName()) + "...");
    busyText = "Scanning " + folder.getFileName();

    kitWorker->post ([this, folder, generation, life = std::weak_ptr<int> (lifeToken)] (Worker& w)
    {
        auto result = scanCached (folder, *classifier, w.cancelFlag(), &w.done, &w.total);

        w.complete ([this, result, generation, life]
        {
            // The life token has to be tested first: once it has expired the controller is gone,
            // and even reading kitScanGeneration would touch freed memory.
            if (life.expired() || generation != kitScanGeneration || result->cancelled)
                return;

            if (! result->complete)
            {
                setStatus (StatusMessage::Error, result->error);
                return;
            }

            applyLink (*result);
        });
    });
}

void KitController::applyLink (const ScanResult& result)
{
    const auto folderName = result.folder.getFileName();

    // Leaves before the operation begins, so a folder without usable samples keeps the current kit
    // as it is.
    if (result.files.empty())
    {
        auto text = "No usable samples in " + quoted (folderName) + " ("
                  + plural ((int) result.skipped.size(), "file", "files") + " skipped";
        if (! result.unsupportedCounts.empty())
            text << "; unsupported format: " << result.unsupportedText();
        if (result.presetPreviewCount > 0)
            text << "; " << plural (result.presetPreviewCount, "preset preview", "preset previews") << " ignored";
        setStatus (StatusMessage::Warning, text + ")");
        return;
    }

    const auto distribution = KitBuilder::distribute (result.files);

    // Opened before the first pad is reset, so that clearing the old kit and loading the new one
    // belong to the same operation.
    beginOperation ("Link Folder", true);

    // Loads queued for the previous kit are called off before the pads are reset; one that landed
    // later would put an old sample into the new kit.
    kitLoader->cancelAll();
    ++openGeneration;
    loadingLibraryKit = juce::File();

    // All pads are reset, not just those about to be filled, or pads without a placement would
    // keep the settings of the previous kit.
    for (int p = 0; p < numPads; ++p)
        state.resetPad (p);
    state.bumpKitRevision();

    model.clear();
    if (model.name != folderName)
    {
        model.name = folderName;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }
    if (model.sourceFolder != result.folder.getFullPathName())
    {
        model.sourceFolder = result.folder.getFullPathName();
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    padCandidates.clear();
    setKitCandidates (result);

    int notRecognised = 0;
    for (const auto& placement : distribution.placements)
    {
        // The index refers to the file list inside the distribution, not to result.files, so the
        // two must not be exchanged.
        const auto& file = distribution.files[(size_t) placement.fileIndex];
        // Has to follow the reset above, which would otherwise wipe these defaults.
        KitBuilder::applyCategoryDefaults (state, placement.pad, placement.category);

        PadMeta meta;
        meta.name = file.displayName;
        meta.colour = groupColourOf (placement.category);
        meta.category = (Category) placement.category;
        meta.candidate = placement.indexInCategory;
        model.setPad (placement.pad, meta);

        loadIntoLayer (placement.pad, 0, file.file, { true, false, true });

        // A file with no confidence still gets its pad; it is only counted for the summary.
        if (file.classification.confidence == 0)
            ++notRecognised;
    }

    const auto summary = linkSummary (result, distribution, notRecognised);
    const auto kind = distribution.unplaced > 0 ? StatusMessage::Warning : StatusMessage::Info;
    // Captured by value, because the operation may finish after this method has returned and its
    // locals are gone.
    operation.summary = [summary, kind] { return StatusMessage { kind, summary }; };

    setStatus (StatusMessage::Info, "Loading " + plural ((int) distribution.placements.size(), "sample", "samples") + "...");
    DiagnosticLog::write ("Kit linked: " + result.folder.getFullPathName() + " - " + summary);
    listeners.call ([] (Listener& l) { l.kitFileChanged(); });

    // With no load pending, no later completion would close the operation, so it is closed here.
    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

// Runs the whole link again, so the current pads are replaced just as by a first link. An empty or
// relative source folder gets the warning and never becomes a juce::File.
void KitController::redistribute()
{
    const auto& folder = model.sourceFolder;
    if (folder.startsWithChar ('/') || folder.startsWithChar ('~'))
        linkFolder (juce::File (folder));
    else
        setStatus (StatusMessage::Warning, "No folder linked (Link Folder... first)");
}

// Takes no generation number, unlike linkFolder: scans for different pads can run one after the
// other and each delivers its candidates. The rest of the kit is not reset.
void KitController::linkFolderToPad (int pad, const juce::File& folder)
{
    if (! KitModel::isValidPad (pad))
        return;

    if (! isFolder (folder))
    {
        setStatus (StatusMessage::Error, "Folder not found: " + folder.getFullPathName());
        return;
    }

    busyText = "Scanning " + folder.getFileName();

    kitWorker->post ([this, folder, pad, life = std::weak_ptr<int> (lifeToken)] (Worker& w)
    {
        auto result = scanCached (folder, *classifier, w.cancelFlag(), &w.done, &w.total);

        w.complete ([this, result, pad, life]
        {
            if (life.expired() || result->cancelled)
                return;

            // An incomplete or empty scan only reports a warning and leaves the pad's candidates
            // alone.
            if (! result->complete)
                setStatus (StatusMessage::Warning, result->error);
            else if (result->files.empty())
                setStatus (StatusMessage::Warning, "No usable samples in " + quoted (result->folder.getFileName()));
            else
                setPadCandidates (pad, *result, true);
        });
    });
}

} // namespace rmx
