// The editor window: its scale in the project and the settings, and the keys, played
// into the real engine.

#include "ui/main/PluginEditor.h"
#include "ProcessorFixture.h"
#include "app/AppPaths.h"
#include "app/controller/KitController.h"
#include "app/library/KitFile.h"

namespace rmx::test
{
namespace
{
// The tests open the real editor on a real processor and check its window geometry or what its
// keys do. Key presses go straight to keyPressed, and the notes they cause reach the engine when a
// block is rendered, so voicesAfter has to follow a press or release before voices are counted.
// The processor belongs to the fixture and the editors are locals, so an editor closes first and
// its effects on closing can still be read from the processor. Commands are checked through the
// kit state, the controller or the kit file.
struct EditorTest : ProcessorTest
{
    // Built after the base fixture's temporary environment and message thread, and destroyed
    // before them.
    std::unique_ptr<RuskarProcessor> processor = makeProcessor();

    std::unique_ptr<RuskarEditor> open()
    {
        return std::unique_ptr<RuskarEditor> (dynamic_cast<RuskarEditor*> (processor->createEditor()));
    }

    // The key code is the upper case letter while the text character stays as given: 'a' gives
    // code 'A' with the text 'a'.
    static juce::KeyPress key (juce::juce_wchar c, int mods = 0)
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase (c), juce::ModifierKeys (mods), c);
    }

    /** Renders a few blocks and returns the number of voices then sounding. */
    int voicesAfter (int blocks)
    {
        // The MIDI is empty, so new notes can only come from the editor's keys.
        render (*processor, blocks, {});
        return processor->engine.getNumSoundingVoices();
    }

    /** Pads 36, 40 and 52 hold their sound while the key is down and stop soon after. */
    void gatePads()
    {
        for (int pad : { 36, 40, 52 })
        {
            // Pads 40 and 52 take over the parameter values of pad 36; for pad 36 itself the copy
            // changes nothing.
            for (int i = 0; i < numPadParams; ++i)
                processor->kitState.setPadValue (pad, i, processor->kitState.getPadValue (36, i));
            processor->kitState.setPadValue (pad, PadParam::playMode, 1.0f);
            // A short decay lets a released voice end well within the 20 blocks, about 213 ms at
            // 48 kHz, that the tests render before they expect silence.
            processor->kitState.setPadValue (pad, PadParam::ampDecay, 5.0f);
            // Comes after the last write, so the revision changes only once the pad's values are
            // complete.
            processor->kitState.bumpPadRevision (pad);
        }
        // Needed before any key is played, because an unprepared processor renders silence.
        processor->prepareToPlay (48000.0, 512);
        render (*processor, 1, {});
    }
};

TEST_F (EditorTest, HasAnEditorThatOpensAtTheStoredScale)
{
    EXPECT_TRUE (processor->hasEditor());
    {
        processor->uiState.setProperty ("scale", 1.5, nullptr);
        auto e = open();
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->getName(), "Tamberlo Max");
        EXPECT_EQ (e->getWidth(), 1920);
        EXPECT_EQ (e->getHeight(), 1200);
        EXPECT_FLOAT_EQ (e->lookAndFeel.scale, 1.5f);
        EXPECT_EQ (&e->getLookAndFeel(), &e->lookAndFeel);
        // The view keeps its 1280 by 800 layout at every scale tested here, and the transform
        // alone enlarges it: 1280 * 1.5 = 1920 and 800 * 1.5 = 1200.
        EXPECT_EQ (e->mainView->getBounds(), juce::Rectangle<int> (0, 0, 1280, 800));
        EXPECT_EQ (e->mainView->getTransform(), juce::AffineTransform::scale (1.5f));
    }
    // The project's scale wins over the one in the settings, so it has to go before the setting
    // can show.
    processor->uiState.removeProperty ("scale", nullptr);
    // Set after the first editor has closed, since closing can write this setting too. 0.5 is
    // below the smallest scale and is raised to 0.7: 1280 * 0.7 = 896 and 800 * 0.7 = 560.
    processor->controller->setUiSetting ("uiScale", 0.5);
    {
        auto e = open();
        EXPECT_EQ (e->getWidth(), 896);
        EXPECT_EQ (e->getHeight(), 560);
        EXPECT_EQ (e->mainView->getTransform(), juce::AffineTransform::scale (0.7f));
    }
    processor->uiState.setProperty ("scale", "nan", nullptr);
    // A stored value that is no usable number gives scale 1, not the 896 pixels the settings led
    // to just before.
    EXPECT_EQ (open()->getWidth(), 1280);
}

