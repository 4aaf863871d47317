/*
 * Checks the settings record against its file: the exact text written, lenient reading, recovery
 * from damage, failed writes, and updates that compete for the lock file. Most values travel
 * through the disk: writeSettings changes them through a new record's update, and loaded reads
 * them into another one. Each test has a TempEnvironment of its own, which has to exist before any
 * record is read or written. The failure tests compare the error sentence, and several also watch
 * the write counter and what is left in the folder. Two tests start a helper program, so that a
 * second process takes part.
 */
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "app/DiagnosticLog.h"
#include "common/TempEnvironment.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using rmx::AppSettings;
using rmx::test::TempEnvironment;

namespace
{
juce::File settingsFile (const TempEnvironment& env) { return env.dataDir().getChildFile ("Settings.xml"); }

// The helper runs as a process of its own. It can hold the lock for a given time or update one
// field repeatedly, depending on its first argument.
juce::File tool()
{
    return rmx::test::siblingExecutable ("rmx_settings_tool");
}

// Starts from a record with default values, so whatever the file held before survives only because
// update reads it first. Any error text counts as a test failure here, so this suits only updates
// that are meant to succeed. An empty function is allowed and writes the record without a change.
bool writeSettings (const std::function<void (AppSettings&)>& change)
{
    AppSettings settings;
    juce::String error;
    const bool ok = settings.update (change, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return ok;
}

// The result of load is dropped, so callers have to look at the error text or at the record's
// loaded flag.
AppSettings loaded (juce::String& error)
{
    AppSettings settings;
    settings.load (error);
    return settings;
}

// The comparisons are byte for byte, so the CR LF line ends and the empty line after the
// declaration are part of what is checked.
const juce::String header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
}

TEST (AppSettings, WritesTheDocumentByteForByte)
{
    TempEnvironment env;

    // Defaults: only the version and the auto-audition switch.
    ASSERT_TRUE (writeSettings ({}));
    EXPECT_EQ (settingsFile (env).loadFileAsString(),
               header + "<RuskarMaxSettings version=\"1\" autoAudition=\"1\"/>\r\n");

    // Everything set: attributes in their order, wrapped past 60 characters; the search
    // paths, then the "Ui" element with its values in the set's order, as text.
    ASSERT_TRUE (writeSettings ([] (AppSettings& s)
    {
        s.autoAudition = false;
        s.lastFolder = "/a/b";
        s.libraryCopySamples = false;
        s.lastBank = "Mine";
        s.libraryRoot = "/lib";
        s.searchPaths = { "/s1", "/s2" };
        s.ui.set ("uiScale", 1.25);
        s.ui.set ("lastView", "pro");
    }));

    // The second line of attributes is indented by 19 columns, the width of the opening bracket,
    // the root's name and one blank. A root name of another length would shift it.
    EXPECT_EQ (settingsFile (env).loadFileAsString(),
               header
               + "<RuskarMaxSettings version=\"1\" autoAudition=\"0\" lastFolder=\"/a/b\" libraryCopySamples=\"0\"\r\n"
                 "                   lastBank=\"Mine\" libraryRoot=\"/lib\">\r\n"
                 "  <SearchPath path=\"/s1\"/>\r\n"
                 "  <SearchPath path=\"/s2\"/>\r\n"
                 "  <Ui uiScale=\"1.25\" lastView=\"pro\"/>\r\n"
                 "</RuskarMaxSettings>\r\n");

    // Back to the defaults: what is empty or true is left out again.
    ASSERT_TRUE (writeSettings ([] (AppSettings& s)
    {
        // Every field is reset by hand because update begins with what the file holds: an empty
        // change would write the earlier values again.
        s.autoAudition = true;
        s.lastFolder = {};
        s.libraryCopySamples = true;
        s.lastBank = {};
        s.libraryRoot = {};
        s.searchPaths.clear();
        s.ui.clear();
    }));
    EXPECT_EQ (settingsFile (env).loadFileAsString(),
               header + "<RuskarMaxSettings version=\"1\" autoAudition=\"1\"/>\r\n");
}

TEST (AppSettings, RoundTripAndWhatAFreshRecordHolds)
{
    TempEnvironment env;
    juce::String error;

    // No file: the read succeeds and keeps the defaults.
    auto fresh = loaded (error);
    EXPECT_TRUE (error.isEmpty());
    // The flag says that a read has taken place, not that a file was found; a record that was
    // never read has it false.
    EXPECT_TRUE (fresh.loaded);
    EXPECT_TRUE (fresh.autoAudition);
    EXPECT_TRUE (fresh.libraryCopySamples);
    EXPECT_TRUE (fresh.searchPaths.isEmpty() && fresh.ui.isEmpty() && fresh.libraryRoot.isEmpty());
    EXPECT_FALSE (settingsFile (env).exists());
    EXPECT_TRUE (AppSettings().loaded == false);

    // Holds a letter outside ASCII, the characters that XML reserves, both kinds of quote, a tab
    // and the control character 1. XML 1.0 has no legal form for the last, yet it must come back
    // unchanged too.
    const auto odd = juce::String::fromUTF8 (u8"/K\u00fcnstler & \"Co\" <drums>\t'\x01");
    ASSERT_TRUE (writeSettings ([&] (AppSettings& s)
    {
        s.autoAudition = false;
        s.lastFolder = odd;
        // The XML standard has readers turn a raw line break inside an attribute into a blank, so
        // this pair keeps its form for such readers only when written as character references.
        s.lastBank = "Bank\r\nTwo";
        s.libraryRoot = "~/Kits";
        s.searchPaths = { odd, "/x" };
        s.ui.set ("defaultQuality", "Eco");
        s.ui.set ("oldLibraryNotice", odd);
    }));

    auto back = loaded (error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_FALSE (back.autoAudition);
    EXPECT_TRUE (back.libraryCopySamples);
    EXPECT_EQ (back.lastFolder, odd);
    EXPECT_EQ (back.lastBank, "Bank\r\nTwo");
    EXPECT_EQ (back.libraryRoot, "~/Kits");
    EXPECT_EQ (back.searchPaths, juce::StringArray (odd, juce::String ("/x")));
    EXPECT_EQ (back.ui["defaultQuality"].toString(), "Eco");
    EXPECT_EQ (back.ui["oldLibraryNotice"].toString(), odd);
    // The tilde comes back as it was stored: neither a full load nor this short read of one value
    // expands it to the home folder.
    EXPECT_EQ (AppSettings::readLibraryRoot(), "~/Kits");
}

TEST (AppSettings, ReadsLeniently)
{
    TempEnvironment env;
    ASSERT_TRUE (env.dataDir().createDirectory());

    struct Case { const char* attribute; bool expected; };
    // In these rows a value that begins with 1, t or y counts as true, in either case and after
    // blanks. "on" and an empty value are false, although a missing attribute gives the default,
    // which is true for both switches.
    const Case switches[] = {
        { nullptr, true }, { "yes", true }, { "Y", true }, { "  1", true }, { "true", true }, { "T", true },
        { "no", false }, { "0", false }, { "", false }, { "false", false }, { "on", false },
    };

    for (const auto& c : switches)
    {
        juce::String attrs;
        if (c.attribute != nullptr)
            attrs << " autoAudition=\"" << c.attribute << "\" libraryCopySamples=\"" << c.attribute << "\"";

        ASSERT_TRUE (settingsFile (env).replaceWithText ("<RuskarMaxSettings" + attrs + "/>"));
        juce::String error;
        auto s = loaded (error);
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (s.autoAudition, c.expected) << (c.attribute ? c.attribute : "(absent)");
        EXPECT_EQ (s.libraryCopySamples, c.expected) << (c.attribute ? c.attribute : "(absent)");
    }

    // Tags in any case, attribute names exactly; duplicate and empty search paths dropped;
    // only the first "Ui" element counts, and unknown values in it are kept and written back.
    ASSERT_TRUE (settingsFile (env).replaceWithText (
        "<ruskarmaxsettings version='7' LastFolder='/ignored' lastBank='B' extra='dropped'>"
        "<SearchPath path='/one'/><searchpath path='/one'/><SEARCHPATH path=''/><SearchPath/>"
        "<SearchPath path='/two'/><SearchPath Path='/ignored'/><Other path='/ignored'/>"
        "<UI future='kept' uiScale='2'/><Ui second='ignored'/></ruskarmaxsettings>"));

    juce::String error;
    auto s = loaded (error);
    EXPECT_TRUE (error.isEmpty());
    // Six elements match the tag, but two paths remain: one repeats /one, two have an empty or
    // missing path, and one spells the attribute with a capital, which does not count.
    EXPECT_EQ (s.searchPaths, juce::StringArray ({ "/one", "/two" }));
    EXPECT_TRUE (s.lastFolder.isEmpty());
    EXPECT_EQ (s.lastBank, "B");
    ASSERT_EQ (s.ui.size(), 2);
    EXPECT_EQ (s.ui.getName (0).toString(), "future");
    EXPECT_EQ (s.ui["uiScale"].toString(), "2");

    // The change comes from a new record that never saw the value "future", so its survival shows
    // that update carries unknown values over from the file. The added value goes to the end.
    ASSERT_TRUE (writeSettings ([] (AppSettings& r) { r.ui.set ("lastView", "pro"); }));
    EXPECT_TRUE (settingsFile (env).loadFileAsString().contains ("<Ui future=\"kept\" uiScale=\"2\" lastView=\"pro\"/>"));
}

TEST (AppSettings, DamagedFileGivesTheSentenceAndTheNextUpdateRepairsIt)
{
    TempEnvironment env;
    ASSERT_TRUE (env.dataDir().createDirectory());
    const auto file = settingsFile (env);
    const auto sentence = "Settings file unreadable, defaults used: " + file.getFullPathName();

    juce::MemoryBlock junk;
    // The length is passed because the sequence starts with a zero byte, where a C string would
    // end. 4096 rounds of 6 bytes make 24576 bytes.
    for (int i = 0; i < 4096; ++i)
        junk.append ("\x00\xff\xfe\x01<\x80", 6);

    // The byte counts leave out the terminating zero of each literal and have to change with the
    // text: "just some text" is 14 bytes.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> damaged = {
        { "not xml",      juce::MemoryBlock ("just some text", 14) },
        { "wrong root",   juce::MemoryBlock ("<RuskarMaxKit formatVersion=\"1\"/>", 33) },
        { "cut short",    juce::MemoryBlock ("<RuskarMaxSettings version=\"1\"><SearchPath", 42) },
        { "empty",        juce::MemoryBlock() },
        { "binary junk",  junk },
    };

    for (const auto& [name, bytes] : damaged)
    {
        // The round before left a repaired document, and appendData adds to what is there, so the
        // damaged bytes need a new file.
        ASSERT_TRUE (file.deleteFile() && file.create());   // an empty file stays a file
        ASSERT_TRUE (file.appendData (bytes.getData(), bytes.getSize()));

        AppSettings s;
        // Set before the read to show that a failed load does not reset the record's fields. The
        // loaded flag still turns true, so it is no sign of success.
        s.lastBank = "kept";
        juce::String error;
        EXPECT_FALSE (s.load (error)) << name;
        EXPECT_EQ (error, sentence) << name;
        EXPECT_TRUE (s.loaded);
        EXPECT_EQ (s.lastBank, "kept") << name;
        EXPECT_TRUE (s.autoAudition);

        ASSERT_TRUE (writeSettings ([] (AppSettings& r) { r.libraryRoot = "/repaired"; })) << name;
        EXPECT_EQ (AppSettings::readLibraryRoot(), "/repaired") << name;
        error = {};
        EXPECT_TRUE (loaded (error).loaded && error.isEmpty()) << name;
    }
}

TEST (AppSettings, FolderInPlaceOfTheFileIsLeftAloneAndReported)
{
    TempEnvironment env;
    const auto file = settingsFile (env);
    // Creating the inner folder also creates its parent, which puts a folder with content where
    // the settings file would be.
    ASSERT_TRUE (file.getChildFile ("inside").createDirectory());

    juce::String error;
    AppSettings s;
    EXPECT_TRUE (s.load (error));     // read as if absent
    EXPECT_TRUE (error.isEmpty());

    const auto before = rmx::writeGeneration.load();
    EXPECT_FALSE (s.update ([] (AppSettings& r) { r.lastBank = "B"; }, error));
    EXPECT_EQ (error, "Cannot write settings: " + file.getFullPathName());
    // The counter rises although nothing was written: it counts attempts, and this update got as
    // far as trying to replace the file.
    EXPECT_EQ (rmx::writeGeneration.load(), before + 1);
    EXPECT_TRUE (file.getChildFile ("inside").isDirectory());

    // An empty folder stays as well: nothing of the settings is deleted outright.
    ASSERT_TRUE (file.deleteRecursively());
    // An empty folder is the harder case, because a simple delete can remove it while it would
    // fail on a filled one.
    ASSERT_TRUE (file.createDirectory());
    error = {};
    EXPECT_FALSE (s.update ({}, error));
    EXPECT_TRUE (file.isDirectory());

    // No temporary is left behind.
    EXPECT_EQ (env.dataDir().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 2);
    // Names with a leading dot are hidden and the count above skips hidden entries, so a leftover
    // temporary has to be looked for separately.
    EXPECT_EQ (env.dataDir().findChildFiles (juce::File::findFiles, false, ".Settings*").size(), 0);
}

TEST (AppSettings, AFailedWriteKeepsTheOldFileAndStillCountsAsAnAttempt)
{
    TempEnvironment env;
    ASSERT_TRUE (writeSettings ([] (AppSettings& s) { s.lastBank = "Old"; }));
    const auto oldText = settingsFile (env).loadFileAsString();

    // Files of this process may grow to 64 bytes only, so the new document cannot be written.
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that update can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tight = saved;
    // Only the soft limit is lowered. The hard one stays, so the process can raise the limit again
    // without special rights.
    tight.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &tight), 0);

    const auto before = rmx::writeGeneration.load();
    AppSettings s;
    juce::String error;
    const bool ok = s.update ([] (AppSettings& r) { r.lastBank = "New"; r.lastFolder = "/a/long/enough/folder"; }, error);

    ::setrlimit (RLIMIT_FSIZE, &saved);
    // The limit and the handler belong to the whole process, so both are put back before the first
    // expectation can fail and print its report.
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_FALSE (ok);
    EXPECT_EQ (error, "Cannot write settings: " + settingsFile (env).getFullPathName());
    EXPECT_EQ (rmx::writeGeneration.load(), before + 1);
    // A write in place would have left at most the first 64 bytes of the new document here, so the
    // unchanged text shows that the old file is not touched until its replacement is complete.
    EXPECT_EQ (settingsFile (env).loadFileAsString(), oldText);
    EXPECT_EQ (env.dataDir().findChildFiles (juce::File::findFiles, false, ".Settings*").size(), 0);
}

