/*
 * Drives the move from the RuskarMax folders to the TamberloMax ones against real files in a
 * temporary home. Each scenario builds a former user's files with FormerUser, takes the paths from
 * places(), passes them to run() and checks the Result, the folders left on disk and the log.
 * places() reads the environment when it is called, so variables have to be set before it. The
 * State tests cover one library outcome each, and the later ones cover waiting for the settings
 * lock, failed copies and the once per process guarantee of runOnce().
 */
#include "app/library/NameMigration.h"
#include "app/library/LibraryFixtures.h"
#include "common/BoundedWait.h"
#include "common/RefusedRenameFlags.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <thread>

using rmx::NameMigration;
using namespace rmx::test;

namespace
{
// Takes juce::String items, so an expected log line can be joined from literals and paths at the
// place of the call.
juce::StringArray lines (std::initializer_list<juce::String> items)
{
    juce::StringArray out;
    for (const auto& i : items)
        out.add (i);
    return out;
}

/** A temporary home with RMX_DATA_DIR unset, so the settings live in the user's folders. */
struct FormerUser
{
    // Declared first, so it is in place before the constructor body derives the paths from its
    // home, and it is destroyed after them.
    TempEnvironment env;
    juce::File documents, oldSettings, newSettings;

    FormerUser()
    {
        env.set ("RMX_DATA_DIR", nullptr);
        documents = env.home().getChildFile ("Documents");
        documents.createDirectory();
        oldSettings = env.home().getChildFile (".config/RuskarMax/Settings.xml");
        newSettings = env.home().getChildFile (".config/TamberloMax/Settings.xml");
    }

    // Builds a library that counts as a former one: the marker must be a regular file, and its
    // folder is created first so that it can be written. The export stands for the user's own
    // work, which has to travel with the folder.
    void formerLibrary()
    {
        documents.getChildFile ("RuskarMax/Kits/Factory").createDirectory();
        documents.getChildFile ("RuskarMax/Kits/Factory/.factory-version").replaceWithText ("4");
        documents.getChildFile ("RuskarMax/Exports/hit.wav").create();
    }

    // The attributes are pasted in directly behind autoAudition="0", so they must begin with a
    // space: ` libraryRoot="/x"` gives `<RuskarMaxSettings autoAudition="0" libraryRoot="/x"/>`.
    void formerSettings (const juce::String& attributes = {})
    {
        oldSettings.getParentDirectory().createDirectory();
        oldSettings.replaceWithText ("<?xml version=\"1.0\"?>\r\n<RuskarMaxSettings autoAudition=\"0\"" + attributes + "/>\r\n");
    }

    // Reads the log file afresh on each call, and a log that does not exist gives an empty array.
    // Each line loses everything up to and including its first double space, so only the message
    // is compared.
    juce::StringArray log() const
    {
        juce::StringArray lines;
        lines.addLines (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString());
        lines.removeEmptyStrings();

        // Runs after the empty lines are removed: a line without a double space turns into an
        // empty string here but still counts in size().
        for (auto& l : lines)
            l = l.fromFirstOccurrenceOf ("  ", false, false);

        return lines;
    }
};

}

TEST (NameMigration, PlacesFollowTheEnvironment)
{
    FormerUser user;
    auto p = NameMigration::places();
    EXPECT_EQ (p.documents, user.documents);
    EXPECT_EQ (p.oldSettings, user.oldSettings);
    EXPECT_EQ (p.newSettings, user.newSettings);
    EXPECT_EQ (p.lockFile, user.newSettings.getSiblingFile ("Settings.lock"));
    EXPECT_FALSE (p.kitDirFromEnv);
    EXPECT_FALSE (p.dataDirFromEnv);

    // With a data folder set, the old and the new settings path are the same file, so there is
    // nothing to copy. The places have to be fetched again, because the earlier value keeps the
    // paths it was built with.
    user.env.set ("RMX_DATA_DIR", user.env.dataDir());
    user.env.set ("RMX_KIT_DIR", "");   // empty counts as unset
    p = NameMigration::places();
    EXPECT_TRUE (p.dataDirFromEnv);
    EXPECT_FALSE (p.kitDirFromEnv);
    EXPECT_EQ (p.oldSettings, user.env.dataDir().getChildFile ("Settings.xml"));
    EXPECT_EQ (p.oldSettings, p.newSettings);
}

