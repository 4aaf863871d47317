// A library move cut off by a kill is finished or put back at the next start, and a
// rename that the system refuses as crossing volumes turns into the copying move.

#include "app/AppPaths.h"
#include "app/AppSettings.h"
#include "app/controller/KitController.h"
#include "app/library/KitFile.h"
#include "app/library/LibraryLocation.h"
#include "app/library/LibraryMoveJournal.h"
#include "app/library/LocationFixtures.h"
#include "common/SelfChild.h"

#include <gtest/gtest.h>

#include <csignal>

namespace Location = rmx::LibraryLocation;
using Location::MoveStep;
using namespace rmx::test;

namespace
{
const char* const childVariable = "RMX_TEST_MOVE_KILL_CHILD";

/** The root the settings name, as the controller reads it. */
juce::File settingsRoot()
{
    const auto text = rmx::AppSettings::readLibraryRoot();
    return text.isEmpty() ? rmx::AppPaths::kitDirectory() : juce::File (text);
}

/** Every file below the folder, hidden ones and temporaries included, without sizes. */
juce::StringArray filesBelow (const juce::File& folder)
{
    return folder.isDirectory() ? treeOf (folder) : juce::StringArray();
}

/** The library's items below a root, by name: the hidden root file stays behind and a
    linked folder is not copied, so neither counts. */
juce::StringArray libraryTree (const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& item : filesBelow (folder))
        if (item != ".hidden" && ! item.startsWith ("Techno/Link"))
            out.add (item);
    return out;
}

juce::StringArray kitPaths (const juce::File& kitFile)
{
    juce::String error;
    juce::StringArray out;

    if (const auto kit = rmx::KitFile::read (kitFile, error))
        for (auto* e : rmx::KitFile::fileElements (*kit))
            out.add (e->getStringAttribute ("path"));

    return out;
}

/** A library at the default root (what the settings name) and an empty new folder. */
struct KillFixture : ::testing::Test
{
    TempEnvironment env;
    juce::File from = rmx::AppPaths::kitDirectory();
    juce::File to = env.root().getChildFile ("Fast");
    std::unique_ptr<SmallLibrary> library;

    void SetUp() override
    {
        library = std::make_unique<SmallLibrary> (from, env.root().getChildFile ("elsewhere"));
        to.createDirectory();
    }

    void TearDown() override { Location::moveFaultHook() = nullptr; }
};
} // namespace

TEST (LibraryMoveJournal, ReadsBackWhatItWroteAndRefusesWhatNoMoveWrites)
{
    Location::MoveJournal journal { true, juce::File ("/a/Kits"), juce::File ("/b/Kits"), { "Factory", "Zed.rmkit" },
                                    { ".rmx-tmp-move-Factory-1f", ".rmx-tmp-move-Zed.rmkit-2e" } };
    Location::MoveJournal read;
    ASSERT_TRUE (Location::parseJournal (Location::journalText (journal), read));
    EXPECT_EQ (read.copying, true);
    EXPECT_EQ (read.from, journal.from);
    EXPECT_EQ (read.to, journal.to);
    EXPECT_EQ (read.items, journal.items);
    EXPECT_EQ (read.temporaries, journal.temporaries);

    // Names from the journal become paths: only plain names of items under absolute roots.
    struct Case { const char* name; const char* text; };
    const Case refused[] = {
        { "not xml", "LibraryMove" },
        { "other tag", "<Settings from=\"/a\" to=\"/b\"/>" },
        { "relative root", "<LibraryMove copying=\"0\" from=\"a\" to=\"/b\"/>" },
        { "home root", "<LibraryMove copying=\"0\" from=\"~/a\" to=\"/b\"/>" },
        { "same roots", "<LibraryMove copying=\"0\" from=\"/a\" to=\"/a\"/>" },
        { "parent item", "<LibraryMove copying=\"0\" from=\"/a\" to=\"/b\"><Item name=\"..\"/></LibraryMove>" },
        { "nested item", "<LibraryMove copying=\"0\" from=\"/a\" to=\"/b\"><Item name=\"x/../../etc\"/></LibraryMove>" },
        { "empty item", "<LibraryMove copying=\"0\" from=\"/a\" to=\"/b\"><Item name=\"\"/></LibraryMove>" },
        { "twice", "<LibraryMove copying=\"0\" from=\"/a\" to=\"/b\"><Item name=\"x\"/><Item name=\"x\"/></LibraryMove>" },
        { "copy without temporary", "<LibraryMove copying=\"1\" from=\"/a\" to=\"/b\"><Item name=\"x\"/></LibraryMove>" },
        { "copy with a visible temporary",
          "<LibraryMove copying=\"1\" from=\"/a\" to=\"/b\"><Item name=\"x\" temporary=\"x\"/></LibraryMove>" },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        Location::MoveJournal out;
        EXPECT_FALSE (Location::parseJournal (c.text, out));
    }

    // A root holding a lone surrogate is written as a reference no reader takes; read
    // unescaped it is refused as well, so what is read is always what writing reads back.
    Location::MoveJournal out;
    EXPECT_FALSE (Location::parseJournal (
        juce::CharPointer_UTF8 ("<LibraryMove copying=\"0\" from=\"/a\" to=\"/b\xed\xaf\x81\"/>"), out));
}

