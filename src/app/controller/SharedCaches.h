#pragma once

#include "app/controller/EditHistory.h"
#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/SampleLocator.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

namespace rmx
{

/** What every controller of the process shares: recent folder scans, the sample indexes
    of the missing-sample search and the pad clipboard. One object per process; the last
    controller to leave empties it.

    Every field is read and written under `lock`, which is never held during a scan or
    an index build, so several instances may scan at once. */
struct SharedCaches
{
    struct Scan
    {
        std::shared_ptr<const ScanResult> result;
        double storedAt = 0.0;             // high-resolution ms
        juce::int64 folderModified = 0;    // the folder's own time when the scan started
    };

    struct Index
    {
        std::shared_ptr<const LocatorIndex> index;
        double builtAt = 0.0;              // high-resolution ms
    };

    static constexpr double maxAgeMs = 30000.0;

    juce::CriticalSection lock;
    std::unique_ptr<PadSnapshot> clipboard;
    std::map<juce::String, Scan> scans;
    std::map<juce::String, Index> indexes;
    int users = 0;
};

/** The process's one SharedCaches, built on first use. Any thread. */
SharedCaches& sharedCaches();

/** A scan of the folder, from the cache when one under 30 s old was stored and the folder's
    own modification time is unchanged (changes inside subfolders are not seen); else a
    fresh scan, stored when complete and not cancelled. Any thread. */
std::shared_ptr<const ScanResult> scanCached (const juce::File& folder, const SampleClassifier& classifier,
                                              const std::atomic<bool>* cancel, std::atomic<int>* progress,
                                              std::atomic<int>* total);

/** The index of the audio files below the folders, shared for 30 s; a cancelled build is
    returned but not stored. Worker thread. */
std::shared_ptr<const LocatorIndex> indexCached (const juce::Array<juce::File>& folders,
                                                 const std::atomic<bool>* cancel, std::atomic<int>* progress);

} // namespace rmx