// The former folder exists and holds an export, yet without a marker file it is left where it is
// and nothing is logged.
TEST (NameMigration, State0NothingToDoWithoutTheFactoryMarker)
{
    FormerUser user;
    user.documents.getChildFile ("RuskarMax/Exports/hit.wav").create();
    user.documents.getChildFile ("RuskarMax/Kits/Factory/.factory-version").createDirectory();   // a folder does not count

    const auto r = NameMigration::run (NameMigration::places());
    EXPECT_EQ (r.libraryState, NameMigration::nothingToDo);
    EXPECT_FALSE (r.settingsCopied);
    EXPECT_EQ (NameMigration::notice (r), "");
    EXPECT_TRUE (r.settingsError.isEmpty());
    EXPECT_EQ (r.oldLibrary, user.documents.getChildFile ("RuskarMax"));
    EXPECT_EQ (r.newLibrary, user.documents.getChildFile ("TamberloMax"));
    EXPECT_TRUE (user.documents.getChildFile ("RuskarMax/Exports/hit.wav").exists());
    EXPECT_FALSE (user.documents.getChildFile ("TamberloMax").exists());
    EXPECT_TRUE (user.log().isEmpty());
}

TEST (NameMigration, State1RenamesTheFormerFolderAndCopiesTheSettings)
{
    // Also where the file system refuses renameat2's flags: the folder then claims its new
    // name with mkdir, and the settings file is linked in.
    for (const bool refused : { false, true })
    {
        SCOPED_TRACE (refused ? "flags refused" : "flags");
        // Filled only in the second pass. Being declared before the user, it stays in force until
        // that pass has checked everything and the user is gone.
        std::optional<RefusedRenameFlags> refusal;

        if (refused)
            refusal.emplace();

        FormerUser user;
        user.formerLibrary();
        user.formerSettings();
        const auto settingsBytes = user.oldSettings.loadFileAsString();

        auto r = NameMigration::run (NameMigration::places());
        EXPECT_TRUE (r.settingsCopied);
        EXPECT_EQ (r.libraryState, NameMigration::renamed);
        EXPECT_EQ (NameMigration::notice (r), "");
        EXPECT_EQ (user.newSettings.loadFileAsString(), settingsBytes);   // byte for byte
        EXPECT_TRUE (user.oldSettings.existsAsFile());                    // copied, not moved
        // The copy goes through a temporary file beside the target, which must not be left behind.
        EXPECT_FALSE (user.newSettings.getSiblingFile (".Settings.xml.rmx-tmp").exists());
        EXPECT_FALSE (user.documents.getChildFile ("RuskarMax").exists());
        EXPECT_TRUE (user.documents.getChildFile ("TamberloMax/Kits/Factory/.factory-version").existsAsFile());
        EXPECT_TRUE (user.documents.getChildFile ("TamberloMax/Exports/hit.wav").exists());

        const auto oldLibrary = user.documents.getChildFile ("RuskarMax").getFullPathName();
        const auto newLibrary = user.documents.getChildFile ("TamberloMax").getFullPathName();
        // The order is part of the check: the settings are copied before the library is moved.
        EXPECT_EQ (user.log(), lines ({ "Renamed to Tamberlo Max: settings copied from " + user.oldSettings.getFullPathName(),
                                                    "Renamed to Tamberlo Max: library " + oldLibrary + " -> " + newLibrary }));

        // A second run finds the work done and says nothing.
        r = NameMigration::run (NameMigration::places());
        // The new settings now exist and the old folder with its marker is gone, so neither step
        // is due and the log stays at the two lines of the first run.
        EXPECT_FALSE (r.settingsCopied);
        EXPECT_EQ (r.libraryState, NameMigration::nothingToDo);
        EXPECT_EQ (user.log().size(), 2);
    }
}

