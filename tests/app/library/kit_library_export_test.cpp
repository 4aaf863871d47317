// Exporting a kit with its samples into a folder outside the library: built under a
// hidden name and renamed into place, so that a kill at any instant leaves nothing
// half-made in sight, and the next export into the folder takes away what it left.

#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryFixtures.h"
#include "common/SelfChild.h"
#include "common/TempEnvironment.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

using rmx::KitFile;
using rmx::KitLibrary;
using namespace rmx::test;

namespace
{
// A 16-bit mono WAV file of `frames` frames.
juce::File wav (const juce::File& f, int frames)
{
    // The callers name files in a src folder that does not exist yet.
    f.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out;
    // One mono frame of 16 bits takes two bytes.
    const int bytes = frames * 2;
    out.write ("RIFF", 4);
    // The RIFF size leaves out the eight bytes of the tag and of the size itself: the whole file
    // is 44 + bytes long, so the field holds 36 + bytes. With 2,400,000 frames the file has
    // 4,800,044 bytes.
    out.writeInt (36 + bytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    // Bytes per second: 44100 frames of two bytes each.
    out.writeInt (88200);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (bytes);
    juce::MemoryBlock data ((size_t) bytes, true);
    // Fills the samples with a pattern that repeats every 256 bytes instead of leaving them
    // silent.
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) (i * 7);
    out.write (data.getData(), data.getSize());
    f.replaceWithData (out.getData(), out.getDataSize());
    return f;
}

// Gives each path a pad of its own, counting notes up from 36, with one layer holding one File.
// Only the absolute path is set; the "relative" attribute that pathsIn reads has to come from the
// export.
std::unique_ptr<juce::XmlElement> kitOf (const juce::StringArray& paths)
{
    auto kit = std::make_unique<juce::XmlElement> ("RuskarMaxKit");
    kit->setAttribute ("name", "Ex");

    for (int i = 0; i < paths.size(); ++i)
    {
        auto* pad = kit->createNewChildElement ("Pad");
        pad->setAttribute ("note", 36 + i);
        pad->createNewChildElement ("Layer")->createNewChildElement ("File")->setAttribute ("path", paths[i]);
    }

    return kit;
}

// Plans and then runs an export named "Ex" without a cancel flag. The plan goes back through the
// reference even when the export fails, so that the caller can see which folder was chosen.
bool exportInto (const juce::File& folder, const juce::StringArray& samples, KitFile::ExportPlan& plan, juce::String& error)
{
    auto kit = kitOf (samples);
    plan = KitLibrary::planExport (*kit, folder, "Ex", nullptr);
    return KitLibrary::exportKit (plan, *kit, error, nullptr, nullptr);
}

juce::StringArray visibleIn (const juce::File& folder)
{
    juce::StringArray names;
    // An item is dropped when any part of its path begins with a dot: ".x/Ex.rmkit" by the first
    // test, "Ex/.x" by the second.
    for (const auto& item : treeOf (folder))
        if (! item.startsWith (".") && ! item.contains ("/."))
            names.add (item);
    return names;
}

// Looks only at the folder's direct children, where a build under a hidden name stands, and
// reports a link by its own name without following it.
juce::StringArray hiddenIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    return names;
}

// Gives one "absolute | relative" text per sample, in pad order. A kit that cannot be read gives
// an empty list, so the comparison in the caller fails instead of crashing.
juce::StringArray pathsIn (const juce::File& kitFile)
{
    juce::String error;
    auto kit = KitFile::read (kitFile, error);
    juce::StringArray paths;
    if (kit != nullptr)
        for (auto* e : KitFile::fileElements (*kit))
            paths.add (e->getStringAttribute ("path") + " | " + e->getStringAttribute ("relative"));
    return paths;
}

// The environment variable that marks a process as the exporting child. Without it the child's
// test skips itself, and with it the parents' tests do, so a child cannot start children of its
// own.
constexpr const char* exportChild = "RMX_TEST_KIT_EXPORT_CHILD";

