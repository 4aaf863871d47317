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

    // A settings file's bytes, read as the settings themselves are read.
    bool readBytes (const juce::File& file, juce::MemoryBlock& bytes)
    {
        return AppSettings::readBytes (file, bytes) == AppSettings::FileRead::read;
    }

    juce::String libraryRootOf (const juce::File& settings)
    {
        juce::MemoryBlock bytes;

        if (! readBytes (settings, bytes))
            return {};

        const auto xml = parseXmlBytes (bytes.getData(), bytes.getSize());
        return xml != nullptr ? xml->getStringAttribute ("libraryRoot") : juce::String();
    }

    void copySettings (const NameMigration::Places& places, NameMigration::Result& result)
    {
        if (places.dataDirFromEnv || FileSystem::entryExists (places.newSettings)
            || ! isFile (places.oldSettings))
            return;

        const auto folder = places.newSettings.getParentDirectory();

        if (AppPaths::ensureDirectory (folder, result.settingsError))
        {
            const auto temp = folder.getChildFile (".Settings.xml.rmx-tmp");
            juce::MemoryBlock bytes;
            juce::String reason;

            result.settingsCopied = readBytes (places.oldSettings, bytes)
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

        DiagnosticLog::write (result.settingsCopied
                                  ? "Renamed to Tamberlo Max: settings copied from " + places.oldSettings.getFullPathName()
                                  : "Renamed to Tamberlo Max: " + result.settingsError);
    }

    void moveLibrary (const NameMigration::Places& places, NameMigration::Result& result)
    {
        if (places.kitDirFromEnv)
        {
            result.libraryState = NameMigration::kitDirInEnv;
            return;
        }

        const auto settings = isFile (places.newSettings) ? places.newSettings : places.oldSettings;

        if (isFile (settings) && libraryRootOf (settings).isNotEmpty())
        {
            result.libraryState = NameMigration::rootInSettings;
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
            DiagnosticLog::write ("Renamed to Tamberlo Max: " + newPath + " is used, the old library stays in " + oldPath);
            return;
        }

        // Never onto anything that appears under the new name meanwhile.
        if (FileSystem::renameNoReplace (result.oldLibrary, result.newLibrary, result.libraryError))
        {
            result.libraryState = NameMigration::renamed;
            DiagnosticLog::write ("Renamed to Tamberlo Max: library " + oldPath + " -> " + newPath);
        }
        else
        {
            result.libraryState = NameMigration::renameFailed;
            DiagnosticLog::write ("Renamed to Tamberlo Max: library not moved (" + result.libraryError + "), "
                                  + oldPath + " stays in use");
        }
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
    Result result;
    result.oldLibrary = places.documents.getChildFile ("RuskarMax");
    result.newLibrary = places.documents.getChildFile ("TamberloMax");

    const std::lock_guard<std::recursive_mutex> lock (threadLock());
    const AppSettings::FileLock fileLock (places.lockFile, AppSettings::lockTimeoutMs);

    copySettings (places, result);
    moveLibrary (places, result);
    return result;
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
