// The empty-pad hint: buttons, both layouts and what drops do.

#include "PadsFixture.h"

#include "app/controller/SampleFiles.h"
#include "ui/pads/EmptyHint.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Uses a hint of its own on the main view's ctx, so its size can be set freely while its actions
// still reach the fixture's processor and controller.
struct EmptyHintTest : PadsTest
{
    EmptyHint hint { ctx };
};

TEST_F (EmptyHintTest, ButtonsAndBothLayouts)
{
    EXPECT_EQ (hint.getComponentID(), "emptyHint");
    EXPECT_EQ (hint.linkButton.getComponentID(), "empty.link");
    EXPECT_EQ (hint.synthButton.getComponentID(), "empty.synth");
    EXPECT_EQ (hint.getHelpLine(), "EMPTY PAD  -  Drop samples on this area or on a pad; drop a folder to fill the whole kit automatically.");

    // Side by side and centred: two buttons of 224 px with a gap of 12 take 460 px, which leaves
    // 104 px on either side of 668.
    hint.setSize (668, 448);
    EXPECT_EQ (hint.linkButton.getBounds(), R (104, 348, 224, 40));
    EXPECT_EQ (hint.synthButton.getBounds(), R (340, 348, 224, 40));

    // In the low layout the buttons are stacked, 20 px from the right edge and centred in height:
    // 55 + 40 + 12 + 40 + 55 = 202.
    hint.setSize (600, 202);
    EXPECT_EQ (hint.linkButton.getBounds(), R (350, 55, 230, 40));
    EXPECT_EQ (hint.synthButton.getBounds(), R (350, 107, 230, 40));
}

TEST_F (EmptyHintTest, ButtonsLinkAFolderOrSwitchThePadToItsSynth)
{
    int linkRequests = 0;
    ctx.linkFolder = [&] { ++linkRequests; };
    hint.linkButton.triggerClick();
    makeEmpty (50);
    ctx.selectedPad = 50;
    controller.history.clear();
    hint.synthButton.triggerClick();
    // triggerClick posts a message instead of calling the handler at once, so the message loop has
    // to run before either result can be read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (linkRequests, 1);
    EXPECT_EQ (state.getPadValue (50, PadParam::source), 1.0f);
    EXPECT_NE ((int) state.getPadValue (50, PadParam::synthModel), 0);
    EXPECT_EQ (controller.history.undoSteps.back().name, "Source Synth");
}

TEST_F (EmptyHintTest, DropsLinkTheKitOrGoToTheCurrentPad)
{
    const auto root = env.root().getChildFile ("Samples");
    juce::StringArray files;
    for (auto name : { "a.wav", "b.wav", "c.wav" })
        files.add (rmx::test::sampleFile (root.getChildFile (name)).getFullPathName());
    for (int p = 40; p < 44; ++p)
        makeEmpty (p);
    ctx.selectedPad = 40;
    bool alt = true;
    // Replaces the query of the real keyboard, so the test decides whether Alt counts as held at
    // the moment of a drop.
    hint.altHeld = [&] { return alt; };

    hint.fileDragEnter (files, 0, 0);
    EXPECT_TRUE (hint.dragOver);
    // With Alt the three files become three layers of the selected pad and the next pad stays
    // empty. The samples arrive later, hence the pumping.
    hint.filesDropped (files, 0, 0);
    EXPECT_FALSE (hint.dragOver);
    ASSERT_TRUE (pumpUntil ([&] { return model.getNumUsedLayers (40) == 3; }));
    EXPECT_EQ (model.getNumUsedLayers (41), 0);

    alt = false;
    // Without clearing the three layers from the first drop, the count of 1 below could not show
    // what the second drop put here.
    makeEmpty (40);
    // Without Alt the files are spread one to a pad from the selected one on, so the third lands
    // on pad 42.
    hint.filesDropped (files, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return model.getNumUsedLayers (42) == 1; }));
    EXPECT_EQ (model.getNumUsedLayers (40), 1);

    // One folder links the whole kit.
    hint.filesDropped ({ root.getFullPathName() }, 0, 0);
    ASSERT_TRUE (pumpUntil ([&] { return model.sourceFolder == root.getFullPathName(); }));

    // Nothing absolute: nothing at all.
    const auto steps = controller.history.undoSteps.size();
    hint.filesDropped ({ "a.wav" }, 0, 0);
    EXPECT_EQ (controller.history.undoSteps.size(), steps);
}
}
}