TEST (AppSettings, DataFolderThatCannotBeMade)
{
    TempEnvironment env;
    const auto blocker = env.root().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    env.set ("RMX_DATA_DIR", blocker);

    const auto before = rmx::writeGeneration.load();
    AppSettings s;
    juce::String error;
    EXPECT_FALSE (s.update ([] (AppSettings& r) { r.lastBank = "B"; }, error));
    EXPECT_EQ (error, "Cannot create folder (a file has that name): " + blocker.getFullPathName());
    // The data folder could not be made, so update gave up before any attempt to write and the
    // counter stays. This differs from a failed write, which raises it by one.
    EXPECT_EQ (rmx::writeGeneration.load(), before);
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    // Without a lock the update says so in the log.
    EXPECT_TRUE (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString()
                     .contains ("  Settings written without the file lock (lock not available)\n"));
}

TEST (AppSettings, UpdateKeepsWhatAnotherInstanceWrote)
{
    TempEnvironment env;
    AppSettings first, second;
    juce::String error;
    ASSERT_TRUE (first.load (error));
    ASSERT_TRUE (second.load (error));

    ASSERT_TRUE (first.update ([] (AppSettings& s) { s.libraryRoot = "/root/of/first"; }, error));
    // The second record was read before the first one wrote, so its own library root is still
    // empty. The update reads the file again before it applies the change; otherwise it would
    // write that old, empty value over the new one.
    ASSERT_TRUE (second.update ([] (AppSettings& s) { s.lastBank = "Second"; }, error));

    EXPECT_EQ (second.libraryRoot, "/root/of/first");
    auto now = loaded (error);
    EXPECT_EQ (now.libraryRoot, "/root/of/first");
    EXPECT_EQ (now.lastBank, "Second");
}

