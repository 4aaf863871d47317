// Posted settings changes: written by the writer thread, coalesced, visible to every
// reader of the process at once, never waited for by a reader, and never lost when the
// process ends or another process writes at the same time.

#include <gtest/gtest.h>

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/library/LibraryFixtures.h"
#include "common/SelfChild.h"
#include "common/TempEnvironment.h"
#include "common/UnwrittenFifo.h"
#include "platform/FileSystem.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using rmx::AppSettings;
using rmx::test::TempEnvironment;

namespace
{
const char* const exitChildVariable = "RMX_SETTINGS_EXIT_CHILD";
const char* const droppedChildVariable = "RMX_SETTINGS_DROPPED_CHILD";

// Exit code of a child that cannot make a file unreadable here.
constexpr int cannotMakeUnreadable = 77;

juce::File settingsFile() { return AppSettings::settingsFile(); }

juce::String fileText() { return settingsFile().loadFileAsString(); }

/** Every write of the test waits this long, as on a slow disk; undone at the end. */
struct SlowDisk
{
    explicit SlowDisk (int ms) { AppSettings::setWriteDelayForTests (ms); }
    ~SlowDisk()
    {
        AppSettings::setWriteDelayForTests (0);
        AppSettings::waitUntilWritten();
    }
};

/** "Settings.xml" that this thread, and the threads it starts meanwhile, may not read
    (as any user meets a file without read permission), until the end of its life. */
class UnreadableSettings
{
public:
    UnreadableSettings() { ::chmod (path().toRawUTF8(), 0); }
    ~UnreadableSettings() { ::chmod (path().toRawUTF8(), 0644); }

    bool works() const
    {
        const int fd = ::open (path().toRawUTF8(), O_RDONLY);
        if (fd >= 0)
            ::close (fd);
        return fd < 0 && errno == EACCES;
    }

private:
    static juce::String path() { return settingsFile().getFullPathName(); }

    rmx::test::UnprivilegedThread unprivileged;
};

AppSettings loaded()
{
    AppSettings settings;
    juce::String error;
    EXPECT_TRUE (settings.load (error)) << error;
    return settings;
}
}

TEST (SettingsWriter, PostedChangesAreCoalescedAndTheFileEndsWithTheNewest)
{
    TempEnvironment env;
    const auto before = rmx::writeGeneration.load();
    {
        const SlowDisk disk (300);
        AppSettings record;

        for (int i = 1; i <= 50; ++i)
            record.post ([i] (AppSettings& s) { s.ui.set ("count", juce::String (i)); s.lastBank = "Bank " + juce::String (i); });

        // The poster's record has every change at once.
        EXPECT_EQ (record.ui["count"].toString(), "50");
        EXPECT_EQ (record.lastBank, "Bank 50");
        AppSettings::waitUntilWritten();
    }

    EXPECT_TRUE (fileText().contains ("lastBank=\"Bank 50\""));
    EXPECT_TRUE (fileText().contains ("count=\"50\""));

    // The first write takes what waits when it starts, the second everything posted while
    // the first waited for the disk.
    const auto writes = rmx::writeGeneration.load() - before;
    EXPECT_GE (writes, 1);
    EXPECT_LE (writes, 3);
}

TEST (SettingsWriter, ReadersSeeTheNewestValuesAndNeverWaitForAWriteInProgress)
{
    TempEnvironment env;
    {
        AppSettings first;
        juce::String error;
        ASSERT_TRUE (first.update ([] (AppSettings& s) { s.lastBank = "Old"; s.libraryRoot = "/old"; }, error));
    }

    const SlowDisk disk (2000);
    AppSettings record;
    record.post ([] (AppSettings& s) { s.lastBank = "New"; });

    // Before the writer has even started, and again while it holds the settings locks and
    // waits for the disk: every read has the new value, and returns while the file still
    // holds the old one, so it never waited for the write.
    auto early = loaded();
    EXPECT_EQ (early.lastBank, "New");
    EXPECT_EQ (early.libraryRoot, "/old");

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1500.0;
    bool writerHeldTheLock = false;

    while (! writerHeldTheLock && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        std::thread probe ([&]
        {
            std::unique_lock<std::recursive_mutex> held (rmx::settingsThreadLock(), std::try_to_lock);
            writerHeldTheLock = ! held.owns_lock();
        });
        probe.join();
    }

    ASSERT_TRUE (writerHeldTheLock);
    record.post ([] (AppSettings& s) { s.libraryRoot = "/newer"; });

    auto during = loaded();
    EXPECT_EQ (during.lastBank, "New");
    EXPECT_EQ (during.libraryRoot, "/newer");
    EXPECT_EQ (AppSettings::readLibraryRoot(), "/newer");
    EXPECT_TRUE (fileText().contains ("lastBank=\"Old\"")) << "the read waited for the write";

    AppSettings::waitUntilWritten();
    EXPECT_TRUE (fileText().contains ("lastBank=\"New\""));
    EXPECT_TRUE (fileText().contains ("libraryRoot=\"/newer\""));
}

