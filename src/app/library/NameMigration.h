#pragma once

#include <juce_core/juce_core.h>

namespace rmx
{

/** Moves a user of the former product name, RuskarMax, over once per process: copies the
    former settings file when the new one is missing, and renames Documents/RuskarMax to
    Documents/TamberloMax when it holds a library and nothing stands in the way. Nothing is
    deleted (but its own temporary file) and nothing of the new name is ever replaced. */
class NameMigration
{
public:
    /** Where the former and the new files lie for the present user and environment. */
    struct Places
    {
        juce::File documents;
        juce::File oldSettings;    // the same as newSettings when RMX_DATA_DIR is set
        juce::File newSettings;
        juce::File lockFile;
        bool kitDirFromEnv = false;
        bool dataDirFromEnv = false;
    };

    /** What happened to the library. */
    enum LibraryState
    {
        nothingToDo = 0,       // no former-name library
        renamed = 1,           // Documents/RuskarMax became Documents/TamberloMax
        renameFailed = 2,      // the former library stays where it is, in use
        newFolderInUse = 3,    // Documents/TamberloMax exists: the former one stays beside it
        rootInSettings = 4,    // the settings name a library root: libraries left alone
        kitDirInEnv = 5,       // RMX_KIT_DIR is set: libraries left alone
        settingsUnreadable = 6 // the settings could not be read for now, so the root is not
                               // known: libraries left alone until a later start
    };

    struct Result
    {
        bool settingsCopied = false;
        juce::String settingsError;
        int libraryState = nothingToDo;
        juce::File oldLibrary;     // Documents/RuskarMax
        juce::File newLibrary;     // Documents/TamberloMax
        juce::String libraryError; // the system's reason when the rename failed
    };

    /** The places for the present user and environment. Any thread. */
    static Places places();

    /** The migration itself. It looks first without a lock; only when something is to be
        copied or renamed does it take the migration's own mutex and then the "Settings.lock"
        file lock, and look again under them. It may run again and then finds nothing to do.
        Writes its log lines. Any thread. */
    static Result run (const Places& places);

    /** The information message for a library left beside the new one (state 3):
        "The old kit library stays in OLD; Tamberlo Max uses NEW."; empty otherwise. */
    static juce::String notice (const Result& result);

    /** The result of the first run (places()) of this process: the first caller runs it,
        concurrent callers wait for it, later ones get it at once. Any thread. */
    static const Result& runOnce();
};

} // namespace rmx
