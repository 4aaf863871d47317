#pragma once

#include <juce_core/juce_core.h>

namespace rmx::test
{
/** Every item below the folder (hidden ones included), as paths relative to it, sorted. */
inline juce::StringArray treeOf (const juce::File& folder)
{
    juce::StringArray items;

    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        items.add (e.getFile().getRelativePathFrom (folder));

    items.sort (false);
    return items;
}

/** The items of treeOf (folder) that `keep` takes, in the same order. */
template <typename Keep>
juce::StringArray treeOf (const juce::File& folder, Keep&& keep)
{
    juce::StringArray kept;

    for (const auto& item : treeOf (folder))
        if (keep (item))
            kept.add (item);

    return kept;
}
}