TEST (SettingsWriter, AnUpdateWritesThePostedChangesFirst)
{
    TempEnvironment env;
    const SlowDisk disk (200);

    AppSettings poster, updater;
    poster.post ([] (AppSettings& s) { s.lastBank = "Posted"; s.lastFolder = "/posted"; });

    juce::String error;
    ASSERT_TRUE (updater.update ([] (AppSettings& s) { s.lastBank = "Updated"; }, error)) << error;

    // One write holds both, the later change winning; the writer finds nothing left.
    EXPECT_EQ (updater.lastFolder, "/posted");
    EXPECT_TRUE (fileText().contains ("lastBank=\"Updated\""));
    EXPECT_TRUE (fileText().contains ("lastFolder=\"/posted\""));

    AppSettings::waitUntilWritten();
    EXPECT_TRUE (fileText().contains ("lastBank=\"Updated\""));
}

TEST (SettingsWriter, AFailedWriteIsReportedToTheOwnersOfItsChanges)
{
    TempEnvironment env;
    ASSERT_TRUE (env.dataDir().createDirectory());
    {
        const AppSettings::FileLock made (AppSettings::lockFile(), 0);   // the lock file exists
    }

    auto mine = std::make_shared<AppSettings::Failures>();
    auto theirs = std::make_shared<AppSettings::Failures>();
    const auto before = rmx::writeGeneration.load();
    {
        // A data folder that may not be written: the writer thread starts below, without
        // the rights.
        AppSettings::waitUntilWritten();
        const rmx::test::UnprivilegedThread unprivileged;
        ::chmod (env.dataDir().getFullPathName().toRawUTF8(), 0555);
        const auto probe = env.dataDir().getChildFile ("probe");
        const bool blocked = ! probe.create().wasOk();
        probe.deleteFile();

        if (! blocked)
        {
            ::chmod (env.dataDir().getFullPathName().toRawUTF8(), 0755);
            GTEST_SKIP() << "a folder cannot be made unwritable here";
        }

        const SlowDisk disk (200);
        AppSettings a, b;
        a.post ([] (AppSettings& s) { s.lastBank = "A"; }, mine);
        a.post ([] (AppSettings& s) { s.lastBank = "A2"; }, mine);
        b.post ([] (AppSettings& s) { s.lastFolder = "/b"; }, theirs);
        AppSettings::waitUntilWritten();

        // The record keeps the change; the process's readers have the file again.
        EXPECT_EQ (a.lastBank, "A2");
        EXPECT_TRUE (loaded().lastBank.isEmpty());
        ::chmod (env.dataDir().getFullPathName().toRawUTF8(), 0755);
    }

    const auto sentence = "Cannot write settings: " + settingsFile().getFullPathName();
    const auto told = mine->take();
    ASSERT_FALSE (told.isEmpty());
    for (const auto& text : told)
        EXPECT_EQ (text, sentence);
    EXPECT_EQ (theirs->take(), told);
    EXPECT_TRUE (mine->take().isEmpty());

    EXPECT_GT (rmx::writeGeneration.load(), before);
    EXPECT_TRUE (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString().contains ("  " + sentence + "\n"));
    EXPECT_FALSE (settingsFile().exists());
}

// A folder in place of the file holds no settings but is the user's: never replaced, each
// owner told once with the reason, and the changes written once it is gone.
TEST (SettingsWriter, AFolderInPlaceOfTheFileIsToldOnceAndTheChangesWait)
{
    TempEnvironment env;
    ASSERT_TRUE (settingsFile().getChildFile ("inside").createDirectory());

    auto told = std::make_shared<AppSettings::Failures>();
    const auto before = rmx::writeGeneration.load();
    AppSettings poster;
    poster.post ([] (AppSettings& s) { s.lastBank = "A"; }, told);
    AppSettings::waitUntilWritten();
    poster.post ([] (AppSettings& s) { s.lastFolder = "/b"; }, told);
    AppSettings::waitUntilWritten();

    const auto sentence = "Settings not written until the file can be read: " + settingsFile().getFullPathName()
                        + ": Is a directory";
    EXPECT_EQ (told->take(), juce::StringArray (sentence));
    EXPECT_EQ (rmx::writeGeneration.load(), before);   // no write was even tried
    EXPECT_TRUE (settingsFile().getChildFile ("inside").isDirectory());
    EXPECT_EQ (loaded().lastBank, "A");                // this process's readers have the changes

    ASSERT_TRUE (settingsFile().deleteRecursively());
    AppSettings::waitUntilWritten();
    EXPECT_TRUE (fileText().contains ("lastBank=\"A\"")) << fileText();
    EXPECT_TRUE (fileText().contains ("lastFolder=\"/b\"")) << fileText();
    EXPECT_TRUE (told->take().isEmpty());
}

