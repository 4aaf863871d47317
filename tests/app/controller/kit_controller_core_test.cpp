// The controller's core: its workers, the life token, the pump's steps and the start line.

#include "app/controller/ControllerFixture.h"

#include <mutex>

namespace rmx::test
{

namespace
{
    using Worker = KitController::Worker;

    /** A job that blocks its worker until released (or cancelled, when it obeys). */
    struct Gate
    {
        // The tests signal entered from inside the job, so a wait on it proves that the job is
        // running and no longer queued. Which side signals release differs: some tests let the job
        // go with it, the cancel test has the job report with it that it left its loop.
        juce::WaitableEvent entered, release;
    };
}

TEST (KitControllerWorker, RunsJobsInOrderAndHandsBackCompletionsInOrder)
{
    // Declared before the worker because locals are destroyed in reverse order, so JUCE is still
    // up while the worker is being destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    Worker worker ("RuskarMax Kit Worker");
    EXPECT_FALSE (worker.isThreadRunning());   // no thread before the first job

    std::mutex m;
    std::vector<int> ran;
    juce::String threadName;
    juce::WaitableEvent finished;

    for (int i = 0; i < 5; ++i)
        worker.post ([&, i] (Worker& w)
        {
            {
                // The jobs write ran and threadName on the worker's thread. The test reads both
                // without the lock, but only after shutdown() has ended that thread.
                const std::lock_guard<std::mutex> l (m);
                ran.push_back (i);
                threadName = juce::Thread::getCurrentThread()->getThreadName();
            }
            // Each job leaves done at 3, so finding 0 here from the second job on shows that the
            // worker resets its progress before the next job starts.
            EXPECT_EQ (w.done.load(), 0);
            w.total = 3;
            w.done = 3;
            // A completion is only queued here, not run. Nothing in this test takes the queue, so
            // no entry from 100 to 104 may turn up in ran; one that did would mean the worker ran
            // completions on its own thread.
            w.complete ([&, i] { ran.push_back (100 + i); });
            if (i == 4)
                finished.signal();
        });

    ASSERT_TRUE (finished.wait (10000));
    EXPECT_TRUE (worker.shutdown (10000));
    EXPECT_EQ (threadName, "RuskarMax Kit Worker");
    EXPECT_EQ (ran, (std::vector<int> { 0, 1, 2, 3, 4 }));
}

TEST (KitControllerWorker, CompletionsWaitForThePumpInOrder)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Worker worker ("RuskarMax Library Worker");
    juce::WaitableEvent finished;

    worker.post ([] (Worker& w) { w.complete ([] {}); });
    // The signal comes after complete(), so once finished is seen both completions are already
    // queued, the first job's ahead of this one's.
    worker.post ([&] (Worker& w) { w.complete ([] {}); finished.signal(); });
    ASSERT_TRUE (finished.wait (10000));

    // The completions count as work until they are taken.
    EXPECT_TRUE (worker.isActive());
    // takeCompletions() hands over what is queued and empties the queue, so the sizes are added
    // up. The loop accepts one batch of two as well as two batches of one, and the deadline ends
    // it if a completion got lost.
    int n = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (n < 2 && juce::Time::getMillisecondCounter() < deadline)
        n += (int) worker.takeCompletions().size();
    EXPECT_EQ (n, 2);
}

TEST (KitControllerWorker, CancelAllDropsQueuedJobsAndFlagsOnlyTheRunningOne)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Worker worker ("RuskarMax Kit Loader");
    Gate gate;
    // Atomic because the jobs write these on the worker's thread while the test reads them on its
    // own.
    std::atomic<bool> sawCancel { false }, secondRan { false };

    worker.post ([&] (Worker& w)
    {
        gate.entered.signal();
        // The job never returns by itself: only its own stop flag ends the loop. Without a working
        // cancel the wait on release below times out and the test fails.
        while (! w.shouldStop())
            juce::Thread::sleep (1);
        sawCancel = true;
        gate.release.signal();
    });
    // Posted while the first job still occupies the worker, so it is waiting in the queue when
    // cancelAll() comes.
    worker.post ([&] (Worker&) { secondRan = true; });

    ASSERT_TRUE (gate.entered.wait (10000));
    EXPECT_TRUE (worker.isActive());
    worker.cancelAll();
    ASSERT_TRUE (gate.release.wait (10000));
    EXPECT_TRUE (sawCancel);

    // A job posted after the cancel has a fresh flag and runs.
    juce::WaitableEvent third;
    worker.post ([&] (Worker& w) { EXPECT_FALSE (w.shouldStop()); third.signal(); });
    // Jobs run in posting order, so once the third has run, the second would have run too if it
    // were still queued. Only after this wait does the check of secondRan mean anything.
    ASSERT_TRUE (third.wait (10000));
    EXPECT_FALSE (secondRan);
}

