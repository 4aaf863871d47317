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

namespace rmx
{
namespace
{
    bool isAbsoluteSetting (const juce::String& text)
    {
        return text.startsWithChar ('/') || text.startsWithChar ('~');
    }
}

//==============================================================================
juce::File KitController::defaultLibraryRoot() const
{
    juce::File documents;
    {
        const juce::ScopedLock sl (rootSettingLock);

        if (! documentsKitsFound)
        {
            documentsKits = AppPaths::documentsKitDirectory();
            documentsKitsFound = true;
        }

        documents = documentsKits;
    }

    return AppPaths::kitDirectoryFrom (documents);
}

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

    // A root setting counts as a folder when it is an absolute path ("~" the home folder).
    return isAbsoluteSetting (text) ? juce::File (text) : defaultLibraryRoot();
}

bool KitController::isLibraryRootKnown() const
{
    getLibraryRoot();   // the first call reads the setting

    const juce::ScopedLock sl (rootSettingLock);
    return ! rootSettingUnknown;
}

bool KitController::isLibraryRootDefault() const
{
    return isLibraryRootKnown() && LibraryPaths::samePath (getLibraryRoot(), defaultLibraryRoot());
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

    for (const auto& found : libraryWatch->take())
        takeLocationFinding (found);

    // The full check once a second; within the second only a write of this process makes
    // the watch read the root setting again.
    const bool due = force || now - lastLocationPoll >= 1000.0;

    if (due || ! sameGeneration)
    {
        bool unsure = false;
        {
            const juce::ScopedLock sl (rootSettingLock);
            unsure = rootSettingUnsure;
        }

        LibraryWatch::Request request;
        request.full = due;
        request.readSetting = ! sameGeneration || (due && unsure);
        request.knownFileTime = settingsFileTime;
        request.root = getLibraryRoot();
        // A root that is not known is reported as a chosen folder that is offline, and
        // while a library move runs the root is not looked at.
        request.lookAtRoot = isLibraryRootKnown() && ! isLibraryMoving();
        request.rootIsDefault = isLibraryRootDefault();
        request.epoch = locationEpoch;

        if (due)
            lastLocationPoll = now;

        libraryWatch->post (request);
    }

    // A disk that does not answer is a disk that is not there, for as long as it does not.
    if (libraryWatch->isHung() && ! isLibraryMoving())
        libraryReachabilityFound (false, true);
}

void KitController::takeLocationFinding (const LibraryWatch::Finding& found)
{
    // Asked before this instance set a root itself: what was read then is no news.
    if (found.request.epoch != locationEpoch)
        return;

    if (found.documentsKitsFound)
    {
        const juce::ScopedLock sl (rootSettingLock);
        documentsKits = found.documentsKits;
        documentsKitsFound = true;
    }

    if (found.fileExamined)
        settingsFileTime = found.fileTime;

    if (found.settingRead)
        takeRootSetting (found.setting, found.settingFailed);

    if (! found.request.full || isLibraryMoving())
        return;

    if (! isLibraryRootKnown())
    {
        libraryReachabilityFound (false, false);
        return;
    }

    if (! found.rootExamined || ! LibraryPaths::samePath (found.request.root, getLibraryRoot()))
    {
        // Not looked at (a move ran, or the root was not known) or changed meanwhile: the
        // next tick looks at the root in force.
        lastLocationPoll = -1.0e12;
        return;
    }

    libraryReachabilityFound (found.reachable, false);
}

void KitController::takeRootSetting (const juce::String& text, bool readFailed)
{
    // A read that failed for a cause that may pass keeps the root as it is: it is no news
    // that the library moved, and the next full check reads again.
    const auto oldRoot = getLibraryRoot();
    bool changed = false, learned = false;
    {
        const juce::ScopedLock sl (rootSettingLock);
        rootSettingUnsure = readFailed;

        if (readFailed)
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
}

void KitController::libraryReachabilityFound (bool reachable, bool hung)
{
    const int result = reachable ? 1 : 0;

    if (result == libraryReachableState)
        return;

    const int previous = libraryReachableState;
    libraryReachableState = result;
    const auto root = getLibraryRoot();
    const auto path = root.getFullPathName();

    // A listing read now would wait for the disk as the look does, and keep the last
    // listing (reachable) meanwhile: the library is marked unreachable without reading.
    const auto relist = [this, hung, &root, &path]
    {
        if (! hung)
        {
            refreshLibrary();
            return;
        }

        ++libraryGeneration;
        libraryReader->cancelAll();
        auto offline = std::make_shared<LibraryListing>();
        offline->root = root;
        offline->error = "The kit library is not reachable: " + path;
        library = offline;
    };

    if (previous < 0)
    {
        if (hung || (! reachable && library != nullptr && library->reachable))
        {
            relist();
            if (hung)
                listeners.call ([] (Listener& l) { l.libraryChanged(); });
        }
        return;
    }

    DiagnosticLog::write (juce::String ("Kit library ") + (reachable ? "reachable again: " : "not reachable: ") + path);
    relist();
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

    // This instance's own write is no news to its poll: what the watch read before it is
    // dropped, and a later read finds the value set here.
    seenWriteGeneration = writeGeneration.load();
    ++locationEpoch;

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
    const auto defaultRoot = AppPaths::kitDirectory();

    if (LibraryPaths::samePath (isAbsoluteSetting (path) ? juce::File (path) : defaultRoot, defaultRoot))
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
