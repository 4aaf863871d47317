#pragma once

#include "app/library/LibraryFixtures.h"
#include "common/TempEnvironment.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace rmx::test
{
inline juce::File writeFile (const juce::File& f, const juce::String& content)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText (content);
    return f;
}

inline void makeLibraryMarker (const juce::File& root)
{
    writeFile (root.getChildFile ("Factory/.factory-version"), "4\r\n");
}

/** A small library: banks Factory, House and Techno, the loose kit Zed.rmkit, a hidden
    root file, a dot file and a linked folder inside Techno. Deep (a kit folder in Techno)
    and Zed use Techno's kick by absolute path; House/Outside uses a sample outside. */
struct SmallLibrary
{
    juce::File root, outside, kick, deepKit, zedKit, outsideKit;

    explicit SmallLibrary (const juce::File& rootFolder, const juce::File& elsewhere)
        : root (rootFolder)
    {
        makeLibraryMarker (root);
        makeKitFile (root.getChildFile ("Factory/606.rmkit"));
        outside = writeFile (elsewhere.getChildFile ("snare.wav"), "SNARE");
        outsideKit = makeKitFile (root.getChildFile ("House/Outside.rmkit"), { outside.getFullPathName() });
        kick = writeFile (root.getChildFile ("Techno/Deep/Samples/kick.wav"), "KICK KICK");
        deepKit = makeKitFile (root.getChildFile ("Techno/Deep/Deep.rmkit"), { kick.getFullPathName() });
        writeFile (root.getChildFile ("Techno/.notes"), "n");
        makeSymlink (elsewhere, root.getChildFile ("Techno/Link"));
        zedKit = makeKitFile (root.getChildFile ("Zed.rmkit"), { kick.getFullPathName() });
        writeFile (root.getChildFile (".hidden"), "h");
    }

    static constexpr int files = 7;   // .factory-version, 606, Outside, .notes, Deep, kick, Zed
};

/** The tree below a folder with each file's size, for "nothing changed" checks. */
inline juce::StringArray treeWithSizes (const juce::File& folder)
{
    juce::StringArray out;

    for (const auto& item : treeOf (folder))
    {
        const auto f = folder.getChildFile (item);
        out.add (item + (f.isDirectory() ? juce::String ("/") : " " + juce::String (f.getSize())));
    }

    return out;
}

inline bool hasMoveTemporary (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    for (const auto& item : treeOf (folder))
        if (item.contains (".rmx-tmp-move-"))
            return true;

    return false;
}

/** A fresh folder on /dev/shm when that is another file system than `here`; empty
    otherwise. Removed with everything in it at the end of its life. */
struct OtherVolumeFolder
{
    juce::File folder;

    explicit OtherVolumeFolder (const juce::File& here)
    {
        const juce::File shm ("/dev/shm");
        struct stat a {}, b {};

        if (::stat (shm.getFullPathName().toRawUTF8(), &a) != 0 || ::stat (here.getFullPathName().toRawUTF8(), &b) != 0
            || a.st_dev == b.st_dev || ! shm.hasWriteAccess())
            return;

        folder = shm.getChildFile ("tamberlo-move-test-" + juce::Uuid().toString());
        folder.createDirectory();
    }

    ~OtherVolumeFolder()
    {
        if (folder.getFullPathName().isNotEmpty())
            folder.deleteRecursively (false);
    }

    bool available() const { return folder.isDirectory(); }
};
}
