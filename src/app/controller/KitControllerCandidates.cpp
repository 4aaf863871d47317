// Candidate lists: the other samples of a linked folder that fit a pad. Derived from scans
// (through the shared scan cache), never stored in the kit, changed on the message thread.

#include "app/controller/KitController.h"

#include "app/controller/SharedCaches.h"
#include "app/sampletools/KitBuilder.h"
#include "platform/FileStatus.h"

namespace rmx
{

namespace
{
    // An empty string or a relative path gives false. Callers test this before building a
    // juce::File, which expects an absolute path.
    bool isAbsolute (const juce::String& path) { return path.startsWithChar ('/') || path.startsWithChar ('~'); }

    bool isExistingFolder (const juce::String& path)
    {
        return platform::FileStatus::of (juce::File (path)).kind == platform::FileStatus::Kind::directory;
    }

    juce::int64 sizeOf (const juce::File& f) { return platform::FileStatus::of (f).size; }

    // Keeps a category usable as an array index: -1 becomes 0, and numCategories becomes
    // numCategories - 1.
    int clampCategory (int c) { return juce::jlimit (0, numCategories - 1, c); }
}

void KitController::setKitCandidates (const ScanResult& result)
{
    for (auto& list : kitCandidates)
        list.clear();

    // Every scanned file lands in exactly one list, because an out-of-range category is clamped
    // rather than dropped.
    for (const auto& f : result.files)
        kitCandidates[(size_t) clampCategory (f.category)].add (f.file);

    // Records which folder the lists belong to. getCandidateList compares it with
    // model.sourceFolder, so lists from another folder are never handed out.
    kitCandidateFolder = result.folder.getFullPathName();
    listeners.call ([] (Listener& l) { l.candidatesChanged(); });
}

void KitController::setPadCandidates (int pad, const ScanResult& result, bool link)
{
    if (! KitModel::isValidPad (pad))
        return;

    // Without link, a negative category is kept as it is. When linking, the pad needs a real
    // category for its defaults and colour, so effectiveCategory fills the gap.
    int category = (int) model.pads[pad].category;
    if (link && category < 0)
        category = effectiveCategory (pad);

    juce::Array<juce::File> list;
    for (const auto& f : result.files)
        if (f.category == category)
            list.add (f.file);

    // With no file of the wanted category, the whole folder becomes the list. The category is then
    // the commonest one among files with non-zero confidence; counts of 2, 5, 5 pick index 1,
    // since a tie keeps the lower index, and no counted file at all leaves Unknown.
    if (list.isEmpty())
    {
        int counts[numCategories] = {};
        for (const auto& f : result.files)
        {
            list.add (f.file);
            if (f.classification.confidence != 0)
                ++counts[clampCategory (f.category)];
        }

        category = (int) Category::Unknown;
        int best = 0;
        for (int c = 0; c < numCategories; ++c)
            if (counts[c] > best)
            {
                best = counts[c];
                category = c;
            }
    }

    // Stored before the link test, so a plain rescan refreshes the list too. A rescan stops after
    // telling the listeners and leaves the kit and its undo history alone.
    padCandidates[pad] = { result.folder.getFullPathName(), list };
    listeners.call ([] (Listener& l) { l.candidatesChanged(); });

    if (! link)
        return;

    beginOperation ("Link Folder to Pad", true);

    // This test must come before source is set to 0 below, which would make its second half true
    // for every pad. Pads that have layers, or a source of 0.5 or more, keep their settings.
    if (model.getNumUsedLayers (pad) == 0 && state.getPadValue (pad, PadParam::source) < 0.5f)
        KitBuilder::applyCategoryDefaults (state, pad, category);

    state.setPadValue (pad, PadParam::source, 0.0f);

    const auto& first = list.getReference (0);
    auto meta = model.pads[pad];
    const int old = (int) meta.category;
    // The colour follows the new category only if it was unset, the pad had no category, or it
    // still matched the old category's colour. Any other colour is kept. The negative test also
    // keeps groupColourOf from being called with a negative index here.
    if (meta.colour == 0 || old < 0 || meta.colour == groupColourOf (old))
        meta.colour = groupColourOf (category);
    // The same path string was stored with the list above, so the exact comparison in
    // getCandidateList succeeds for this pad.
    meta.folder = result.folder.getFullPathName();
    meta.category = (Category) category;
    meta.candidate = 0;
    meta.name = SampleClassifier::cleanName (first.getFileName());
    model.setPad (pad, meta);

    resetSampleRegion (pad, 0);
    loadIntoLayer (pad, 0, first, { true, isAutoAuditionOn(), true });

    const auto text = "Pad " + noteName (pad) + " linked to \"" + result.folder.getFileName() + "\": "
                    + plural (list.size(), "candidate", "candidates");
    // The text is captured by value because the summary can be called after this function has
    // returned.
    operation.summary = [text] { return StatusMessage { StatusMessage::Info, text }; };

    // With no load pending, nothing later would close the operation, so it ends here. Otherwise it
    // stays open while the loads run.
    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

//==============================================================================
void KitController::syncCandidateLists()
{
    const auto& source = model.sourceFolder;

    if (source.isNotEmpty())
    {
        // A folder that can't be read starts no scan. The old lists stay in memory, but
        // getCandidateList refuses them because their folder no longer matches.
        if (isAbsolute (source) && ! source.equalsIgnoreCase (kitCandidateFolder) && isExistingFolder (source))
        {
            // Each kit scan takes a fresh number. If scan 7 is still running when scan 8 starts,
            // the result of 7 no longer equals kitScanGeneration and is dropped.
            const int generation = kitScanGeneration = ++linkGeneration;
            const juce::File folder (source);
            busyText = "Reading " + folder.getFileName();

            kitWorker->post ([this, folder, generation, life = std::weak_ptr<int> (lifeToken)] (Worker& w)
            {
                auto result = scanCached (folder, *classifier, w.cancelFlag(), &w.done, &w.total);
                w.complete ([this, result, generation, life]
                {
                    // The life token is tested first, since the other tests read members of a
                    // controller that may be gone. The last test covers a source folder changed
                    // while the scan ran.
                    if (life.expired() || generation != kitScanGeneration || ! result->complete || result->cancelled
                        || ! model.sourceFolder.equalsIgnoreCase (result->folder.getFullPathName()))
                        return;
                    setKitCandidates (*result);
                });
            });
        }
    }
    else if (kitCandidateFolder.isNotEmpty())
    {
        // Runs only when lists were loaded before, so repeated syncs without a source folder don't
        // notify the listeners again.
        for (auto& list : kitCandidates)
            list.clear();
        kitCandidateFolder.clear();
        listeners.call ([] (Listener& l) { l.candidatesChanged(); });
    }

    for (int p = 0; p < numPads; ++p)
    {
        const auto folder = model.pads[p].folder;

        if (folder.isEmpty())
        {
            padCandidates.erase (p);
            continue;
        }

        if (const auto it = padCandidates.find (p); it != padCandidates.end() && it->second.folder == folder)
            continue;

        // Another pad linked to the same folder already has the list, so it is reused instead of
        // scanned again.
        const auto shared = std::find_if (padCandidates.begin(), padCandidates.end(),
                                          [&] (const auto& e) { return e.first != p && e.second.folder == folder; });
        if (shared != padCandidates.end())
        {
            // The copy is made before padCandidates[p] can insert an entry, so it doesn't depend
            // on the iterator surviving that.
            auto copy = shared->second;
            padCandidates[p] = std::move (copy);
            continue;
        }

        if (isAbsolute (folder) && isExistingFolder (folder))
            rescanPadFolder (p, folder);
    }
}

// Expects a valid pad, as the callback indexes model.pads with it. No generation number is used: a
// result is accepted whenever the pad still points at the scanned folder, so a late scan of a
// former folder is ignored.
void KitController::rescanPadFolder (int pad, const juce::String& path)
{
    const juce::File folder (path);
    busyText = "Reading " + folder.getFileName();

    kitWorker->post ([this, folder, pad, life = std::weak_ptr<int> (lifeToken)] (Worker& w)
    {
        auto result = scanCached (folder, *classifier, w.cancelFlag(), &w.done, &w.total);
        w.complete ([this, result, pad, life]
        {
            if (life.expired() || ! result->complete || result->cancelled
                || ! model.pads[pad].folder.equalsIgnoreCase (result->folder.getFullPathName()))
                return;
            setPadCandidates (pad, *result, false);
        });
    });
}

//==============================================================================
const juce::Array<juce::File>* KitController::getCandidateList (int pad)
{
    if (! KitModel::isValidPad (pad))
        return nullptr;

    // The flag is cleared first because the sync can call listeners. One that asks for candidates
    // again would otherwise start a nested sync.
    if (candidatesStale)
    {
        candidatesStale = false;
        syncCandidateLists();
    }

    const auto& meta = model.pads[pad];

    // A pad with its own folder never falls back to the kit lists; it gets null until its scan has
    // arrived. The pointer refers to the stored list, so don't keep it across later changes.
    if (meta.folder.isNotEmpty())
    {
        const auto it = padCandidates.find (pad);
        return it != padCandidates.end() && it->second.folder == meta.folder ? &it->second.files : nullptr;
    }

    if ((int) meta.category < 0 || kitCandidateFolder.isEmpty() || kitCandidateFolder != model.sourceFolder)
        return nullptr;

    const auto& list = kitCandidates[(size_t) clampCategory ((int) meta.category)];
    // An empty kit list is reported as null, while a pad's own list can come back empty, so
    // callers check for both.
    return list.isEmpty() ? nullptr : &list;
}

KitController::CandidateInfo KitController::getCandidateInfo (int pad)
{
    CandidateInfo info;
    const auto* list = getCandidateList (pad);
    if (list == nullptr || list->isEmpty())
        return info;

    info.count = list->size();
    info.category = (int) model.pads[pad].category;

    const auto& ref = model.layers[pad][0].file;
    const int remembered = model.pads[pad].candidate;

    // The position is sought in three steps, surest first: the exact path, then the remembered
    // position, then name plus size. Each later step runs only if index is still negative.
    if (isAbsolute (ref.path))
        for (int i = 0; i < list->size() && info.index < 0; ++i)
            if (list->getReference (i).getFullPathName().equalsIgnoreCase (ref.path))
                info.index = i;

    // The remembered position counts only if layer 0 has no path or the file there has the same
    // size, since a changed folder can shift positions.
    if (info.index < 0 && remembered >= 0 && remembered < list->size()
        && (ref.path.isEmpty() || sizeOf (list->getReference (remembered)) == ref.size))
        info.index = remembered;

    if (info.index < 0 && ref.path.isNotEmpty())
    {
        const auto name = SampleLocator::fileNameOf (ref);
        for (int i = 0; i < list->size() && info.index < 0; ++i)
            if (list->getReference (i).getFileName().equalsIgnoreCase (name) && sizeOf (list->getReference (i)) == ref.size)
                info.index = i;
    }

    if (info.index >= 0)
    {
        info.file = list->getReference (info.index);
        // Shown counting from one: index 2 of 7 reads "3/7", and no match reads "-/7".
        info.text = juce::String (info.index + 1) + "/" + juce::String (info.count);
    }
    else
    {
        info.text = "-/" + juce::String (info.count);
    }
    return info;
}

void KitController::stepCandidate (int pad, int delta)
{
    const auto* list = getCandidateList (pad);
    if (list == nullptr || list->isEmpty())
    {
        setStatus (StatusMessage::Info, "No candidates for this pad (link a folder first)");
        return;
    }

    const auto info = getCandidateInfo (pad);
    const int count = info.count;
    // Wraps both ways. With 5 candidates, index 0 and delta -1 give -1, then 4; index 4 and delta
    // 1 give 0. Adding count is needed because % keeps the minus sign. With no current match,
    // stepping back starts at the last candidate, otherwise at the first.
    const int next = info.index >= 0 ? (((info.index + delta) % count) + count) % count
                                     : (delta < 0 ? count - 1 : 0);
    // A copy, so the edits below don't rely on the list staying in place.
    const auto file = list->getReference (next);

    beginOperation ("Change Sample", true);

    auto meta = model.pads[pad];
    // Read before the load replaces the file in layer 0. A pad name that differs from this derived
    // name was set otherwise and is kept.
    const auto oldName = SampleClassifier::cleanName (SampleLocator::fileNameOf (model.layers[pad][0].file));
    const auto newName = SampleClassifier::cleanName (file.getFileName());
    if (meta.name.isEmpty() || meta.name == oldName)
        meta.name = newName;
    // Remembered so that getCandidateInfo can still find the position when the path no longer
    // matches.
    meta.candidate = next;
    model.setPad (pad, meta);

    state.setPadValue (pad, PadParam::source, 0.0f);
    resetSampleRegion (pad, 0);
    loadIntoLayer (pad, 0, file, { true, isAutoAuditionOn(), true });

    const auto text = noteName (pad) + ": " + newName + " (" + juce::String (next + 1) + "/" + juce::String (count) + ")";
    operation.summary = [text] { return StatusMessage { StatusMessage::Info, text }; };

    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

} // namespace rmx
