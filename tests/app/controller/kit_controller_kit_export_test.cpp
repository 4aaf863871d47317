// Exporting the kit with copies of its samples into a folder of its own, on the real
// Kit Worker, into real folders of a temporary home.

#include "app/controller/KitFileFixture.h"

#include "app/library/KitFile.h"

#include <thread>

namespace rmx::test
{

// Adds an export target, a way to hold the Kit Worker and readers for what an export wrote. The
// readers go back to the disk, so a check covers the files themselves and not just what the
// controller reports.
class KitExportTest : public KitFileTest
{
protected:
    // Just a path at first. Most tests leave it uncreated, so the export has to make the folder
    // itself.
    juce::File target = tmp ("Exports");

    /** Keeps the Kit Worker busy until released, so that jobs posted meanwhile wait. */
    struct Blocker
    {
        // The job on the worker signals started, the test signals release. Both reset themselves
        // after one wait, so a Blocker serves a single job.
        juce::WaitableEvent started, release;
    };

    // Returns once the blocking job is running, so whatever is posted afterwards queues behind it.
    // The job holds its own shared_ptr to the events, so they stay alive even when the test drops
    // its copy first.
    std::shared_ptr<Blocker> blockKitWorker()
    {
        auto blocker = std::make_shared<Blocker>();
        controller.kitWorker->post ([blocker] (KitController::Worker&)
        {
            blocker->started.signal();
            // The limit of 20 seconds lets the worker go on when a test ends early without
            // signalling release.
            blocker->release.wait (20000);
        });
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the blocker.
        EXPECT_TRUE (blocker->started.wait (10000));
        return blocker;
    }

    /** The "path" and "relative" of each sample reference of a kit file. */
    static juce::StringArray referencesOf (const juce::File& kitFile)
    {
        // The reason for a failed read is dropped. An unreadable kit gives an empty list, which
        // then fails the comparison with the expected references.
        juce::String error;
        auto document = KitFile::read (kitFile, error);
        juce::StringArray list;
        if (document == nullptr)
            return list;
        // The entries keep the order of the document. A reference without a relative path ends in
        // " | ", the form expected for samples that were not copied.
        for (auto* e : KitFile::fileElements (*document))
            list.add (e->getStringAttribute ("path") + " | " + e->getStringAttribute ("relative"));
        return list;
    }

    // An unreadable file gives a text of its own, so it is not mistaken for a kit whose name is
    // missing or empty.
    static juce::String rootName (const juce::File& kitFile)
    {
        juce::String error;
        auto document = KitFile::read (kitFile, error);
        return document != nullptr ? document->getStringAttribute ("name") : juce::String ("(unreadable)");
    }

    // Lists one level only. Hidden entries are included, so a temporary folder left behind by an
    // export shows up here.
    static juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (f.getFileName());
        // Case counts in this order and capitals come first: "Snare.wav" stands before "kick
        // 2.WAV". Expected lists have to be written in the same order.
        names.sort (false);
        return names;
    }
};

TEST_F (KitExportTest, CopiesEachPlayableSampleOnceAndCountsTheRest)
{
    const auto kick = writeWav (tmp ("A/Kick.wav"));
    const auto otherKick = writeWav (tmp ("B/kick.WAV"), 2400);
    const auto notLoaded = writeWav (tmp ("C/Snare.wav"), 1200);

    putSample (36, 0, kick);
    putSample (37, 0, kick);                      // the same file twice: one copy
    putSample (38, 0, otherKick);                 // same name ignoring case: "kick 2.WAV"
    putReference (39, 0, notLoaded.getFullPathName(), true);   // not loaded but decodes: copied
    // Four references that must not be copied. The two files that exist but do not decode count as
    // not audio, the absent path and the folder count as missing. That gives the two counts of 2
    // in the status.
    putReference (40, 0, writeBrokenWav (tmp ("C/Broken.wav")).getFullPathName(), false);
    tmp ("C/Notes.wav").replaceWithText ("a text file named like a sample");
    putReference (41, 0, tmp ("C/Notes.wav").getFullPathName(), false);
    putReference (42, 0, tmp ("C/Gone.wav").getFullPathName(), true);
    putReference (43, 0, tmp ("C").getFullPathName(), false);  // a folder
    controller.renameKit ("Techno");
    // Taken after the rename, so the comparison at the end covers the export alone.
    const auto kitBefore = kitXml();

    controller.exportKitWithSamples (target, "Techno");
    // Set by the call itself, before any message is pumped.
    EXPECT_EQ (controller.busyText, "Exporting kit");
    ASSERT_TRUE (pumpUntilIdle());

    const auto folder = target.getChildFile ("Techno");
    const auto kitFile = folder.getChildFile ("Techno.rmkit");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Samples", "Techno.rmkit"));
    // Four pads have a playable sample but pads 36 and 37 share one file, which leaves three
    // copies.
    EXPECT_EQ (namesIn (folder.getChildFile ("Samples")), juce::StringArray ("Kick.wav", "Snare.wav", "kick 2.WAV"));
    EXPECT_EQ (bytesOf (folder.getChildFile ("Samples/kick 2.WAV")), bytesOf (otherKick));

    const auto samples = folder.getChildFile ("Samples");
    juce::StringArray expected;
    // In pad order, 36 to 39, with Kick.wav twice because both pads point to the one copy. The
    // full path leads into the export folder, the relative one starts at the kit file's folder.
    for (const auto* name : { "Kick.wav", "Kick.wav", "kick 2.WAV", "Snare.wav" })
        expected.add (samples.getChildFile (name).getFullPathName() + " | Samples/" + name);
    // Pads 40 to 43 keep their original path and have no relative one, since nothing in the export
    // folder belongs to them.
    for (const auto* left : { "C/Broken.wav", "C/Notes.wav", "C/Gone.wav", "C" })
        expected.add (tmp (left).getFullPathName() + " | ");
    EXPECT_EQ (referencesOf (kitFile), expected);
    EXPECT_EQ (rootName (kitFile), "Techno");

    EXPECT_EQ (lastStatus(), "Exported to \"" + folder.getFullPathName()
                                 + "\": 3 samples copied, 2 missing samples not included, "
                                   "2 not-audio files not included: \"Broken.wav\" and \"Notes.wav\"");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);
    // The log gives the full paths of the files left out, where the status has room for their
    // names only.
    EXPECT_TRUE (logText().contains ("Kit exported: " + kitFile.getFullPathName() + "; 2 not-audio files not included: \""
                                     + tmp ("C/Broken.wav").getFullPathName() + "\" and \""
                                     + tmp ("C/Notes.wav").getFullPathName() + "\"\n"));

    // The kit itself is left as it was.
    EXPECT_EQ (kitXml(), kitBefore);
    // Exporting is not saving: the open kit does not become attached to the exported file.
    EXPECT_EQ (processor->kitModel.kitFile, juce::File());
}

