// Moving the library through the controller: preview, refusals, the move job with its
// report, stop, and the root setting that follows only a move that succeeded.

#include "app/controller/LibraryFixture.h"

#include "app/AppPaths.h"
#include "app/library/LibraryMoveJournal.h"
#include "app/library/LocationFixtures.h"

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;

    // Shared by the two stop tests: a move cancelled while it waits in the queue and one cancelled
    // inside a file copy must end with the same words, as status and, behind "Library move: ", in
    // the log.
    const juce::String stopped ("Move stopped: nothing changed, the library stays where it was");

    /** Holds the Library Worker on a job of another flow until released. */
    struct BlockingJob
    {
        // `started` tells the test that the job has the worker; `release` lets the job go on. The
        // two flags are atomic because the worker writes them and the test thread reads them.
        juce::WaitableEvent started, release;
        std::atomic<bool> sawStop { false }, finished { false };

        // Returns once the job is running, so a move posted afterwards has to queue behind it. The
        // job keeps a pointer to this object, which must therefore outlive it: the tests signal
        // `release` and settle before it leaves scope.
        void post (KitController& c)
        {
            c.libraryWorker->post ([this] (KitController::Worker& w)
            {
                started.signal();
                // The time limit frees the worker even if a test ends early and the signal does
                // not come.
                release.wait (20000);
                // Read after the release, so that a stop given while the job was held would show
                // here.
                sawStop = w.shouldStop();
                finished = true;
            }, "save");
            started.wait (10000);
        }
    };
}

// Drives a move in its two stages: a preview that leaves a plan in the controller, then
// moveLibrary(), which carries that plan out. The helpers hand the plan back so that a test can
// derive the expected counts and texts from it.
class LibraryMoveFlow : public LibraryTest
{
protected:
    // The hook does not belong to the fixture, so one set by a test would still be in force in the
    // next. Clearing it here also covers a test that a failed ASSERT ends before its own reset.
    void TearDown() override { LibraryLocation::moveFaultHook() = nullptr; }

    /** Previews the folder and pumps until its plan arrived. */
    std::shared_ptr<const LibraryLocation::Plan> preview (const juce::File& folder)
    {
        // The plan may arrive after the call has returned, hence the pumping. The result can be
        // null, which callers check before they use it.
        controller.previewLibraryLocation (folder);
        EXPECT_TRUE (settle());
        return controller.locationPlan;
    }

    // Builds the expected report from the plan's own counts, with the formatting helpers of the
    // controller and library, so the tests need not know how many factory kits there are. The tail
    // begins with its comma, as in ", moved".
    juce::String success (const LibraryLocation::Plan& p, const char* tail) const
    {
        return "The kit library is now at " + p.to.getFullPathName() + ": "
             + KitController::plural (p.banks, "bank", "banks") + ", " + KitController::plural (p.kits, "kit", "kits")
             + ", " + KitLibrary::sizeText (p.bytes) + tail;
    }

    /** Moves to the folder, pumping until done; the plan it carried out. */
    std::shared_ptr<const LibraryLocation::Plan> moveTo (const juce::File& folder)
    {
        // The returned pointer shares ownership, so the plan can still be compared once the move
        // is over, whatever the controller then does with its own.
        auto plan = preview (folder);
        if (plan == nullptr)
            return plan;
        controller.moveLibrary();
        EXPECT_TRUE (settle());
        return plan;
    }
};