TEST (KitControllerWorker, AJobThatIgnoresItsFlagIsNeverKilled)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto worker = std::make_unique<Worker> ("RuskarMax Kit Worker");
    Gate gate;
    std::atomic<bool> finishedItsWork { false };

    worker->post ([&] (Worker&)
    {
        gate.entered.signal();
        // The job does not look at shouldStop(), so only release ends it early. The 20 s limit
        // keeps a failing test from hanging for good.
        gate.release.wait (20000);
        finishedItsWork = true;
    });

    ASSERT_TRUE (gate.entered.wait (10000));
    // shutdown() returns whether the thread ended within the given time. A false leaves the worker
    // usable for a second call, which succeeds below once the job has been let go.
    EXPECT_FALSE (worker->shutdown (50));      // still running: left alone, not killed
    EXPECT_TRUE (worker->isThreadRunning());

    gate.release.signal();
    EXPECT_TRUE (worker->shutdown (10000));
    EXPECT_TRUE (finishedItsWork);
}

//==============================================================================
TEST_F (ControllerTest, ConstructionLeavesTheKitUnmodifiedWithIdleWorkersAndOneStartLine)
{
    // The kit counts as modified when the history's serial differs from the one noted at the last
    // save, so a new controller has to start with both equal.
    EXPECT_EQ (controller.savedSerial, controller.history.serial);
    EXPECT_FALSE (controller.isModified());
    EXPECT_FALSE (controller.kitWorker->isThreadRunning());
    EXPECT_FALSE (controller.libraryReader->isThreadRunning());
    EXPECT_TRUE (processor->fileResolver != nullptr);

    // However many instances, the process writes its start line once.
    auto second = makeProcessor();
    auto third = makeProcessor();
    int startLines = 0;
    for (auto& line : juce::StringArray::fromLines (logText()))
        if (line.contains ("Start Tamberlo Max 0.2.1 (" + juce::SystemStats::getOperatingSystemName() + ")"))
            ++startLines;
    // At most one, not exactly one: the single write belongs to the whole process, so an earlier
    // test may already have used it up and this log may hold none.
    EXPECT_LE (startLines, 1);
}

TEST_F (ControllerTest, ShutdownRemovesTheResolverAndSilencesLateCompletions)
{
    bool ran = false;
    // whileAlive() wraps a function so that it does its work only while the controller exists. It
    // is called once before the controller goes, to show that the wrapper does pass the call on,
    // and again afterwards.
    auto late = controller.whileAlive ([&] { ran = true; });
    // A copy, because the processor's own resolver is cleared with the controller. Code that still
    // holds a copy must be able to call it and get an empty file.
    auto resolver = processor->fileResolver;

    late();
    EXPECT_TRUE (ran);
    ran = false;

    // A job still running when the controller goes: its completion finds the token gone.
    Gate gate;
    KitController::Worker::Completion handedBack;
    controller.kitWorker->post ([&, wrapped = controller.whileAlive ([&] { ran = true; })] (KitController::Worker& w)
    {
        // Stored instead of passed to complete(), so that the test can run it by hand after the
        // worker and its queue are gone. The signal that follows makes it visible to the test's
        // thread.
        handedBack = wrapped;
        gate.entered.signal();
        // Destroying the controller has to raise this flag; the job ends in no other way.
        while (! w.shouldStop())
            juce::Thread::sleep (1);
    });
    ASSERT_TRUE (gate.entered.wait (10000));

    // The list belongs to the controller, so the listener has to come off before the controller is
    // destroyed.
    processor->controller->listeners.remove (&listener);
    processor->controller.reset();

    EXPECT_EQ (processor->fileResolver, nullptr);
    handedBack();
    late();
    EXPECT_FALSE (ran);
    EXPECT_EQ (resolver (FileRef { "/nowhere/x.wav", {}, 0, {} }, {}), juce::File());

    // The processor runs on without its controller.
    processor->timerCallback();
    EXPECT_FALSE (documentOf (save (*processor)) == nullptr);
}

