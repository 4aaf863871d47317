/*
 * Serves folder scans and sample indexes from process-wide maps, and builds them anew when no
 * fresh entry exists. Both lookups take the lock to search, release it for the slow disk work, and
 * take it again to store. Results are shared pointers to const data, so a caller may keep one
 * after its entry is replaced.
 */
#include "app/controller/SharedCaches.h"

#include "platform/FileStatus.h"

namespace rmx
{

SharedCaches& sharedCaches()
{
    static SharedCaches caches;
    return caches;
}

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
}

std::shared_ptr<const ScanResult> scanCached (const juce::File& folder, const SampleClassifier& classifier,
                                              const std::atomic<bool>* cancel, std::atomic<int>* progress,
                                              std::atomic<int>* total)
{
    auto& caches = sharedCaches();
    const auto path = folder.getFullPathName();
    // Read before the scan, so a change to the folder during it makes the stored time differ and
    // the next call scans again.
    const auto folderModified = path.isNotEmpty() ? platform::FileStatus::of (folder).modTimeMs : (juce::int64) 0;

    {
        const juce::ScopedLock sl (caches.lock);
        const auto it = caches.scans.find (path);
        if (it != caches.scans.end() && nowMs() - it->second.storedAt < SharedCaches::maxAgeMs
            && it->second.folderModified == folderModified)
        {
            // No scan runs on a hit, so both counters jump to the final file count.
            const int n = (int) it->second.result->files.size();
            if (progress != nullptr)
                progress->store (n);
            if (total != nullptr)
                total->store (n);
            return it->second.result;
        }
    }

    // Two threads that miss together both scan, and the later store wins.
    auto result = std::make_shared<const ScanResult> (
        FolderScanner::scan (folder, classifier, { 20.0, true, 50000 }, cancel, progress, total));

    if (result->complete && ! result->cancelled)
    {
        const juce::ScopedLock sl (caches.lock);
        caches.scans[path] = { result, nowMs(), folderModified };
    }

    return result;
}

std::shared_ptr<const LocatorIndex> indexCached (const juce::Array<juce::File>& folders,
                                                 const std::atomic<bool>* cancel, std::atomic<int>* progress)
{
    auto& caches = sharedCaches();

    juce::StringArray paths;
    for (const auto& f : folders)
        paths.add (f.getFullPathName());
    // Folder order is part of the key: the same folders in another order get their own index.
    const auto key = paths.joinIntoString ("\n");

    {
        const juce::ScopedLock sl (caches.lock);
        const auto it = caches.indexes.find (key);
        // Age is the only test here, so a file added after the build can stay unseen until the
        // entry expires.
        if (it != caches.indexes.end() && nowMs() - it->second.builtAt < SharedCaches::maxAgeMs)
            return it->second.index;
    }

    auto index = std::make_shared<const LocatorIndex> (SampleLocator::buildIndex (folders, cancel, progress));

    if (! index->cancelled)
    {
        const juce::ScopedLock sl (caches.lock);
        caches.indexes[key] = { index, nowMs() };
    }

    return index;
}

} // namespace rmx
