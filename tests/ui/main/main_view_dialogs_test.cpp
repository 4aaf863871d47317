// The main view's dialogs and its inline text field, answered through the dialog seam.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "ui/main/DialogRecorder.h"
#include "ui/main/MainView.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
// Drives a real MainView over a processor and checks its message boxes, folder chooser and inline
// text field. A box or chooser the view asks for is recorded in requests, with its callback at the
// same index in replies; a test plays the user by calling that callback, so nothing happens
// between question and answer unless the test does it. The inline field is no dialog: tests reach
// it through view->inlineEditor, and closing it by key or focus takes a turn of the message loop,
// which pumpUntil supplies.
struct MainViewDialogsTest : ::testing::Test, test::DialogRecorder
{
    // The order of these members matters. The environment and JUCE exist before the processor is
    // built, and destruction runs backwards: the view goes first, then the look-and-feel and
    // processor it was constructed with, and the environment last.
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;
    // Held by pointer so that a test can destroy the view early with reset() and then deliver a
    // late answer, while the processor and the recorded replies live on.
    std::unique_ptr<MainView> view = std::make_unique<MainView> (processor, lf);


    /** Pumps the message loop until the condition holds (or 10 s pass). */
    static bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        // Dispatches in slices of 5 ms and tests the condition between them, so a wait ends soon
        // after the condition holds.
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        // Tested once more after the loop, so the result tells success from a timeout even if the
        // last slice brought the change.
        return condition();
    }

    // Builds the answer to a message box: 1 is the first button, 0 is Cancel in the two-button
    // boxes here.
    static Dialogs::Answer button (int b)
    {
        Dialogs::Answer a;
        a.button = b;
        return a;
    }
};

using R = juce::Rectangle<int>;

TEST_F (MainViewDialogsTest, InlineFieldGeometryAndLook)
{
    // The view is 1280 px wide, so 4 px margins leave 1272. First case: the area's centre is (130,
    // 109), and a 140 x 26 box around it starts at (130 - 70, 109 - 13) = (60, 96). Third case:
    // centring would give x = 1210, but the right limit of 1276 - 140 moves it to 1136.
    const struct { R area; R box; } cases[] = {
        { { 100, 100, 60, 18 }, { 60, 96, 140, 26 } },    // widened and raised to the minimum, centred
        { { 100, 100, 200, 40 }, { 100, 103, 200, 34 } }, // at most 34 high
        { { 1250, 200, 60, 20 }, { 1136, 197, 140, 26 } }, // ends 4 px inside the right edge
        { { -50, -50, 60, 18 }, { 4, 4, 140, 26 } },       // and 4 px inside the top left
        { { 0, 0, 2000, 30 }, { 4, 4, 1272, 30 } },        // no wider than the view
    };
    for (const auto& c : cases)
    {
        // The field of the previous case is still open here, so from the second case on this also
        // replaces an open field.
        view->openTextEditorArea (c.area, "Kit", {});
        ASSERT_NE (view->inlineEditor, nullptr);
        EXPECT_EQ (view->inlineEditor->getBounds(), c.box) << c.area.toString();
    }

    auto& ed = *view->inlineEditor;
    EXPECT_EQ (ed.getParentComponent(), view.get());
    for (int i = view->getIndexOfChildComponent (&ed) + 1; i < view->getNumChildComponents(); ++i)
        EXPECT_NE (dynamic_cast<juce::TooltipWindow*> (view->getChildComponent (i)), nullptr); // front-most but the tooltips
    EXPECT_TRUE (ed.isVisible());
    EXPECT_EQ (ed.getComponentID(), "inlineEditor");
    EXPECT_EQ (ed.getTitle(), "Text entry");
    EXPECT_EQ (ed.getHelpText(), "Type and press Return; Escape cancels.");
    EXPECT_EQ (ed.getDescription(), ed.getHelpText());
    EXPECT_EQ (ed.getLeftIndent(), 8);
    EXPECT_EQ (ed.getTopIndent(), 5);
    EXPECT_FALSE (ed.isMultiLine());
    // The whole text is selected on opening, so typing replaces it.
    EXPECT_EQ (ed.getHighlightedText(), "Kit");
}

