// A fresh process's first instance: it never waits for another process's settings lock
// when there is nothing to migrate, and a settings file it cannot read at start leaves
// the library root unknown (nothing installed, listed or saved anywhere) until a later
// poll reads the file.

#include "app/controller/ControllerFixture.h"

#include "app/AppPaths.h"
#include "app/library/LibraryFixtures.h"
#include "common/SelfChild.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rmx::test
{

namespace
{
    const char* const lockedStartVariable = "RMX_LOCKED_START_CHILD";
    const char* const unknownRootVariable = "RMX_UNKNOWN_ROOT_CHILD";

    // Exit code of a child that cannot make a file unreadable here.
    constexpr int cannotMakeUnreadable = 77;

    bool waitFor (const std::function<bool()>& condition, double ms)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    bool isUnreadable (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

        if (fd >= 0)
        {
            ::close (fd);
            return false;
        }

        return errno == EACCES;
    }
}

//==============================================================================
// The child: the process's first instance is made while another process holds the lock.
TEST (ControllerStartChild, DISABLED_TheFirstInstanceIsMadeWhileTheLockIsHeld)
{
    if (! isSelfChild (lockedStartVariable))
        GTEST_SKIP() << "runs only in the child of "
                        "ControllerStart.AnotherProcessHoldingTheSettingsLockDoesNotDelayTheFirstInstance";

    const juce::ScopedJuceInitialiser_GUI gui;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto processor = std::make_unique<RuskarProcessor>();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    // The other process still holds it: otherwise the time says nothing. A wait for the
    // lock would have ended by its 3 s time-out, before the other process lets go.
    const AppSettings::FileLock probe (AppSettings::lockFile(), 0);
    ASSERT_FALSE (probe.isHeld()) << "the other process let go of the settings lock before the instance was made";

    EXPECT_LT (took, 2000.0) << "making the first instance waited for the other process's settings lock";
    processor.reset();
}

TEST (ControllerStart, AnotherProcessHoldingTheSettingsLockDoesNotDelayTheFirstInstance)
{
    if (isSelfChild (lockedStartVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    const auto ready = env.root().getChildFile ("holder-ready");
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { siblingExecutable ("rmx_settings_tool").getFullPathName(), "hold",
                                                   "6000", ready.getFullPathName() }, 0));
    ASSERT_TRUE (waitFor ([&] { return ready.exists(); }, 10000.0)) << "the other process never took the settings lock";

    juce::String output;
    const auto child = "ControllerStartChild.DISABLED_TheFirstInstanceIsMadeWhileTheLockIsHeld";
    EXPECT_EQ (runSelfAsChild (child, lockedStartVariable, output), 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
    EXPECT_TRUE (holder.waitForProcessToFinish (10000)) << "the process holding the lock did not end";
}

//==============================================================================
// The child: for a root chosen elsewhere and for the default root, an instance starts
// while "Settings.xml" cannot be read, and the file becomes readable later.
TEST (ControllerStartChild, DISABLED_TheRootIsUnknownUntilTheSettingsRead)
{
    if (! isSelfChild (unknownRootVariable))
        GTEST_SKIP() << "runs only in the child of ControllerStart.AnUnreadableSettingsFileMovesNothingUntilItReads";

    const juce::ScopedJuceInitialiser_GUI gui;
    const UnprivilegedThread unprivileged;   // the workers start from this thread, without the rights

    using Msg = KitController::StatusMessage;

    for (const bool chosen : { true, false })
    {
        SCOPED_TRACE (chosen ? "a root chosen elsewhere" : "the default root");

        TempEnvironment env;
        const auto defaultRoot = AppPaths::kitDirectory();
        const auto elsewhere = env.root().getChildFile ("Elsewhere/Kits");
        const auto root = chosen ? elsewhere : defaultRoot;
        ASSERT_TRUE (elsewhere.createDirectory());

        const auto file = AppSettings::settingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        const auto rootAttribute = chosen ? " libraryRoot=\"" + elsewhere.getFullPathName() + "\"" : juce::String();
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RuskarMaxSettings"
                                           + rootAttribute + "><Ui lastView=\"pro\"/></RuskarMaxSettings>\n"));
        const auto before = file.loadFileAsString();
        ::chmod (file.getFullPathName().toRawUTF8(), 0);

        if (! isUnreadable (file))
            std::_Exit (cannotMakeUnreadable);

        auto processor = std::make_unique<RuskarProcessor>();
        auto& c = *processor->controller;
        double now = 1.0e6;
        c.clock = [&now] { return now; };
        RecordingListener listener;
        c.listeners.add (&listener);

        const auto pumpUntil = [&] (const std::function<bool()>& condition)
        {
            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;

            while (! condition())
            {
                if (juce::Time::getMillisecondCounterHiRes() > deadline)
                    return false;

                now += 250.0;
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
                processor->timerCallback();
            }

            return true;
        };

        const auto settled = [&]
        {
            return ! c.isBusyWithOtherWork() && ! c.libraryReader->isActive();
        };

        // Start: several full polls, a listing asked for, every worker done.
        for (int i = 0; i < 8; ++i)
        {
            now += 1001.0;
            processor->timerCallback();
        }
        c.refreshLibrary();
        ASSERT_TRUE (pumpUntil ([&] { return settled() && c.library != nullptr; })) << "no listing landed";

        const auto problem = "Cannot read settings: " + file.getFullPathName() + ": Permission denied";
        EXPECT_FALSE (c.isLibraryRootKnown());
        EXPECT_FALSE (c.isLibraryReachable());
        EXPECT_FALSE (c.isLibraryRootDefault());
        EXPECT_FALSE (c.library->reachable);
        EXPECT_TRUE (c.library->banks.empty());
        EXPECT_EQ (c.library->error, problem);
        EXPECT_EQ (c.libraryWriteProblem(), problem);
        EXPECT_FALSE (defaultRoot.getParentDirectory().exists()) << "something was made in the default folder";
        EXPECT_EQ (treeOf (elsewhere), juce::StringArray()) << "something was put into the chosen root";

        // The commands that would fill the library refuse with the same reason.
        listener.statuses.clear();
        c.restoreFactoryBank();
        EXPECT_EQ (c.getShownText(), problem);
        EXPECT_FALSE (c.createBank ("New Bank"));
        EXPECT_EQ (c.getShownText(), problem);
        const auto other = env.root().getChildFile ("Other");
        ASSERT_TRUE (other.createDirectory());
        c.previewLibraryLocation (other);
        ASSERT_NE (c.locationPlan, nullptr);
        EXPECT_FALSE (c.locationPlan->ok);
        EXPECT_EQ (c.locationPlan->error, problem);
        ASSERT_TRUE (pumpUntil (settled));
        EXPECT_FALSE (defaultRoot.getParentDirectory().exists()) << "something was made in the default folder";
        EXPECT_EQ (treeOf (elsewhere), juce::StringArray()) << "something was put into the chosen root";

        // Readable again: the next full poll takes the root, lists it and installs the
        // factory bank there, and nothing anywhere else.
        c.clearStatusQueue();
        listener.statuses.clear();
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
        const auto marker = root.getChildFile ("Factory/.factory-version");
        ASSERT_TRUE (pumpUntil ([&]
        {
            return c.isLibraryRootKnown() && marker.existsAsFile() && settled() && c.library != nullptr
                && c.library->reachable && c.library->root == root && ! c.library->banks.empty();
        })) << "the root was never taken, listed and given its factory bank";

        EXPECT_EQ (c.getLibraryRoot(), root);
        EXPECT_TRUE (c.isLibraryReachable());
        EXPECT_EQ (c.isLibraryRootDefault(), ! chosen);
        EXPECT_EQ (c.library->banks.front().name, "Factory");
        EXPECT_TRUE (c.libraryWriteProblem().isEmpty());
        EXPECT_EQ (root.getChildFile ("Factory").getNumberOfChildFiles (juce::File::findFiles, "*.rmkit"), 16);

        if (chosen)
            EXPECT_FALSE (defaultRoot.getParentDirectory().exists()) << "something was made in the default folder";

        const auto told = listener.texts();
        EXPECT_TRUE (told.contains (chosen ? "Library location: " + root.getFullPathName()
                                           : "The kit library is back: " + root.getFullPathName()))
            << told.joinIntoString (" | ");
        EXPECT_TRUE (std::all_of (listener.statuses.begin(), listener.statuses.end(),
                                  [] (const Msg& m) { return m.kind == Msg::Info; }))
            << told.joinIntoString (" | ");

        // The file was never written over.
        EXPECT_EQ (file.loadFileAsString(), before);

        c.listeners.remove (&listener);
        processor.reset();
    }
}

TEST (ControllerStart, AnUnreadableSettingsFileMovesNothingUntilItReads)
{
    if (isSelfChild (unknownRootVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    juce::String output;
    const auto child = "ControllerStartChild.DISABLED_TheRootIsUnknownUntilTheSettingsRead";
    const int code = runSelfAsChild (child, unknownRootVariable, output);

    if (code == cannotMakeUnreadable)
        GTEST_SKIP() << "a file cannot be made unreadable here";

    EXPECT_EQ (code, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

} // namespace rmx::test