TEST_F (ControllerTest, PumpRunsTheWorkersCompletionsInWorkerOrder)
{
    // Needs no lock: the completions that fill it are run by pump() on the test's thread, not by
    // the workers.
    std::vector<juce::String> order;
    juce::WaitableEvent a, b, c, d;

    // Handed back in the opposite order of the workers: the pump still runs the Kit
    // Worker's first, then the Library Worker's, the Library Reader's and the Kit Loader's.
    controller.kitLoader->post ([&] (KitController::Worker& w) { w.complete ([&] { order.push_back ("loader"); }); a.signal(); });
    // Waiting after each post fixes the order in which the completions are queued: loader, reader,
    // library, kit. The result can then only come from the pump's own order, not from thread
    // timing.
    ASSERT_TRUE (a.wait (10000));
    controller.libraryReader->post ([&] (KitController::Worker& w) { w.complete ([&] { order.push_back ("reader"); }); b.signal(); });
    ASSERT_TRUE (b.wait (10000));
    controller.libraryWorker->post ([&] (KitController::Worker& w) { w.complete ([&] { order.push_back ("library"); }); c.signal(); });
    ASSERT_TRUE (c.wait (10000));
    controller.kitWorker->post ([&] (KitController::Worker& w)
    {
        w.complete ([&] { order.push_back ("kit 1"); });
        w.complete ([&] { order.push_back ("kit 2"); });
        d.signal();
    });
    ASSERT_TRUE (d.wait (10000));

    // A worker stays active until its completions have been taken, so this waits for more than the
    // end of the jobs. The extra pump afterwards collects anything still left with the two library
    // workers.
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.kitWorker->isActive() && ! controller.kitLoader->isActive(); }));
    controller.pump();
    EXPECT_EQ (order, (std::vector<juce::String> { "kit 1", "kit 2", "library", "reader", "loader" }));
}

TEST_F (ControllerTest, BusyStateIsToldOncePerChangeAndIgnoresTheLibraryReader)
{
    Gate gate;
    controller.libraryReader->post ([&] (KitController::Worker&) { gate.entered.signal(); gate.release.wait (10000); });
    ASSERT_TRUE (gate.entered.wait (10000));
    // The reader is certainly inside its job here, yet background reading must not count as being
    // busy.
    EXPECT_FALSE (controller.isBusyWithOtherWork());
    gate.release.signal();

    Gate work;
    // Set before the job is posted, because the listeners receive this text together with the
    // change to busy.
    controller.busyText = "Exporting kit";
    controller.kitWorker->post ([&] (KitController::Worker&) { work.entered.signal(); work.release.wait (10000); });
    ASSERT_TRUE (work.entered.wait (10000));
    // Several pumps during one job must still yield a single notification, since only a change of
    // the busy state is told.
    for (int i = 0; i < 5; ++i)
        controller.pump();

    work.release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! controller.busy; }));
    for (int i = 0; i < 5; ++i)
        controller.pump();

    ASSERT_EQ (listener.busyChanges.size(), 2u);
    EXPECT_EQ (listener.busyChanges[0], std::make_pair (true, juce::String ("Exporting kit")));
    // The end is reported with the text of the work that ended, so the text may be cleared only
    // after the listeners have been called.
    EXPECT_EQ (listener.busyChanges[1], std::make_pair (false, juce::String ("Exporting kit")));
    EXPECT_TRUE (controller.busyText.isEmpty());
}