TEST_F (EditorTest, HostResizeStoresTheScaleAndClosingRemembersItRounded)
{
    {
        auto e = open();
        // 625 is 1000 / 1.6, so the size already has the fixed aspect ratio. The scale follows
        // from the width: 1000 / 1280 = 0.78125.
        e->setSize (1000, 625);
        EXPECT_FLOAT_EQ (e->scale, 1000.0f / 1280.0f);
        EXPECT_DOUBLE_EQ ((double) processor->uiState["scale"], (double) (1000.0f / 1280.0f));
        EXPECT_EQ (e->getConstrainer()->getFixedAspectRatio(), 1.6);
        // The limits are scales 0.7 and 2: 1280 * 0.7 = 896 wide at least, 800 * 2 = 1600 high at
        // most.
        EXPECT_EQ (e->getConstrainer()->getMinimumWidth(), 896);
        EXPECT_EQ (e->getConstrainer()->getMaximumHeight(), 1600);
    }
    // Checked outside the block because the setting is written when the editor closes. It is
    // rounded to two places, while the project keeps 0.78125.
    EXPECT_EQ (processor->controller->getUiSetting ("uiScale", {}).toString(), "0.78");
}

TEST_F (EditorTest, PadKeysPlayAndReleaseTheirNotes)
{
    gatePads();
    auto e = open();
    e->mainView->ctx.keys = true;

    // The count is compared as a difference, so earlier hits on the pad do not matter.
    const int hits = processor->engine.getHitCount (40);
    // The A key is slot 4, which in bank 0 is note 36 + 4 = 40.
    EXPECT_TRUE (e->keyPressed (key ('a')));
    EXPECT_TRUE (e->keyPressed (key ('a'))); // auto-repeat: swallowed, no second note
    EXPECT_EQ (voicesAfter (2), 1);
    EXPECT_EQ (processor->engine.getHitCount (40), hits + 1);

    // The bank changes while the key is held: the note-off still goes to pad 40.
    e->mainView->ctx.bank = 2;
    EXPECT_FALSE (e->releasePadKeys ([] (int c) { return c == 'A'; })); // still down (upper case form)
    // The function passed in says which keys are physically down. With none down the held note is
    // released, and the result is true because something was let go.
    EXPECT_TRUE (e->releasePadKeys ([] (int) { return false; }));
    EXPECT_EQ (voicesAfter (20), 0);
    // The key was forgotten at the first release, so a second call finds nothing to do.
    EXPECT_FALSE (e->releasePadKeys ([] (int) { return false; }));
}

TEST_F (EditorTest, KeysHeldAcrossABankSwitchEachEndTheirOwnNote)
{
    gatePads();
    auto e = open();
    auto& ctx = e->mainView->ctx;
    ctx.keys = true;
    e->keyPressed (key ('z'));          // bank 0: note 36
    ctx.bank = 1;
    e->keyPressed (key ('x'));          // bank 1, slot 1: note 53 (silent)
    e->keyPressed (key ('Z'));          // still held: nothing
    ctx.bank = 1;
    EXPECT_EQ (voicesAfter (2), 1);
    // Had the release used the bank now showing, Z would have ended note 52 and pad 36 would go on
    // sounding.
    e->releasePadKeys ([] (int) { return false; });
    EXPECT_EQ (voicesAfter (20), 0);
}

TEST_F (EditorTest, ClosingReleasesHeldPads)
{
    gatePads();
    auto e = open();
    e->mainView->ctx.keys = true;
    e->keyPressed (key ('z'));
    e->mainView->ctx.bank = 1;
    e->keyPressed (key ('z')); // held already: no note for 52
    // gatePads made pad 52 playable, so a second note from the held key would be counted as a
    // second voice.
    EXPECT_EQ (voicesAfter (2), 1);
    // No releasePadKeys call comes before this, so the note-off has to come from closing the
    // editor.
    e.reset();
    EXPECT_EQ (voicesAfter (20), 0);
}

TEST_F (EditorTest, KeysThatAreNotTheEditors)
{
    auto e = open();
    auto& ctx = e->mainView->ctx;
    const struct { juce::KeyPress key; bool keysOn; bool handled; } cases[] = {
        { key ('a'), false, false },                                     // keyboard playing off
        { key ('a', juce::ModifierKeys::ctrlModifier), true, false },    // Ctrl+A plays nothing
        { key ('a', juce::ModifierKeys::altModifier), true, false },
        { key ('s', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier), true, false },
        { juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '), true, false },
        { key ('g'), true, false },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, false },     // nothing to close
        { key ('A', juce::ModifierKeys::shiftModifier), true, true },    // Shift+A plays the pad
    };
    // All cases share one editor. The case that plays a pad stands last, because its key stays
    // held and would affect later presses of A.
    for (const auto& c : cases)
    {
        ctx.keys = c.keysOn;
        EXPECT_EQ (e->keyPressed (c.key), c.handled) << c.key.getTextDescription();
    }
    EXPECT_TRUE (e->mainView->heldKeys[4]);
}