TEST_F (KitExportTest, ASecondExportGetsTheNextNumberAndKeepsTheKitFileName)
{
    putSample (36, 0, writeWav (tmp ("A/Kick.wav")));
    // The missing sample turns the result of each export into a warning, which stays on show for a
    // while.
    putReference (37, 0, tmp ("A/Gone.wav").getFullPathName(), true);

    controller.exportKitWithSamples (target, "Techno");
    ASSERT_TRUE (pumpUntilIdle());
    controller.exportKitWithSamples (target, "Techno");
    ASSERT_TRUE (pumpUntilIdle());

    // Only the folder gets the number. The kit file and the name stored in it stay "Techno" in
    // both.
    for (const auto* name : { "Techno", "Techno 2" })
    {
        SCOPED_TRACE (name);
        const auto kitFile = target.getChildFile (name).getChildFile ("Techno.rmkit");
        EXPECT_TRUE (kitFile.existsAsFile());
        EXPECT_EQ (rootName (kitFile), "Techno");
        EXPECT_TRUE (target.getChildFile (name).getChildFile ("Samples/Kick.wav").existsAsFile());
    }

    now += 60000.0;   // past the hold of the first export's warning
    processor->timerCallback();
    EXPECT_EQ (lastStatus(), "Exported to \"" + target.getChildFile ("Techno 2").getFullPathName()
                                 + "\": 1 sample copied, 1 missing sample not included");
}