// The copy that crosses the size limit is cut off by SIGXFSZ: made a SIGKILL here, it is a
// kill in the middle of a copy.
void killOnFileSizeLimit (int)
{
    ::kill (::getpid(), SIGKILL);
}
}

// The body of the child process, disabled so that a normal run passes it by. Its orders come from
// the environment: where to export, at which step to die or pause, and how large a file may grow.
TEST (KitExportChild, DISABLED_ExportsUntilKilled)
{
    if (! isSelfChild (exportChild))
        GTEST_SKIP() << "runs only in the children of the kill tests of KitExport";

    const juce::File folder (juce::String (std::getenv ("RMX_TEST_FOLDER")));
    const juce::File signals (juce::String (std::getenv ("RMX_TEST_SIGNALS")));
    // atoi and atoll must not be given null, so the parent has to set every one of these variables
    // first, as ExportFixture::reset does.
    const auto killAt = std::atoi (std::getenv ("RMX_TEST_KILL_AT"));
    const auto pauseAt = std::atoi (std::getenv ("RMX_TEST_PAUSE_AT"));
    const auto sizeLimit = std::atoll (std::getenv ("RMX_TEST_SIZE_LIMIT"));

    KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
    {
        // SIGKILL cannot be caught, so no destructor or cleanup code runs and the folder stays
        // exactly as this step found it.
        if ((int) step == killAt)
            ::kill (::getpid(), SIGKILL);

        if ((int) step == pauseAt)
        {
            // The file paused tells the parent that this step is reached; the file go lets the
            // export continue. The wait ends after 30000 sleeps of a millisecond, so a child whose
            // parent is gone does not hang.
            signals.getChildFile ("paused").create();

            for (int i = 0; i < 30000 && ! signals.getChildFile ("go").exists(); ++i)
                juce::Thread::sleep (1);
        }

        // False lets the step run; true would make it fail, which the test of failures uses.
        return false;
    };

    if (sizeLimit > 0)
    {
        // The handler is in place before the limit drops, so the first write beyond it already
        // finds it.
        std::signal (SIGXFSZ, killOnFileSizeLimit);
        rlimit limit {};
        ::getrlimit (RLIMIT_FSIZE, &limit);
        // Only the soft limit changes. The hard one stays as getrlimit gave it, so no privilege is
        // needed.
        limit.rlim_cur = (rlim_t) sizeLimit;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limit), 0);
    }

    KitFile::ExportPlan plan;
    juce::String error;
    const bool exported = exportInto (folder, juce::StringArray::fromLines (std::getenv ("RMX_TEST_SAMPLES")), plan, error);
    // The hook holds this body's variables by reference, so it is taken off once the export is
    // over.
    KitLibrary::writeFaultHook() = nullptr;
    EXPECT_TRUE (exported) << error;
}

namespace
{
// Holds one environment, its export folder, a folder for signals and two samples. Members are
// built in the order of declaration, and env must come first because the others take their paths
// from its root.
struct ExportFixture
{
    TempEnvironment env;
    juce::File folder = env.root().getChildFile ("Exports");
    juce::File signals = env.root().getChildFile ("signals");
    juce::File big = wav (env.root().getChildFile ("src/big.wav"), 2400000);   // 4,800,044 bytes
    juce::File small = wav (env.root().getChildFile ("src/small.wav"), 1000);

    // Starts a case from an empty folder and hands the child its orders through the environment it
    // inherits. The signals folder is emptied too, since an old "go" would let a paused child run
    // on at once. The callers pass -1 for no kill or pause and 0 for no size limit.
    void reset (int killAt, int pauseAt, juce::int64 sizeLimit)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        signals.deleteRecursively();
        signals.createDirectory();
        env.set ("RMX_TEST_FOLDER", folder);
        env.set ("RMX_TEST_SIGNALS", signals);
        env.set ("RMX_TEST_KILL_AT", juce::String (killAt).toRawUTF8());
        env.set ("RMX_TEST_PAUSE_AT", juce::String (pauseAt).toRawUTF8());
        env.set ("RMX_TEST_SIZE_LIMIT", juce::String (sizeLimit).toRawUTF8());
        // One path per line, because the child splits the text with fromLines.
        env.set ("RMX_TEST_SAMPLES", (small.getFullPathName() + "\n" + big.getFullPathName()).toRawUTF8());
    }

