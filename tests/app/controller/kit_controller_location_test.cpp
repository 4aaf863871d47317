// The library root from the settings, the reachability poll and the two commands that
// change the root without moving anything.

#include "app/controller/LibraryFixture.h"

#include "app/AppPaths.h"

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace rmx::test
{

namespace
{
    using Msg = KitController::StatusMessage;
}

TEST_F (LibraryTest, RootSettingTextsAndTheDefaultStoredEmpty)
{
    const auto home = env.home();
    const struct { const char* stored; juce::File expected; } cases[] = {
        { "~/Libs/Kits", home.getChildFile ("Libs/Kits") },
        { "Kits", AppPaths::kitDirectory() },
        { "", AppPaths::kitDirectory() },
    };

    for (const auto& c : cases)
    {
        juce::String error;
        ASSERT_TRUE (controller.settings.update ([&] (AppSettings& s) { s.libraryRoot = c.stored; }, error));
        auto second = makeProcessor();
        EXPECT_EQ (second->controller->getLibraryRoot(), c.expected) << c.stored;
    }

    // The default folder's own path is kept as the empty text.
    controller.setRootSetting (AppPaths::kitDirectory().getFullPathName());
    EXPECT_EQ (AppSettings::readLibraryRoot(), "");
    EXPECT_TRUE (controller.isLibraryRootDefault());
}

TEST_F (LibraryTest, UnpluggedAndBackIsToldOnceEachAndNeverOnTheFirstPoll)
{
    const auto chosen = env.root().getChildFile ("Disk/Kits");
    chosen.createDirectory();
    ASSERT_TRUE (controller.useLibraryLocationAsIs (chosen));
    EXPECT_EQ (lastStatus(), "Library location: " + chosen.getFullPathName());
    ASSERT_TRUE (settle());

    const auto poll = [this] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            now += 1001.0;
            ASSERT_TRUE (pollLocation()) << "the library watch did not look within 10 s";
            controller.pump();   // shows what waited behind a warning's hold
        }
    };

    poll (3);   // the first poll after a root change settles quietly
    listener.statuses.clear();

    const auto away = env.root().getChildFile ("Disk/Away");
    ASSERT_TRUE (chosen.moveFileTo (away));
    controller.pollLibraryLocation (false);   // within the second: no disk access, nothing seen
    EXPECT_TRUE (listener.statuses.empty());
    poll (3);

    ASSERT_EQ (listener.statuses.size(), 1u);
    EXPECT_EQ (listener.statuses[0].kind, Msg::Warning);
    EXPECT_EQ (listener.statuses[0].text, "The kit library is not reachable: " + chosen.getFullPathName()
                                              + " (saving to the library is off until it is back)");
    EXPECT_FALSE (controller.isLibraryReachable() && controller.libraryWriteProblem().isEmpty());

    ASSERT_TRUE (away.moveFileTo (chosen));
    poll (7);
    ASSERT_EQ (listener.statuses.size(), 2u) << listener.texts().joinIntoString (" | ");
    EXPECT_EQ (listener.statuses[1].kind, Msg::Info);
    EXPECT_EQ (listener.statuses[1].text, "The kit library is back: " + chosen.getFullPathName());

    ASSERT_TRUE (settle());   // coming back installs the factory bank
    EXPECT_TRUE (chosen.getChildFile ("Factory/.factory-version").existsAsFile());

    const auto log = logLines();
    EXPECT_TRUE (log.contains ("Kit library not reachable: " + chosen.getFullPathName()));
    EXPECT_TRUE (log.contains ("Kit library reachable again: " + chosen.getFullPathName()));
}

TEST_F (LibraryTest, TheDefaultRootMissingIsReachableButADanglingLinkIsNot)
{
    ASSERT_TRUE (controller.isLibraryRootDefault());
    const auto kits = root();
    ASSERT_TRUE (settle());
    now += 1001.0;
    ASSERT_TRUE (pollLocation());
    listener.statuses.clear();

    ASSERT_TRUE (kits.deleteRecursively());
    now += 1001.0;
    ASSERT_TRUE (pollLocation());
    EXPECT_TRUE (listener.statuses.empty());   // made again when needed

    ASSERT_TRUE (makeSymlink (env.root().getChildFile ("nowhere"), kits));
    now += 1001.0;
    ASSERT_TRUE (pollLocation());
    ASSERT_EQ (listener.statuses.size(), 1u);
    EXPECT_EQ (listener.statuses[0].text, "The kit library is not reachable: " + kits.getFullPathName()
                                              + " (saving to the library is off until it is back)");
}