TEST (AppSettings, LockFileIsMadeReadableForAllAndKept)
{
    TempEnvironment env;
    // Under this mask a file created with mode 0644 would end up as 0600. The exact 0644 checked
    // below therefore shows that the mode is set whatever the user's mask is.
    const auto oldMask = ::umask (077);
    {
        AppSettings::FileLock lock (AppSettings::lockFile(), 3000);
        EXPECT_TRUE (lock.isHeld());
    }
    ::umask (oldMask);

    const auto lockFile = env.dataDir().getChildFile ("Settings.lock");
    struct stat info {};
    ASSERT_EQ (::stat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits from st_mode and keeps the permissions together with the
    // set-id and sticky bits.
    EXPECT_EQ (info.st_mode & 07777, 0644u);
    EXPECT_EQ (info.st_size, 0);

    // The lock file must outlast its use. Were it deleted on release, one process could still hold
    // the old file while another locks a new one of the same name.
    ASSERT_TRUE (writeSettings ({}));
    EXPECT_TRUE (lockFile.existsAsFile());

    // A lock file that cannot be made leaves no lock, and the caller goes on.
    ASSERT_TRUE (env.root().getChildFile ("plain").replaceWithText ("x"));
    // The path leads through a plain file, so the lock file cannot be opened; a descriptor of -1
    // goes with a lock that is not held.
    AppSettings::FileLock blocked (env.root().getChildFile ("plain/Settings.lock"), 3000);
    EXPECT_FALSE (blocked.isHeld());
    EXPECT_EQ (blocked.fd, -1);
}

TEST (AppSettings, LockHeldByAnotherProcessDelaysTheUpdateThreeSeconds)
{
    TempEnvironment env;
    const auto ready = env.root().getChildFile ("holder-ready");

    juce::ChildProcess holder;
    // The helper is told to hold the lock for 8 seconds, well past the 3 seconds that update
    // waits. An update that waited for the release would break the upper bound of 6 seconds below.
    ASSERT_TRUE (holder.start (juce::StringArray { tool().getFullPathName(), "hold", "8000", ready.getFullPathName() }, 0));

    // Waits up to 500 x 10 ms = 5 seconds for the helper's sign, so that the clock starts only
    // once the helper is in place.
    for (int i = 0; i < 500 && ! ready.exists(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (ready.exists());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    AppSettings s;
    juce::String error;
    EXPECT_TRUE (s.update ([] (AppSettings& r) { r.lastBank = "Anyway"; }, error));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_TRUE (error.isEmpty()) << error;
    // The 10 ms below three seconds allow for small differences between the clocks and the steps
    // of the wait.
    EXPECT_GE (waited, 2990.0);
    EXPECT_LT (waited, 6000.0);
    EXPECT_TRUE (settingsFile (env).loadFileAsString().contains ("lastBank=\"Anyway\""));
    EXPECT_TRUE (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString()
                     .contains ("  Settings written without the file lock (lock not available)\n"));

    // Reading goes on without the lock too.
    AppSettings reader;
    EXPECT_TRUE (reader.load (error));
    EXPECT_EQ (reader.lastBank, "Anyway");

    // Ends the helper at once, so the test need not sit out the rest of its 8 seconds.
    holder.kill();
    holder.waitForProcessToFinish (5000);
}

TEST (AppSettings, ConcurrentUpdatersInProcessesAndThreadsLoseNoValue)
{
    TempEnvironment env;
    constexpr int rounds = 200;
    const auto file = settingsFile (env);

    juce::OwnedArray<juce::ChildProcess> processes;

    for (const char* field : { "procA", "procB" })
    {
        auto* p = processes.add (new juce::ChildProcess());
        // The helper's error output is captured so that it can be shown should its exit code not
        // be 0.
        ASSERT_TRUE (p->start (juce::StringArray { tool().getFullPathName(), "update", field, juce::String (rounds) },
                               juce::ChildProcess::wantStdErr));
    }

    std::atomic<bool> finished { false };
    std::atomic<int> unreadable { 0 }, reads { 0 };

    // A reader that takes no lock at all still never meets a half-written file.
    std::thread reader ([&]
    {
        while (! finished)
        {
            // The reader may start before the first write, and a file that does not exist yet is
            // not a damaged one.
            if (file.existsAsFile())
            {
                const auto xml = juce::XmlDocument::parse (file.loadFileAsString());
                if (xml == nullptr || xml->getTagName() != "RuskarMaxSettings")
                    ++unreadable;
                ++reads;
            }
        }
    });

    std::vector<std::thread> threads;
    for (const char* field : { "threadA", "threadB" })
        threads.emplace_back ([field]
        {
            for (int i = 1; i <= rounds; ++i)
            {
                // A new record in each round keeps nothing in memory from the last, so the other
                // writers' values can survive only by way of the file.
                AppSettings s;
                juce::String error;
                EXPECT_TRUE (s.update ([&] (AppSettings& r) { r.ui.set (field, juce::String (i)); }, error)) << error;
            }
        });

    for (auto& t : threads)
        t.join();

    for (auto* p : processes)
    {
        ASSERT_TRUE (p->waitForProcessToFinish (120000));
        EXPECT_EQ (p->getExitCode(), 0u) << p->readAllProcessOutput();
    }

    // Set only after all four writers are done, so the reader keeps parsing for as long as the
    // file is being replaced.
    finished = true;
    reader.join();

    EXPECT_EQ (unreadable.load(), 0);
    // Without a single read the zero above would prove nothing.
    EXPECT_GT (reads.load(), 0);

    juce::String error;
    auto s = loaded (error);
    EXPECT_TRUE (error.isEmpty()) << error;

    // Each writer counts its own field up to 200. An update built on an outdated read would set
    // another writer's field back, and one set back after its writer had finished would stay below
    // 200.
    for (const char* field : { "procA", "procB", "threadA", "threadB" })
        EXPECT_EQ (s.ui[field].toString(), juce::String (rounds)) << field;

    // Every write went through the lock: nothing was logged about a missing one.
    EXPECT_FALSE (env.logDir().getChildFile ("TamberloMax.log").loadFileAsString().contains ("without the file lock"));
}
