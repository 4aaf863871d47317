// The exporter's queue on its real thread: file exports with their messages, drag
// renders deduplicated by key, per-pad cancellation and shutdown.

#include "app/sampletools/ExportFixtures.h"
#include "app/sampletools/PadExporter.h"
#include "app/sampletools/WavFileWriter.h"

#include "common/SelfChild.h"
#include "common/TempEnvironment.h"
#include "platform/ProcessExit.h"

namespace rmx::test
{

class PadExporterTest : public ::testing::Test
{
protected:
    TempFolder temp;
    ExportKit kit;

    PadExporterTest()
    {
        kit.setSample (36, 0, decayingSine (0.5));
        kit.setSample (40, 0, decayingSine (0.3));
        kit.setSample (50, 0, steadySine (12.0));   // a long render: 10 s
    }

    /** Waits for the next `count` results. */
    static std::vector<PadExporter::Result> results (PadExporter& exporter, size_t count)
    {
        std::vector<PadExporter::Result> all;
        waitFor ([&]
        {
            for (auto& r : exporter.takeResults())
                all.push_back (std::move (r));
            return all.size() >= count;
        });
        EXPECT_EQ (all.size(), count);
        return all;
    }

    /** A file export of a silent pad queued behind everything else: once its result is
        in, every job queued before it has run. */
    void drain (PadExporter& exporter)
    {
        exporter.startFileExport (kit.capture (0), temp / "drain/Silent.wav");
        ASSERT_TRUE (waitFor ([&]
        {
            for (const auto& r : exporter.takeResults())
                if (r.kind == PadExporter::Result::Kind::fileExport && r.pad == 0)
                    return true;
            return false;
        }));
    }