// A good folder gives a plan without any status, while a folder that does not exist gives a plan
// that carries an error.
TEST_F (LibraryMoveFlow, PreviewPlansAndAnUnknownFolderIsAnError)
{
    const auto from = root();
    const auto target = env.root().getChildFile ("Fast");
    target.createDirectory();

    auto plan = preview (target);
    ASSERT_NE (plan, nullptr);
    EXPECT_TRUE (plan->ok) << plan->error;
    EXPECT_EQ (plan->from, from);
    EXPECT_EQ (plan->to, target);
    EXPECT_EQ (controller.locationChoice.kind, 1);
    EXPECT_EQ (plan->banks, 1);   // the factory bank
    EXPECT_GT (plan->kits, 0);
    EXPECT_EQ (controller.locationPreviewPending, 0);
    EXPECT_TRUE (listener.texts().isEmpty());   // the panel shows the plan

    const auto missing = env.root().getChildFile ("Nowhere");
    // No pumping here: the failed plan and its status must be in place as soon as the call
    // returns.
    controller.previewLibraryLocation (missing);
    ASSERT_NE (controller.locationPlan, nullptr);
    EXPECT_FALSE (controller.locationPlan->ok);
    EXPECT_EQ (controller.locationPlan->error, "Folder not found: " + missing.getFullPathName());
    EXPECT_EQ (controller.getShownKind(), Msg::Error);
    EXPECT_EQ (lastStatus(), controller.locationPlan->error);

    // MOVE with that plan refuses with its error, changing nothing.
    controller.moveLibrary();
    // The refusal is the plan's error behind "Not moved: ", and its kind drops from Error to
    // Warning.
    EXPECT_EQ (lastStatus(), "Not moved: Folder not found: " + missing.getFullPathName());
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_EQ (root(), from);

    // Clearing forgets the plan, the choice and the report of the refused move, so `done` is false
    // again.
    controller.clearLocationFlow();
    EXPECT_EQ (controller.locationPlan, nullptr);
    EXPECT_EQ (controller.locationChoice.kind, 3);
    EXPECT_FALSE (controller.getLocationMove().done);
}

// Two refusals: without a plan, and with a plan whose target already holds a bank of the same
// name.
TEST_F (LibraryMoveFlow, RefusalsBeforeTheJobTouchNothingAndAreNotLogged)
{
    controller.moveLibrary();
    EXPECT_EQ (lastStatus(), "Choose the new location first");
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);

    const auto chosen = env.root().getChildFile ("Clash");
    // The chosen folder has no Factory of its own. The clash lies in TamberloMax/Kits below it, so
    // the plan has to look there as well.
    chosen.getChildFile ("TamberloMax/Kits/Factory").createDirectory();
    const auto from = root();
    const auto before = treeWithSizes (from);

    auto plan = preview (chosen);
    ASSERT_NE (plan, nullptr);
    ASSERT_EQ (plan->conflicts, juce::StringArray ("Factory"));

    controller.moveLibrary();
    const auto text = juce::String ("Not moved: the new location already has Factory (nothing is overwritten, nothing changed)");
    EXPECT_EQ (lastStatus(), text);
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);

    // A refusal leaves a finished report too: `done` is set without `ok` or `cancelled`, and
    // `details` lists the names that clash.
    const auto m = controller.getLocationMove();
    EXPECT_TRUE (m.done);
    EXPECT_FALSE (m.ok || m.cancelled || m.running);
    EXPECT_EQ (m.message, text);
    EXPECT_EQ (m.details, juce::StringArray ("Factory"));
    EXPECT_EQ (m.source, from.getFullPathName());

    // Settling first gives a job posted by mistake the time to run, so the comparisons below would
    // notice its changes.
    EXPECT_TRUE (settle());
    EXPECT_EQ (treeWithSizes (from), before);
    EXPECT_EQ (AppSettings::readLibraryRoot(), "");
    EXPECT_FALSE (logLines().joinIntoString ("\n").contains ("Library move:"));
}

// Follows a move by renaming through its report, the stored setting, the log and a second instance
// that took no part in it.
TEST_F (LibraryMoveFlow, OneVolumeMovesAndEveryInstanceFollowsTheNewRoot)
{
    auto other = makeProcessor();
    auto& second = *other->controller;
    const auto from = root();
    ASSERT_EQ (second.getLibraryRoot(), from);
    // The condition ticks the second processor by hand, so that its starting work is over before
    // the library moves away under it.
    ASSERT_TRUE (pumpUntil ([&] { other->timerCallback(); return ! second.isBusyWithOtherWork(); }));

    const auto target = env.root().getChildFile ("Fast");
    target.createDirectory();
    auto plan = moveTo (target);
    ASSERT_NE (plan, nullptr);

    const auto text = success (*plan, ", moved");
    EXPECT_EQ (controller.getLocationMove().message, text);
    // Searches the recorded texts instead of taking the last status, because the successful move
    // also announces the new library location.
    EXPECT_TRUE (listener.texts().contains (text)) << listener.texts().joinIntoString ("\n");
    EXPECT_TRUE (listener.texts().contains ("Library location: " + target.getFullPathName()));
    for (const auto& s : listener.statuses)
        if (s.text == text)
            EXPECT_EQ (s.kind, Msg::Info);

    const auto m = controller.getLocationMove();
    EXPECT_TRUE (m.done && m.ok);
    EXPECT_FALSE (m.running || m.cancelled || m.copying);
    // When renaming, `filesDone` counts the plan's items, since a folder moves in one step, while
    // `totalFiles` still gives the files inside them. A copying move counts single files and ends
    // at plan->files.
    EXPECT_EQ (m.filesDone, (int) plan->items.size());
    EXPECT_EQ (m.totalFiles, plan->files);

    EXPECT_EQ (root(), target);
    EXPECT_EQ (AppSettings::readLibraryRoot(), target.getFullPathName());
    // A dot file inside the bank shows that hidden files came along.
    EXPECT_TRUE (target.getChildFile ("Factory/.factory-version").existsAsFile());

    // A move that runs logs two lines: the route when it sets out and the final message, which
    // equals the status text.
    const auto lines = logLines();
    EXPECT_TRUE (lines.contains ("Library move: " + from.getFullPathName() + " -> " + target.getFullPathName()));
    EXPECT_TRUE (lines.contains ("Library move: " + text));

    // The other instance of the process follows on its next ticks.
    EXPECT_TRUE (pumpUntil ([&] { other->timerCallback(); return second.getLibraryRoot() == target; }));
}