// A read that fails for a cause that may pass (no permission here; too many open files or
// an I/O error alike) says nothing about what the file holds: it is never replaced. The
// changes wait in memory, their owner is told once, and a later try writes them over the
// file as it then is.
TEST (SettingsWriter, AFileThatCannotBeReadNowIsNeverReplacedAndTheChangesWaitForALaterTry)
{
    TempEnvironment env;
    {
        AppSettings first;
        juce::String error;
        ASSERT_TRUE (first.update ([] (AppSettings& s)
        {
            s.libraryRoot = "/my/library";
            s.lastBank = "Mine";
            s.searchPaths = { "/samples" };
            s.ui.set ("lastView", "pro");
        }, error)) << error;
    }

    const auto before = fileText();
    const auto path = settingsFile().getFullPathName();
    auto told = std::make_shared<AppSettings::Failures>();
    AppSettings poster;
    {
        AppSettings::waitUntilWritten();   // the writer thread starts below, without the rights
        const UnreadableSettings unreadable;

        if (! unreadable.works())
            GTEST_SKIP() << "the file cannot be made unreadable here";

        const auto generation = rmx::writeGeneration.load();
        poster.post ([] (AppSettings& s) { s.lastFolder = "/new/folder"; }, told);
        AppSettings::waitUntilWritten();   // returns after a try that could not read
        poster.post ([] (AppSettings& s) { s.ui.set ("uiScale", "1.5"); }, told);
        AppSettings::waitUntilWritten();
        EXPECT_EQ (rmx::writeGeneration.load(), generation);   // no write was even tried

        // A locked update refuses as well, with the reason.
        AppSettings direct;
        juce::String error;
        EXPECT_FALSE (direct.update ([] (AppSettings& s) { s.lastBank = "Other"; }, error));
        EXPECT_EQ (error, "Cannot read settings: " + path + ": Permission denied");

        // A reader says so and has what this process knows: the changes that wait.
        AppSettings reader;
        EXPECT_FALSE (reader.load (error));
        EXPECT_EQ (error, "Cannot read settings: " + path + ": Permission denied");
        EXPECT_EQ (reader.lastFolder, "/new/folder");
        EXPECT_EQ (reader.ui["uiScale"].toString(), "1.5");
    }

    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (poster.lastFolder, "/new/folder");
    EXPECT_EQ (told->take(), juce::StringArray ("Settings not written until the file can be read: " + path
                                                + ": Permission denied"));

    // Readable again: the writer's next try, unasked, writes the changes over what the file holds.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (! fileText().contains ("uiScale") && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (5);

    AppSettings back;
    juce::String error;
    ASSERT_TRUE (back.load (error)) << error;
    EXPECT_EQ (back.libraryRoot, "/my/library");
    EXPECT_EQ (back.lastBank, "Mine");
    EXPECT_EQ (back.searchPaths, juce::StringArray ("/samples"));
    EXPECT_EQ (back.ui["lastView"].toString(), "pro");
    EXPECT_EQ (back.ui["uiScale"].toString(), "1.5");
    EXPECT_EQ (back.lastFolder, "/new/folder");
    EXPECT_TRUE (told->take().isEmpty());

    const auto log = env.logDir().getChildFile ("TamberloMax.log").loadFileAsString();
    EXPECT_EQ (log.indexOf ("Settings not written until"), log.lastIndexOf ("Settings not written until")) << log;
    EXPECT_TRUE (log.contains ("Settings not written until")) << log;
}

