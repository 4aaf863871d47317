#pragma once

#include "model/KitModel.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>

namespace rmx
{

/** The audio files below a set of folders, by lower-case file name and by size.
    Immutable once built: shared read-only between threads. */
struct LocatorIndex
{
    std::multimap<juce::String, juce::File> byName; // equal names in the order indexed
    std::multimap<juce::int64, juce::File> bySize;  // equal sizes in the order indexed
    int fileCount = 0;
    bool cancelled = false; // incomplete: finds nothing and is never cached
    bool cut = false;       // a walk reached its depth or file-count limit
};

/** Finds a sample that is no longer where a kit says it is. */
namespace SampleLocator
{
    /** Indexes every audio file below the folders, in the given order (missing ones
        skipped), through the folder scanner's walk. Stops at the first cancelled walk.
        Worker thread; progress (may be null) counts the files indexed. */
    LocatorIndex buildIndex (const juce::Array<juce::File>& folders, const std::atomic<bool>* cancel,
                             std::atomic<int>* progress);

    /** The file of the same name and size; for a reference without a size the first
        file of that name; else a file of the same size and content hash. An empty
        File when nothing matches or the index was cancelled. Any thread. */
    juce::File find (const LocatorIndex&, const FileRef&);

    /** The file name a reference points to (absolute path, else relative path; '\'
        taken as a separator). */
    juce::String fileNameOf (const FileRef&);
}

} // namespace rmx