// The default folder is made by whichever thread needs it first, perhaps while the poll
// looks at it: a folder that appears (or goes) during the look is never "not reachable",
// so the library is never announced as "back" when it never went away.
TEST_F (LibraryTest, TheDefaultRootBeingMadeWhileThePollLooksIsNeverSeenAsGone)
{
    ASSERT_TRUE (controller.isLibraryRootDefault());
    ASSERT_TRUE (settle());
    const auto kits = root();
    ASSERT_TRUE (kits.moveFileTo (env.root().getChildFile ("aside")));
    ASSERT_TRUE (pollLocation (true));
    ASSERT_EQ (controller.libraryReachableState, 1);
    listener.statuses.clear();

    std::atomic<bool> stop { false };
    const auto path = kits.getFullPathName().toStdString();
    std::thread maker ([&]
    {
        while (! stop)
        {
            ::mkdir (path.c_str(), 0755);
            ::rmdir (path.c_str());
        }
    });

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    while (listener.statuses.empty() && juce::Time::getMillisecondCounterHiRes() < deadline)
        if (! pollLocation (true))
            break;

    stop = true;
    maker.join();

    EXPECT_TRUE (listener.statuses.empty()) << listener.texts().joinIntoString (" | ");
    EXPECT_EQ (controller.libraryReachableState, 1);
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, ARootChosenByAnotherInstanceArrivesWithoutWaitingForTheSecondsCheck)
{
    auto other = makeProcessor();
    const auto chosen = env.root().getChildFile ("Elsewhere");
    chosen.createDirectory();
    ASSERT_TRUE (other->controller->useLibraryLocationAsIs (chosen));
    AppSettings::waitUntilWritten();

    listener.statuses.clear();
    ASSERT_TRUE (pollLocation());   // same clock reading: the write counter alone tells
    EXPECT_EQ (controller.getLibraryRoot(), chosen);
    ASSERT_FALSE (listener.statuses.empty());
    EXPECT_EQ (listener.statuses.back().text, "Library location: " + chosen.getFullPathName());
    ASSERT_TRUE (settle());
}

// The root on a mount that hangs: the look blocks (here on an event), the tick goes on,
// and once the look has taken longer than its bound the library counts as not reachable,
// without a listing read that would block as well; when the disk answers it is back.
TEST_F (LibraryTest, ADiskThatHangsCountsAsNotReachableWhileTheTickGoesOn)
{
    ASSERT_TRUE (settle());
    ASSERT_TRUE (pollLocation (true));
    ASSERT_EQ (controller.libraryReachableState, 1);
    listener.statuses.clear();

    auto disk = std::make_shared<juce::WaitableEvent> (true);   // set: the disk answers
    auto looks = std::make_shared<std::atomic<int>> (0);
    controller.libraryWatch->hangMs = 200;
    controller.libraryWatch->setLook ([disk, looks] (const LibraryWatch::Request& request)
    {
        ++*looks;
        disk->wait (30000);
        return LibraryWatch::look (request);
    });

    std::atomic<int> editorTicks { 0 };
    processor->setEditorTick ([&editorTicks] { ++editorTicks; });

    // Only the message loop runs from here: the instance's own 33 ms tick polls and refreshes.
    const auto loopUntil = [] (const std::function<bool()>& condition)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return condition();
    };

    const auto path = root().getFullPathName();
    const auto told = [this] (const juce::String& text) { return listener.texts().contains (text); };
    controller.pollLibraryLocation (true);
    ASSERT_TRUE (loopUntil ([&] { return told ("The kit library is not reachable: " + path
                                               + " (saving to the library is off until it is back)"); }))
        << "no warning within 10 s of a look that hangs: " << listener.texts().joinIntoString (" | ");

    const int ticksAtWarning = editorTicks;
    EXPECT_TRUE (loopUntil ([&] { return editorTicks >= ticksAtWarning + 10; }))
        << "the editor's refresh stopped while the look hung (" << editorTicks << " ticks)";
    EXPECT_FALSE (controller.isLibraryReachable());
    ASSERT_NE (controller.library, nullptr);
    EXPECT_FALSE (controller.library->reachable);
    EXPECT_EQ (looks->load(), 1) << "looks piled up behind the one that hangs";
    EXPECT_TRUE (logLines().contains ("Kit library not reachable: " + path));

    // (The message that it is back waits behind the warning's hold on the test's clock.)
    disk->signal();
    EXPECT_TRUE (loopUntil ([&] { return logLines().contains ("Kit library reachable again: " + path); }))
        << "the disk answered and the library did not come back within 10 s";
    processor->setEditorTick (nullptr);
    ASSERT_TRUE (settle());
    EXPECT_EQ (controller.libraryReachableState, 1);
    EXPECT_TRUE (controller.isLibraryReachable());
}

