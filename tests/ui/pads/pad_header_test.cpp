// The pad header: info line variants, source buttons and their undo steps, visibility
// of the model knob, BASE SOUND and REVERSE, the well's arrows, rename, layout and
// candidate and synth-model stepping.

#include "PadsFixture.h"

#include "app/controller/SampleFiles.h"
#include "ui/pads/PadHeader.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Drives two pad headers, the pro one and the easy one, over the fixture's single context, kit
// state, kit model and controller. A test first sets the selected pad and the selection, then
// calls the header or clicks one of its buttons, and reads the outcome from the header, the kit or
// the undo history. Clicks are posted to the message loop, so a test has to run the loop before it
// looks. Tests that count undo steps first clear the history or note its size.
struct PadHeaderTest : PadsTest
{
    PadHeader pro { ctx, true };
    PadHeader easy { ctx, false };

    PadHeaderTest()
    {
        // The rectangles in the layout test follow from these sizes: REVERSE ends at 720 + 100 =
        // 820 in the pro header and at 548 + 120 = 668 in the easy one.
        pro.setSize (820, 40);
        easy.setSize (668, 92);
        controller.settings.loaded = true;
        // Starts with audition off, so that the first click on the audition button must turn it
        // on.
        controller.settings.autoAudition = false;
    }

    size_t steps() const { return controller.history.undoSteps.size(); }

    void sampleLayers (int pad, int n)
    {
        // Emptying first removes the layers of an earlier call: after 3 layers, a call with n = 1
        // leaves one, not three.
        makeEmpty (pad);
        for (int l = 0; l < n; ++l)
            model.setLayerFile (pad, l, { "/s/Hit " + juce::String (l) + ".wav", {}, 0, {} }, false);
    }
};

TEST_F (PadHeaderTest, InfoLineVariants)
{
    makeEmpty (36);
    ctx.selectedPad = 36;
    EXPECT_EQ (pro.infoLine(), "C1  PLACE FOR KICK");

    sampleLayers (36, 3);
    EXPECT_EQ (pro.infoLine(), "C1  KICK  SAMPLE  3 LAYERS");
    sampleLayers (36, 1);
    EXPECT_EQ (pro.infoLine(), "C1  KICK  SAMPLE");
    state.setPadValue (36, PadParam::source, 2.0f);
    sampleLayers (36, 3);
    // The source is set again because emptying the pad inside sampleLayers puts it back on Sample.
    // With both sources the line leaves out the layer count, although three layers are there.
    state.setPadValue (36, PadParam::source, 2.0f);
    EXPECT_EQ (pro.infoLine(), "C1  KICK  SAMPLE + SYNTH");

    // With several pads selected the easy header counts them, while the pro help line still starts
    // with the note of the one selected pad.
    ctx.selection = { 36, 37, 38, 39 };
    EXPECT_EQ (easy.infoLine(), "4 PADS SELECTED  -  knobs change all of them");
    EXPECT_EQ (pro.getHelpLine().substring (0, 4), "C1  ");
}

