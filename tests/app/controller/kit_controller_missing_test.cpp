// Missing samples found below chosen folders, the index shared for 30 s, and the resolver
// that finds samples of kits whose library or folder moved.

#include "app/controller/ControllerFixture.h"
#include "app/controller/SharedCaches.h"
#include "common/SampleFixtures.h"

namespace rmx::test
{

namespace
{
    juce::File sampleFile (const juce::File& f, int frames = 4800)
    {
        f.getParentDirectory().createDirectory();
        writeWav (f, makeKick (48000.0, frames / 48000.0, 0.0));
        return f;
    }

    FileRef refOf (const juce::String& path, const juce::File& like, bool withHash = false)
    {
        return { path, {}, like.getSize(), withHash ? SampleData::computeFastHash (like) : juce::String() };
    }
}

class MissingTest : public ControllerTest
{
protected:
    KitModel& model = processor->kitModel;

    void markMissing (int pad, int layer, const FileRef& ref) { model.setLayerFile (pad, layer, ref, true); }
};

TEST_F (MissingTest, FindsMovedSamplesAsOneOperationAndReportsWhatIsStillMissing)
{
    auto found = tmp ("found");
    auto a = sampleFile (found.getChildFile ("deep/Kick A.wav"), 4000);
    auto b = sampleFile (found.getChildFile ("Snare B.wav"), 5000);

    markMissing (36, 3, refOf ("/old/place/Kick A.wav", a));
    markMissing (36, 5, refOf ("/old/place/Snare B.wav", b));

    controller.resolveMissing ({ found }, true, "Searching found");
    EXPECT_EQ (controller.busyText, "Searching found");
    ASSERT_TRUE (pumpUntilIdle());

    EXPECT_EQ (lastStatus(), "Found 2 of 2 missing samples");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Info);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Find Missing Samples");
    EXPECT_NE (model.layers[36][3].sample, nullptr);
    EXPECT_EQ (model.layers[36][5].file.path, b.getFullPathName());
    EXPECT_TRUE (logText().contains ("Find missing samples: Found 2 of 2 missing samples"));
    EXPECT_EQ (controller.locatorIndex, nullptr);   // a request by the user keeps no index

    markMissing (40, 0, FileRef { "/old/place/Nowhere.wav", {}, 123, {} });
    now += KitController::holdMs;
    controller.resolveMissing ({ found }, true, "Searching found");
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "Found 0 of 1 missing sample (1 still missing)");
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);

    model.clearLayer (40, 0);
    now += KitController::holdMs;
    controller.resolveMissing ({ found }, true, "Searching found");
    EXPECT_EQ (lastStatus(), "No missing samples");
    EXPECT_FALSE (controller.kitWorker->isActive());
}

TEST_F (MissingTest, ALayerFilledMeanwhileKeepsItsSampleAndAnAutomaticSearchKeepsItsIndex)
{
    auto found = tmp ("found");
    auto a = sampleFile (found.getChildFile ("Kick A.wav"), 4000);
    auto mine = sampleFile (tmp ("mine/Mine.wav"), 3000);
    markMissing (36, 0, refOf ("/old/Kick A.wav", a));

    controller.resolveMissing ({ found }, false, "Searching missing samples");
    controller.loadIntoLayer (36, 0, mine, {});          // the user fills the layer meanwhile
    ASSERT_TRUE (pumpUntilIdle());

    EXPECT_EQ (model.layers[36][0].file.path, mine.getFullPathName());
    EXPECT_NE (controller.locatorIndex, nullptr);
    EXPECT_TRUE (controller.history.undoSteps.empty());  // an automatic search records no step
}

TEST_F (MissingTest, TheIndexIsSharedFor30Seconds)
{
    auto found = tmp ("found");
    sampleFile (found.getChildFile ("One.wav"));

    const auto first = indexCached ({ found }, nullptr, nullptr);
    sampleFile (found.getChildFile ("Two.wav"));
    EXPECT_EQ (indexCached ({ found }, nullptr, nullptr), first);
    EXPECT_EQ (first->fileCount, 1);

    {
        const juce::ScopedLock sl (sharedCaches().lock);
        sharedCaches().indexes.begin()->second.builtAt -= SharedCaches::maxAgeMs;
    }
    const auto again = indexCached ({ found }, nullptr, nullptr);
    EXPECT_NE (again, first);
    EXPECT_EQ (again->fileCount, 2);

    std::atomic<bool> cancel { true };
    auto other = tmp ("other");
    sampleFile (other.getChildFile ("x.wav"));
    EXPECT_TRUE (indexCached ({ other }, &cancel, nullptr)->cancelled);
    EXPECT_EQ (sharedCaches().indexes.count (other.getFullPathName()), 0u);
}