TEST (NameMigration, State2AFailedRenameLeavesBothFoldersAsTheyWere)
{
    FormerUser user;
    user.formerLibrary();
    // Frozen only after the library is built, since the folder must refuse changes from here on.
    // It is released before the user, as locals are destroyed in reverse order.
    const FrozenFolder frozen (user.documents);

    if (! frozen.works())
        GTEST_SKIP() << "this file system cannot make a rename fail";

    const auto r = NameMigration::run (NameMigration::places());
    EXPECT_EQ (r.libraryState, NameMigration::renameFailed);
    EXPECT_EQ (NameMigration::notice (r), "");
    EXPECT_TRUE (r.libraryError.isNotEmpty());
    EXPECT_TRUE (user.documents.getChildFile ("RuskarMax/Kits/Factory/.factory-version").existsAsFile());
    EXPECT_FALSE (user.documents.getChildFile ("TamberloMax").exists());
    // The reason depends on the system, so it is taken from the result; what is checked is that
    // the same text reaches the log.
    EXPECT_EQ (user.log(), lines ({ "Renamed to Tamberlo Max: library not moved (" + r.libraryError + "), "
                                                + r.oldLibrary.getFullPathName() + " stays in use" }));
}

TEST (NameMigration, State3NewFolderInUseAlsoAsADanglingLink)
{
    for (const bool dangling : { false, true })
    {
        SCOPED_TRACE (dangling ? "dangling link" : "folder");
        FormerUser user;
        user.formerLibrary();
        const auto newLibrary = user.documents.getChildFile ("TamberloMax");

        // The link's target "gone" is not created, so a check that follows links would find
        // nothing at the new name. The name is taken all the same and has to count as in use.
        if (dangling)
            ASSERT_TRUE (makeSymlink (user.env.root().getChildFile ("gone"), newLibrary));
        else
            newLibrary.getChildFile ("Kits").createDirectory();

        const auto r = NameMigration::run (NameMigration::places());
        EXPECT_EQ (r.libraryState, NameMigration::newFolderInUse);
        // The one state for which these tests expect a notice: two libraries now exist, and the
        // user has to be told which one is used.
        EXPECT_EQ (NameMigration::notice (r), "The old kit library stays in " + r.oldLibrary.getFullPathName()
                                              + "; Tamberlo Max uses " + newLibrary.getFullPathName() + ".");
        EXPECT_TRUE (user.documents.getChildFile ("RuskarMax/Kits/Factory/.factory-version").existsAsFile());
        EXPECT_EQ (user.log(), lines ({ "Renamed to Tamberlo Max: " + newLibrary.getFullPathName()
                                                    + " is used, the old library stays in " + r.oldLibrary.getFullPathName() }));
    }
}

TEST (NameMigration, State4LibraryRootInTheSettings)
{
    FormerUser user;
    user.formerLibrary();
    user.formerSettings (" libraryRoot=\"/mnt/disk/Kits\"");

    const auto r = NameMigration::run (NameMigration::places());
    EXPECT_TRUE (r.settingsCopied);
    EXPECT_EQ (r.libraryState, NameMigration::rootInSettings);
    EXPECT_EQ (NameMigration::notice (r), "");
    EXPECT_TRUE (user.documents.getChildFile ("RuskarMax").isDirectory());
    EXPECT_FALSE (user.documents.getChildFile ("TamberloMax").exists());
    // The single line is the settings copy; leaving the library alone because of its root adds
    // none.
    EXPECT_EQ (user.log().size(), 1);

    // With RMX_DATA_DIR set nothing is copied, and that folder's settings decide.
    FormerUser other;
    other.formerLibrary();
    other.formerSettings (" libraryRoot=\"/mnt/disk/Kits\"");
    other.env.set ("RMX_DATA_DIR", other.env.dataDir());
    // An empty libraryRoot counts as no root. The library is therefore renamed, although the old
    // settings in the home still name /mnt/disk/Kits.
    other.env.dataDir().getChildFile ("Settings.xml").replaceWithText ("<RuskarMaxSettings libraryRoot=\"\"/>");
    auto r2 = NameMigration::run (NameMigration::places());
    EXPECT_FALSE (r2.settingsCopied);
    EXPECT_EQ (r2.libraryState, NameMigration::renamed);

    // An unreadable settings file names no root.
    FormerUser third;
    third.formerLibrary();
    third.formerSettings();
    third.oldSettings.replaceWithText ("<RuskarMaxSettings libraryRoot=\"/x\"");   // cut off
    third.newSettings.getParentDirectory().createDirectory();
    third.newSettings.replaceWithText ("<Other libraryRoot=\"/elsewhere\"/>");     // the tag is not checked
    // The old file does not parse and gives no root, so the outcome comes from /elsewhere in the
    // new file, whatever its root element is called.
    EXPECT_EQ (NameMigration::run (NameMigration::places()).libraryState, NameMigration::rootInSettings);
}