TEST_F (PadHeaderTest, SampleIsAStepPerPadSynthAndBothOneStep)
{
    ctx.selection = { 36, 37, 38 };
    ctx.selectedPad = 38;
    // Counting starts at zero: Sample adds one step for each of the three pads, then Both adds a
    // single step for all of them, which makes 4.
    controller.history.clear();
    pro.sampleButton.triggerClick();
    // triggerClick only posts the click, so without these 20 ms of message loop no step would
    // exist yet.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (steps(), 3u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Source Sample");

    pro.bothButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (steps(), 4u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Source Both");
    for (int p : { 36, 37, 38 })
        EXPECT_EQ (state.getPadValue (p, PadParam::source), 2.0f);
}

TEST_F (PadHeaderTest, RefreshShowsWhatTheSourceAllows)
{
    ctx.selectedPad = 40;
    state.setPadValue (40, PadParam::source, 1.0f);
    state.setSynthModel (40, 3);
    pro.refresh();
    EXPECT_TRUE (pro.synthButton.getToggleState());
    EXPECT_TRUE (pro.modelKnob.isVisible());
    EXPECT_FALSE (pro.baseSoundButton.isVisible());
    EXPECT_FALSE (pro.reverseButton.isVisible());
    EXPECT_TRUE (pro.prevButton.isEnabled());

    // Model 9 is the one built from layers, the only model in this test that brings up BASE SOUND.
    state.setSynthModel (40, 9);
    pro.refresh();
    EXPECT_TRUE (pro.baseSoundButton.isVisible());
    // The two buttons occupy the same rectangle, so they must not be visible together.
    EXPECT_EQ (pro.baseSoundButton.getBounds(), pro.reverseButton.getBounds());

    // A sample pad without candidates: no arrows; without layers: no REVERSE.
    makeEmpty (40);
    pro.refresh();
    // Emptying the pad also took it from source Synth back to Sample.
    EXPECT_TRUE (pro.sampleButton.getToggleState());
    EXPECT_FALSE (pro.modelKnob.isVisible());
    EXPECT_TRUE (pro.reverseButton.isVisible());
    EXPECT_FALSE (pro.reverseButton.isEnabled());
    EXPECT_FALSE (pro.prevButton.isEnabled());
    EXPECT_FALSE (pro.nextButton.isEnabled());

    // The audition icon follows the setting.
    EXPECT_EQ (pro.auditionButton.icon, RmxLookAndFeel::speakerCross);
    pro.auditionButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (controller.isAutoAuditionOn());
    EXPECT_EQ (pro.auditionButton.icon, RmxLookAndFeel::speakerWaves);
}

TEST_F (PadHeaderTest, LayoutOfBothVariants)
{
    EXPECT_EQ (pro.nameArea, R (0, 0, 230, 40));
    EXPECT_EQ (pro.sampleButton.getBounds(), R (238, 5, 70, 30));
    EXPECT_EQ (pro.bothButton.getBounds(), R (372, 5, 61, 30));
    EXPECT_EQ (pro.reverseButton.getBounds(), R (720, 5, 100, 30));
    EXPECT_EQ (pro.prevButton.getBounds(), R (445, 5, 30, 30));
    // The well fills what the fixed parts leave: it starts 4 after the left arrow's edge (445 + 30
    // + 4 = 479) and stops 4 before the right arrow.
    EXPECT_EQ (pro.wellArea, R (479, 5, pro.nextButton.getX() - 4 - 479, 30));
    EXPECT_EQ (pro.modelKnob.getBounds(), pro.wellArea);

    EXPECT_EQ (easy.sampleButton.getBounds(), R (428, 8, 84, 34));
    EXPECT_EQ (easy.nameArea, R (0, 0, 418, 50));
    // The easy header has two rows; the lower one starts at 58 and is 34 high, which ends exactly
    // at the height of 92.
    EXPECT_EQ (easy.reverseButton.getBounds(), R (548, 58, 120, 34));
    EXPECT_EQ (easy.auditionButton.getBounds(), R (504, 58, 34, 34));
    EXPECT_EQ (easy.prevButton.getBounds(), R (0, 58, 34, 34));

    // Narrower than its fixed parts: nothing negative.
    pro.setSize (100, 40);
    EXPECT_GE (pro.wellArea.getWidth(), 0);
    EXPECT_EQ (pro.sampleButton.getWidth(), 70);
}

TEST_F (PadHeaderTest, RenamingGivesTheNameToTheCurrentPadOnly)
{
    juce::String initial;
    std::function<void (const juce::String&)> done;
    // Stands in for the real text editor and keeps its callback, so that the test can finish the
    // rename later, after the selected pad has changed.
    ctx.editText = [&] (juce::Component&, const juce::String& text, std::function<void (const juce::String&)> f)
    {
        initial = text;
        done = f;
    };
    makeEmpty (42);
    model.setPad (42, {});
    ctx.selection = { 41, 42 };
    ctx.selectedPad = 42;

    // x = 300 lies right of the name area, which ends at 230, so no editor opens; x = 20 lies
    // inside it.
    pro.mouseDoubleClick (event (pro, { 300.0f, 10.0f }));
    EXPECT_FALSE (done);
    pro.mouseDoubleClick (event (pro, { 20.0f, 10.0f }));
    ASSERT_TRUE (done);
    EXPECT_EQ (initial, "Hat Closed");
    // The name must go to the pad that was current when editing began, even though another pad is
    // selected by the time the text arrives.
    ctx.selectedPad = 41;
    done ("Shaker");
    EXPECT_EQ (model.pads[42].name, "Shaker");
    EXPECT_NE (model.pads[41].name, "Shaker");
    EXPECT_EQ (controller.history.undoSteps.back().name, "Rename Pad");
}

TEST_F (PadHeaderTest, SteppingRingsThroughSynthModelsOrCandidates)
{
    ctx.selectedPad = 36;
    state.setPadValue (36, PadParam::source, 1.0f);
    // The models form a ring from 1 to 9. Model 0 is not part of it: a step forward from 0 enters
    // at 1, a step back at 9.
    const struct { int from, direction, to; } rows[] = { { 9, 1, 1 }, { 1, -1, 9 }, { 4, 1, 5 }, { 0, 1, 1 }, { 0, -1, 9 } };
    for (const auto& r : rows)
    {
        state.setSynthModel (36, r.from);
        state.setPadValue (36, PadParam::source, 1.0f);
        pro.step (r.direction);
        EXPECT_EQ ((int) state.getPadValue (36, PadParam::synthModel), r.to) << r.from << " " << r.direction;
    }

    // A sample pad without candidates: the message, no step.
    makeEmpty (37);
    ctx.selectedPad = 37;
    const auto before = controller.history.undoSteps.size();
    pro.step (1);
    EXPECT_EQ (controller.getShownText(), "No candidates for this pad (link a folder first)");
    EXPECT_EQ (controller.history.undoSteps.size(), before);
}

TEST_F (PadHeaderTest, CandidateStepsShowPositionAndWrap)
{
    const auto folder = env.root().getChildFile ("Snares");
    for (auto name : { "Snare A.wav", "Snare B.wav", "Snare C.wav" })
        rmx::test::sampleFile (folder.getChildFile (name));
    controller.linkFolderToPad (38, folder);
    // Linking a folder and loading its first sample both finish in the background, so the test
    // waits for the count and for the sample.
    ASSERT_TRUE (pumpUntil ([&] { return controller.getCandidateInfo (38).count == 3 && model.layers[38][0].sample != nullptr; }));
    ctx.selectedPad = 38;
    pro.refresh();
    EXPECT_EQ (pro.candidates.text, "1/3");
    EXPECT_TRUE (pro.nextButton.isEnabled());

    // One step back from index 0 wraps to index 2, which the message shows counted from one as
    // 3/3.
    pro.step (-1);
    ASSERT_TRUE (pumpUntil ([&] { return controller.getCandidateInfo (38).index == 2; }));
    // The message is awaited separately, since it need not be there as soon as the index has
    // changed.
    ASSERT_TRUE (pumpUntil ([&] { return controller.getShownText().startsWith ("D1: "); }));
    EXPECT_TRUE (controller.getShownText().endsWith (" (3/3)")) << controller.getShownText();
    EXPECT_EQ (controller.history.undoSteps.back().name, "Change Sample");
    pro.step (1);
    ASSERT_TRUE (pumpUntil ([&] { return controller.getCandidateInfo (38).index == 0; }));
}

TEST_F (PadHeaderTest, BaseSoundMenuResultLoadsIntoTheSelection)
{
    ctx.selection = { 40, 41, 42 };
    ctx.selectedPad = 40;
    controller.history.clear();
    // A popup menu returns 0 when it is closed without a choice; that must leave the pads and the
    // history alone.
    pro.loadBaseSound (0); // dismissed
    EXPECT_EQ (steps(), 0u);
    pro.loadBaseSound (2);
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Load Snare");
    for (int p : { 40, 41, 42 })
        EXPECT_EQ ((int) state.getPadValue (p, PadParam::synthModel), 9);
}

TEST_F (PadHeaderTest, ReverseButtonActsOnTheSelection)
{
    sampleLayers (36, 1);
    sampleLayers (37, 1);
    // The selection is mixed: pad 36 is reversed and pad 37 is not. The selected pad decides for
    // all, so both end up forward; flipping each pad on its own would leave 37 reversed.
    state.setLayerValue (36, 0, LayerParam::reverse, 1.0f);
    ctx.selection = { 36, 37 };
    ctx.selectedPad = 36;
    controller.history.clear();
    pro.reverseButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (controller.isReversed (36));
    EXPECT_FALSE (controller.isReversed (37));
    EXPECT_EQ (steps(), 1u);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Reverse");
}
}
}
