#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace rmx::test
{
/** A kit file on disk; with `samples`, each path becomes one layer's sample reference. */
inline juce::File makeKitFile (const juce::File& file, const juce::StringArray& samples = {})
{
    juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxKit formatVersion=\"1\" name=\""
                       + file.getFileNameWithoutExtension() + "\">\n");

    for (int i = 0; i < samples.size(); ++i)
        text << "  <Pad index=\"" << (36 + i) << "\"><Layer index=\"0\"><File path=\"" << samples[i]
             << "\" relative=\"\"/></Layer></Pad>\n";

    text << "</RuskarMaxKit>\n";
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

/** A kit folder NAME/NAME.rmkit with its "Samples" folder. */
inline juce::File makeKitFolder (const juce::File& folder)
{
    folder.getChildFile ("Samples").createDirectory();
    return makeKitFile (folder.getChildFile (folder.getFileName() + ".rmkit"));
}

inline bool makeSymlink (const juce::File& target, const juce::File& link)
{
    return ::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

/** Every item below the folder (hidden ones included), as paths relative to it, sorted. */
inline juce::StringArray treeOf (const juce::File& folder)
{
    juce::StringArray items;

    for (const auto& e : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        items.add (e.getFile().getRelativePathFrom (folder));

    items.sort (false);
    return items;
}
}