TEST_F (MainViewDialogsTest, FieldAreasForTheHeaderPadHeadersAndOtherComponents)
{
    juce::Component kitName;
    kitName.setComponentID ("kitName");
    kitName.setBounds (300, 10, 400, 36);
    view->header.addAndMakeVisible (kitName);

    juce::Component padHeader, other;
    padHeader.setComponentID ("proHeader");
    view->padEditor.addAndMakeVisible (padHeader);
    view->padEditor.setBounds (422, 66, 844, 418);
    padHeader.setBounds (10, 8, 500, 60);
    other.setBounds (20, 30, 200, 30);
    view->padEditor.addAndMakeVisible (other);

    // The pad editor sits at (422, 66), so the pad header's box starts at (422 + 10, 66 + 8) =
    // (432, 74) and the other one at (422 + 20, 66 + 30) = (442, 96). The kit name is 36 px high;
    // cut to 34 around its centre, it moves from y = 10 to 11.
    const struct { juce::Component* c; R box; } cases[] = {
        { &view->header, { 300, 11, 400, 34 } },   // the kit-name view within the header bar
        { &padHeader, { 432, 74, 300, 34 } },      // keeps its position, 300 x 34
        { &other, { 442, 96, 200, 30 } },          // its bounds in the view
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (view->ctx.editText);
        view->ctx.editText (*c.c, "Name", [] (const juce::String&) {});
        ASSERT_NE (view->inlineEditor, nullptr);
        EXPECT_EQ (view->inlineEditor->getBounds(), c.box) << c.c->getComponentID();
    }
    // Closes the last field without committing, then detaches the local components, because the
    // view outlives them.
    view->closeTextEditor (false);
    view->header.removeChildComponent (&kitName);
    view->padEditor.removeChildComponent (&padHeader);
    view->padEditor.removeChildComponent (&other);
}

TEST_F (MainViewDialogsTest, OnlyReturnCommitsAndOneFieldAtATime)
{
    std::vector<juce::String> committed;
    auto open = [&] (const juce::String& tag)
    {
        // The tag is captured by value, since the callback runs after open has returned. It
        // prefixes the text, so the list shows which field committed as well as what.
        view->openTextEditorArea ({ 100, 100, 200, 30 }, "Snare",
                                  [&committed, tag] (const juce::String& t) { committed.push_back (tag + ":" + t); });
        return view->inlineEditor.get();
    };

    auto* first = open ("a");
    // A SafePointer turns null when its component is deleted, which proves that the first field is
    // destroyed and not merely hidden.
    juce::Component::SafePointer<juce::Component> firstAlive (first);
    open ("b"); // replaces the first without calling it
    EXPECT_EQ (firstAlive, nullptr);
    EXPECT_TRUE (committed.empty());

    // The field's key and focus events arrive as messages.
    view->inlineEditor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); // unchanged text still commits
    ASSERT_TRUE (pumpUntil ([&] { return view->inlineEditor == nullptr; }));
    EXPECT_EQ (committed, std::vector<juce::String> { "b:Snare" });
    EXPECT_EQ (view->inlineEditor, nullptr);
    EXPECT_FALSE (view->inlineCallback);

    open ("c")->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([&] { return view->inlineEditor == nullptr; }));

    // focusLost is a public virtual of juce::Component, so the field can be told of a lost focus
    // without a real mouse click. Like Escape, it closes the field and commits nothing: no "c:" or
    // "d:" entry appears below.
    static_cast<juce::Component*> (open ("d"))->focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE (pumpUntil ([&] { return view->inlineEditor == nullptr; }));

    open ("e")->setText ("  Kick 2 ");
    view->closeTextEditor (true); // the text as typed; trimming is the caller's
    view->closeTextEditor (true); // nothing open: nothing happens
    EXPECT_EQ (committed, (std::vector<juce::String> { "b:Snare", "e:  Kick 2 " }));

    open ("f"); // closing the view cancels the field
    view.reset();
    EXPECT_EQ (committed.size(), 2u);
}

