/*
 * Works out each folder anew at every call, from an environment variable or a default under the
 * user's folders. The variable rule lives in fromEnv, which the public functions share. Finding a
 * path creates nothing; ensureDirectory is the step that makes a folder.
 */
#include "app/AppPaths.h"

#include "platform/FileSystem.h"
#include "platform/SystemFolders.h"

#include <cstdlib>

namespace rmx::AppPaths
{
juce::File fromEnv (const char* name, const juce::File& fallback)
{
    const char* raw = std::getenv (name);
    const juce::String value (juce::CharPointer_UTF8 (raw != nullptr ? raw : ""));

    if (value.isEmpty())
        return fallback;

    // Relative text must go through getChildFile, because juce::File expects an absolute path.
    // With the working directory /work, "kits" becomes /work/kits.
    if (value.startsWithChar ('/') || value.startsWithChar ('~'))
        return juce::File (value);

    // Taken as it stands: a value of blanks names a folder of blanks.
    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}

juce::File kitDirectory()
{
    // The folder under Documents is worked out even when the variable then replaces it.
    return kitDirectoryFrom (documentsKitDirectory());
}

juce::File kitDirectoryFrom (const juce::File& documentsKits)
{
    return fromEnv ("RMX_KIT_DIR", documentsKits);
}

juce::File documentsKitDirectory()
{
    const auto documents = SystemFolders::documents();
    const auto product = documents.getChildFile ("TamberloMax");
    auto root = product.getChildFile ("Kits");

    // Any entry named TamberloMax ends the search for the former library. Without one, that
    // library counts only if its marker is a file, so a bare RuskarMax/Kits folder is not picked
    // up.
    if (! FileSystem::entryExists (product))
    {
        // A library of the former name that was not moved stays in use where it is.
        const auto formerKits = documents.getChildFile ("RuskarMax").getChildFile ("Kits");
        const auto marker = formerKits.getChildFile ("Factory").getChildFile (".factory-version");

        if (marker.exists() && ! marker.isDirectory())
            root = formerKits;
    }

    return root;
}

juce::File dataDirectory()
{
    return fromEnv ("RMX_DATA_DIR", SystemFolders::applicationSupport().getChildFile ("TamberloMax"));
}

juce::File exportDirectory()
{
    return fromEnv ("RMX_EXPORT_DIR",
                    SystemFolders::documents().getChildFile ("TamberloMax").getChildFile ("Exports"));
}

juce::File logDirectory()
{
    return fromEnv ("RMX_LOG_DIR", SystemFolders::logs().getChildFile ("Ostrova"));
}

bool ensureDirectory (const juce::File& folder, juce::String& error)
{
    if (folder.isDirectory())
        return true;

    if (folder.exists() && ! folder.isDirectory())   // asked again: another may have made it meanwhile
    {
        error = "Cannot create folder (a file has that name): " + folder.getFullPathName();
        return false;
    }

    juce::String reason;

    // The folder is checked again after the call, so true means that it really stands there.
    if (FileSystem::createDirectories (folder, reason) && folder.isDirectory())
        return true;

    error = "Cannot create folder " + folder.getFullPathName();

    if (reason.isNotEmpty())
        error << ": " << reason;

    return false;
}
}
