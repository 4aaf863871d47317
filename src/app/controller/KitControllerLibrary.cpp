// The controller's view of the kit library: the newest listing, the bank of the open
// kit, and the factory bank kept complete; and the one-time move from the former name.

#include "app/controller/KitController.h"

#include "app/library/FactoryBank.h"
#include "app/library/KitLibrary.h"
#include "app/library/NameMigration.h"

#include <mutex>
#include <set>

namespace rmx
{
namespace
{
    /** True the first time it is asked for a root in this process. Any thread. */
    bool isFirstStartAt (const juce::File& root)
    {
        static std::mutex lock;
        static std::set<juce::String> started;
        const std::lock_guard<std::mutex> held (lock);
        return started.insert (root.getFullPathName()).second;
    }
}

KitController::MigrationOutcome KitController::runNameMigration()
{
    const auto& result = NameMigration::runOnce();
    return { result.libraryState == NameMigration::newFolderInUse, result.oldLibrary, result.newLibrary };
}

//==============================================================================
void KitController::refreshLibrary()
{
    const auto root = getLibraryRoot();
    const bool known = isLibraryRootKnown();
    const bool isDefault = isLibraryRootDefault();
    const auto unknownProblem = known ? juce::String() : unknownRootProblem();
    const int generation = ++libraryGeneration;

    libraryReader->cancelAll();

    auto listing = std::make_shared<LibraryListing>();

    auto landed = whileAlive ([this, listing, generation]
    {
        if (generation != libraryGeneration || listing->cancelled)
            return;

        library = listing;
        listeners.call ([] (Listener& l) { l.libraryChanged(); });
    });

    // Only the default folder is ever created by a read; a chosen root that is missing
    // stays missing and reads as unreachable, and so does a root that is not known, whose
    // stand-in is not even looked at.
    libraryReader->post ([root, known, unknownProblem, isDefault, listing, landed] (Worker& worker)
    {
        if (known)
        {
            *listing = KitLibrary::read (root, worker.cancelFlag(), isDefault);
        }
        else
        {
            listing->root = root;
            listing->error = unknownProblem;
        }

        worker.complete (landed);
    });
}

void KitController::updateKitBank (bool keep)
{
    if (model.kitFile != juce::File() && isLibraryRootKnown())
    {
        juce::String bank;
        bool isFolder = false;

        if (KitLibrary::locate (getLibraryRoot(), model.kitFile, bank, isFolder))
        {
            if (bank != model.libraryBank)
            {
                model.libraryBank = bank;
                model.notify (KitModel::Change::kitInfo, -1, -1);
            }
            return;
        }
    }

    if (! keep && model.libraryBank.isNotEmpty())
    {
        model.libraryBank.clear();
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }
}

LibraryKit KitController::describeKitFile (const juce::File& kitFile) const
{
    LibraryKit row;
    row.name = kitFile.getFileNameWithoutExtension();
    row.file = kitFile;

    juce::String bank;
    bool isFolder = false;

    if (isLibraryRootKnown() && KitLibrary::locate (getLibraryRoot(), kitFile, bank, isFolder))
    {
        row.bank = bank;
        row.isFolder = isFolder;
    }

    return row;
}

//==============================================================================
void KitController::installFactory (bool restore)
{
    // Into no folder the user did not choose: the install waits until the root is known,
    // and taking the root then installs (libraryRootLearned).
    if (! isLibraryRootKnown())
    {
        if (restore)
            setStatus (StatusMessage::Error, libraryWriteProblem());
        return;
    }

    if (restore)
        busyText = "Restoring the factory bank";

    auto result = std::make_shared<FactoryBank::Result>();

    auto finished = whileAlive ([this, result, restore]
    {
        factoryProblem = result->ok ? juce::String() : result->error;

        if (restore)
        {
            if (result->ok)
                setStatus (StatusMessage::Info, "Factory bank: " + plural (result->written, "kit", "kits") + " restored"
                                                    + (result->written == 0 ? " (none was missing)" : ""));
            else
                setStatus (StatusMessage::Error, result->error);
        }

        if (result->written > 0 || ! result->ok || restore)
        {
            if (library != nullptr)
                refreshLibrary();

            listeners.call ([] (Listener& l) { l.libraryChanged(); });
        }
    });

    // The root is taken when the job runs, so a root changed meanwhile is the one
    // installed into. The install takes the settings locks itself.
    libraryWorker->post ([this, life = std::weak_ptr<int> (lifeToken), result, finished, restore] (Worker& worker)
    {
        if (life.expired())
            return;

        const auto root = getLibraryRoot();
        *result = FactoryBank::install (root, isLibraryRootDefault(), FactoryBank::version, restore);
        FactoryBank::logResult (*result, root, restore);

        // What writes killed in an earlier run left is finished or removed at start, once
        // per process and root, whether or not the library is ever listed.
        if (! restore && isFirstStartAt (root))
            KitLibrary::read (root, worker.cancelFlag(), false);

        worker.complete (finished);
    });
}

void KitController::restoreFactoryBank()
{
    clearStatusQueue();
    installFactory (true);
}

} // namespace rmx