// Both cases start from a valid plan that no longer fits when the job runs, so the failure comes
// from the job and not from the checks before it.
TEST_F (LibraryMoveFlow, AFailedMoveKeepsTheRootAndRemovesTheFoldersItMade)
{
    const auto from = root();
    // One snapshot serves both rounds, because neither may change the old library.
    const auto before = treeWithSizes (from);

    struct Case { const char* name; bool fileInTheWay; };
    for (const auto& c : { Case { "in the way", true }, Case { "rename refused", false } })
    {
        SCOPED_TRACE (c.name);
        const auto chosen = env.root().getChildFile ("Busy");
        chosen.createDirectory();

        auto plan = preview (chosen);
        ASSERT_NE (plan, nullptr);
        ASSERT_TRUE (plan->ok);

        // Before the job runs, the folder goes away: the job makes it again, or finds a
        // file in its place.
        chosen.deleteRecursively();
        // With a file in its place the target folder cannot be made. In the other case the folder
        // can be made, and the hook then refuses the rename by returning true.
        if (c.fileInTheWay)
            chosen.replaceWithText ("not a folder");
        else
            LibraryLocation::moveFaultHook() = [] (LibraryLocation::MoveStep step, const juce::File&)
            {
                return step == LibraryLocation::MoveStep::rename;
            };

        controller.moveLibrary();
        ASSERT_TRUE (settle());
        LibraryLocation::moveFaultHook() = nullptr;

        const auto m = controller.getLocationMove();
        EXPECT_TRUE (m.done);
        EXPECT_FALSE (m.ok || m.cancelled);
        // The wording tells the two failures apart: "Not moved: " when the target could not be
        // prepared, "Cannot move " when a rename was refused.
        EXPECT_TRUE (m.message.startsWith (c.fileInTheWay ? "Not moved: " : "Cannot move ")) << m.message;
        EXPECT_EQ (lastStatus(), m.message);
        EXPECT_EQ (controller.getShownKind(), Msg::Warning);
        EXPECT_TRUE (logLines().contains ("Library move: " + m.message));

        // In the first case the file in the way must survive, as the job did not make it.
        EXPECT_EQ (chosen.existsAsFile(), c.fileInTheWay);
        EXPECT_EQ (chosen.isDirectory(), false);   // the folder the job made is gone again
        EXPECT_EQ (root(), from);
        EXPECT_EQ (AppSettings::readLibraryRoot(), "");
        EXPECT_EQ (treeWithSizes (from), before);

        // Both rounds use the name "Busy", and the file left by the first would keep the second
        // from making its folder.
        chosen.deleteRecursively();
    }
}