TEST_F (EditorTest, CtrlZUndoesAndCtrlShiftZRedoes)
{
    auto e = open();
    auto& c = *processor->controller;
    const float before = processor->kitState.getPadValue (36, PadParam::tune);
    {
        // The step ends with this block, so the change is complete as a single undo step before
        // the first key press.
        KitController::ScopedStep step (c, "Tune");
        c.setPadParam (36, PadParam::tune, 7.0f);
    }
    const float after = processor->kitState.getPadValue (36, PadParam::tune);
    // If the tune had been 7 already, the undo and redo checks below could not fail.
    ASSERT_NE (after, before);

    // As X11 delivers them: with Control held the text character is a control code
    // (0x1A for Z), and only the key code names the letter.
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    EXPECT_TRUE (e->keyPressed (juce::KeyPress ('z', juce::ModifierKeys (ctrl), (juce::juce_wchar) 0x1a)));
    EXPECT_EQ (processor->kitState.getPadValue (36, PadParam::tune), before);
    EXPECT_TRUE (e->keyPressed (juce::KeyPress ('Z', juce::ModifierKeys (ctrl | shift), (juce::juce_wchar) 0x1a)));
    EXPECT_EQ (processor->kitState.getPadValue (36, PadParam::tune), after);
    EXPECT_TRUE (e->keyPressed (key ('z', ctrl)));
    EXPECT_EQ (processor->kitState.getPadValue (36, PadParam::tune), before);
    EXPECT_TRUE (e->keyPressed (key ('Z', ctrl | shift)));
    EXPECT_EQ (processor->kitState.getPadValue (36, PadParam::tune), after);
    // Only Shift matters with Ctrl: Ctrl+Alt+Z undoes.
    EXPECT_TRUE (e->keyPressed (key ('z', ctrl | juce::ModifierKeys::altModifier)));
    EXPECT_EQ (processor->kitState.getPadValue (36, PadParam::tune), before);
    // Nothing left to undo: still handled.
    EXPECT_TRUE (e->keyPressed (key ('z', ctrl)));
}

TEST_F (EditorTest, CtrlSSavesALibraryKitInPlace)
{
    auto e = open();
    auto& controller = *processor->controller;

    // A kit of the library: written into a bank, then opened from there.
    const auto kitFile = AppPaths::kitDirectory().getChildFile ("Mine").getChildFile ("Saved.rmkit");
    ASSERT_TRUE (kitFile.getParentDirectory().createDirectory());
    juce::String error;
    ASSERT_TRUE (KitFile::write (*processor->createKitXml (kitFile), kitFile, error)) << error;
    // Opening the file from the library folder ties the kit to its bank, which is what lets Ctrl+S
    // write without asking.
    controller.openKit (kitFile);
    controller.renamePad (36, "Edited by keys");
    ASSERT_TRUE (controller.isModified());

    // Ctrl+S as X11 delivers it (text character 0x13).
    EXPECT_TRUE (e->keyPressed (juce::KeyPress ('s', juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), (juce::juce_wchar) 0x13)));
    EXPECT_FALSE (controller.isModified());
    EXPECT_TRUE (kitFile.loadFileAsString().contains ("Edited by keys"));
    // The bank panel stays closed: the save went to the kit's own file.
    EXPECT_FALSE (e->mainView->saveBankPanel.isVisible());
}

TEST_F (EditorTest, CtrlSOffersABankForAKitOutsideTheLibrary)
{
    auto e = open();
    // The precondition of this test: a new processor's kit belongs to no bank, so there is no file
    // to save over.
    ASSERT_TRUE (processor->kitModel.libraryBank.isEmpty());
    EXPECT_TRUE (e->keyPressed (key ('s', juce::ModifierKeys::ctrlModifier)));
    EXPECT_TRUE (e->mainView->saveBankPanel.isVisible());
    EXPECT_TRUE (e->mainView->isLibraryShowing());
}

TEST_F (EditorTest, NoKeyIsACommandWhileATextFieldIsOpen)
{
    auto e = open();
    auto& view = *e->mainView;
    view.ctx.keys = true;
    view.openTextEditorArea ({ 100, 100, 200, 30 }, "Name", [] (const juce::String&) {});
    ASSERT_NE (view.inlineEditor, nullptr);
    // False means that the editor leaves the key alone, even with keyboard playing switched on.
    for (const auto& k : { key ('s', juce::ModifierKeys::ctrlModifier), key ('z', juce::ModifierKeys::ctrlModifier), key ('a') })
        EXPECT_FALSE (e->keyPressed (k)) << k.getTextDescription();
    EXPECT_FALSE (view.heldKeys[4]);
    EXPECT_FALSE (view.saveBankPanel.isVisible());
}

TEST_F (EditorTest, EscapeClosesTheLayerEditor)
{
    // Set before the editor opens, so that it starts in this view.
    processor->uiState.setProperty ("view", "pro", nullptr);
    auto e = open();
    auto& ctx = e->mainView->ctx;
    ctx.layerEditorOpen = true;
    // The flag was set directly, so the view has to be refreshed to follow it. The generation is
    // read only afterwards, so that it counts the effect of Escape alone.
    e->mainView->refreshAll (false);
    const int generation = ctx.generation;
    EXPECT_TRUE (e->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (ctx.layerEditorOpen);
    EXPECT_EQ (ctx.generation, generation + 1);
    EXPECT_TRUE (e->mainView->padEditor.isVisible());
}
}
}