TEST_F (LibraryTest, LocationCommandsAnswerWithTheirSentences)
{
    controller.useLibraryLocationAsIs (root());
    EXPECT_EQ (lastStatus(), "That is the current location of the library");

    controller.resetLibraryLocation();
    EXPECT_EQ (lastStatus(), "The library is at its default location: " + root().getFullPathName());

    // A folder with other visible files is refused and nothing made for it stays.
    const auto busy = env.root().getChildFile ("Busy");
    busy.getChildFile ("notes.txt").create();
    EXPECT_FALSE (controller.useLibraryLocationAsIs (busy.getChildFile ("Deep/Er")));
    EXPECT_FALSE (busy.getChildFile ("Deep").exists());
    ASSERT_TRUE (settle());
}

TEST_F (LibraryTest, DuringAMoveTheLocationCommandsOnlyWarn)
{
    const auto chosen = env.root().getChildFile ("Chosen");
    chosen.createDirectory();
    ASSERT_TRUE (controller.useLibraryLocationAsIs (chosen));
    ASSERT_TRUE (settle());

    moveRunning (true);
    EXPECT_EQ (controller.libraryWriteProblem(), "The kit library is being moved: wait until it is done (or stop it)");

    listener.statuses.clear();
    controller.resetLibraryLocation();
    EXPECT_FALSE (controller.useLibraryLocationAsIs (env.root().getChildFile ("Other")));

    ASSERT_EQ (listener.statuses.size(), 2u);
    for (const auto& s : listener.statuses)
    {
        EXPECT_EQ (s.kind, Msg::Warning);
        EXPECT_EQ (s.text, "The kit library is being moved");
    }

    EXPECT_EQ (controller.getLibraryRoot(), chosen);   // the reset stopped after its warning
    EXPECT_EQ (AppSettings::readLibraryRoot(), chosen.getFullPathName());
    moveRunning (false);
}

TEST_F (LibraryTest, TheOpenKitFollowsItsFileToTheNewRoot)
{
    const auto oldRoot = env.root().getChildFile ("Old");
    const auto newRoot = env.root().getChildFile ("New");
    oldRoot.createDirectory();
    ASSERT_TRUE (controller.useLibraryLocationAsIs (oldRoot));
    ASSERT_TRUE (settle());

    // The library went to the new root by other means; the old place is empty.
    makeKitFile (newRoot.getChildFile ("Mine/Kit.rmkit"));
    newRoot.getChildFile ("Factory/.factory-version").replaceWithText ("4");
    adopt (oldRoot.getChildFile ("Mine/Kit.rmkit"), "Mine");

    controller.setRootSetting (newRoot.getFullPathName());
    EXPECT_EQ (controller.getLibraryRoot(), newRoot);
    EXPECT_EQ (processor->kitModel.kitFile.getFullPathName(), newRoot.getChildFile ("Mine/Kit.rmkit").getFullPathName());
    EXPECT_EQ (processor->kitModel.libraryBank, "Mine");
    ASSERT_TRUE (settle());
}

} // namespace rmx::test