// Only what holds no settings is replaced: nothing there, or a file that is no settings
// file at all.
TEST (SettingsWriter, WhatHoldsNoSettingsIsReplaced)
{
    TempEnvironment env;
    ASSERT_TRUE (env.dataDir().createDirectory());

    const std::vector<std::pair<const char*, std::function<bool (const juce::File&)>>> cases = {
        { "absent", [] (const juce::File&) { return true; } },
        { "not xml", [] (const juce::File& f) { return f.replaceWithText ("just text"); } },
        { "another root", [] (const juce::File& f) { return f.replaceWithText ("<RuskarMaxKit/>"); } },
        { "fifo", [] (const juce::File& f) { return rmx::test::makeUnwrittenFifo (f, 0644); } },
        { "too large", [] (const juce::File& f)
          {
              return f.replaceWithText ("<RuskarMaxSettings lastBank=\"Big\"/>"
                                        + juce::String::repeatedString (" ", (int) AppSettings::maxFileBytes));
          } },
    };

    for (const auto& [name, make] : cases)
    {
        settingsFile().deleteFile();
        ASSERT_TRUE (make (settingsFile())) << name;

        AppSettings record;
        record.post ([] (AppSettings& s) { s.lastFolder = "/written"; });
        AppSettings::waitUntilWritten();

        EXPECT_TRUE (settingsFile().existsAsFile()) << name;
        EXPECT_TRUE (fileText().contains ("lastFolder=\"/written\"")) << name;
        EXPECT_FALSE (fileText().contains ("Big")) << name;
    }
}

// The child: posts a change that waits for a slow disk, then exits at once.
// Disabled: CTest neither runs it nor counts it as a test of its own; the parent runs it.
TEST (SettingsWriterExitChild, DISABLED_PostsAndExits)
{
    if (! rmx::test::isSelfChild (exitChildVariable))
        GTEST_SKIP() << "runs only in the child of SettingsWriter.TheProcessExitWritesWhatWaits";

    AppSettings::setWriteDelayForTests (500);
    AppSettings record;
    record.post ([] (AppSettings& s) { s.lastBank = "Before exit"; });
    record.post ([] (AppSettings& s) { s.ui.set ("last", "1"); });
    std::exit (0);
}