TEST (LibraryMoveJournal, RefusesARootThatStepsOutOfWhatItNames)
{
    // JUCE drops "/.." before it expands a leading "~": each of these would make recovery
    // rename or trash items in a folder the journal never named (the working folder, a
    // home, a parent). The writer writes roots as `juce::File` gives them back.
    const char* hostile[] = { "/../~x", "/../a", "/../~root/Kits", "/a/../../b", "/a/..", "/a/./b",
                              "/.", "/a/.", "/a/", "/a//b" };

    for (const auto* root : hostile)
    {
        for (const bool asFrom : { true, false })
        {
            SCOPED_TRACE (juce::String (root) + (asFrom ? " as from" : " as to"));
            const auto rootText = juce::String (root);
            auto xml = juce::XmlElement ("LibraryMove");
            xml.setAttribute ("copying", 0);
            xml.setAttribute ("from", asFrom ? rootText : juce::String ("/home/u/Kits"));
            xml.setAttribute ("to", asFrom ? juce::String ("/home/u/Kits") : rootText);
            xml.createNewChildElement ("Item")->setAttribute ("name", "House");
            Location::MoveJournal out;
            EXPECT_FALSE (Location::parseJournal (xml.toString(), out));
        }
    }

    // A component that merely starts or ends with dots is a plain name.
    Location::MoveJournal out;
    EXPECT_TRUE (Location::parseJournal ("<LibraryMove copying=\"0\" from=\"/a/..x/.y\" to=\"/b/x..\"/>", out));
    EXPECT_EQ (out.from.getFullPathName(), "/a/..x/.y");
}

namespace
{
/** Runs in the child process: the move of the parent's library, killed at the
    `killAt`-th call of `step`. */
void moveAndKillSelf (const juce::File& from, const juce::File& to, MoveStep step, int killAt, bool copying)
{
    int calls = 0;
    Location::moveFaultHook() = [=] (MoveStep s, const juce::File&) mutable
    {
        if (s == step && ++calls == killAt)
            ::raise (SIGKILL);
        return copying && s == MoveStep::crossDevice;
    };

    Location::runMove (from, to, nullptr, nullptr, {}, &rmx::KitController::recordMovedRoot);
    std::_Exit (3);   // not killed: the step never came
}
} // namespace