    static juce::String expectedDetails (const PadExport::Input& input)
    {
        const auto pcm = PadExport::toPcm24 (PadExport::render (input, {}));
        return juce::String ((double) pcm.left.size() / 48000.0, 2) + " s, 48.0 kHz, 24 bit";
    }
};

TEST_F (PadExporterTest, FileExportWritesAndReportsWordForWord)
{
    PadExporter exporter;
    EXPECT_FALSE (exporter.isExporting());

    const auto input = kit.capture (36);
    const auto target = temp / "Exports/Kick.wav";
    exporter.startFileExport (input, target);
    EXPECT_TRUE (exporter.isExporting());

    const auto r = results (exporter, 1);
    ASSERT_EQ (r.size(), (size_t) 1);
    EXPECT_FALSE (exporter.isExporting());
    EXPECT_EQ (r[0].kind, PadExporter::Result::Kind::fileExport);
    EXPECT_EQ (r[0].pad, 36);
    EXPECT_TRUE (r[0].ok);
    EXPECT_FALSE (r[0].cancelled);
    EXPECT_FALSE (r[0].clipped);
    EXPECT_EQ (r[0].file, target.getFullPathName());
    EXPECT_EQ (r[0].message, "Exported \"Kick.wav\" (" + expectedDetails (input) + ")");

    EXPECT_TRUE (readWithPython (target).startsWith ("2 3 48000 "));
    EXPECT_TRUE (partFiles (target.getParentDirectory()).isEmpty());
}

TEST_F (PadExporterTest, TakenNamesGetTheNextFreeOneAndSaySo)
{
    PadExporter exporter;
    const auto folder = temp / "Exports";
    folder.createDirectory();
    (folder.getChildFile ("Kick.wav")).replaceWithText ("old");

    // Meanwhile another program takes "Kick 2.wav" just before the export places it.
    PadExport::WriteFaults faults;
    bool tookIt = false;
    faults.beforePlacing = [&]
    {
        if (! std::exchange (tookIt, true))
            (folder.getChildFile ("Kick 2.wav")).replaceWithText ("theirs");
    };
    PadExport::setWriteFaultsForTesting (&faults);

    const auto input = kit.capture (36);
    exporter.startFileExport (input, folder.getChildFile ("Kick.wav"));
    const auto r = results (exporter, 1);
    PadExport::setWriteFaultsForTesting (nullptr);

    ASSERT_EQ (r.size(), (size_t) 1);
    EXPECT_TRUE (r[0].ok);
    EXPECT_EQ (r[0].file, (folder.getChildFile ("Kick 3.wav")).getFullPathName());
    EXPECT_EQ (r[0].message, "Exported \"Kick 3.wav\" (" + expectedDetails (input)
                                 + ") - the name was taken, so a new one");
    EXPECT_EQ ((folder.getChildFile ("Kick.wav")).loadFileAsString(), "old");
    EXPECT_EQ ((folder.getChildFile ("Kick 2.wav")).loadFileAsString(), "theirs");
    EXPECT_TRUE (partFiles (folder).isEmpty());

    // The same name in another case is not "taken".
    exporter.startFileExport (input, folder.getChildFile ("kick 9.WAV"));
    const auto again = results (exporter, 1);
    ASSERT_EQ (again.size(), (size_t) 1);
    EXPECT_FALSE (again[0].message.contains ("taken"));
}

TEST_F (PadExporterTest, SilentCutAndClippedHitsHaveTheirMessages)
{
    PadExporter exporter;

    kit.state.setPadValue (40, PadParam::volume, 12.0f);
    kit.setSample (40, 0, makeSample (4800, [] (int i) { return i % 100 < 50 ? 1.0f : -1.0f; }));
    const auto loud = kit.capture (40);
    const auto loudPcm = PadExport::toPcm24 (PadExport::render (loud, {}));
    ASSERT_GT (loudPcm.clipped, 0);

    exporter.startFileExport (kit.capture (0), temp / "Silent.wav");
    exporter.startFileExport (kit.capture (50), temp / "Long.wav");
    exporter.startFileExport (loud, temp / "Loud.wav");
    const auto r = results (exporter, 3);
    ASSERT_EQ (r.size(), (size_t) 3);

    EXPECT_FALSE (r[0].ok);
    EXPECT_EQ (r[0].message, "The pad makes no sound: nothing to export");
    EXPECT_FALSE ((temp / "Silent.wav").exists());

    EXPECT_TRUE (r[1].ok);
    EXPECT_EQ (r[1].message, "Exported \"Long.wav\" (10.00 s, 48.0 kHz, 24 bit, cut at 10 s)");
    EXPECT_EQ ((temp / "Long.wav").getSize(), 104 + 6 * 480000);

    EXPECT_TRUE (r[2].ok);
    EXPECT_TRUE (r[2].clipped);
    EXPECT_EQ (r[2].message, "Exported \"Loud.wav\" (" + expectedDetails (loud) + ") - clipped ("
                                 + juce::String (loudPcm.clipped) + " samples, peak "
                                 + juce::String (loudPcm.peakDb, 1) + " dBFS)");
}

// The controller ends its busy state when no file export is in progress, after taking
// the results: an export counts as in progress until its result has been taken, so a
// job that ends between the two is never dropped from the status line.
TEST_F (PadExporterTest, AFileExportIsInProgressUntilItsResultIsTaken)
{
    PadExporter exporter;
    exporter.startFileExport (kit.capture (0), temp / "Silent.wav");
    EXPECT_TRUE (exporter.isExporting());

    // The queue runs in order: once the drag render queued behind it is ready, the export
    // has ended and posted its result.
    const auto input = kit.capture (36);
    exporter.prepare (input);
    ASSERT_TRUE (waitFor ([&] { return exporter.findPrepared (36, input.key()) != nullptr; }));
    EXPECT_TRUE (exporter.isExporting());

    const auto taken = exporter.takeResults();   // the export's, then the drag render's
    ASSERT_EQ (taken.size(), (size_t) 2);
    EXPECT_EQ (taken[0].kind, PadExporter::Result::Kind::fileExport);
    EXPECT_EQ (taken[1].kind, PadExporter::Result::Kind::dragRender);
    EXPECT_FALSE (exporter.isExporting());
}

TEST_F (PadExporterTest, ANewerExportOfThePadCancelsTheOlderOne)
{
    PadExporter exporter;
    exporter.startFileExport (kit.capture (50), temp / "First.wav");
    exporter.startFileExport (kit.capture (50), temp / "Second.wav");
    EXPECT_TRUE (exporter.isExporting());

    const auto r = results (exporter, 2);
    ASSERT_EQ (r.size(), (size_t) 2);
    EXPECT_TRUE (r[0].cancelled);
    EXPECT_FALSE (r[0].ok);
    EXPECT_TRUE (r[1].ok);
    EXPECT_FALSE ((temp / "First.wav").exists());
    EXPECT_TRUE ((temp / "Second.wav").exists());
    EXPECT_TRUE (partFiles (temp.get()).isEmpty());
    EXPECT_EQ (exporter.getJobsStopped(), 1);
    EXPECT_FALSE (exporter.isExporting());
}

TEST_F (PadExporterTest, AFileWrittenBeforeTheStopRequestIsReportedAsExported)
{
    PadExporter exporter;

    // The stop request arrives once every block is written, just before placing.
    PadExport::WriteFaults faults;
    faults.beforePlacing = [&exporter] { exporter.cancelAll(); };
    PadExport::setWriteFaultsForTesting (&faults);
    exporter.startFileExport (kit.capture (36), temp / "Kick.wav");
    const auto r = results (exporter, 1);
    PadExport::setWriteFaultsForTesting (nullptr);

    ASSERT_EQ (r.size(), (size_t) 1);
    EXPECT_TRUE (r[0].ok);
    EXPECT_FALSE (r[0].cancelled);
    EXPECT_TRUE (r[0].message.startsWith ("Exported \"Kick.wav\" ("));
    EXPECT_TRUE ((temp / "Kick.wav").existsAsFile());
    EXPECT_EQ (exporter.getJobsStopped(), 0);

    // A later export has its own flag: the earlier stop request does not reach it.
    exporter.startFileExport (kit.capture (36), temp / "Snare.wav");
    const auto next = results (exporter, 1);
    ASSERT_EQ (next.size(), (size_t) 1);
    EXPECT_TRUE (next[0].ok);
}

TEST_F (PadExporterTest, DragRendersAreDeduplicatedByKey)
{
    PadExporter exporter;
    const auto input = kit.capture (36);

    for (int i = 0; i < 20; ++i)
        exporter.prepare (input);
    drain (exporter);

    EXPECT_EQ (exporter.getRendersFinished(), 2);   // one drag render and the drain
    const auto pcm = exporter.findPrepared (36, input.key());
    ASSERT_NE (pcm, nullptr);
    EXPECT_EQ (pcm->left, PadExport::toPcm24 (PadExport::render (input, {})).left);
    EXPECT_EQ (exporter.findPrepared (36, input.key() + 1), nullptr);

    exporter.prepare (kit.capture (36));   // unchanged: nothing queued
    drain (exporter);
    EXPECT_EQ (exporter.getRendersFinished(), 3);

    // A silent pad is prepared as a render without frames.
    exporter.prepare (kit.capture (1));
    drain (exporter);
    const auto silent = exporter.findPrepared (1, kit.capture (1).key());
    ASSERT_NE (silent, nullptr);
    EXPECT_TRUE (silent->left.empty());

    // Preparing another pad dropped the render of pad 36.
    EXPECT_EQ (exporter.findPrepared (36, input.key()), nullptr);
}

TEST_F (PadExporterTest, ATurnedKnobStopsTheRunningDragRenderAndReplacesIt)
{
    PadExporter exporter;
    const auto first = kit.capture (50);
    exporter.prepare (first);
    kit.state.setPadValue (50, PadParam::tune, 2.0f);
    const auto second = kit.capture (50);
    exporter.prepare (second);
    drain (exporter);

    EXPECT_EQ (exporter.getJobsStopped(), 1);
    EXPECT_EQ (exporter.findPrepared (50, first.key()), nullptr);
    EXPECT_NE (exporter.findPrepared (50, second.key()), nullptr);
}

TEST_F (PadExporterTest, CancelAllStopsWorkAndLetsTheSameRenderBeAskedAgain)
{
    PadExporter exporter;
    exporter.cancelAll();   // nothing queued: nothing happens

    const auto input = kit.capture (50);
    exporter.prepare (input);
    exporter.startFileExport (kit.capture (36), temp / "Kick.wav");
    exporter.cancelAll();

    const auto r = results (exporter, 1);   // the stopped drag render reports nothing
    ASSERT_EQ (r.size(), (size_t) 1);
    EXPECT_TRUE (r[0].cancelled);
    EXPECT_FALSE (exporter.isExporting());
    EXPECT_EQ (exporter.findPrepared (50, input.key()), nullptr);

    exporter.prepare (input);
    drain (exporter);
    EXPECT_NE (exporter.findPrepared (50, input.key()), nullptr);
}

TEST_F (PadExporterTest, RunsOnItsOwnNamedThreadAndShutsDownPromptly)
{
    auto exporter = std::make_unique<PadExporter>();
    exporter->startFileExport (kit.capture (50), temp / "Long.wav");

    auto threadNames = []
    {
        juce::StringArray names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());
        return names;
    };
    EXPECT_TRUE (waitFor ([&] { return threadNames().contains ("Tamberlo export"); }));