TEST (SettingsWriter, TheProcessExitWritesWhatWaits)
{
    if (rmx::test::isSelfChild (exitChildVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    juce::String output;
    EXPECT_EQ (rmx::test::runSelfAsChild ("SettingsWriterExitChild.DISABLED_PostsAndExits", exitChildVariable, output), 0) << output;
    EXPECT_TRUE (fileText().contains ("lastBank=\"Before exit\"")) << fileText();
    EXPECT_TRUE (fileText().contains ("last=\"1\"")) << fileText();
}

// The child: a change waits for a file it cannot read, and the process exits.
TEST (SettingsWriterExitChild, DISABLED_PostsToAnUnreadableFileAndExits)
{
    if (! rmx::test::isSelfChild (droppedChildVariable))
        GTEST_SKIP() << "runs only in the child of SettingsWriter.ChangesDroppedAtExitAreLoggedOnce";

    const rmx::test::UnprivilegedThread unprivileged;   // the writer thread starts below, without the rights
    ::chmod (settingsFile().getFullPathName().toRawUTF8(), 0);

    if (! fileText().isEmpty())
        std::_Exit (cannotMakeUnreadable);

    AppSettings record;
    record.post ([] (AppSettings& s) { s.lastBank = "Never"; });
    AppSettings::waitUntilWritten();
    record.post ([] (AppSettings& s) { s.lastFolder = "/never"; });
    std::exit (0);
}

TEST (SettingsWriter, ChangesDroppedAtExitAreLoggedOnce)
{
    if (rmx::test::isSelfChild (droppedChildVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    ASSERT_TRUE (env.dataDir().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("<RuskarMaxSettings lastBank=\"Mine\"/>"));
    const auto before = fileText();

    juce::String output;
    const int code = rmx::test::runSelfAsChild ("SettingsWriterExitChild.DISABLED_PostsToAnUnreadableFileAndExits",
                                                droppedChildVariable, output);
    ::chmod (settingsFile().getFullPathName().toRawUTF8(), 0644);

    if (code == cannotMakeUnreadable)
        GTEST_SKIP() << "the file cannot be made unreadable here";

    EXPECT_EQ (code, 0) << output;
    EXPECT_EQ (fileText(), before);

    const auto log = env.logDir().getChildFile ("TamberloMax.log").loadFileAsString();
    const juce::String line ("  Settings changes dropped at exit, the file could not be read: "
                             + settingsFile().getFullPathName() + "\n");
    EXPECT_TRUE (log.contains (line)) << log;
    EXPECT_EQ (log.indexOf (line), log.lastIndexOf (line)) << log;
}

TEST (SettingsWriter, ProcessesAndThreadsPostingAtOnceLoseNothing)
{
    TempEnvironment env;
    constexpr int rounds = 200;
    const auto tool = rmx::test::siblingExecutable ("rmx_settings_tool");

    juce::OwnedArray<juce::ChildProcess> processes;

    for (const char* field : { "procA", "procB" })
    {
        auto* p = processes.add (new juce::ChildProcess());
        ASSERT_TRUE (p->start (juce::StringArray { tool.getFullPathName(), "post", field, juce::String (rounds) },
                               juce::ChildProcess::wantStdErr));
    }

    std::vector<std::thread> threads;
    for (const char* field : { "threadA", "threadB" })
        threads.emplace_back ([field]
        {
            AppSettings record;
            for (int i = 1; i <= rounds; ++i)
                record.post ([field, i] (AppSettings& s) { s.ui.set (field, juce::String (i)); });
        });

    for (auto& t : threads)
        t.join();

    for (auto* p : processes)
    {
        ASSERT_TRUE (p->waitForProcessToFinish (120000));
        EXPECT_EQ (p->getExitCode(), 0u) << p->readAllProcessOutput();
    }

    AppSettings::waitUntilWritten();

    // Read back by another process's eyes: the file itself, without this process's memory.
    const auto xml = juce::XmlDocument::parse (fileText());
    ASSERT_NE (xml, nullptr);
    const auto* ui = xml->getChildByName ("Ui");
    ASSERT_NE (ui, nullptr);

    for (const char* field : { "procA", "procB", "threadA", "threadB" })
        EXPECT_EQ (ui->getStringAttribute (field), juce::String (rounds)) << field;

    EXPECT_FALSE (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString().contains ("without the file lock"));
}

namespace
{
const char* const killedWriteVariable = "RMX_SETTINGS_KILLED_WRITE_CHILD";
}

// Disabled, so that CTest neither runs nor counts it as a test of its own: it runs in
// the child process of the test after it.
TEST (SettingsWriterKilledChild, DISABLED_StartsAWriteAndIsKilled)
{
    if (! rmx::test::isSelfChild (killedWriteVariable))
        GTEST_SKIP() << "runs only in the child of SettingsWriter.WhatAKilledWriteLeftGoesButALiveWriteStays";

    // The temporary as a settings write makes it, locked and half written when the
    // process dies.
    rmx::FileSystem::ItemLock lock;
    const auto temp = settingsFile().getSiblingFile (".rmx-tmp-Settings.xml-" + juce::String::toHexString ((juce::int64) ::getpid()) + "-1");
    const int fd = rmx::FileSystem::createLockedFile (temp, lock);
    if (fd < 0 || ::write (fd, "<?xml", 5) != 5)
        std::exit (2);
    ::raise (SIGKILL);
}

TEST (SettingsWriter, WhatAKilledWriteLeftGoesButALiveWriteStays)
{
    if (rmx::test::isSelfChild (killedWriteVariable))
        GTEST_SKIP() << "the parent's test";

    TempEnvironment env;
    juce::String error;
    ASSERT_TRUE (rmx::AppPaths::ensureDirectory (rmx::AppPaths::dataDirectory(), error)) << error;

    juce::String output;
    rmx::test::runSelfAsChild ("SettingsWriterKilledChild.DISABLED_StartsAWriteAndIsKilled", killedWriteVariable, output);

    auto temporaries = [] { return settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, ".rmx-tmp-Settings.xml-*"); };
    ASSERT_EQ (temporaries().size(), 1) << output;
    const auto killed = temporaries()[0];

    // A write in progress elsewhere holds its temporary's lock; a file of another name is
    // no leftover of a settings write.
    rmx::FileSystem::ItemLock liveLock;
    const auto live = settingsFile().getSiblingFile (".rmx-tmp-Settings.xml-live");
    const int fd = rmx::FileSystem::createLockedFile (live, liveLock);
    ASSERT_GE (fd, 0);
    ::close (fd);
    const auto other = settingsFile().getSiblingFile (".rmx-tmp-Settings.xml.bak");
    ASSERT_TRUE (other.replaceWithText ("mine"));

    AppSettings record;
    record.post ([] (AppSettings& s) { s.lastBank = "After the kill"; });
    AppSettings::waitUntilWritten();

    EXPECT_FALSE (killed.exists());
    EXPECT_TRUE (live.existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (fileText().contains ("lastBank=\"After the kill\"")) << fileText();
}