class LibraryMoveKilled : public KillFixture
{
protected:
    /** Starts this program again in the same temporary home, lets it move the library
        and kill itself at the step, and returns once it is gone. */
    void killedAt (MoveStep step, int killAt, bool copying)
    {
        env.set ("RMX_TEST_MOVE_STEP", juce::String ((int) step).toRawUTF8());
        env.set ("RMX_TEST_MOVE_AT", juce::String (killAt).toRawUTF8());
        env.set ("RMX_TEST_MOVE_COPY", copying ? "1" : "0");
        env.set ("RMX_TEST_MOVE_TO", to);

        juce::String output;
        const int code = runSelfAsChild ("LibraryMoveKilledChild.DISABLED_Run", childVariable, output);

        // Killed in the middle of its test: it never reports the test's end.
        ASSERT_TRUE (output.contains ("[ RUN      ] LibraryMoveKilledChild.DISABLED_Run")) << output;
        ASSERT_FALSE (output.contains ("[       OK ]") || output.contains ("[  FAILED  ]")) << output;
        ASSERT_NE (code, 3) << "the move never reached the step\n" << output;
    }
};

// The child, in the parent's temporary home: moves the library and kills itself at the
// step the environment names.
// Disabled: CTest neither runs it nor counts it as a test of its own; the parent runs it.
TEST (LibraryMoveKilledChild, DISABLED_Run)
{
    if (! isSelfChild (childVariable))
        GTEST_SKIP() << "runs only as the child of the kill tests";

    const auto step = (MoveStep) juce::String (std::getenv ("RMX_TEST_MOVE_STEP")).getIntValue();
    const auto killAt = juce::String (std::getenv ("RMX_TEST_MOVE_AT")).getIntValue();
    const bool copying = juce::String (std::getenv ("RMX_TEST_MOVE_COPY")) == "1";
    moveAndKillSelf (rmx::AppPaths::kitDirectory(), juce::File (std::getenv ("RMX_TEST_MOVE_TO")), step, killAt, copying);
}