TEST_F (LibraryMoveFlow, StopCancelsOnlyTheMoveAndKeepsTheLibrary)
{
    const auto target = env.root().getChildFile ("Fast");
    target.createDirectory();
    const auto from = root();
    const auto before = treeWithSizes (from);
    ASSERT_NE (preview (target), nullptr);

    BlockingJob save;
    // From here on the worker is held, so the move below stays in the queue and is cancelled
    // before it has begun.
    save.post (controller);

    controller.moveLibrary();
    // `running` is set by the call itself, not by the start of the job, which still waits behind
    // the save.
    EXPECT_TRUE (controller.getLocationMove().running);
    EXPECT_TRUE (controller.isLibraryMoving());
    controller.moveLibrary();   // while moving: nothing
    EXPECT_TRUE (controller.getLocationMove().running);

    // Cancelled before the release: in the other order the worker could take up the move first,
    // and the test would depend on timing.
    controller.cancelLibraryMove();
    save.release.signal();
    ASSERT_TRUE (settle());

    // The job of another flow ran to its end without its cancel flag.
    EXPECT_TRUE (save.finished);
    // Jobs of several flows share this worker, so a stop has to go by flow. A general one would
    // also break off a save halfway.
    EXPECT_FALSE (save.sawStop);

    const auto m = controller.getLocationMove();
    EXPECT_TRUE (m.done && m.cancelled);
    EXPECT_FALSE (m.ok || m.running);
    EXPECT_EQ (m.message, stopped);
    EXPECT_EQ (lastStatus(), stopped);
    EXPECT_EQ (controller.getShownKind(), Msg::Warning);
    EXPECT_TRUE (logLines().contains ("Library move: " + stopped));

    EXPECT_EQ (root(), from);
    EXPECT_EQ (AppSettings::readLibraryRoot(), "");
    EXPECT_EQ (treeWithSizes (from), before);
    EXPECT_FALSE (controller.isLibraryMoving());
}

// The counterpart of the test above: here the stop names a flow that has no job in the queue, and
// the waiting move must still run and succeed.
TEST_F (LibraryMoveFlow, AnotherFlowsStopLeavesTheMoveRunning)
{
    const auto target = env.root().getChildFile ("Fast");
    target.createDirectory();
    ASSERT_NE (preview (target), nullptr);

    BlockingJob save;
    save.post (controller);
    controller.moveLibrary();

    // An import stop must not drop the move waiting behind the save.
    controller.libraryWorker->cancelFlow ("import");
    save.release.signal();
    ASSERT_TRUE (settle());

    EXPECT_TRUE (controller.getLocationMove().ok) << controller.getLocationMove().message;
    EXPECT_EQ (root(), target);
}

// Repeats the flow with a target on a second volume, where a rename cannot work and the library
// has to be copied.
class LibraryMoveAcrossFlow : public LibraryMoveFlow
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp() keeps the test body from running, so the tests below can take two
        // volumes for granted.
        if (! other.available())
            GTEST_SKIP() << "/dev/shm is missing or on the same file system as the temporary folder: no second volume";
    }

    // Built after the base fixture, whose `env` it needs, and before SetUp() asks whether it is
    // available.
    OtherVolumeFolder other { env.root() };
};

TEST_F (LibraryMoveAcrossFlow, CopiesChecksAndPutsTheOldLibraryInTheTrash)
{
    const auto from = root();
    auto plan = moveTo (other.folder);
    ASSERT_NE (plan, nullptr);
    // Without this check a move that simply renamed would fail further down with a misleading
    // message.
    ASSERT_TRUE (plan->needsCopy);

    const auto m = controller.getLocationMove();
    ASSERT_TRUE (m.ok) << m.message;
    EXPECT_TRUE (m.copying);
    EXPECT_EQ (m.message, success (*plan, ", copied and checked; the old library is in the Trash"));
    // Progress must reach the plan's totals exactly, in files and in bytes.
    EXPECT_EQ (m.filesDone, plan->files);
    EXPECT_EQ (m.bytesDone, plan->bytes);
    EXPECT_TRUE (listener.texts().contains (m.message));

    EXPECT_EQ (root(), other.folder);
    EXPECT_EQ (AppSettings::readLibraryRoot(), other.folder.getFullPathName());
    EXPECT_FALSE (from.getChildFile ("Factory").exists());
    EXPECT_TRUE (trash().isDirectory());
    // No temporary item may remain at the target once the copies are in place.
    EXPECT_FALSE (hasMoveTemporary (other.folder));
}