TEST_F (ControllerTest, AuditionNoteOffsAreSentWhenDueAcrossTheCounterWrap)
{
    noteNow = 0xfffffff0u;
    // The second field is the due time as a wrapping 32-bit millisecond count. 0xfffffff0 + 40
    // wraps to 24, so at the first pump a plain comparison would take 24 and 100 for long past.
    // The difference to now has to be used instead: 40 ms and 116 ms still to go.
    controller.pendingNoteOffs = { { 36, (int) 0xfffffff0u }, { 38, (int) (0xfffffff0u + 40) }, { 40, 100 } };

    controller.pump();   // the first is due at this very millisecond
    ASSERT_EQ (controller.pendingNoteOffs.size(), 2u);
    EXPECT_EQ (controller.pendingNoteOffs[0].pad, 38);
    EXPECT_EQ (controller.pendingNoteOffs[1].pad, 40);

    // The clock now reads 24 after the wrap: pad 38 is due exactly now, pad 40 in another 76 ms.
    noteNow = 0xfffffff0u + 40;   // 38 is due; 40 (after the wrap) is not
    controller.pump();
    ASSERT_EQ (controller.pendingNoteOffs.size(), 1u);
    EXPECT_EQ (controller.pendingNoteOffs[0].pad, 40);

    noteNow = 100;
    controller.pump();
    EXPECT_TRUE (controller.pendingNoteOffs.empty());
}

TEST_F (ControllerTest, AKitThatFinishedLoadingIsReportedOnceWithItsMissingSamples)
{
    struct Case { int missing; const char* text; int kind; };
    const Case cases[] = {
        { 0, "Opened \"Drums\"", KitController::StatusMessage::Info },
        { 1, "Opened \"Drums\": 1 sample is missing (Find Missing Samples...)", KitController::StatusMessage::Warning },
        { 3, "Opened \"Drums\": 3 samples are missing (Find Missing Samples...)", KitController::StatusMessage::Warning },
    };

    for (const auto& c : cases)
    {
        // All eight layers are emptied first, so that missing files of the previous case are not
        // counted again.
        for (int l = 0; l < 8; ++l)
            processor->kitModel.clearLayer (60, l);
        for (int l = 0; l < c.missing; ++l)
            processor->kitModel.setLayerFile (60, l, FileRef { "/nowhere/" + juce::String (l) + ".wav", {}, 0, {} }, true);

        // A warning of the previous case could otherwise still be shown or queued and hold back
        // this case's message.
        controller.clearStatusQueue();
        listener.statuses.clear();
        // Stands in for an open that has just finished loading. The first pump has to report it
        // and clear the flag, so that the second one stays quiet.
        controller.kitLoading = true;
        controller.openedKitName = "Drums";
        controller.pump();
        controller.pump();

        ASSERT_EQ (listener.statuses.size(), 1u) << c.missing;
        EXPECT_EQ (listener.statuses[0].text, c.text);
        EXPECT_EQ ((int) listener.statuses[0].kind, c.kind);
        EXPECT_FALSE (controller.kitLoading);
    }
}

TEST_F (ControllerTest, ExportResultsBecomeMessagesAndACancelShowsOnlyCancelled)
{
    using O = KitController::ExportOutcome;
    // The four flags by position, as the cases here use them: a render for a drag, cancelled,
    // failed, clipped. A drag render is not announced, even when it comes with a text.
    controller.relayExportOutcome (O { true, false, false, false, "drag render" });
    EXPECT_TRUE (listener.statuses.empty());

    controller.relayExportOutcome (O { false, false, false, false, "Exported \"Kick.wav\"" });
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Info);
    controller.relayExportOutcome (O { false, false, false, true, "Exported \"Kick.wav\" (clipped)" });
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Warning);

    controller.cancelAllWork();
    EXPECT_EQ (lastStatus(), "Cancelled");
    const auto shown = listener.statuses.size();
    // "Cancelled" is still on show, so the stopped export adds nothing. Once another message has
    // replaced it, the same outcome is reported as "Export cancelled".
    controller.relayExportOutcome (O { false, true, false, false, {} });
    EXPECT_EQ (listener.statuses.size(), shown);

    controller.setStatus (KitController::StatusMessage::Info, "Something else");
    controller.relayExportOutcome (O { false, true, false, false, {} });
    EXPECT_EQ (lastStatus(), "Export cancelled");

    now += 10000;
    controller.relayExportOutcome (O { false, false, true, false, "Export failed: disk full" });
    EXPECT_EQ (listener.statuses.back().kind, KitController::StatusMessage::Error);
}

