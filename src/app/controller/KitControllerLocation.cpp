// Where the kit library lives: the root from the settings, whether it can be used,
// the poll that follows a root chosen elsewhere and notices a disk that goes away or
// comes back, and the two commands that change the root without moving anything.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryLocation.h"
#include "app/library/LibraryMoveJournal.h"
#include "app/library/LibraryPaths.h"
#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace rmx
{
namespace
{
    /** A root setting as a folder: absolute paths ("~" the home folder) only. */
    juce::File rootFromSetting (const juce::String& text)
    {
        if (text.startsWithChar ('/') || text.startsWithChar ('~'))
            return juce::File (text);

        return AppPaths::kitDirectory();
    }

    juce::int64 settingsFileTimeNow()
    {
        return platform::FileStatus::of (AppSettings::settingsFile()).modTimeMs;
    }

    /** Whether the root can be used: an existing folder (or a link to one). The default
        folder is made when it is needed, so its absence is no problem; a file or a link to
        nothing in its place is. The entry itself is looked at first and once, so a default
        folder that another thread makes (or removes) meanwhile is never taken for
        something else standing in its place. */
    bool isReachableRoot (const juce::File& root, bool isDefault)
    {
        const auto path = root.getFullPathName();

        if (path.isEmpty())
            return false;

        struct stat entry {};

        if (::lstat (path.toRawUTF8(), &entry) != 0)
            return isDefault;

        if (S_ISDIR (entry.st_mode))
            return true;

        return S_ISLNK (entry.st_mode) && root.isDirectory();
    }
}

//==============================================================================
juce::File KitController::getLibraryRoot() const
{
    juce::String text;
    {
        const juce::ScopedLock sl (rootSettingLock);

        if (! rootSettingRead)
        {
            // A read that failed for now says nothing about the root: it is not known
            // until the poll reads again (a root posted in this process and not yet
            // written is known all the same).
            bool failed = false;
            rootSetting = AppSettings::readLibraryRoot (&failed);
            rootSettingRead = true;
            rootSettingUnsure = failed;
            rootSettingUnknown = failed && rootSetting.isEmpty();
        }

        text = rootSetting;
    }

    return rootFromSetting (text);
}

bool KitController::isLibraryRootKnown() const
{
    getLibraryRoot();   // the first call reads the setting

    const juce::ScopedLock sl (rootSettingLock);
    return ! rootSettingUnknown;
}

bool KitController::isLibraryRootDefault() const
{
    return isLibraryRootKnown() && LibraryPaths::samePath (getLibraryRoot(), AppPaths::kitDirectory());
}

juce::String KitController::unknownRootProblem() const
{
    AppSettings probe;
    juce::String error;

    if (! probe.load (error) && error.isNotEmpty())
        return error;

    // Readable again, and the poll has not read it yet.
    return "The kit library is not reachable: " + getLibraryRoot().getFullPathName();
}

bool KitController::isLibraryReachable() const
{
    if (! isLibraryRootKnown())
        return false;

    const auto root = getLibraryRoot();

    if (library != nullptr && LibraryPaths::samePath (library->root, root))
        return library->reachable;

    if (libraryReachableState != 0)
        return true;

    return isLibraryRootDefault();
}

bool KitController::isLibraryMoving() const
{
    const juce::ScopedLock sl (moveShared->lock);
    return moveShared->running;
}

juce::String KitController::libraryWriteProblem()
{
    if (isLibraryMoving())
        return libraryMovingText;

    if (! isLibraryRootKnown())
        return unknownRootProblem();

    return KitLibrary::checkReachable (getLibraryRoot(), isLibraryRootDefault());
}

//==============================================================================
void KitController::pollLibraryLocation (bool force)
{
    const double now = clock();
    const int generation = writeGeneration.load();
    const bool sameGeneration = generation == seenWriteGeneration;
    seenWriteGeneration = generation;

    // Read without a lock (the file is replaced whole), so a tick never waits for another
    // instance's write. A read that failed for a cause that may pass keeps the root as it
    // is: it is no news that the library moved, and the next full check reads again.
    const auto rereadRootSetting = [this]
    {
        const auto oldRoot = getLibraryRoot();
        bool failed = false;
        const auto text = AppSettings::readLibraryRoot (&failed);
        bool changed = false, learned = false;
        {
            const juce::ScopedLock sl (rootSettingLock);
            rootSettingUnsure = failed;

            if (failed)
                return;

            changed = ! rootSettingRead || text != rootSetting;
            learned = rootSettingUnknown;
            rootSetting = text;
            rootSettingRead = true;
            rootSettingUnknown = false;
        }

        const auto newRoot = getLibraryRoot();

        if (learned)
            libraryRootLearned (oldRoot, newRoot);
        else if (changed && ! LibraryPaths::samePath (oldRoot, newRoot))
            libraryRootChanged (oldRoot, newRoot);
    };

    if (! force && now - lastLocationPoll < 1000.0)
    {
        if (! sameGeneration)
            rereadRootSetting();
        return;
    }

    lastLocationPoll = now;

    const auto fileTime = settingsFileTimeNow();
    bool unsure = false;
    {
        const juce::ScopedLock sl (rootSettingLock);
        unsure = rootSettingUnsure;
    }

    if (fileTime != settingsFileTime)
    {
        settingsFileTime = fileTime;
        rereadRootSetting();
    }
    else if (! sameGeneration || unsure)
    {
        rereadRootSetting();
    }

    if (isLibraryMoving())
        return;

    // A root that is not known is reported as a chosen folder that is offline.
    const auto root = getLibraryRoot();
    const bool reachable = isLibraryRootKnown() && isReachableRoot (root, isLibraryRootDefault());
    const int result = reachable ? 1 : 0;

    if (result == libraryReachableState)
        return;

    const int previous = libraryReachableState;
    libraryReachableState = result;

    if (previous < 0)
    {
        if (! reachable && library != nullptr && library->reachable)
            refreshLibrary();
        return;
    }

    const auto path = root.getFullPathName();
    DiagnosticLog::write (juce::String ("Kit library ") + (reachable ? "reachable again: " : "not reachable: ") + path);
    refreshLibrary();
    listeners.call ([] (Listener& l) { l.libraryChanged(); });

    if (reachable)
    {
        installFactory (false);
        retryMissingSamples();
        setStatus (StatusMessage::Info, "The kit library is back: " + path);
    }
    else
    {
        setStatus (StatusMessage::Warning,
                   "The kit library is not reachable: " + path + " (saving to the library is off until it is back)");
    }
}

void KitController::libraryRootChanged (const juce::File& oldRoot, const juce::File& newRoot)
{
    const auto kitFile = model.kitFile;

    if (kitFile != juce::File() && LibraryPaths::isInside (kitFile, oldRoot) && ! kitFile.existsAsFile())
    {
        const auto followed = newRoot.getChildFile (kitFile.getRelativePathFrom (oldRoot));

        if (followed.existsAsFile())
            kitFileMoved (oldRoot, newRoot, followed);
    }

    updateKitBank (false);

    libraryReachableState = -1;
    library.reset();

    refreshLibrary();
    installFactory (false);
    retryMissingSamples();

    listeners.call ([] (Listener& l)
    {
        l.libraryChanged();
        l.kitFileChanged();
    });

    const auto text = "Library location: " + newRoot.getFullPathName();
    DiagnosticLog::write (text);
    setStatus (StatusMessage::Info, text);
}

void KitController::setRootSetting (const juce::String& path)
{
    const auto value = rootSettingValue (path);
    updateSettings ([value] (AppSettings& s) { s.libraryRoot = value; });
    adoptRootSetting (value);
}

void KitController::adoptRootSetting (const juce::String& value)
{
    const auto oldRoot = getLibraryRoot();
    bool learned = false;

    {
        const juce::ScopedLock sl (rootSettingLock);
        rootSetting = value;
        rootSettingRead = true;
        learned = rootSettingUnknown;
        rootSettingUnknown = false;
    }

    // This instance's own write is no news to its poll.
    seenWriteGeneration = writeGeneration.load();
    settingsFileTime = settingsFileTimeNow();

    const auto newRoot = getLibraryRoot();

    if (learned)
        libraryRootLearned (oldRoot, newRoot);
    else if (! LibraryPaths::samePath (oldRoot, newRoot))
        libraryRootChanged (oldRoot, newRoot);
}

void KitController::libraryRootLearned (const juce::File& oldRoot, const juce::File& newRoot)
{
    // Before anything reads or fills the library, as at construction.
    if (moveRecoveryHeldBack)
    {
        moveRecoveryHeldBack = false;
        finishInterruptedMove();
    }

    if (! LibraryPaths::samePath (oldRoot, newRoot))
    {
        libraryRootChanged (oldRoot, newRoot);
        return;
    }

    // The folder that stood in for the root is the root: it was reported unreachable, and
    // the poll's next full check announces it back (factory bank, missing samples), as it
    // does for any folder that comes back.
    libraryReachableState = 0;
    refreshLibrary();
}

juce::String KitController::rootSettingValue (const juce::String& path)
{
    if (LibraryPaths::samePath (rootFromSetting (path), AppPaths::kitDirectory()))
        return {};

    return path;
}

bool KitController::recordMovedRoot (const juce::File& root, juce::String& error)
{
    AppSettings settings;
    const auto value = rootSettingValue (root.getFullPathName());

    // The write syncs the file and its folder: the new root is on disk before the old
    // library goes.
    return settings.update ([&value] (AppSettings& s) { s.libraryRoot = value; }, error);
}

void KitController::finishInterruptedMove()
{
    // Whether the move ended is told by the root that the settings name.
    if (! isLibraryRootKnown())
    {
        moveRecoveryHeldBack = true;
        return;
    }

    LibraryLocation::recoverInterruptedMove ([this] { return getLibraryRoot(); });
}

bool KitController::useLibraryLocationAsIs (const juce::File& folder)
{
    clearStatusQueue();

    if (isLibraryMoving())
    {
        setStatus (StatusMessage::Warning, "The kit library is being moved");
        return false;
    }

    const auto resolved = LibraryLocation::resolve (folder);

    if (resolved.kind == 3)
    {
        setStatus (StatusMessage::Error, resolved.error);
        return false;
    }

    if (isLibraryRootKnown() && LibraryPaths::samePath (resolved.root, getLibraryRoot()))
    {
        setStatus (StatusMessage::Info, "That is the current location of the library");
        return true;
    }

    const auto created = LibraryLocation::createFolders (resolved.root);

    if (resolved.root.isDirectory() && LibraryLocation::isAcceptableRoot (resolved.root))
    {
        setRootSetting (resolved.root.getFullPathName());
        return true;
    }

    LibraryLocation::removeCreatedFolders (created);
    setStatus (StatusMessage::Error, "The library cannot use " + resolved.root.getFullPathName());
    return false;
}

void KitController::resetLibraryLocation()
{
    clearStatusQueue();

    if (isLibraryMoving())
    {
        setStatus (StatusMessage::Warning, "The kit library is being moved");
        return;
    }

    if (isLibraryRootDefault())
    {
        pollLibraryLocation (true);
        refreshLibrary();
        setStatus (StatusMessage::Info, "The library is at its default location: " + getLibraryRoot().getFullPathName());
        return;
    }

    setRootSetting ({});
}

juce::File KitController::findMovedKitFile (const juce::File& kitFile, const juce::String& bank)
{
    return LibraryLocation::findKitFile (getLibraryRoot(), kitFile, bank);
}

} // namespace rmx