// The copies are complete and checked before the old items go to the Trash, so a refusal there
// does not undo the move: it stays `ok`, and the report becomes a warning.
TEST_F (LibraryMoveAcrossFlow, TrashRefusalsAreAWarningAndEachIsLogged)
{
    LibraryLocation::moveFaultHook() = [] (LibraryLocation::MoveStep step, const juce::File&)
    {
        return step == LibraryLocation::MoveStep::trash;
    };

    auto plan = moveTo (other.folder);
    ASSERT_NE (plan, nullptr);
    LibraryLocation::moveFaultHook() = nullptr;

    const auto m = controller.getLocationMove();
    ASSERT_TRUE (m.ok) << m.message;
    const auto items = (int) plan->items.size();
    // The usual success text with an appendix that counts the items left behind. The hook refuses
    // the Trash step each time, so the number is that of the plan's items.
    EXPECT_EQ (m.message, success (*plan, ", copied and checked; the old library is in the Trash")
                              + " (" + KitController::plural (items, "item", "items")
                              + " could not go to the Trash and stayed at the old place)");
    for (const auto& st : listener.statuses)
        if (st.text == m.message)
            EXPECT_EQ (st.kind, Msg::Warning);
    EXPECT_TRUE (listener.texts().contains (m.message));
    EXPECT_EQ (root(), other.folder);

    int refusals = 0;
    // Leaves out the final message and the route line, known by its " -> ". What remains are the
    // refusals, one line for an item: with three items, three lines.
    for (const auto& line : logLines())
        if (line.startsWith ("Library move: ") && line != "Library move: " + m.message && ! line.contains (" -> "))
            ++refusals;
    EXPECT_EQ (refusals, items);
}

TEST_F (LibraryMoveAcrossFlow, AStopDuringTheCopyLeavesNoCopyBehind)
{
    const auto from = root();
    const auto before = treeWithSizes (from);
    ASSERT_NE (preview (other.folder), nullptr);

    // The job waits inside its first file copy until the stop has been given.
    juce::WaitableEvent copying, stopGiven;
    LibraryLocation::moveFaultHook() = [&] (LibraryLocation::MoveStep step, const juce::File&)
    {
        if (step == LibraryLocation::MoveStep::copyFile)
        {
            copying.signal();
            stopGiven.wait (10000);
        }
        // False lets the copy itself proceed, so the move ends because of the stop and not because
        // of a failed step.
        return false;
    };

    controller.moveLibrary();
    ASSERT_TRUE (copying.wait (10000));
    EXPECT_TRUE (controller.getLocationMove().running);
    controller.cancelLibraryMove();
    stopGiven.signal();
    ASSERT_TRUE (settle());
    LibraryLocation::moveFaultHook() = nullptr;

    const auto m = controller.getLocationMove();
    EXPECT_TRUE (m.done && m.cancelled);
    EXPECT_EQ (m.message, stopped);
    EXPECT_EQ (lastStatus(), stopped);
    EXPECT_EQ (root(), from);
    EXPECT_EQ (treeWithSizes (from), before);
    EXPECT_FALSE (hasMoveTemporary (other.folder));
}

//==============================================================================
class LibraryMoveClosed : public LibraryMoveFlow
{
protected:
    using Step = LibraryLocation::MoveStep;

    /** The kit files of the library below a root, relative to it. */
    static juce::StringArray kitsBelow (const juce::File& folder)
    {
        // Paths are relative and sorted, so lists taken below different roots can be compared
        // directly. A folder that does not exist gives an empty list.
        juce::StringArray out;
        if (folder.isDirectory())
            for (const auto& bank : KitLibrary::read (folder, nullptr, false).banks)
                for (const auto& kit : bank.kits)
                    out.add (kit.file.getRelativePathFrom (folder));
        out.sort (false);
        return out;
    }

    /** Pumps the present processor until its controller has nothing left to do. */
    bool idle()
    {
        // Looks up the controller through `processor` at each call, because the test destroys the
        // instance and makes a new one in every round.
        return pumpUntil ([this]
        {
            const auto& c = *processor->controller;
            return ! c.isBusyWithOtherWork() && ! c.libraryReader->isActive();
        });
    }