TEST_F (ControllerTest, CancelAllWorkStopsEveryWorkerButTheReaderAndEndsTheOperation)
{
    Gate reader, kit;
    std::atomic<bool> readerCancelled { false }, kitCancelled { false };

    controller.libraryReader->post ([&] (KitController::Worker& w)
    {
        reader.entered.signal();
        reader.release.wait (10000);
        // Read only after release, which the test signals after cancelAllWork(). Read any earlier,
        // the flag would be false whether or not the cancel spared the reader.
        readerCancelled = w.shouldStop();
    });
    controller.kitWorker->post ([&] (KitController::Worker& w)
    {
        kit.entered.signal();
        while (! w.shouldStop())
            juce::Thread::sleep (1);
        kitCancelled = true;
    });
    ASSERT_TRUE (reader.entered.wait (10000));
    ASSERT_TRUE (kit.entered.wait (10000));

    controller.beginOperation ("Link Folder", true);
    // Noted before the cancel, which has to raise the number by exactly one.
    const int generation = controller.openGeneration;
    controller.loadingLibraryKit = env.root().getChildFile ("a.rmkit");
    // The error is held on show and the warning waits behind it. The cancel must get past both: it
    // empties the queue and shows "Cancelled" at once.
    controller.setStatus (KitController::StatusMessage::Error, "held");
    controller.setStatus (KitController::StatusMessage::Warning, "waiting");

    controller.cancelAllWork();
    EXPECT_EQ (lastStatus(), "Cancelled");
    EXPECT_TRUE (controller.getStatusQueue().empty());
    EXPECT_FALSE (controller.operation.active);
    EXPECT_EQ (controller.openGeneration, generation + 1);
    EXPECT_EQ (controller.loadingLibraryKit, juce::File());

    reader.release.signal();
    // Both flags are written on worker threads, so the test waits until the kit job has seen its
    // cancel and the reader has finished before it checks the reader's flag.
    ASSERT_TRUE (pumpUntil ([&] { return kitCancelled.load() && ! controller.libraryReader->isActive(); }));
    EXPECT_FALSE (readerCancelled);
}

} // namespace rmx::test

namespace rmx::test
{

TEST_F (ControllerTest, TheOldLibraryNoticeIsShownAndRecordedOncePerProcess)
{
    const auto oldFolder = env.home().getChildFile ("Documents/RuskarMax/Kits");
    const auto newFolder = env.home().getChildFile ("Documents/TamberloMax/Kits");

    AppSettings s;
    juce::String error;
    // Another folder is already recorded, so the notice must still appear for this one and then
    // replace the stored value.
    ASSERT_TRUE (s.update ([] (AppSettings& x) { x.ui.set ("oldLibraryNotice", "/elsewhere"); }, error));

    controller.noticeOldLibrary ({ true, oldFolder, newFolder });
    EXPECT_EQ (lastStatus(), "The old kit library stays in " + oldFolder.getFullPathName() + "; Tamberlo Max uses "
                                 + newFolder.getFullPathName() + ".");
    // A fresh object loads the settings again, which shows that the notice was saved and not just
    // kept in memory.
    AppSettings back;
    ASSERT_TRUE (back.load (error));
    EXPECT_EQ (back.ui["oldLibraryNotice"].toString(), oldFolder.getFullPathName());

    // Another instance in the same process says nothing, whatever the folder.
    auto second = makeProcessor();
    listener.statuses.clear();
    second->controller->listeners.add (&listener);
    // This folder is not the recorded one, so the setting cannot explain the silence. Only state
    // shared by the whole process can.
    second->controller->noticeOldLibrary ({ true, env.root().getChildFile ("other"), newFolder });
    EXPECT_TRUE (listener.statuses.empty());
    second->controller->listeners.remove (&listener);
}

} // namespace rmx::test