TEST (NameMigration, State5KitDirInTheEnvironment)
{
    FormerUser user;
    user.formerLibrary();
    user.env.set ("RMX_KIT_DIR", user.env.root().getChildFile ("kits"));

    const auto r = NameMigration::run (NameMigration::places());
    EXPECT_EQ (r.libraryState, NameMigration::kitDirInEnv);
    EXPECT_EQ (NameMigration::notice (r), "");
    EXPECT_TRUE (user.documents.getChildFile ("RuskarMax").isDirectory());
    EXPECT_TRUE (user.log().isEmpty());
}

// Settings that cannot be read for now say nothing about the root: the libraries are
// left alone, and a later start decides.
TEST (NameMigration, State6SettingsThatCannotBeReadNowLeaveTheLibrariesAlone)
{
    FormerUser user;
    user.formerLibrary();
    user.env.set ("RMX_DATA_DIR", user.env.dataDir());
    const auto file = user.env.dataDir().getChildFile ("Settings.xml");
    ASSERT_TRUE (user.env.dataDir().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<RuskarMaxSettings libraryRoot=\"/mnt/disk/Kits\"/>"));

    // Declared outside the block, so the result can be checked once the file mode and the thread's
    // privileges are back to normal.
    NameMigration::Result r;
    {
        // Root can read a file whatever its mode, so without this the chmod below would have no
        // effect in a run as root.
        const UnprivilegedThread unprivileged;
        ::chmod (file.getFullPathName().toRawUTF8(), 0);
        // Probes whether the mode took effect: the file has text, so an empty string means that it
        // could not be read.
        const bool unreadable = file.loadFileAsString().isEmpty();

        if (unreadable)
            r = NameMigration::run (NameMigration::places());

        ::chmod (file.getFullPathName().toRawUTF8(), 0644);

        // Skips only after the mode is restored, because GTEST_SKIP leaves the test at once.
        if (! unreadable)
            GTEST_SKIP() << "the file cannot be made unreadable here";
    }

    EXPECT_EQ (r.libraryState, NameMigration::settingsUnreadable);
    EXPECT_EQ (NameMigration::notice (r), "");
    EXPECT_TRUE (user.documents.getChildFile ("RuskarMax/Kits/Factory/.factory-version").existsAsFile());
    EXPECT_FALSE (user.documents.getChildFile ("TamberloMax").exists());
    EXPECT_TRUE (user.log().isEmpty());

    // The file is readable again and names a root, so the same places now give a final answer. The
    // earlier outcome was not remembered.
    EXPECT_EQ (NameMigration::run (NameMigration::places()).libraryState, NameMigration::rootInSettings);
}

// Another process holds the settings lock: a start with nothing to migrate goes on at
// once; one with a library to move waits for the lock and looks again under it.
TEST (NameMigration, OnlyADueMigrationWaitsForTheSettingsLock)
{
    FormerUser user;
    const auto ready = user.env.root().getChildFile ("holder-ready");
    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { siblingExecutable ("rmx_settings_tool").getFullPathName(), "hold",
                                                   "2500", ready.getFullPathName() }, 0));

    // Waits up to 10 s for the file by which the holder shows that it has the lock. Starting
    // earlier could let run() take the lock first, and the timings would prove nothing.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (! ready.exists() && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (2);
    ASSERT_TRUE (ready.exists()) << "the other process never took the settings lock";

    // This run has to come first, while no library exists. It must end within a second, and the
    // holder must then keep the lock for more than another second, or the lower bound below fails.
    auto started = juce::Time::getMillisecondCounterHiRes();
    auto r = NameMigration::run (NameMigration::places());
    EXPECT_EQ (r.libraryState, NameMigration::nothingToDo);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0)
        << "a run with nothing to migrate waited for the other process's settings lock";

    user.formerLibrary();
    started = juce::Time::getMillisecondCounterHiRes();
    r = NameMigration::run (NameMigration::places());
    EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0)
        << "the library was moved without waiting for the other process's settings lock";
    EXPECT_EQ (r.libraryState, NameMigration::renamed);
    EXPECT_TRUE (user.documents.getChildFile ("TamberloMax/Kits/Factory/.factory-version").existsAsFile());
    EXPECT_TRUE (holder.waitForProcessToFinish (10000)) << "the process holding the lock did not end";
}

