/*
 * Looks for moved samples in two steps: the folders are walked once into an index keyed by
 * lower-case name and by size, and each reference is then looked up there. A lookup tries the name
 * first, which costs at most one size query per namesake. File contents are hashed only when the
 * name gave no answer, and then only for files of the recorded size.
 */
#include "app/sampletools/SampleLocator.h"

#include "app/sampletools/FolderScanner.h"
#include "samples/SampleData.h"
#include "platform/FileStatus.h"

namespace rmx
{

LocatorIndex SampleLocator::buildIndex (const juce::Array<juce::File>& folders, const std::atomic<bool>* cancel,
                                        std::atomic<int>* progress)
{
    LocatorIndex index;

    for (const auto& folder : folders)
    {
        if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
            continue;

        const auto walked = FolderScanner::walk (folder, cancel, [&] (const juce::File& file, juce::int64 size) {
            if (FolderScanner::isAudioFile (file))
            {
                index.byName.emplace (file.getFileName().toLowerCase(), file);
                index.bySize.emplace (size, file);
                ++index.fileCount;
                if (progress != nullptr)
                    progress->fetch_add (1);
            }
            return true;
        });

        // One shortened walk marks the whole index, even when later folders are walked to their
        // end.
        index.cut = index.cut || walked.cut;
        if (walked.cancelled)
        {
            index.cancelled = true;
            break;
        }
    }

    return index;
}

juce::String SampleLocator::fileNameOf (const FileRef& ref)
{
    const auto path = (ref.path.isNotEmpty() ? ref.path : ref.relativePath).replaceCharacter ('\\', '/');
    // Without a separator the index is -1, so the substring starts at 0 and keeps the whole text;
    // a path ending in '/' gives an empty name.
    return path.substring (path.lastIndexOfChar ('/') + 1);
}

juce::File SampleLocator::find (const LocatorIndex& index, const FileRef& ref)
{
    if (index.cancelled)
        return {};

    const auto name = fileNameOf (ref).toLowerCase();

    if (name.isNotEmpty())
    {
        // Filled only for a reference without a size. With a size, namesakes of other sizes leave
        // it empty and the search goes on by content.
        juce::File firstOfName;
        const auto [from, to] = index.byName.equal_range (name);
        for (auto it = from; it != to; ++it)
        {
            if (ref.size > 0)
            {
                if (platform::FileStatus::of (it->second).size == ref.size)
                    return it->second;
            }
            else if (firstOfName == juce::File())
            {
                firstOfName = it->second;
            }
        }

        if (firstOfName != juce::File())
            return firstOfName;
    }

    if (ref.size < 1 || ref.hash.isEmpty())
        return {};

    const auto [from, to] = index.bySize.equal_range (ref.size);
    for (auto it = from; it != to; ++it)
        if (SampleData::computeFastHash (it->second) == ref.hash)
            return it->second;

    return {};
}

} // namespace rmx
