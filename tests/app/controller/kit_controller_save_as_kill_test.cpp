// A kit saved to a file of the user's choosing, outside the library: a save killed while
// it writes leaves its hidden temporary beside the file; the next save of that file takes
// it away, and never the temporary of a save that another process is still writing.

#include "app/controller/KitFileFixture.h"

#include "common/SelfChild.h"
#include "platform/FileSystem.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace rmx::test
{

namespace
{
    constexpr const char* saveChild = "RMX_TEST_SAVE_AS_CHILD";

    // The write that crosses the size limit is cut off by SIGXFSZ: made a SIGKILL here, it
    // is a kill in the middle of the save.
    void killOnFileSizeLimit (int)
    {
        ::kill (::getpid(), SIGKILL);
    }

    juce::StringArray hiddenIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
}

class SaveAsChild : public KitFileTest
{
};

TEST_F (SaveAsChild, DISABLED_SavesUntilKilled)
{
    if (! isSelfChild (saveChild))
        GTEST_SKIP() << "runs only in the children of KitFileTest.ASaveRemovesWhatKilledSavesOfItsFileLeftButNoLiveOne";

    const juce::File target (juce::String (std::getenv ("RMX_TEST_TARGET")));
    controller.renameKit ("Killed");

    std::signal (SIGXFSZ, killOnFileSizeLimit);
    rlimit limit {};
    ::getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = (rlim_t) std::atoll (std::getenv ("RMX_TEST_SIZE_LIMIT"));
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);

    controller.saveKitAs (target);
    ADD_FAILURE() << "the save ended without being killed";
}

TEST (SaveAsHolderChild, DISABLED_HoldsItsTemporary)
{
    if (! isSelfChild (saveChild))
        GTEST_SKIP() << "runs only in the children of KitFileTest.ASaveRemovesWhatKilledSavesOfItsFileLeftButNoLiveOne";

    const juce::File temp (juce::String (std::getenv ("RMX_TEST_TEMP")));
    const juce::File signals (juce::String (std::getenv ("RMX_TEST_SIGNALS")));

    // A save of this process writing its temporary, as replaceFileContents holds it.
    FileSystem::ItemLock lock;
    const int fd = FileSystem::createLockedFile (temp, lock);
    ASSERT_GE (fd, 0);
    ASSERT_EQ (::write (fd, "live", 4), 4);
    ::close (fd);
    signals.getChildFile ("ready").create();

    for (int i = 0; i < 30000 && ! signals.getChildFile ("go").exists(); ++i)
        juce::Thread::sleep (1);
}

TEST_F (KitFileTest, ASaveRemovesWhatKilledSavesOfItsFileLeftButNoLiveOne)
{
    if (isSelfChild (saveChild))
        GTEST_SKIP() << "the parent's test";

    const auto folder = tmp ("Elsewhere");
    const auto target = folder.getChildFile ("A.rmkit");
    ASSERT_TRUE (controller.saveKitAs (target));
    const auto saved = target.loadFileAsString();
    ASSERT_GT (saved.length(), 1024);

    // Killed before its first byte and in the middle: the file stays as it was, and the
    // kill leaves a temporary that no later write would ever take the name of (the save
    // that was killed second took away the first one's).
    env.set ("RMX_TEST_TARGET", target);
    for (const auto* limit : { "0", "1024" })
    {
        SCOPED_TRACE (limit);
        env.set ("RMX_TEST_SIZE_LIMIT", limit);
        juce::String output;
        runSelfAsChild ("SaveAsChild.*", saveChild, output);
        EXPECT_EQ (target.loadFileAsString(), saved) << output;

        const auto killed = hiddenIn (folder);
        ASSERT_EQ (killed.size(), 1) << killed.joinIntoString (", ") << output;
        EXPECT_TRUE (killed[0].startsWith (".rmx-tmp-A.rmkit-")) << killed[0];
    }

    // Another process writes the same file now; and a killed save of another file, whose
    // name only begins the same, left its own temporary.
    const auto signals = tmp ("signals");
    signals.createDirectory();
    const auto live = folder.getChildFile (".rmx-tmp-A.rmkit-7fffffff-1234abcd");
    const auto otherFiles = folder.getChildFile (".rmx-tmp-A.rmkit-2-7fffffff-1234abcd");
    otherFiles.replaceWithText ("another file's");
    env.set ("RMX_TEST_TEMP", live);
    env.set ("RMX_TEST_SIGNALS", signals);

    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    ::setenv (saveChild, "1", 1);
    juce::ChildProcess holder;
    const bool started = holder.start (juce::StringArray { self, "--gtest_also_run_disabled_tests", "--gtest_filter=SaveAsHolderChild.*" });
    ::unsetenv (saveChild);
    ASSERT_TRUE (started);

    for (int i = 0; i < 30000 && ! signals.getChildFile ("ready").exists() && holder.isRunning(); ++i)
        juce::Thread::sleep (1);
    ASSERT_TRUE (signals.getChildFile ("ready").exists()) << "the other process never made its temporary";

    ASSERT_TRUE (controller.saveKitAs (target));
    EXPECT_EQ (hiddenIn (folder), juce::StringArray (otherFiles.getFileName(), live.getFileName()));
    EXPECT_EQ (live.loadFileAsString(), "live");

    signals.getChildFile ("go").create();
    ASSERT_TRUE (holder.waitForProcessToFinish (60000)) << "the other process did not end within a minute";
    EXPECT_EQ (holder.getExitCode(), 0u) << holder.readAllProcessOutput();
}

} // namespace rmx::test
