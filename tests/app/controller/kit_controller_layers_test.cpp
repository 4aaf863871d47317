// Layer loads, auditions and drops: files dropped on pads and layers, links, FIFOs and
// damaged files among them, loads that arrive late or fail.

#include "app/controller/ControllerFixture.h"
#include "app/controller/SampleFiles.h"
#include "common/UnwrittenFifo.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rmx::test
{

namespace
{
    // Returns the files in the order the names are given, so a test can hand the controller an
    // order other than the one it expects on the pads.
    juce::Array<juce::File> samples (const juce::File& folder, std::initializer_list<const char*> names)
    {
        juce::Array<juce::File> files;
        for (auto name : names)
            files.add (sampleFile (folder.getChildFile (name)));
        return files;
    }
}

// Names, files and samples are read from the model, parameter values from the kit state. Loads may
// finish after the call that starts them, so the tests run pumpUntilIdle before they look at
// samples or at a drop's summary.
class LayersTest : public ControllerTest
{
protected:
    // Both references are bound while the fixture is constructed, after the base class has set up
    // the processor. They stay tied to that processor, so a test that replaced it would leave them
    // dangling.
    KitModel& model = processor->kitModel;
    KitState& kit = processor->kitState;

    // Choice parameters come back as floats too, hence the casts to int in the tests.
    float padValue (int pad, int index) const { return kit.getPadValue (pad, index); }
};

TEST_F (LayersTest, SpreadingPlacesFilesInNaturalOrderUpToPad127)
{
    // Given in reverse. A plain text sort would put "Snare 10" before "Snare 2", so 1, 2, 10 on
    // pads 38 to 40 proves that the digits are compared as numbers.
    auto files = samples (tmp ("s"), { "Snare 10.wav", "Snare 2.wav", "Snare 1.wav" });

    controller.dropFiles (38, files, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[38].name, "Snare 1");
    EXPECT_EQ (model.pads[39].name, "Snare 2");
    EXPECT_EQ (model.pads[40].name, "Snare 10");
    EXPECT_EQ (model.pads[40].category, Category::Snare);
    EXPECT_EQ ((int) padValue (40, PadParam::source), 0);          // was a drum synth
    EXPECT_EQ (lastStatus(), "3 samples placed from D1");
    EXPECT_EQ (controller.history.undoSteps.back().name, "Spread Samples");
    EXPECT_NE (model.layers[40][0].sample, nullptr);

    auto five = samples (tmp ("t"), { "a1.wav", "a2.wav", "a3.wav", "a4.wav", "a5.wav" });
    // Pads 125, 126 and 127 take three files. Pad numbers end at 127, so 5 - 3 = 2 are left out.
    controller.dropFiles (125, five, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "3 samples placed from F8 (2 left out: no pads above G8)");
    // One undo step per drop, however many files it brought.
    EXPECT_EQ (controller.history.undoSteps.size(), 2u);
}

TEST_F (LayersTest, AddingLayersFillsFreeLayersSwitchesToRoundRobinAndCountsWhatIsLeftOut)
{
    juce::Array<juce::File> ten;
    for (int i = 1; i <= 10; ++i)
        ten.add (sampleFile (tmp ("l").getChildFile ("Hit " + juce::String (i) + ".wav")));

    controller.dropFiles (60, ten, KitController::addAsLayers);
    ASSERT_TRUE (pumpUntilIdle());
    // Ten files meet a limit of eight layers: 8 are added to an empty pad and 10 - 8 = 2 are
    // reported as left out.
    EXPECT_EQ (model.getNumUsedLayers (60), 8);
    EXPECT_EQ (lastStatus(), "C3: 8 layers added (2 left out: 8 layers per pad)");
    // The drop worked in part, yet the files left out are enough to make its message a warning.
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);
    EXPECT_EQ ((int) padValue (60, PadParam::layerMode), 1);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Add Layers");

    // Layers 0 and 2 used, Random mode: one more goes to layer 1 and the mode becomes Round Robin.
    auto two = samples (tmp ("m"), { "One.wav", "Two.wav", "Three.wav" });
    controller.replaceLayer (70, 0, two[0]);
    // Leaves a gap at layer 1. The next file must go to the first free index, not to the number of
    // used layers, which is 2 here and already taken.
    controller.replaceLayer (70, 2, two[1]);
    ASSERT_TRUE (pumpUntilIdle());
    controller.setPadParam (70, PadParam::layerMode, 2.0f);
    controller.addLayers (70, { two[2] });
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.layers[70][1].file.path, two[2].getFullPathName());
    EXPECT_EQ ((int) padValue (70, PadParam::layerMode), 1);
    // A single file gives the step the singular name; the drop of ten above gave the plural.
    EXPECT_EQ (controller.history.undoSteps.back().name, "Add Layer");
}

