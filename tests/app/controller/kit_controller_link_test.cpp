// Linking folders to the kit and to pads, the process-wide scan cache shared by two
// instances, and stepping through candidates.

#include "app/controller/ControllerFixture.h"
#include "app/controller/SharedCaches.h"
#include "app/controller/SampleFiles.h"
#include "common/UnwrittenFifo.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace rmx::test
{

namespace
{
    /** A folder of drum samples: two kicks, a snare, a hat, one unrecognised file, a
        loop, a text file and a clap in a subfolder. */
    struct DrumFolder
    {
        juce::File folder;

        // The counts in the tests hang on this list: a link places six of the seven .wav files and
        // skips the loop; notes.txt appears in no count.
        explicit DrumFolder (const juce::File& f) : folder (f)
        {
            for (auto name : { "Kick 1.wav", "Kick 2.wav", "Snare.wav", "Hihat Closed.wav", "Zorblax.wav",
                               "Drum Loop 120bpm.wav", "sub/Clap.wav" })
                sampleFile (folder.getChildFile (name));
            folder.getChildFile ("notes.txt").replaceWithText ("not audio");
        }
    };

    struct timespec folderTime (const juce::File& f)
    {
        struct stat st {};
        ::stat (f.getFullPathName().toRawUTF8(), &st);
        return st.st_mtim;
    }

    // Sets both times: utimensat takes the access time first and the modification time second,
    // which is the one folderTime reads. A test can so decide whether a folder counts as changed.
    void setFolderTime (const juce::File& f, struct timespec t)
    {
        struct timespec times[2] = { t, t };
        ::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0);
    }

    int padWithName (const KitModel& model, const juce::String& name)
    {
        for (int p = 0; p < numPads; ++p)
            if (model.pads[p].name == name)
                return p;
        return -1;
    }
}

class LinkTest : public ControllerTest
{
protected:
    DrumFolder drums { tmp ("Drums") };
    // Bound as the fixture is constructed, so the base class must have made the processor by then,
    // and the reference lasts only as long as that processor.
    KitModel& model = processor->kitModel;

    // The ASSERT leaves only this helper: after a timeout the calling test is marked failed but
    // goes on with its next line.
    void linkAndWait (const juce::File& folder)
    {
        controller.linkFolder (folder);
        ASSERT_TRUE (pumpUntilIdle());
    }
};

