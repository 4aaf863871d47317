#include "app/library/NameMigration.h"

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "model/XmlText.h"
#include "platform/FileSystem.h"
#include "platform/SystemFolders.h"

#include <cstdlib>
#include <mutex>

namespace rmx
{
namespace
{
    std::recursive_mutex& threadLock()
    {
        static auto* lock = new std::recursive_mutex();   // never destroyed, like the settings mutex
        return *lock;
    }

    bool envIsSet (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr && *value != 0;
    }

    bool isFile (const juce::File& f)
    {
        return f.exists() && ! f.isDirectory();
    }

    /** One pass of the migration. Without `act` it changes nothing and only finds out
        whether anything is due (`due`); with it, it does what is due. Log lines are
        collected, so that only the pass whose result counts writes them. */
    struct Pass
    {
        NameMigration::Result result;
        bool act = false;
        bool due = false;
        juce::StringArray lines;
    };

    /** The "libraryRoot" of a settings file; `failed` when the file could not be read for a
        cause that may pass, which says nothing about the root. */
    juce::String libraryRootOf (const juce::File& settings, bool& failed)
    {
        juce::MemoryBlock bytes;
        const auto found = AppSettings::readBytes (settings, bytes);
        failed = found == AppSettings::FileRead::failed;

        if (found != AppSettings::FileRead::read)
            return {};

        const auto xml = parseXmlBytes (bytes.getData(), bytes.getSize());
        return xml != nullptr ? xml->getStringAttribute ("libraryRoot") : juce::String();
    }

    void copySettings (const NameMigration::Places& places, Pass& pass)
    {
        if (places.dataDirFromEnv || FileSystem::entryExists (places.newSettings)
            || ! isFile (places.oldSettings))
            return;

        if (! pass.act)
        {
            pass.due = true;
            return;
        }

        auto& result = pass.result;
        const auto folder = places.newSettings.getParentDirectory();

        if (AppPaths::ensureDirectory (folder, result.settingsError))
        {
            const auto temp = folder.getChildFile (".Settings.xml.rmx-tmp");
            juce::MemoryBlock bytes;
            juce::String reason;

            result.settingsCopied = AppSettings::readBytes (places.oldSettings, bytes) == AppSettings::FileRead::read
                                 && FileSystem::replaceFileContents (temp, bytes.getData(), bytes.getSize(), reason)
                                 && FileSystem::renameNoReplace (temp, places.newSettings, reason);

            if (! result.settingsCopied)
            {
                if (temp.existsAsFile())
                    temp.deleteFile();

                result.settingsError = "Cannot copy " + places.oldSettings.getFullPathName() + " to "
                                     + places.newSettings.getFullPathName();
            }
        }

        pass.lines.add (result.settingsCopied
                            ? "Renamed to Tamberlo Max: settings copied from " + places.oldSettings.getFullPathName()
                            : "Renamed to Tamberlo Max: " + result.settingsError);
    }

    void moveLibrary (const NameMigration::Places& places, Pass& pass)
    {
        auto& result = pass.result;

        if (places.kitDirFromEnv)
        {
            result.libraryState = NameMigration::kitDirInEnv;
            return;
        }

        // The settings copied in this pass are read from their new place.
        const auto settings = isFile (places.newSettings) ? places.newSettings : places.oldSettings;
        bool readFailed = false;
        const auto root = isFile (settings) ? libraryRootOf (settings, readFailed) : juce::String();

        if (root.isNotEmpty())
        {
            result.libraryState = NameMigration::rootInSettings;
            return;
        }

        if (readFailed)
        {
            result.libraryState = NameMigration::settingsUnreadable;
            return;
        }

        if (! isFile (result.oldLibrary.getChildFile ("Kits/Factory/.factory-version")))
        {
            result.libraryState = NameMigration::nothingToDo;
            return;
        }

        const auto oldPath = result.oldLibrary.getFullPathName();
        const auto newPath = result.newLibrary.getFullPathName();

        if (FileSystem::entryExists (result.newLibrary))
        {
            result.libraryState = NameMigration::newFolderInUse;
            pass.lines.add ("Renamed to Tamberlo Max: " + newPath + " is used, the old library stays in " + oldPath);
            return;
        }

        if (! pass.act)
        {
            pass.due = true;
            return;
        }

        // Never onto anything that appears under the new name meanwhile.
        if (FileSystem::renameNoReplace (result.oldLibrary, result.newLibrary, result.libraryError))
        {
            result.libraryState = NameMigration::renamed;
            pass.lines.add ("Renamed to Tamberlo Max: library " + oldPath + " -> " + newPath);
        }
        else
        {
            result.libraryState = NameMigration::renameFailed;
            pass.lines.add ("Renamed to Tamberlo Max: library not moved (" + result.libraryError + "), "
                            + oldPath + " stays in use");
        }
    }

    Pass runPass (const NameMigration::Places& places, bool act)
    {
        Pass pass;
        pass.act = act;
        pass.result.oldLibrary = places.documents.getChildFile ("RuskarMax");
        pass.result.newLibrary = places.documents.getChildFile ("TamberloMax");

        copySettings (places, pass);
        moveLibrary (places, pass);
        return pass;
    }
}

NameMigration::Places NameMigration::places()
{
    Places p;
    p.documents = SystemFolders::documents();
    p.newSettings = AppSettings::settingsFile();
    p.lockFile = AppSettings::lockFile();
    p.kitDirFromEnv = envIsSet ("RMX_KIT_DIR");
    p.dataDirFromEnv = envIsSet ("RMX_DATA_DIR");
    p.oldSettings = p.dataDirFromEnv ? p.newSettings
                                     : SystemFolders::applicationSupport().getChildFile ("RuskarMax").getChildFile ("Settings.xml");
    return p;
}

NameMigration::Result NameMigration::run (const Places& places)
{
    // Most starts find nothing to move: they look without the locks, so that a start never
    // waits for another process's settings lock for nothing.
    auto pass = runPass (places, false);

    if (pass.due)
    {
        // Under the locks everything is looked at again: another process may have done it.
        const std::lock_guard<std::recursive_mutex> lock (threadLock());
        const AppSettings::FileLock fileLock (places.lockFile, AppSettings::lockTimeoutMs);
        pass = runPass (places, true);
    }

    for (const auto& line : pass.lines)
        DiagnosticLog::write (line);

    return pass.result;
}

juce::String NameMigration::notice (const Result& result)
{
    if (result.libraryState != newFolderInUse)
        return {};

    return "The old kit library stays in " + result.oldLibrary.getFullPathName() + "; Tamberlo Max uses "
         + result.newLibrary.getFullPathName() + ".";
}

const NameMigration::Result& NameMigration::runOnce()
{
    static const Result result = run (places());
    return result;
}

} // namespace rmx