//==============================================================================
class ResolverTest : public MissingTest
{
protected:
    juce::File root = tmp ("NewLibrary");

    ResolverTest() { env.set ("RMX_KIT_DIR", root); }

    juce::File resolve (const FileRef& ref, const juce::File& kitFile = {})
    {
        return processor->fileResolver (ref, kitFile);
    }
};

TEST_F (ResolverTest, ReRootsALibraryThatMovedAndFallsBackToTheLocator)
{
    auto snare = sampleFile (root.getChildFile ("Bank/Kit/Samples/Hits/Snare.wav"), 4000);
    auto loose = sampleFile (root.getChildFile ("Loose/Samples/Kick.wav"), 4100);

    struct Case { juce::String path; FileRef ref; juce::File expected; };
    const Case cases[] = {
        // The same place under the new root, sizes equal.
        { "moved", refOf ("/old/lib/Bank/Kit/Samples/Hits/Snare.wav", snare), snare },
        // A kit folder that now sits directly in the root.
        { "unsorted", refOf ("/old/lib/Gone/Loose/Samples/Kick.wav", loose), loose },
        // Another size at the re-rooted place is not taken.
        { "size", FileRef { "/old/lib/Bank/Kit/Samples/Hits/Snare.wav", {}, 99, {} }, {} },
        // A renamed file of the same size and hash in the same "Samples" folder is.
        { "renamed", refOf ("/old/lib/Bank/Kit/Samples/Snare Old.wav", snare, true), snare },
        // "Samples" second or last: not re-rooted.
        { "second", refOf ("/x/Samples/Bank/Kit/Hits/Snare.wav", snare), {} },
        { "last", refOf ("/a/b/c/Samples", snare), {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolve (c.ref), c.expected) << c.path;

    // With a search index of an automatic search, the locator finds what re-rooting missed.
    auto elsewhere = sampleFile (tmp ("elsewhere/Clap.wav"), 4200);
    markMissing (40, 0, refOf ("/gone/Clap.wav", elsewhere));
    controller.resolveMissing ({ tmp ("elsewhere") }, false, "Searching missing samples");
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (resolve (refOf ("/very/old/Clap.wav", elsewhere)), elsewhere);
}

TEST_F (ResolverTest, FindsTheSamplesOfAKitWhoseFileMoved)
{
    auto kitFile = root.getChildFile ("Drums/Groove/Groove.rmkit");
    kitFile.getParentDirectory().createDirectory();
    kitFile.replaceWithText ("<RuskarMaxKit/>");
    auto hat = sampleFile (root.getChildFile ("Drums/Groove/Samples/Hat.wav"));

    // The kit's file is gone from the old library; the kit is found by name in its bank
    // under the present root, and the sample by its path relative to the kit.
    FileRef ref { "/nowhere/Hat.wav", "Samples/Hat.wav", hat.getSize(), {} };
    EXPECT_EQ (resolve (ref, tmp ("OldLibrary/Drums/Groove/Groove.rmkit")), hat);
    EXPECT_EQ (resolve ({ "/nowhere/Hat.wav", {}, 0, {} }, tmp ("OldLibrary/Drums/Groove/Groove.rmkit")), juce::File());

    // An unsorted kit (at the root) found from a bank that is gone.
    auto unsorted = root.getChildFile ("Solo/Solo.rmkit");
    unsorted.getParentDirectory().createDirectory();
    unsorted.replaceWithText ("<RuskarMaxKit/>");
    auto ride = sampleFile (root.getChildFile ("Solo/Samples/Ride.wav"));
    EXPECT_EQ (resolve ({ "/nowhere/Ride.wav", "Samples/Ride.wav", 0, {} }, root.getChildFile ("Gone/Solo/Solo.rmkit")), ride);
}

} // namespace rmx::test