TEST_F (KitExportTest, TwoExportsQueuedTogetherGetTwoFolders)
{
    const auto kick = writeWav (tmp ("A/Kick.wav"));
    putSample (36, 0, kick);

    // Both exports are requested before either has made a folder. A name picked from the disk at
    // that moment would be "Techno" for both.
    auto blocker = blockKitWorker();
    controller.exportKitWithSamples (target, "Techno");
    controller.exportKitWithSamples (target, "Techno");
    blocker->release.signal();
    ASSERT_TRUE (pumpUntilIdle());

    EXPECT_EQ (namesIn (target), juce::StringArray ("Techno", "Techno 2"));
    for (const auto* name : { "Techno", "Techno 2" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (namesIn (target.getChildFile (name)), juce::StringArray ("Samples", "Techno.rmkit"));
        EXPECT_EQ (bytesOf (target.getChildFile (name).getChildFile ("Samples/Kick.wav")), bytesOf (kick));
    }
    EXPECT_FALSE (logText().contains ("Export failed"));
}

TEST_F (KitExportTest, AnItemInTheWayIsNeverReplaced)
{
    const auto kick = writeWav (tmp ("A/Kick.wav"));
    putSample (36, 0, kick);
    target.createDirectory();
    // A plain file, not a folder, and it still makes the name unavailable.
    target.getChildFile ("Techno").replaceWithText ("a file of the user's");

    auto blocker = blockKitWorker();
    controller.exportKitWithSamples (target, "Techno");

    // Nothing is made while the export waits; meanwhile something takes the name it
    // would have planned, with a file where its copy would go.
    EXPECT_EQ (namesIn (target), juce::StringArray ("Techno"));
    const auto intruder = target.getChildFile ("Techno 2/Samples/Kick.wav");
    intruder.getParentDirectory().createDirectory();
    intruder.replaceWithText ("not to be replaced");

    blocker->release.signal();
    ASSERT_TRUE (pumpUntilIdle());

    // "Techno" is taken by the file and "Techno 2" by the folder that appeared during the wait, so
    // the third name is used.
    const auto folder = target.getChildFile ("Techno 3");
    EXPECT_EQ (lastStatus(), "Exported to \"" + folder.getFullPathName() + "\": 1 sample copied");
    EXPECT_EQ (intruder.loadFileAsString(), "not to be replaced");
    EXPECT_EQ (target.getChildFile ("Techno").loadFileAsString(), "a file of the user's");
    EXPECT_EQ (namesIn (target), juce::StringArray ("Techno", "Techno 2", "Techno 3"));
    EXPECT_EQ (referencesOf (folder.getChildFile ("Techno.rmkit")),
               juce::StringArray (folder.getChildFile ("Samples/Kick.wav").getFullPathName() + " | Samples/Kick.wav"));
}

TEST_F (KitExportTest, CancellingLeavesNoPartialFolder)
{
    putSample (36, 0, writeWav (tmp ("A/Kick.wav")));

    auto blocker = blockKitWorker();
    controller.exportKitWithSamples (target, "Techno");

    // Must come before the release: the export is then still queued behind the blocker and has not
    // begun its work.
    controller.cancelAllWork();
    blocker->release.signal();
    ASSERT_TRUE (pumpUntilIdle());

    // Also holds when the target folder was never created, since the list is empty in that case
    // too.
    EXPECT_EQ (namesIn (target), juce::StringArray());
    EXPECT_FALSE (logText().contains ("Kit exported"));
}

TEST_F (KitExportTest, CancellingBetweenCopiesRemovesWhatTheExportMade)
{
    // A long first copy: the cancel arrives while it runs, and the next copy never starts.
    const auto big = writeWav (tmp ("A/Long.wav"), 24 * 1024 * 1024);
    // The long file sits on the lower pad so that it is copied first, with Kick.wav left as the
    // copy that must not start.
    putReference (36, 0, big.getFullPathName(), false);
    putSample (37, 0, writeWav (tmp ("A/Kick.wav")));

    controller.exportKitWithSamples (target, "Techno");

    // The copy runs inside the export's hidden folder.
    const auto copying = [this]
    {
        for (const auto& f : target.findChildFiles (juce::File::findDirectories, false, ".rmx-tmp-Techno-*"))
            if (f.getChildFile ("Samples/Long.wav").exists())
                return true;
        return false;
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    // Yields instead of sleeping, so that the copy is noticed while it still runs. The deadline of
    // 10 seconds ends the loop if it never begins.
    while (! copying() && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
    // Looks again, so it also fails if the export finished and its hidden folder is already gone.
    ASSERT_TRUE (copying()) << "the first copy never started";
    EXPECT_EQ (namesIn (target).size(), 1);   // the hidden folder alone

    controller.cancelAllWork();
    ASSERT_TRUE (pumpUntilIdle());

    EXPECT_EQ (lastStatus(), "Export cancelled");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_TRUE (logText().contains ("Export failed: Export cancelled"));
    EXPECT_EQ (namesIn (target), juce::StringArray());
    // The clean-up removes the copies, never the source.
    EXPECT_TRUE (big.existsAsFile());
}

TEST_F (KitExportTest, ABlankNameAndNoSamplesGiveAnEmptyKitFolder)
{
    // The kit's own name and the requested one are both blank, so neither can name the export and
    // "Kit" is used for the folder, the file and the stored name.
    processor->kitModel.name = "   ";
    controller.exportKitWithSamples (target, "  ");
    ASSERT_TRUE (pumpUntilIdle());

    const auto folder = target.getChildFile ("Kit");
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Kit.rmkit", "Samples"));
    // The Samples folder is made even when there is nothing to put in it.
    EXPECT_EQ (namesIn (folder.getChildFile ("Samples")), juce::StringArray());
    EXPECT_EQ (rootName (folder.getChildFile ("Kit.rmkit")), "Kit");
    EXPECT_EQ (lastStatus(), "Exported to \"" + folder.getFullPathName() + "\": 0 samples copied");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
}

TEST_F (KitExportTest, AnUnusableTargetFolderIsReportedAndNothingIsPosted)
{
    target.replaceWithText ("a file");
    controller.exportKitWithSamples (target, "Techno");

    // Checked without pumping: the target is rejected within the call, before a job exists.
    EXPECT_EQ (lastStatus(), "Cannot create folder (a file has that name): " + target.getFullPathName());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Error);
    EXPECT_FALSE (controller.kitWorker->isActive());
    EXPECT_FALSE (logText().contains ("Export failed"));
}

} // namespace rmx::test