    // A fresh export of the same kit into the folder: whole, and with its paths in its own folder.
    void exportsWhole (const juce::String& as)
    {
        KitFile::ExportPlan plan;
        juce::String error;
        // A failed ASSERT leaves only this method; the calling test goes on with its next line.
        ASSERT_TRUE (exportInto (folder, { small.getFullPathName(), big.getFullPathName() }, plan, error)) << error;
        EXPECT_EQ (plan.kitFolder, folder.getChildFile (as));

        // The absolute paths must name the final folder. Had the kit file kept the hidden name it
        // was built under, they would lead nowhere after the rename.
        const auto samples = folder.getChildFile (as + "/Samples");
        EXPECT_EQ (folder.getChildFile (as + "/Samples/big.wav").getSize(), big.getSize());
        EXPECT_EQ (pathsIn (folder.getChildFile (as + "/Ex.rmkit")),
                   juce::StringArray (samples.getChildFile ("small.wav").getFullPathName() + " | Samples/small.wav",
                                      samples.getChildFile ("big.wav").getFullPathName() + " | Samples/big.wav"));
    }
};
}

TEST (KitExport, AKillAtAnyInstantLeavesNothingInSightAndTheNextExportSweepsIt)
{
    if (isSelfChild (exportChild))
        GTEST_SKIP() << "the parent's test";

    using Step = KitLibrary::WriteStep;
    // Made after the skip, so a child does not write the samples of nearly five megabytes again.
    ExportFixture fixture;

    // Killed before the kit folder is made, during the first copy, in the middle of the big
    // copy (cut where the issue saw 4,194,304 bytes of it), before the kit file, before the rename.
    const struct { const char* what; int killAt; juce::int64 sizeLimit; bool leavesTemporary; } cases[] = {
        { "before the folder", (int) Step::samplesFolder, 0, false },
        { "before a copy", (int) Step::copySample, 0, true },
        { "inside a copy", -1, 4194304, true },
        { "before the kit file", (int) Step::writeKitFile, 0, true },
        { "before the rename", (int) Step::finalRename, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // In the case inside a copy no step kills: the limit of 4,194,304 bytes lets small.wav
        // through with its 2,044 and stops big.wav before its 4,800,044.
        fixture.reset (c.killAt, -1, c.sizeLimit);
        juce::String output;
        runSelfAsChild ("KitExportChild.*", exportChild, output);

        EXPECT_EQ (visibleIn (fixture.folder), juce::StringArray()) << output;
        // Until the samples folder step has run nothing is on disk; from then on exactly one
        // hidden item is left, however far the build had come.
        EXPECT_EQ (hiddenIn (fixture.folder).size(), c.leavesTemporary ? 1 : 0) << output;

        // The killed export must not have used up its name: this one still gets "Ex", not "Ex 2",
        // and removes the hidden remains on the way.
        fixture.exportsWhole ("Ex");
        EXPECT_EQ (hiddenIn (fixture.folder), juce::StringArray());
    }
}

TEST (KitExport, AnExportNeverTouchesALiveOneOfAnotherProcess)
{
    if (isSelfChild (exportChild))
        GTEST_SKIP() << "the parent's test";

    ExportFixture fixture;
    // No kill and no size limit; the child stops just before its rename, with its hidden folder
    // complete.
    fixture.reset (-1, (int) KitLibrary::WriteStep::finalRename, 0);

    // The child is this same test program, found through Linux's /proc, so it contains the child's
    // test and the fault hook.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    ::setenv (exportChild, "1", 1);
    juce::ChildProcess child;
    // The result is kept and checked only after the variable is unset, so a failed start cannot
    // leave this process marked as a child.
    const bool started = child.start (juce::StringArray { self, "--gtest_also_run_disabled_tests", "--gtest_filter=KitExportChild.*" });
    ::unsetenv (exportChild);
    ASSERT_TRUE (started);

    // Stops early when the child ends, so a child that fails does not cost the full wait.
    for (int i = 0; i < 30000 && ! fixture.signals.getChildFile ("paused").exists() && child.isRunning(); ++i)
        juce::Thread::sleep (1);

    ASSERT_TRUE (fixture.signals.getChildFile ("paused").exists()) << "the other export never reached its rename";
    // The names are kept, not just their count, so the later comparison proves that the very same
    // folder survived.
    const auto live = hiddenIn (fixture.folder);
    ASSERT_EQ (live.size(), 1);

    // This export passes the live one over and takes the name both planned.
    fixture.exportsWhole ("Ex");
    EXPECT_EQ (hiddenIn (fixture.folder), live);

    // The other export finds its name taken and takes the next, its kit file following.
    fixture.signals.getChildFile ("go").create();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << "the other export did not end within a minute";
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;

    // The child's hidden folder became "Ex 2" by its rename, so nothing hidden remains.
    EXPECT_EQ (hiddenIn (fixture.folder), juce::StringArray());
    const auto samples = fixture.folder.getChildFile ("Ex 2/Samples");
    // Only the folder takes the new number; the kit file in it is still called Ex.rmkit, and its
    // absolute paths must point into "Ex 2" although "Ex" was planned.
    EXPECT_EQ (pathsIn (fixture.folder.getChildFile ("Ex 2/Ex.rmkit")),
               juce::StringArray (samples.getChildFile ("small.wav").getFullPathName() + " | Samples/small.wav",
                                  samples.getChildFile ("big.wav").getFullPathName() + " | Samples/big.wav"));
}

TEST (KitExport, AFailureOrCancelLeavesNothingBehind)
{
    TempEnvironment env;
    const auto folder = env.root().getChildFile ("Exports");
    folder.createDirectory();
    const auto kick = wav (env.root().getChildFile ("src/kick.wav"), 100);

    // The hook is shared by the whole program and would stay set for later tests; the destructor
    // clears it on every way out of this one.
    struct HookGuard
    {
        ~HookGuard() { KitLibrary::writeFaultHook() = nullptr; }
    } guard;

    std::atomic<bool> cancel { false };
    // A case either makes its step fail or raises the cancel flag there. The error is only a
    // beginning, because a path or reason may follow.
    const struct { const char* what; KitLibrary::WriteStep step; bool cancels; const char* error; } cases[] = {
        { "copy fails", KitLibrary::WriteStep::copySample, false, "Cannot copy " },
        { "kit file fails", KitLibrary::WriteStep::writeKitFile, false, "Cannot write kit file: " },
        { "cancelled", KitLibrary::WriteStep::copySample, true, "Export cancelled" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KitLibrary::writeFaultHook() = [&] (KitLibrary::WriteStep step)
        {
            if (step == c.step && c.cancels)
                cancel = true;
            // A cancelling case returns false, so the step itself goes ahead and only the flag can
            // stop the export.
            return step == c.step && ! c.cancels;
        };

        cancel = false;
        auto kit = kitOf ({ kick.getFullPathName() });
        auto plan = KitLibrary::planExport (*kit, folder, "Ex", nullptr);
        juce::String error;

        // A cancel raised during the first copy stops the export before its kit file.
        EXPECT_FALSE (KitLibrary::exportKit (plan, *kit, error, &cancel, nullptr));
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        // The message must not show the hidden working name, which the user never chose and which
        // is gone by then.
        EXPECT_FALSE (error.contains (".rmx-tmp")) << error;
        // treeOf reports hidden items too, which is why visibleIn has to filter them, so an empty
        // list also rules out a leftover temporary.
        EXPECT_EQ (treeOf (folder), juce::StringArray());
    }
}