TEST_F (LayersTest, ReplacingALayerKeepsThePadUnlessItIsLayerZero)
{
    auto files = samples (tmp ("r"), { "Clap Big.wav", "Kick Deep.wav", "Ride.wav" });

    controller.dropFiles (36, { files[0] }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[36].name, "Clap Big");
    // The category comes from the file's name, here the word "Clap".
    EXPECT_EQ (model.pads[36].category, Category::Clap);
    EXPECT_EQ (lastStatus(), "C1: Clap Big.wav");
    EXPECT_EQ (controller.history.undoSteps.back().name, "Replace Sample");

    // Set before both replacements, so the last check can tell a colour chosen by hand from one
    // derived from the new file.
    controller.setPadColour (36, 0xff123456u);
    controller.replaceLayer (36, 3, files[1]);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[36].name, "Clap Big");
    EXPECT_NE (model.layers[36][3].sample, nullptr);

    // Layer 0 gives the pad its identity: replacing it renames the pad, while the new file on
    // layer 3 above did not.
    controller.replaceLayer (36, 0, files[2]);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[36].name, "Ride");
    EXPECT_EQ (model.pads[36].colour, 0xff123456u);   // the user's colour stays
}

TEST_F (LayersTest, DropsSortOutFoldersTextFilesLinksFifosAndDamagedFiles)
{
    auto folder = tmp ("drop");
    auto good = sampleFile (folder.getChildFile ("Tom.wav"));
    auto text = folder.getChildFile ("readme.txt");
    text.replaceWithText ("x");

    // A text file alone.
    controller.dropFiles (40, { text }, KitController::place);
    EXPECT_EQ (lastStatus(), "No audio files dropped");

    // A folder together with a file: only the file is used.
    auto sub = sampleFile (folder.getChildFile ("Perc/Shaker.wav")).getParentDirectory();
    controller.dropFiles (40, { sub, good }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[40].name, "Tom");
    // The folder dropped beside the file is ignored altogether, not linked as well.
    EXPECT_TRUE (model.pads[40].folder.isEmpty());

    // A link to a file loads the file it points to.
    auto link = folder.getChildFile ("Linked.wav");
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    controller.dropFiles (41, { link }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_NE (model.layers[41][0].sample, nullptr);

    // A FIFO and a damaged file: the drop returns at once, the layer keeps its reference
    // marked unreadable (there, but no audio: not missing), and the loader's text follows
    // the summary.
    auto fifo = folder.getChildFile ("Pipe.wav");
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a loader
    // that simply opened the path could hang here.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (fifo, 0600));
    controller.dropFiles (42, { fifo }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_TRUE (model.layers[42][0].unreadable);
    EXPECT_FALSE (model.layers[42][0].missing);
    EXPECT_EQ (lastStatus(), "F#1: Pipe.wav  -  Unsupported or damaged audio file: Pipe.wav");
    EXPECT_TRUE (logText().contains ("Load error: Unsupported or damaged audio file: Pipe.wav"));

    auto damaged = folder.getChildFile ("Broken.wav");
    damaged.replaceWithText ("RIFF nonsense");
    // Moves the test clock past the hold time of the previous message, so that the next drop's
    // status can be shown.
    now += KitController::holdMs;
    controller.dropFiles (43, { damaged }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_TRUE (model.layers[43][0].unreadable);
    EXPECT_FALSE (model.layers[43][0].missing);
    EXPECT_EQ (lastStatus(), "G1: Broken.wav  -  Unsupported or damaged audio file: Broken.wav");

    // A folder alone links it to the pad.
    now += KitController::holdMs;
    controller.dropFiles (44, { sub }, KitController::place);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.pads[44].folder, sub.getFullPathName());
    // "Perc" holds only Shaker.wav, hence one candidate.
    EXPECT_EQ (lastStatus(), "Pad G#1 linked to \"Perc\": 1 candidate");
}

//==============================================================================
TEST_F (LayersTest, LoadsFromThePoolArriveAtOnceAndLateLoadsOfAChangedLayerAreDropped)
{
    auto files = samples (tmp ("p"), { "Kick A.wav", "Kick B.wav" });
    juce::String error;
    // Puts only the first file in the pool. The second stays out, so the test covers both the
    // immediate and the delayed path.
    ASSERT_NE (processor->samplePool.loadSync (files[0], error), nullptr);

    // Pooled: on the layer, levelled, before the call returns; nothing pending.
    controller.beginOperation ("Test", false);
    controller.loadIntoLayer (36, 0, files[0], { true, true, true });
    EXPECT_NE (model.layers[36][0].sample, nullptr);
    EXPECT_EQ (controller.operation.pendingLoads, 0);
    // The queued note-off shows that the audition has already been started.
    EXPECT_EQ (controller.pendingNoteOffs.size(), 1u);
    EXPECT_NE (kit.getLayerValue (36, 0, LayerParam::normGain), 0.0f);
    controller.finishOperation();

    // Not pooled: the reference first; given another file before it arrives, the late
    // sample is dropped silently.
    controller.loadIntoLayer (37, 0, files[1], {});
    EXPECT_EQ (model.layers[37][0].sample, nullptr);
    EXPECT_EQ (model.layers[37][0].file.path, files[1].getFullPathName());
    EXPECT_EQ (model.layers[37][0].file.size, files[1].getSize());
    // Must come before the pump. The load under way is for "Kick B.wav" while the layer now names
    // another path, and that mismatch is what makes the arriving sample unwanted.
    model.setLayerFile (37, 0, FileRef { "/elsewhere/x.wav", {}, 0, {} }, false);
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (model.layers[37][0].sample, nullptr);
    EXPECT_EQ (model.layers[37][0].file.path, "/elsewhere/x.wav");
}

TEST_F (LayersTest, AFailedLoadAfterItsOperationEndedWarnsAtOnce)
{
    // The file is never created and no operation is open, so the error has no summary to follow
    // and becomes the status itself.
    controller.loadIntoLayer (50, 0, tmp ("gone.wav"), { false, false, true });
    ASSERT_TRUE (pumpUntilIdle());
    EXPECT_EQ (lastStatus(), "File not found: " + tmp ("gone.wav").getFullPathName());
    EXPECT_EQ (controller.getShownKind(), KitController::StatusMessage::Warning);
    // A file that does not exist is marked missing, unlike the FIFO and the damaged file, which
    // exist and are marked unreadable.
    EXPECT_TRUE (model.layers[50][0].missing);
}

TEST_F (LayersTest, PlayPadSoundsThroughTheEngineAndSendsItsNoteOff)
{
    processor->prepareToPlay (48000.0, 512);

    // A baseline of exact silence, so that the peak measured later can only come from playPad.
    auto silent = render (*processor, 4, {});
    EXPECT_EQ (peak (silent, 0), 0.0f);

    controller.playPad (36, 1.0f, 400);                 // the Init Kit's kick
    ASSERT_EQ (controller.pendingNoteOffs.size(), 1u);
    EXPECT_EQ (controller.pendingNoteOffs[0].due, (int) (noteNow + 400));
    EXPECT_GT (peak (render (*processor, 4, {}), 0), 0.01f);

    // 399 + 1 reaches the due time of 400 exactly: the note-off is still queued one tick early and
    // leaves the queue on the tick itself.
    noteNow += 399;
    processor->timerCallback();
    EXPECT_EQ (controller.pendingNoteOffs.size(), 1u);
    noteNow += 1;
    processor->timerCallback();
    EXPECT_TRUE (controller.pendingNoteOffs.empty());

    controller.playPad (36, 1.0f, 0);                   // no note-off queued
    controller.playPad (128, 1.0f, 100);                // nothing
    controller.playPad (-1, 1.0f, 100);
    EXPECT_TRUE (controller.pendingNoteOffs.empty());
}

TEST_F (LayersTest, PreparingAPadForAnUnrecognisedFileUsesTheDefaultLayout)
{
    // Neither the file's name nor its folder's holds a drum word, so the category has to come from
    // the pad's place in the default layout.
    auto file = sampleFile (tmp ("qqq/Zorblax.wav"));

    struct Case { int pad; Category expected; };
    for (auto c : { Case { 36, Category::Kick }, Case { 38, Category::Snare } })
    {
        auto meta = model.pads[c.pad];
        // Cleared first, so that the expected category cannot be a leftover of the kit the test
        // starts with.
        meta.category = noCategory;
        model.setPad (c.pad, meta);

        controller.preparePadForFile (c.pad, file, true);
        EXPECT_EQ (model.pads[c.pad].category, c.expected);
        EXPECT_EQ (model.pads[c.pad].name, "Zorblax");
        // The colour follows the category just assigned, through the colour of its group.
        EXPECT_EQ (model.pads[c.pad].colour, KitController::groupColourOf ((int) c.expected));
        EXPECT_EQ ((int) padValue (c.pad, PadParam::source), 0);
    }
}

} // namespace rmx::test