TEST_F (LinkTest, LinkPlacesFilesByCategoryAsOneUndoStepWithTheSummary)
{
    linkAndWait (drums.folder);

    // Zorblax.wav is both one of the 6 placed and the 1 not recognised: such a file still gets a
    // pad.
    const auto summary = juce::String ("Linked \"Drums\": 6 files placed, 1 not recognised, 1 skipped (1 loop)");
    EXPECT_TRUE (listener.texts().contains ("Scanning \"Drums\"..."));
    EXPECT_TRUE (listener.texts().contains ("Loading 6 samples..."));
    EXPECT_EQ (lastStatus(), summary);
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
    EXPECT_TRUE (logText().contains ("Kit linked: " + drums.folder.getFullPathName() + " - " + summary));

    ASSERT_EQ (controller.history.undoSteps.size(), 1u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Link Folder");
    EXPECT_EQ (model.name, "Drums");
    EXPECT_EQ (model.sourceFolder, drums.folder.getFullPathName());
    EXPECT_EQ (controller.settings.lastFolder, drums.folder.getFullPathName());

    // The first kick sits on C1, the snare on D1; each layer holds its loaded sample.
    EXPECT_EQ (model.pads[36].name, "Kick 1");
    EXPECT_EQ (model.pads[36].category, Category::Kick);
    // The index is zero-based: 0 here is the "1/2" that getCandidateInfo shows.
    EXPECT_EQ (model.pads[36].candidate, 0);
    EXPECT_EQ (model.pads[38].name, "Snare");
    for (auto name : { "Kick 1", "Kick 2", "Snare", "Hihat Closed", "Zorblax", "Clap" })
    {
        const int p = padWithName (model, name);
        ASSERT_GE (p, 0) << name;
        EXPECT_NE (model.layers[p][0].sample, nullptr) << name;
    }

    EXPECT_EQ (controller.kitCandidates[(int) Category::Kick].size(), 2);
    EXPECT_EQ (controller.kitCandidateFolder, drums.folder.getFullPathName());

    // Undo gives back the Init Kit in one step.
    ASSERT_TRUE (controller.undo());
    EXPECT_EQ (model.name, "Init Kit");
    EXPECT_EQ (model.layers[36][0].sample, nullptr);
}

TEST_F (LinkTest, ASecondLinkWithin30SecondsReusesTheScanUnlessTheFolderItselfChanged)
{
    linkAndWait (drums.folder);
    const auto path = drums.folder.getFullPathName();
    const auto first = SharedCaches::shared().scans.at (path).result;

    // A file added inside a subfolder leaves the folder's own time alone: not seen.
    const auto time = folderTime (drums.folder);
    sampleFile (drums.folder.getChildFile ("sub/Tom.wav"));
    // A directory's time changes when its own entries do, not those of a subfolder; the time is
    // put back all the same, so that the cached scan surely meets an unchanged folder.
    setFolderTime (drums.folder, time);
    linkAndWait (drums.folder);
    EXPECT_EQ (SharedCaches::shared().scans.at (path).result, first);
    EXPECT_EQ (padWithName (model, "Tom"), -1);

    // A file added to the folder itself changes its time: scanned again.
    sampleFile (drums.folder.getChildFile ("Cowbell.wav"));
    // Five seconds forward, so the time surely differs from the cached one even when both changes
    // fall within one tick of the file system's clock.
    setFolderTime (drums.folder, { time.tv_sec + 5, time.tv_nsec });
    linkAndWait (drums.folder);
    EXPECT_NE (SharedCaches::shared().scans.at (path).result, first);
    EXPECT_GE (padWithName (model, "Cowbell"), 0);
    EXPECT_GE (padWithName (model, "Tom"), 0);
}

TEST_F (LinkTest, TwoInstancesShareTheCachesAndTheLastToLeaveEmptiesThem)
{
    auto other = makeProcessor();
    EXPECT_EQ (SharedCaches::shared().users, 2);

    linkAndWait (drums.folder);
    const auto first = SharedCaches::shared().scans.at (drums.folder.getFullPathName()).result;

    // The second instance links the same folder from the cache.
    std::atomic<int> done { 0 }, total { 0 };
    // Called directly, with the second instance's classifier. The same result comes back, and
    // total is filled in even though nothing is scanned: 6, the usable files without the loop.
    EXPECT_EQ (scanCached (drums.folder, other->controller->getClassifier(), nullptr, &done, &total), first);
    EXPECT_EQ (total.load(), 6);

    // The clipboard belongs to the process, not to an instance; it is filled here to show below
    // that it goes with the last user.
    KitController::setPadClipboard (std::make_unique<PadSnapshot>());
    EXPECT_TRUE (KitController::hasPadClipboard());

    other.reset();
    EXPECT_EQ (SharedCaches::shared().users, 1);
    EXPECT_FALSE (SharedCaches::shared().scans.empty());

    // The listener leaves while the controller that holds the list still exists. Resetting the
    // controller alone takes the user count from 1 to 0, which empties the scans and the
    // clipboard; nothing after this may use that controller.
    processor->controller->listeners.remove (&listener);
    processor->controller.reset();
    EXPECT_EQ (SharedCaches::shared().users, 0);
    EXPECT_TRUE (SharedCaches::shared().scans.empty());
    EXPECT_FALSE (KitController::hasPadClipboard());
}

TEST_F (LinkTest, FailedLinksLeaveTheKitAlone)
{
    const auto before = kitXml();

    controller.linkFolder (tmp ("nowhere"));
    EXPECT_EQ (lastStatus(), "Folder not found: " + tmp ("nowhere").getFullPathName());

    // A folder of loops and unsupported files only.
    auto loops = tmp ("Loops");
    sampleFile (loops.getChildFile ("Beat Loop 90bpm.wav"));
    loops.getChildFile ("x.rx2").replaceWithText ("x");
    // Opening a pipe that has no writer blocks a reader, so a scan that went by the .wav name
    // alone would hang here. The pipe is one of the 3 skipped files, beside the loop and the .rx2,
    // but does not count as an unsupported format.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (loops.getChildFile ("Pipe.wav"), 0600));   // never blocks the scan
    linkAndWait (loops);
    EXPECT_EQ (lastStatus(), "No usable samples in \"Loops\" (3 files skipped; unsupported format: 1 .rx2)");

    // Moves the test's clock past the hold of the last message, so that the next one is shown at
    // once.
    now += KitController::holdMs;
    controller.redistribute();
    EXPECT_EQ (lastStatus(), "No folder linked (Link Folder... first)");
    EXPECT_EQ (kitXml(), before);
    EXPECT_TRUE (controller.history.undoSteps.empty());
}

TEST_F (LinkTest, OnlyTheLaterOfTwoQuickLinksChangesTheKit)
{
    auto other = tmp ("Other");
    sampleFile (other.getChildFile ("Rim.wav"));

    controller.linkFolder (drums.folder);
    // Called before the first link has been pumped, so that link's result must be dropped: one
    // undo step, not two, shows that it never reached the kit.
    controller.linkFolder (other);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.name, "Other");
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
}