// The callback of the box decides: of the answers 1, 0 and 2, just the 1 runs the action, so the
// counter ends at 1.
TEST_F (MainViewDialogsTest, ConfirmActsOnlyOnItsFirstButton)
{
    int runs = 0;
    for (int result : { 1, 0, 2 })
    {
        view->confirm ("Delete kit", "Delete \"A\"?", "Delete", [&] { ++runs; });
        ASSERT_EQ (requests.size(), replies.size());
        replies.back() (button (result));
    }
    EXPECT_EQ (runs, 1);

    const auto& r = requests.back();
    EXPECT_EQ (r.kind, Dialogs::messageBox);
    EXPECT_EQ (r.icon, juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (r.title, "Delete kit");
    EXPECT_EQ (r.message, "Delete \"A\"?");
    EXPECT_EQ (r.buttons, juce::StringArray ({ "Delete", "Cancel" }));

    view->confirm ("Delete kit", "?", "Delete", {}); // an empty action is allowed
    replies.back() (button (1));
}

TEST_F (MainViewDialogsTest, UnsavedChangesAskOnlyWhenModifiedAndNotAfterTheViewIsGone)
{
    int runs = 0;
    view->confirmDiscard ("open another kit", [&] { ++runs; });
    EXPECT_EQ (runs, 1);
    EXPECT_TRUE (requests.empty()); // no box for an unmodified kit

    // An empty kit name is kept as it is and shows up as a pair of quotes with nothing between
    // them in the question.
    processor.kitModel.name = "";
    processor.controller->setPadParam (36, 0, 0.5f);
    ASSERT_TRUE (processor.controller->isModified());

    view->confirmDiscard ("open another kit", [&] { ++runs; });
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Unsaved changes");
    EXPECT_EQ (requests[0].message, "The kit \"\" has unsaved changes. Discard them and open another kit?");
    EXPECT_EQ (requests[0].buttons, juce::StringArray ({ "Discard", "Cancel" }));
    EXPECT_EQ (requests[0].icon, juce::MessageBoxIconType::QuestionIcon);
    replies[0] (button (0));
    EXPECT_EQ (runs, 1);

    view->confirmDiscard ("load the next kit", [&] { ++runs; });
    replies[1] (button (1));
    EXPECT_EQ (runs, 2);

    // The answer is Discard, yet the count stays at 2: a reply that arrives after the view has
    // been destroyed must not run the action.
    view->confirmDiscard ("load the next kit", [&] { ++runs; });
    view.reset(); // the editor closed while the box was open
    replies[2] (button (1));
    EXPECT_EQ (runs, 2);
}

// A project restored with an edited kit: the header says "unsaved changes" and the
// next-kit arrow asks before it replaces the kit; a kit equal to its file does neither.
TEST_F (MainViewDialogsTest, ARestoredEditedKitIsGuardedByTheUnsavedChangesQuestion)
{
    auto& controller = *processor.controller;
    const auto kitFile = env.root().getChildFile ("kits/Mine.rmkit");
    ASSERT_TRUE (controller.saveKitAs (kitFile));
    const auto saveState = [this]
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    };
    // Taken straight after saving, so this state matches the kit file. The second one is taken
    // after the tune edit and differs from it.
    const auto saved = saveState();
    controller.setPadParam (36, PadParam::tune, 4.0f);
    const auto edited = saveState();

    // The edited state is restored first. The saved one then has to clear the unsaved mark again,
    // which shows that each restore works it out afresh.
    for (const auto* block : { &edited, &saved })
    {
        const bool isEdited = block == &edited;
        requests.clear();
        replies.clear();

        processor.setStateInformation (block->getData(), (int) block->getSize());
        ASSERT_EQ (processor.kitModel.kitFile, kitFile);
        // A restore leaves no undo steps, so the unsaved mark cannot come from the undo history;
        // it has to reflect how the kit differs from its file.
        ASSERT_TRUE (controller.history.undoSteps.empty());
        EXPECT_EQ (view->header.kitName.statusText(), isEdited ? "unsaved changes  -  Mine.rmkit" : "Mine.rmkit");

        view->stepKitClicked (1);
        ASSERT_EQ (requests.size(), isEdited ? 1u : 0u);
        if (isEdited)
        {
            EXPECT_EQ (requests[0].title, "Unsaved changes");
            replies[0] (button (0));   // Cancel: the edit stays
            EXPECT_EQ (processor.kitState.getPadValue (36, PadParam::tune), 4.0f);
        }
    }
}

TEST_F (MainViewDialogsTest, FolderChooserStartsAtTheKitDirectoryAndTakesOnlyFolders)
{
    const auto folder = juce::File::createTempFile ("").getSiblingFile ("chosen-folder");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.wav");
    ASSERT_TRUE (file.replaceWithText ("x"));

    std::vector<juce::File> chosen;
    // A path that does not exist, a plain file, a cancelled dialog and a real folder: of these,
    // just the last may reach the callback.
    const juce::File answers[] = { folder.getChildFile ("gone"), file, juce::File(), folder };
    for (const auto& f : answers)
    {
        view->chooseFolder ("Choose a folder", [&] (const juce::File& c) { chosen.push_back (c); });
        Dialogs::Answer a;
        // The invalid File stands for Cancel, which a chooser reports as an empty file list.
        if (f != juce::File())
            a.files.add (f);
        replies.back() (a);
    }
    EXPECT_EQ (chosen, std::vector<juce::File> { folder });

    const auto& r = requests.back();
    EXPECT_EQ (r.kind, Dialogs::chooser);
    EXPECT_EQ (r.title, "Choose a folder");
    EXPECT_EQ (r.startAt, processor.controller->getKitDirectory());
    EXPECT_EQ (r.patterns, "");
    EXPECT_EQ (r.flags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories);
    folder.deleteRecursively();
}
}
}
