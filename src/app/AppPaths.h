#pragma once

#include <juce_core/juce_core.h>

/** The program's folders on disk. Each default lies under the user's own folders and
    can be replaced by an environment variable: empty means unset, a value beginning
    with '/' or '~' is an absolute path ('~' standing for the home folder), anything
    else is relative to the process's working directory. Nothing is cached; every
    function may run on any thread. */
namespace rmx::AppPaths
{
    /** The default root of the kit library (RMX_KIT_DIR, else Documents/TamberloMax/Kits,
        or Documents/RuskarMax/Kits while a library of the former name is still in use there).
        The "libraryRoot" setting is applied by the callers, not here. */
    juce::File kitDirectory();

    /** kitDirectory() without RMX_KIT_DIR: the folder under Documents. Finding it reads
        the user's folder settings and looks at the disk. */
    juce::File documentsKitDirectory();

    /** The default root of the kit library from a folder documentsKitDirectory() gave:
        RMX_KIT_DIR, else that folder. Does not touch the disk. */
    juce::File kitDirectoryFrom (const juce::File& documentsKits);

    /** The folder of "Settings.xml" and "Settings.lock" (RMX_DATA_DIR, else the product's
        folder "TamberloMax" in the user's application data folder). */
    juce::File dataDirectory();

    /** The default folder for exported WAV files (RMX_EXPORT_DIR, else Documents/TamberloMax/Exports). */
    juce::File exportDirectory();

    /** The diagnostic log's folder (RMX_LOG_DIR, else the folder "Ostrova" in the user's logs folder). */
    juce::File logDirectory();

    /** The folder named by the environment variable `name` under the rule above, else `fallback`. */
    juce::File fromEnv (const char* name, const juce::File& fallback);

    /** True when the folder exists as a folder afterwards (made with its parents when missing).
        Otherwise false with one sentence in `error`; `error` is left alone on success. */
    bool ensureDirectory (const juce::File& folder, juce::String& error);
}