//==============================================================================
TEST_F (LinkTest, StepsWrapKeepTypedNamesAndShowPositions)
{
    linkAndWait (drums.folder);

    auto info = controller.getCandidateInfo (36);
    EXPECT_EQ (info.text, "1/2");
    EXPECT_EQ (info.category, (int) Category::Kick);

    controller.stepCandidate (36, 1);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (controller.getCandidateInfo (36).text, "2/2");
    // The name follows the file because nobody typed it; after renamePad below, a step leaves "My
    // Boom" alone.
    EXPECT_EQ (model.pads[36].name, "Kick 2");
    EXPECT_EQ (lastStatus(), "C1: Kick 2 (2/2)");
    EXPECT_EQ (controller.history.undoSteps.back().name, "Change Sample");

    controller.stepCandidate (36, 1);                       // wraps to the first
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (controller.getCandidateInfo (36).text, "1/2");

    controller.renamePad (36, "My Boom");
    // From 1/2 one back gives 2/2, that is Kick 2.wav. The file is checked because the typed name
    // no longer tells which sample is on the pad.
    controller.stepCandidate (36, -1);                      // wraps to the last
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[36].name, "My Boom");
    EXPECT_EQ (controller.getCandidateInfo (36).file.getFileName(), "Kick 2.wav");

    // A pad without a list.
    controller.stepCandidate (100, 1);
    EXPECT_EQ (lastStatus(), "No candidates for this pad (link a folder first)");
    EXPECT_EQ (controller.getCandidateInfo (100).text, "");
}

TEST_F (LinkTest, LinkFolderToPadFillsItsOwnListAndASecondPadCopiesIt)
{
    auto snares = tmp ("Snares");
    for (auto name : { "Snare A.wav", "Snare B.wav", "Snare C.wav" })
        sampleFile (snares.getChildFile (name));

    controller.linkFolderToPad (38, snares);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "Pad D1 linked to \"Snares\": 3 candidates");
    EXPECT_EQ (model.pads[38].folder, snares.getFullPathName());
    EXPECT_EQ (controller.getCandidateInfo (38).text, "1/3");
    EXPECT_EQ (controller.history.undoSteps.back().name, "Link Folder to Pad");

    // Another pad given the same folder (as a paste would) copies the list without a scan.
    auto meta = model.pads[40];
    // Only the folder text is set, without linkFolderToPad; syncCandidateLists then has to find
    // that pad 38 already holds a list for this path.
    meta.folder = snares.getFullPathName();
    model.setPad (40, meta);
    controller.syncCandidateLists();
    // An idle worker right after the call shows that the list did not come from a new scan.
    EXPECT_FALSE (controller.kitWorker->isActive());
    ASSERT_NE (controller.getCandidateList (40), nullptr);
    EXPECT_EQ (controller.getCandidateList (40)->size(), 3);

    // Undo: the pad loses its folder and its own list.
    ASSERT_TRUE (controller.undo());
    EXPECT_TRUE (model.pads[38].folder.isEmpty());
    EXPECT_EQ (controller.padCandidates.count (38), 0u);
}

TEST_F (LinkTest, AFolderOfUnrecognisedFilesGivesEveryFileAndCategoryUnknown)
{
    auto odd = tmp ("Odd");
    for (auto name : { "Blip.wav", "Zonk.wav" })
        sampleFile (odd.getChildFile (name));

    // No file name here gives a category to choose, so the whole folder becomes the list: both
    // files, count 2, with the pad's category set to Unknown.
    controller.linkFolderToPad (60, odd);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[60].category, Category::Unknown);
    EXPECT_EQ (controller.getCandidateInfo (60).count, 2);
}

} // namespace rmx::test