TEST (NameMigration, FailedSettingsCopyLeavesNoFileAndIsTriedAgain)
{
    FormerUser user;
    user.formerSettings();
    const auto blocker = user.env.home().getChildFile (".config/TamberloMax");
    // formerSettings() has already created .config, so this file can be written there. It takes
    // the folder's name and makes creating the folder fail.
    blocker.replaceWithText ("a file where the new settings folder should be");

    auto r = NameMigration::run (NameMigration::places());
    EXPECT_FALSE (r.settingsCopied);
    EXPECT_TRUE (r.settingsError.startsWith ("Cannot create folder (a file has that name): ")) << r.settingsError;
    EXPECT_EQ (user.log()[0], "Renamed to Tamberlo Max: " + r.settingsError);

    // The new settings folder exists but the move cannot place the file.
    blocker.deleteFile();
    blocker.createDirectory();
    const FrozenFolder frozen (blocker);

    // No skip here, because the first half of the test has already been checked and holds without
    // freezing.
    if (frozen.works())
    {
        r = NameMigration::run (NameMigration::places());
        EXPECT_FALSE (r.settingsCopied);
        EXPECT_EQ (r.settingsError, "Cannot copy " + user.oldSettings.getFullPathName() + " to " + user.newSettings.getFullPathName());
        EXPECT_FALSE (user.newSettings.exists());
        // An empty tree means that the failed copy left no temporary file either, so the next
        // start finds the settings still to be copied.
        EXPECT_TRUE (treeOf (blocker).isEmpty());
    }
}

TEST (NameMigration, RunsOncePerProcessWhateverTheNumberOfCallers)
{
    // Every kit controller runs the migration once per process, and other tests of this
    // program make controllers: the first run is checked in a process of its own.
    if (std::getenv ("RMX_MIGRATION_FIRST_RUN") == nullptr)
    {
        const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);   // before the working folder changes
        TempEnvironment parent;
        // The child inherits this variable and so takes the other branch; without it each child
        // would start another one.
        parent.set ("RMX_MIGRATION_FIRST_RUN", "1");

        const auto child = rmx::test::runChild ({ program.getFullPathName(),
                                                  "--gtest_filter=NameMigration.RunsOncePerProcessWhateverTheNumberOfCallers" },
                                                60000);
        ASSERT_TRUE (child.started) << "the test program did not start again as a child";
        ASSERT_TRUE (child.finished) << "the child did not end within 60 s\n" << child.output;
        EXPECT_EQ (child.exitCode, 0) << child.output;
        // An exit code of 0 is not enough, since a filter that matches no test can also end with
        // 0. The name in the filter must therefore follow any renaming of this test.
        EXPECT_TRUE (child.output.contains ("[  PASSED  ] 1 test")) << child.output;
        // The parent stops here, so the checks below run only in the child, where no other test
        // has called runOnce() before.
        return;
    }

    FormerUser user;
    // The library must exist before the first runOnce(), because that outcome is kept for the rest
    // of the process.
    user.formerLibrary();
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes only its own slot and the vector does not
    // grow, so no lock is needed. The slots are read after all threads are joined.
    std::vector<const NameMigration::Result*> results (8, nullptr);

    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back ([&results, i] { results[i] = &NameMigration::runOnce(); });

    for (auto& t : threads)
        t.join();

    // Compares addresses, not contents: all eight callers must get the very same Result object.
    for (auto* r : results)
        EXPECT_EQ (r, results[0]);

    EXPECT_EQ (results[0]->libraryState, NameMigration::renamed);
    // One line for eight callers shows that the library was moved once; there were no settings to
    // copy, so no second line is due.
    EXPECT_EQ (user.log().size(), 1);
    EXPECT_EQ (&NameMigration::runOnce(), results[0]);
}