TEST_F (LibraryMoveKilled, BeforeTheRootIsStoredTheNextStartPutsTheLibraryBack)
{
    if (isSelfChild (childVariable))
        GTEST_SKIP();

    struct Case { const char* name; MoveStep step; int at; bool copying; };
    const Case cases[] = {
        { "renames: after the second item", MoveStep::rename, 3, false },
        { "renames: all done, root not stored", MoveStep::recordRoot, 1, false },
        { "copy: during the copying", MoveStep::copyFile, 4, true },
        { "copy: one copy named", MoveStep::name, 2, true },
        { "copy: all named, root not stored", MoveStep::recordRoot, 1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = treeWithSizes (from);

        killedAt (c.step, c.at, c.copying);
        ASSERT_TRUE (Location::moveJournalFile().existsAsFile());
        EXPECT_EQ (settingsRoot(), from);

        Location::recoverInterruptedMove (settingsRoot);

        EXPECT_EQ (treeWithSizes (from), before);
        EXPECT_EQ (filesBelow (to), juce::StringArray()) << "nothing stays at the new place";
        EXPECT_FALSE (Location::moveJournalFile().exists());
        EXPECT_EQ (settingsRoot(), from);
    }
}

TEST_F (LibraryMoveKilled, AfterTheRootIsStoredTheNextStartFinishesTheMove)
{
    if (isSelfChild (childVariable))
        GTEST_SKIP();

    const auto trash = env.root().getChildFile ("trash");

    struct Case { const char* name; MoveStep step; bool copying; };
    const Case cases[] = {
        { "renames: kit files not yet rewritten", MoveStep::relocate, false },
        { "copy: kit files not yet rewritten", MoveStep::relocate, true },
        { "copy: old items not yet in the Trash", MoveStep::trash, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = libraryTree (from);

        killedAt (c.step, 1, c.copying);
        ASSERT_TRUE (Location::moveJournalFile().existsAsFile());
        EXPECT_EQ (settingsRoot(), to);

        Location::recoverInterruptedMove (settingsRoot);

        // Every item is at the new root, its kits point there, the old root holds no item.
        EXPECT_EQ (libraryTree (to), before);
        EXPECT_EQ (filesBelow (from), juce::StringArray (".hidden"));
        EXPECT_FALSE (hasMoveTemporary (to));
        EXPECT_EQ (kitPaths (to.getChildFile ("Zed.rmkit")),
                   juce::StringArray (to.getChildFile ("Techno/Deep/Samples/kick.wav").getFullPathName()));
        EXPECT_FALSE (Location::moveJournalFile().exists());
        EXPECT_EQ (settingsRoot(), to);

        // Back to the start for the next case.
        juce::String ignored;
        rmx::KitController::recordMovedRoot (from, ignored);
        from.deleteRecursively();
        to.deleteRecursively();
        trash.deleteRecursively();
        to.createDirectory();
        library = std::make_unique<SmallLibrary> (from, env.root().getChildFile ("elsewhere"));
    }
}

TEST_F (LibraryMoveKilled, ALiveMoveIsNotTakenForACutOffOne)
{
    if (isSelfChild (childVariable))
        GTEST_SKIP();

    killedAt (MoveStep::rename, 2, false);
    const auto split = treeWithSizes (to);
    ASSERT_FALSE (split.isEmpty());

    {
        const Location::MoveLock running (0);
        ASSERT_TRUE (running.isHeld());
        Location::recoverInterruptedMove (settingsRoot);
        EXPECT_EQ (treeWithSizes (to), split);
        EXPECT_TRUE (Location::moveJournalFile().existsAsFile());
    }

    Location::recoverInterruptedMove (settingsRoot);
    EXPECT_EQ (filesBelow (to), juce::StringArray());
}

//==============================================================================
TEST_F (KillFixture, ARenameRefusedAsCrossingVolumesBecomesACopy)
{
    const auto before = libraryTree (from);

    // The second item's rename answers EXDEV (a bind mount of one file system): the first
    // goes back and the whole library is copied instead.
    int renames = 0;
    Location::moveFaultHook() = [&renames] (MoveStep s, const juce::File&)
    {
        return s == MoveStep::crossDevice && ++renames == 2;
    };

    Location::Progress progress;
    const auto report = Location::runMove (from, to, nullptr, &progress, {}, &rmx::KitController::recordMovedRoot);
    const auto& out = report.outcome;

    ASSERT_TRUE (out.ok) << out.error;
    EXPECT_TRUE (out.copied);
    EXPECT_TRUE (report.message.endsWith (", copied and checked; the old library is in the Trash")) << report.message;
    EXPECT_EQ (out.trashed, (int) report.plan.items.size());
    EXPECT_EQ (progress.filesDone.load(), report.plan.files);   // the renames before do not count

    EXPECT_EQ (libraryTree (to), before);
    EXPECT_FALSE (hasMoveTemporary (to));
    EXPECT_EQ (filesBelow (from), juce::StringArray (".hidden"));
    EXPECT_EQ (settingsRoot(), to);
    EXPECT_FALSE (Location::moveJournalFile().exists());
}

TEST_F (KillFixture, ARootThatCannotBeStoredPutsEverythingBack)
{
    const auto before = treeWithSizes (from);

    for (const bool copying : { false, true })
    {
        SCOPED_TRACE (copying ? "copy" : "renames");
        Location::moveFaultHook() = [copying] (MoveStep s, const juce::File&)
        {
            return s == MoveStep::recordRoot || (copying && s == MoveStep::crossDevice);
        };

        const auto report = Location::runMove (from, to, nullptr, nullptr, {}, &rmx::KitController::recordMovedRoot);

        EXPECT_FALSE (report.outcome.ok);
        EXPECT_EQ (report.message, "Cannot write settings: " + rmx::AppSettings::settingsFile().getFullPathName()
                                       + " (nothing changed)");
        EXPECT_EQ (treeWithSizes (from), before);
        EXPECT_EQ (filesBelow (to), juce::StringArray());
        EXPECT_EQ (settingsRoot(), from);
        EXPECT_FALSE (Location::moveJournalFile().exists());
    }
}
