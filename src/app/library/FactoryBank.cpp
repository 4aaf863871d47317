/*
 * Unpacks the kits compiled into the program into the "Factory" folder of a library root and keeps
 * a version marker beside them. An install looks first without locks, then takes the settings
 * locks, reads the state again and writes what is missing. The marker is written last, so an
 * install that fails midway leaves the old number and the next one tries again. Kits placed before
 * the failure stay and are then skipped by name.
 */
#include "app/library/FactoryBank.h"

#include "RmxFactoryData.h"
#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "platform/FileSystem.h"
#include "platform/RegularFileInput.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace rmx
{

std::vector<FactoryBank::Kit> FactoryBank::embeddedKits()
{
    std::vector<Kit> kits;

    for (int i = 0; i < RmxFactoryData::namedResourceListSize; ++i)
    {
        const char* resource = RmxFactoryData::namedResourceList[i];
        int size = 0;
        const char* data = RmxFactoryData::getNamedResource (resource, size);
        const juce::String fileName (juce::CharPointer_UTF8 (RmxFactoryData::getNamedResourceOriginalFilename (resource)));

        if (data == nullptr || size < 1 || ! fileName.endsWithIgnoreCase (".rmkit"))
            continue;

        kits.push_back ({ fileName, juce::MemoryBlock (data, (size_t) size), (size_t) size });
    }

    std::sort (kits.begin(), kits.end(), [] (const Kit& a, const Kit& b)
    {
        return KitLibrary::nameLess (a.fileName, b.fileName);
    });

    return kits;
}

int FactoryBank::readMarker (const juce::File& marker)
{
    auto result = platform::RegularFileInput::OpenResult::ok;
    auto in = platform::RegularFileInput::open (marker, result);

    if (in == nullptr)
        return 0;

    // One byte is held back and the array starts zeroed, so the text stays terminated even when
    // the marker is longer than 63 bytes.
    char text[64] = {};
    in->read (text, (int) sizeof (text) - 1);

    const auto trimmed = juce::String (juce::CharPointer_UTF8 (text)).trim();
    juce::int64 value = 0;

    // Stops at the first character that is not a digit: "12a" gives 12 and "-3" gives 0. Capping
    // at INT_MAX on each round keeps the next multiplication within 64 bits and the final cast
    // within int.
    for (auto p = trimmed.getCharPointer(); juce::CharacterFunctions::isDigit (*p); ++p)
        value = std::min<juce::int64> (INT_MAX, value * 10 + (*p - '0'));

    return (int) value;
}

std::function<void()>& FactoryBank::beforeLocking()
{
    static std::function<void()> hook;
    return hook;
}

bool FactoryBank::hasWork (const juce::File& root, int version, bool force)
{
    const auto factory = root.getChildFile ("Factory");

    // A missing marker reads as 0, which is below version 4. A kit deleted under a current marker
    // goes unnoticed here and stays away until the version rises or an install is forced.
    if (readMarker (factory.getChildFile (".factory-version")) < version)
        return true;

    if (force)
        for (const auto& kit : embeddedKits())
            if (! FileSystem::entryExists (factory.getChildFile (kit.fileName)))
                return true;

    return false;
}

FactoryBank::Result FactoryBank::install (const juce::File& root, bool createRoot, int version, bool force)
{
    Result result;
    // The returned copy keeps the count of kits already written before the failure.
    const auto fail = [&result] (const juce::String& sentence)
    {
        result.ok = false;
        result.error = sentence;
        return result;
    };

    // A first look without the settings locks: at nearly every start the bank is current,
    // and another instance or process may hold those locks for seconds. Only a root to be
    // created or a bank with something to write goes on to take them.
    const auto reachable = KitLibrary::checkReachable (root, false);

    if (reachable.isNotEmpty() && ! createRoot)
        return fail (reachable);

    if (reachable.isEmpty() && ! hasWork (root, version, force))
        return result;

    if (const auto& hook = beforeLocking())
        hook();

    const std::lock_guard<std::recursive_mutex> threadLock (settingsThreadLock());
    const AppSettings::FileLock fileLock (AppSettings::lockFile(), AppSettings::lockTimeoutMs);

    // Under the locks everything is looked at again: another install may have written
    // the bank meanwhile.
    const auto reachability = KitLibrary::checkReachable (root, createRoot);

    if (reachability.isNotEmpty())
        return fail (reachability);

    const auto factory = root.getChildFile ("Factory");
    const auto marker = factory.getChildFile (".factory-version");
    const int oldVersion = readMarker (marker);

    // A forced install goes on past a current marker, since the loop below finds missing kits by
    // name.
    if (! force && oldVersion >= version)
        return result;

    juce::String ignored;

    if (! AppPaths::ensureDirectory (factory, ignored))
        return fail ("The factory bank cannot be written: " + factory.getFullPathName());

    for (const auto& kit : embeddedKits())
    {
        const auto target = factory.getChildFile (kit.fileName);

        if (FileSystem::entryExists (target))
            continue;   // an existing item, the user's own too, is never replaced

        const auto temp = factory.getChildFile (".rmx-tmp-" + kit.fileName);

        // Clears a temporary left by an earlier install. existsAsFile follows links, so the second
        // test is what catches a link whose target is gone.
        if (temp.existsAsFile() || FileSystem::isSymbolicLink (temp))
            temp.deleteFile();

        juce::String reason;
        FileSystem::ItemLock lock;   // keeps the new file from any sweep until it has its name

        // The rename comes only after all bytes are written, so the kit's name never stands on a
        // half-written file. A target that appeared since the check above makes the rename fail,
        // which ends the install.
        if (! FileSystem::writeNewFile (temp, kit.bytes.getData(), kit.size, lock, reason)
            || ! KitLibrary::renamePath (temp, target))
        {
            if (temp.existsAsFile())
                temp.deleteFile();

            return fail ("The factory bank cannot be written: " + target.getFullPathName());
        }

        ++result.written;
    }

    // The new names are synced before the marker is raised, so that a crash does not leave a
    // current marker without its kits.
    if (result.written > 0)
        FileSystem::syncFolder (factory);

    if (oldVersion < version)
    {
        const auto text = juce::String (std::max (version, oldVersion));
        juce::String reason;

        if (! FileSystem::replaceFileContents (marker, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
            return fail ("The factory bank marker cannot be written: " + marker.getFullPathName());
    }

    return result;
}

void FactoryBank::logResult (const Result& result, const juce::File& root, bool force)
{
    if (! result.ok)
        DiagnosticLog::write ("Factory bank: " + result.error);
    else if (result.written > 0 || force)
        DiagnosticLog::write ("Factory bank: " + juce::String (result.written) + " kit(s) written to "
                              + root.getChildFile ("Factory").getFullPathName());
}

} // namespace rmx
