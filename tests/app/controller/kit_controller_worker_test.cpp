// The workers' flows: a flow's stop drops and cancels only that flow's jobs, and a job
// dropped before it ran hands back its own report.

#include "app/controller/ControllerFixture.h"

namespace rmx::test
{

namespace
{
    using Worker = KitController::Worker;

    struct Gate
    {
        juce::WaitableEvent entered, release;
    };

    /** Takes completions until `count` have come, or 10 s passed; runs them in order. */
    int runCompletions (Worker& worker, int count)
    {
        int n = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (n < count && juce::Time::getMillisecondCounter() < deadline)
            for (auto& c : worker.takeCompletions())
            {
                c();
                ++n;
            }
        return n;
    }
}

TEST (KitControllerWorkerFlows, AFlowsStopLeavesOtherFlowsAndUntaggedJobsAlone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Worker worker ("RuskarMax Library Worker");
    Gate save;
    std::atomic<bool> saveCancelled { false }, importRan { false }, untaggedRan { false };
    std::vector<juce::String> reports;

    worker.post ([&] (Worker& w)
    {
        save.entered.signal();
        save.release.wait (10000);
        saveCancelled = w.shouldStop();
    }, "save", [&] { reports.push_back ("save dropped"); });
    worker.post ([&] (Worker&) { importRan = true; }, "import", [&] { reports.push_back ("import dropped"); });
    worker.post ([&] (Worker& w) { untaggedRan = true; w.complete ([&] { reports.push_back ("untagged done"); }); });

    ASSERT_TRUE (save.entered.wait (10000));
    EXPECT_TRUE (worker.hasFlow ("save"));
    EXPECT_TRUE (worker.hasFlow ("import"));
    EXPECT_FALSE (worker.hasFlow ("move"));

    worker.cancelFlow ("import");
    worker.cancelFlow ("move");     // nothing of that flow: nothing happens
    EXPECT_FALSE (worker.hasFlow ("import"));
    save.release.signal();

    EXPECT_EQ (runCompletions (worker, 2), 2);
    EXPECT_FALSE (saveCancelled);
    EXPECT_FALSE (importRan);
    EXPECT_TRUE (untaggedRan);
    EXPECT_EQ (reports, (std::vector<juce::String> { "import dropped", "untagged done" }));
}

TEST (KitControllerWorkerFlows, AFlowsStopCancelsItsRunningJobAndCancelAllReportsEveryDroppedJob)
{
    juce::ScopedJuceInitialiser_GUI gui;
    Worker worker ("RuskarMax Library Worker");
    Gate move;
    std::atomic<bool> moveSawCancel { false };
    std::vector<juce::String> reports;

    worker.post ([&] (Worker& w)
    {
        move.entered.signal();
        while (! w.shouldStop())
            move.release.wait (1);
        moveSawCancel = true;
        move.release.wait (10000);
    }, "move");
    worker.post ([] (Worker&) {}, "save", [&] { reports.push_back ("save"); });
    worker.post ([] (Worker&) {}, "import", [&] { reports.push_back ("import"); });
    worker.post ([] (Worker&) {});   // untagged, nothing to report

    ASSERT_TRUE (move.entered.wait (10000));
    worker.cancelFlow ("save");      // another flow: the move runs on
    EXPECT_FALSE (moveSawCancel);
    worker.cancelFlow ("move");
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! moveSawCancel && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::yield();
    EXPECT_TRUE (moveSawCancel);

    // The user's stop of all work drops the rest, and each dropped job that can report does.
    worker.cancelAll();
    move.release.signal();
    EXPECT_EQ (runCompletions (worker, 2), 2);
    EXPECT_EQ (reports, (std::vector<juce::String> { "save", "import" }));
    EXPECT_TRUE (worker.shutdown (10000));
}

} // namespace rmx::test