    /** Starts the move to `target` and closes the instance while the move waits at the
        first `point`; the move goes on once it is told to stop. With `copying` every
        rename answers that it crosses volumes, so the library is copied. */
    void closeDuring (Step point, bool copying, const juce::File& target)
    {
        // `paused` makes the hook wait at its first visit to `point` and pass later ones, so the
        // remaining steps run without a pause.
        std::atomic<bool> paused { false };
        juce::WaitableEvent reached;

        LibraryLocation::moveFaultHook() = [&] (Step step, const juce::File&)
        {
            if (step == point && ! paused.exchange (true))
            {
                reached.signal();
                const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
                // The wait ends when the worker is told to exit, which happens while the processor
                // is destroyed. The stop thus meets the move exactly at `point`; the deadline
                // keeps a failure from hanging the test.
                while (! juce::Thread::currentThreadShouldExit() && juce::Time::getMillisecondCounterHiRes() < deadline)
                    juce::Thread::sleep (1);
            }
            // Stays in force after the pause, so a copying case remains a copying one to its end.
            return copying && step == Step::crossDevice;
        };

        auto& c = *processor->controller;
        c.previewLibraryLocation (target);
        // A failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE (idle());
        ASSERT_NE (c.locationPlan, nullptr);
        c.moveLibrary();
        ASSERT_TRUE (reached.wait (20000));

        // The order matters: the listener is taken off while the controller still exists, then the
        // instance is destroyed, and last the hook goes, since it refers to local variables of
        // this function that the worker may use until then.
        c.listeners.remove (&listener);
        processor.reset();
        LibraryLocation::moveFaultHook() = nullptr;
    }
};

// Closes the instance at eight points of a move. Afterwards the kits must be together in one
// place, the one that the setting names.
TEST_F (LibraryMoveClosed, ClosingTheInstanceMidMoveLeavesTheSettingOnTheFolderWithEveryKit)
{
    // A kit that uses a sample of the library by its full path, so kit files are rewritten.
    auto oldRoot = root();
    const auto loop = writeFile (oldRoot.getChildFile ("House/Loop/Samples/loop.wav"), "LOOP");
    makeKitFile (oldRoot.getChildFile ("House/Loop/Loop.rmkit"), { loop.getFullPathName() });
    // Taken once, before the first move. Being relative, the list holds for each later root.
    const auto kits = kitsBelow (oldRoot);
    ASSERT_GT (kits.size(), 2);

    // `reachesNewRoot` says where the library must end up. A renaming move is carried through from
    // any point. A copying one falls back to the old folder while it copies or checks, and goes
    // through once it has begun to name the copies.
    struct Case { const char* name; Step point; bool copying; bool reachesNewRoot; };
    const Case cases[] = {
        { "renames: during the renames", Step::rename, false, true },
        { "renames: before the root is stored", Step::recordRoot, false, true },
        { "renames: rewriting kit files", Step::relocate, false, true },
        { "copy: during the copying", Step::copyFile, true, false },
        { "copy: during the check", Step::check, true, false },
        { "copy: naming the copies", Step::name, true, true },
        { "copy: before the root is stored", Step::recordRoot, true, true },
        { "copy: old items to the Trash", Step::trash, true, true },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh folder for each case, "Moved 1" to "Moved 8", so nothing left by an earlier
        // round can clash.
        const auto target = env.root().getChildFile ("Moved " + juce::String (++n));
        target.createDirectory();

        closeDuring (c.point, c.copying, target);

        // Start again: the setting names the folder that holds every kit, and no kit is
        // left at the other place.
        processor = makeProcessor();
        ASSERT_TRUE (idle());

        const auto expected = c.reachesNewRoot ? target : oldRoot;
        EXPECT_EQ (processor->controller->getLibraryRoot(), expected);
        EXPECT_EQ (kitsBelow (expected), kits);
        // The other place must hold no kit, which rules out a library split in two as well as one
        // present twice.
        EXPECT_EQ (kitsBelow (c.reachesNewRoot ? oldRoot : target), juce::StringArray());
        EXPECT_FALSE (hasMoveTemporary (target));
        // The journal must be gone after the restart, whichever way the move ended, so that no
        // later start takes it up again.
        EXPECT_FALSE (LibraryLocation::moveJournalFile().exists());

        if (c.reachesNewRoot)
        {
            juce::String error;
            const auto kit = KitFile::read (target.getChildFile ("House/Loop/Loop.rmkit"), error);
            ASSERT_NE (kit, nullptr) << error;
            // The kit was made with one sample given by its full path, so its first file element
            // shows whether that path was rewritten to the new root.
            EXPECT_EQ (KitFile::fileElements (*kit).getFirst()->getStringAttribute ("path"),
                       target.getChildFile ("House/Loop/Samples/loop.wav").getFullPathName());
            // The next case starts from where the library now is. After case 3 that is "Moved 3";
            // cases 4 and 5 stay there, and case 6 moves it on to "Moved 6".
            oldRoot = target;
        }
    }
}

} // namespace rmx::test