    exporter.reset();   // waits for the running render to stop at its next block
    // JUCE's threads are detached: the system thread may outlive the join by a moment.
    EXPECT_TRUE (waitFor ([&] { return ! threadNames().contains ("Tamberlo export"); }, 5000));
    EXPECT_FALSE ((temp / "Long.wav").exists());
    EXPECT_TRUE (partFiles (temp.get()).isEmpty());
}

} // namespace rmx::test

//==============================================================================
// The exit of the process changes it for good: the test runs in a child process.
namespace rmx::test
{

namespace
{
    constexpr const char* exitChildVariable = "RMX_PAD_EXPORTER_EXIT_CHILD";

    juce::StringArray threadNames()
    {
        juce::StringArray names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());
        return names;
    }

    /** CPU ticks the named thread has used so far (0 when there is none). */
    long threadTicks (const juce::String& name)
    {
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            {
                // utime and stime follow the name in parentheses, as fields 12 and 13 after it.
                const auto fields = juce::StringArray::fromTokens (
                    task.getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false), true);
                return fields[12].getLargeIntValue() + fields[13].getLargeIntValue();
            }
        return 0;
    }
}

// The child: a long export is rendering when the exit begins.
// Disabled: CTest neither runs it nor counts it as a test of its own; the parent runs it.
TEST_F (PadExporterTest, DISABLED_ExitChildStopsRunningWorkAndStartsNone)
{
    if (! isSelfChild (exitChildVariable))
        GTEST_SKIP() << "runs only in the child of ExitStopsTheRunningExportAndStartsNoOther";

    // A 10 s render at four times the rate: still rendering when the exit begins, also on
    // a busy machine where the thread's first tick of processor time shows late.
    PadExporter exporter;
    auto longRender = kit.capture (50);
    longRender.sampleRate = 192000.0;
    exporter.startFileExport (longRender, temp / "Long.wav");
    ASSERT_TRUE (waitFor ([] { return threadTicks ("Tamberlo export") > 0; }));

    // The exit waits for the running render, which stops at its next block.
    platform::ProcessExit::begin();
    EXPECT_EQ (exporter.getJobsStopped(), 1);
    EXPECT_EQ (exporter.getRendersFinished(), 0);

    // Queued once the exit began: never runs, and the export thread ends.
    exporter.startFileExport (kit.capture (36), temp / "Kick.wav");
    EXPECT_TRUE (waitFor ([] { return ! threadNames().contains ("Tamberlo export"); }));
    EXPECT_EQ (exporter.getRendersFinished(), 0);
    EXPECT_FALSE ((temp / "Long.wav").exists());
    EXPECT_FALSE ((temp / "Kick.wav").exists());
    EXPECT_TRUE (partFiles (temp.get()).isEmpty());
}

TEST (PadExporterExit, ExitStopsTheRunningExportAndStartsNoOther)
{
    if (isSelfChild (exitChildVariable))
        GTEST_SKIP() << "the parent's test";

    juce::String output;
    const int code = runSelfAsChild ("PadExporterTest.DISABLED_ExitChildStopsRunningWorkAndStartsNone",
                                     exitChildVariable, output);
    EXPECT_EQ (code, 0) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

} // namespace rmx::test
