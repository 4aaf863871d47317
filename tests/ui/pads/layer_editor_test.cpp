// The layer editor: its layout and ids, the hole over the pad grid, its two faces, the
// slot selection, and the actions USE LAYERS, TUNE, SHAPES, COPY and PASTE LAYER, with
// what they do to the pad's sound.

#include "ui/pads/LayerEditorFixture.h"

#include "common/Signals.h"
#include "model/BaseSounds.h"
#include "ui/main/MainView.h"
#include "ui/pads/LayerEditor.h"

namespace rmx::test
{

namespace
{
    using R = juce::Rectangle<int>;

    // Lists the ids and texts of a menu's entries in order, without showing the menu. A section
    // title is an entry as well, so the tests find it at index 0 and the first choice at index 1.
    std::vector<std::pair<int, juce::String>> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<std::pair<int, juce::String>> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.emplace_back (it.getItem().itemID, it.getItem().text);
        return items;
    }

    // Counts the changes of sign between neighbouring samples from from up to to, or to the end of
    // a shorter signal. Zero counts as positive. A plain tone crosses twice per cycle, so half the
    // result is the number of cycles.
    int crossings (const std::vector<float>& x, size_t from, size_t to)
    {
        int n = 0;
        for (size_t i = from + 1; i < to && i < x.size(); ++i)
            n += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
        return n;
    }
}

class LayerEditorViewTest : public LayerEditorTest
{
protected:
    ui::LayerEditor editor { ctx };

    LayerEditorViewTest()
    {
        // The hole is given in the editor's own coordinates and set before setBounds, which runs
        // the layout. The parts keep clear of it: the curves start at x = 420 and the rows at y =
        // 434.
        editor.gridArea = { 0, 0, 408, 426 };
        editor.setBounds (14, 66, 1252, 700);
    }

    // Searches the whole tree below the editor, since many of the named parts sit inside a row and
    // not directly in the editor. The lambda calls itself through the std::function that holds it.
    // Returns nullptr when the id is not found.
    juce::Component* child (const juce::String& id) const
    {
        std::function<juce::Component* (const juce::Component&)> find = [&] (const juce::Component& c) -> juce::Component*
        {
            for (auto* k : c.getChildren())
            {
                if (k->getComponentID() == id)
                    return k;
                if (auto* found = find (*k))
                    return found;
            }
            return nullptr;
        };
        return find (editor);
    }

    /** A pad that plays one sample and no synth. */
    void makeSamplePad (int p)
    {
        juce::String error;
        auto sample = processor->samplePool.loadSync (writeWav (tmp ("hit.wav")), error);
        // An ASSERT leaves just this helper, not the calling test. After a failed load the test
        // goes on with a pad that has no sample, so this message is the one to read first.
        ASSERT_NE (sample, nullptr) << error;
        processor->kitModel.setLayerSample (p, 0, sample);
    }
};

TEST_F (LayerEditorViewTest, LayoutAndIdsAtTheBaseSize)
{
    // Bounds are relative to the direct parent: the parts of the tone row count from the row's
    // corner, the rows from the editor's. The rows are 51 px high with 4 px between them, so the
    // fourth starts at 434 + 3 * 55 = 599.
    const struct { const char* id; R bounds; } placed[] = {
        { "layerEditor.curves", { 420, 50, 820, 358 } },
        { "layerEditor.close", { 1162, 10, 78, 32 } },
        { "exportWav", { 1018, 10, 136, 32 } },
        { "layerEditor.tune", { 936, 10, 74, 32 } },
        { "layerEditor.shapes", { 802, 10, 128, 32 } },
        { "layerEditor.pitch", { 722, 10, 70, 32 } },
        { "layerEditor.level", { 652, 10, 70, 32 } },
        { "layerEditor.useLayers", { 730, 249, 200, 40 } },
        { "layerEditor.row.body", { 10, 434, 398, 51 } },
        { "layerEditor.row.noise", { 10, 599, 398, 51 } },
        { "layerEditor.copy", { 10, 662, 195, 30 } },
        { "layerEditor.paste", { 213, 662, 195, 30 } },
        { "layerEditor.note", { 735, 434, 64, 17 } },
        { "layerEditor.value.type", { 425, 452, 84, 107 } },
        { "layerEditor.value.shape", { 515, 452, 63, 107 } },
        { "layerEditor.value.freq", { 721, 452, 77, 107 } },
        { "layerEditor.value.invert", { 1024, 488, 63, 34 } },
        { "layerEditor.value.velPitch", { 1176, 452, 63, 107 } },
        { "layerEditor.value.filterType", { 425, 581, 84, 107 } },
        { "layerEditor.value.drive", { 804, 581, 63, 107 } },
        { "layerEditor.value.velLevel", { 1025, 581, 63, 107 } },
        { "layerEditor.row.tone.type", { 92, 6, 116, 39 } },
        { "layerEditor.row.tone.level", { 214, 9, 92, 33 } },
        { "layerEditor.row.tone.mute", { 312, 6, 44, 39 } },
        { "layerEditor.row.tone.solo", { 360, 6, 32, 39 } },
    };
    EXPECT_EQ (editor.getComponentID(), "layerEditor");
    for (const auto& p : placed)
    {
        auto* c = child (p.id);
        ASSERT_NE (c, nullptr) << p.id;
        EXPECT_EQ (c->getBounds(), p.bounds) << p.id;
    }

    EXPECT_EQ (editor.titleArea, R (420, 10, 232, 32));
    EXPECT_EQ (editor.rows[1]->nameArea, R (14, 6, 74, 39));
    // Two lines of three groups, with 14 px between neighbours: 422 + 379 + 14 = 815, and 422 +
    // 365 + 14 = 801 in the second line.
    const R groups[] = { { 422, 434, 379, 127 }, { 815, 434, 275, 127 }, { 1104, 434, 138, 127 },
                         { 422, 563, 365, 127 }, { 801, 563, 69, 127 },  { 884, 563, 207, 127 } };
    for (int g = 0; g < 6; ++g)
        EXPECT_EQ (editor.groupAreas[(size_t) g], groups[g]) << ui::LayerEditor::groupName (g);

    auto* curves = child ("layerEditor.curves");
    EXPECT_EQ (curves->getTitle(), "Curves");
    EXPECT_EQ (curves->getHelpText(), "Level and pitch curves of the selected layer over the hit.");
    EXPECT_EQ (child ("layerEditor.row.click")->getHelpText(), "Layer CLICK: click to edit it.");
    EXPECT_EQ (editor.rows[2]->getHelpLine(),
               "CLICK  -  Click: edit this layer. Type, level, mute and solo are here; everything else below.");
    EXPECT_EQ (child ("layerEditor.note")->getTitle(), "Pitch as note");
}

TEST_F (LayerEditorViewTest, ClicksInTheHoleReachThePadGridBelow)
{
    juce::Component frame, grid;
    frame.setBounds (0, 0, 1280, 800);
    frame.setVisible (true);
    grid.setBounds (14, 66, 398, 418);
    frame.addAndMakeVisible (grid);
    // Added after the grid, so the editor lies on top and is asked first. The grid can be reached
    // here just because hitTest turns the point down.
    frame.addAndMakeVisible (editor);
    editor.setVisible (true);

    // The far edges do not belong to the hole: (407, 425) is its last pixel, while x = 408 or y =
    // 426 is already the editor.
    EXPECT_FALSE (editor.hitTest (0, 0));
    EXPECT_FALSE (editor.hitTest (407, 425));
    EXPECT_TRUE (editor.hitTest (408, 0));
    EXPECT_TRUE (editor.hitTest (0, 426));

    // In the editor's coordinates this is (186, 134), inside the hole. The next point is (410,
    // 100), in the bare strip between the hole and the curves, so it gives the editor itself and
    // not a child.
    EXPECT_EQ (frame.getComponentAt (200, 200), &grid);
    EXPECT_EQ (frame.getComponentAt (14 + 410, 66 + 100), &editor);
    // frame and grid end with this test while the editor belongs to the fixture, so the parts are
    // separated before either goes.
    frame.removeAllChildren();
}

TEST_F (LayerEditorViewTest, PadsThatDoNotPlayLayersShowWhyAndUseLayers)
{
    const char* const tail = " The editor works with the drum synth LAYERS.";
    makeSamplePad (100);

    // A selection of -1 is treated like an empty pad. The last case sets the LAYERS model but
    // leaves the source on samples: the model alone is not enough, the pad must also play its
    // synth.
    const struct { std::function<void()> setUp; int pad; juce::String first; } cases[] = {
        { [] {}, 100, "This pad plays samples." },
        { [] {}, 101, "This pad is empty." },
        { [] {}, -1, "This pad is empty." },
        { [] {}, 36, "This pad plays the drum synth KICK." },
        { [this] { processor->kitState.setPadValue (102, PadParam::synthModel, 9.0f); }, 102, "This pad plays samples." },
    };

    for (const auto& c : cases)
    {
        c.setUp();
        ctx.selectedPad = c.pad;
        // The editor does not follow the selection by itself in these tests; what it shows changes
        // with refresh.
        editor.refresh();
        EXPECT_EQ (editor.disabledMessage(), c.first + tail) << c.pad;
        EXPECT_TRUE (editor.useLayersButton.isVisible());
        EXPECT_FALSE (editor.curveView.isVisible());
        EXPECT_FALSE (editor.cells.front().knob->isVisible());
        EXPECT_FALSE (editor.tuneButton.isEnabled());
        EXPECT_TRUE (editor.closeButton.isVisible());
    }

    ctx.selectedPad = 36;
    makeLayersPad();
    editor.refresh();
    EXPECT_FALSE (editor.useLayersButton.isVisible());
    EXPECT_TRUE (editor.curveView.isVisible());
    EXPECT_TRUE (editor.rows[3]->isVisible());
    EXPECT_TRUE (editor.tuneButton.isEnabled());
}

TEST_F (LayerEditorViewTest, UseLayersIsOneStepThatKeepsSamplesPlaying)
{
    makeSamplePad (100);
    processor->kitState.setPadValue (37, PadParam::source, 1.0f);

    // The expected source depends on what the pad had: 2 plays samples and synth together, 1 the
    // synth alone. Going to 1 on pad 100 would silence its sample.
    const struct { int pad; int source; } cases[] = {
        { 100, 2 },   // samples only: they keep playing with the synth
        { 101, 1 },   // empty
        { 36, 1 },    // a Kick with source Synth keeps it
    };

    for (const auto& c : cases)
    {
        controller.history.clear();
        ctx.selectedPad = c.pad;
        // The whole kit is compared as text, so an undo that left anything behind, in the source,
        // the model or the patch, would show.
        const auto before = kitXmlOf();
        const int generation = ctx.generation;

        // Calls the handler directly, so its effects are there at once and no message loop has to
        // run, unlike with triggerClick.
        editor.useLayersButton.onClick();
        EXPECT_EQ ((int) processor->kitState.getPadValue (c.pad, PadParam::synthModel), 9) << c.pad;
        EXPECT_EQ ((int) processor->kitState.getPadValue (c.pad, PadParam::source), c.source) << c.pad;
        ASSERT_EQ (controller.history.undoSteps.size(), 1u) << c.pad;
        EXPECT_EQ (lastStep(), "Use Layers");
        EXPECT_EQ (ctx.generation, generation + 1);

        editor.refresh();
        EXPECT_TRUE (editor.curveView.isVisible()) << c.pad;

        ASSERT_TRUE (controller.undo());
        EXPECT_EQ (kitXmlOf(), before) << c.pad;
        ASSERT_TRUE (controller.redo());
    }

    controller.history.clear();
    // With 128 selected the call must do nothing, so no step may appear in the history.
    ctx.selectedPad = 128;
    editor.useLayers();
    EXPECT_TRUE (controller.history.undoSteps.empty());
}

TEST_F (LayerEditorViewTest, SelectingASlotTurnsTheKnobsAndTheirColour)
{
    makeLayersPad();
    editor.refresh();
    EXPECT_EQ (editor.cells.front().knob->ref.layerOrSlot, 0);

    const int generation = ctx.generation;
    // Sent straight to the row, so it counts as a press on the row even though the type knob
    // covers this spot.
    editor.rows[1]->mouseDown (event (*editor.rows[1], { 200.0f, 20.0f }, left(), { 200.0f, 20.0f }));
    EXPECT_EQ (ctx.synthSlot, 1);
    EXPECT_EQ (ctx.generation, generation + 1);
    EXPECT_EQ (uiChanges, 1);

    // The press changes just the selected slot in ctx. The knobs below are shared by the four
    // slots, and refresh is what points them at slot 1 and gives them its colour.
    editor.refresh();
    for (const auto& c : editor.cells)
    {
        EXPECT_EQ (c.knob->ref.layerOrSlot, 1);
        EXPECT_EQ (c.knob->colour, ui::col::violet);
    }
    EXPECT_TRUE (editor.rows[1]->selected);
    EXPECT_FALSE (editor.rows[0]->selected);

    // A press on a row's knob selects its slot before the knob handles it.
    auto& mute = editor.rows[3]->muteKnob;
    mute.mouseDown (event (mute, { 10.0f, 10.0f }, left(), { 10.0f, 10.0f }));
    mute.mouseUp (event (mute, { 10.0f, 10.0f }, {}, { 10.0f, 10.0f }));
    EXPECT_EQ (ctx.synthSlot, 3);
}

TEST_F (LayerEditorViewTest, ARenderedOverviewArrivesOnATickAndSetsTheAxis)
{
    makeLayersPad (300.0f);
    editor.refresh();
    const auto start = juce::Time::getMillisecondCounter();
    // The overview of a synth pad is not there at once: it takes the message loop and the editor's
    // tick to bring it in. The subtraction of unsigned times stays right even if the millisecond
    // counter wraps round during the wait.
    while (! ctx.waveCache.overview (pad).valid && juce::Time::getMillisecondCounter() - start < 10000)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        editor.tick();
    }
    const auto& overview = ctx.waveCache.overview (pad);
    ASSERT_TRUE (overview.valid);
    // The axis covers the longer of the slot and the rendered hit, with the same 4 percent added
    // to both: 300 ms gives 312, and a hit that rings on longer stretches it further.
    EXPECT_NEAR (editor.curveView.axisMs, std::max (312.0, overview.seconds * 1000.0 * 1.04), 1.0e-6);
}

TEST_F (LayerEditorViewTest, CurveAndNoteButtonsWriteTheViewState)
{
    makeLayersPad();
    editor.refresh();
    EXPECT_EQ (editor.shapesButton.getButtonText(), "LEVEL SHAPES");
    EXPECT_TRUE (editor.levelButton.getToggleState());
    EXPECT_TRUE (editor.noteButton.getToggleState());

    // Cells are found by position, so the id is checked first. If the order of the knobs changes,
    // the test stops here and not at a puzzling text.
    auto& pitchKnob = *editor.cells[4].knob;
    ASSERT_EQ (pitchKnob.getComponentID(), "layerEditor.value.freq");
    // 100 Hz is note 43.35: G1 is 43, and the rest is 35 cents.
    EXPECT_EQ (pitchKnob.getValueText(), "G1 +35 ct");   // BODY at 100 Hz

    // Both handlers write to ctx at once and report one change each; the captions, toggles and
    // knob text follow together with the refresh.
    editor.pitchButton.onClick();
    editor.noteButton.onClick();
    editor.refresh();
    EXPECT_EQ (pitchKnob.getValueText(), "100.0 Hz");
    EXPECT_EQ (ctx.curve, 1);
    EXPECT_FALSE (ctx.pitchAsNote);
    EXPECT_EQ (editor.shapesButton.getButtonText(), "PITCH SHAPES");
    EXPECT_TRUE (editor.pitchButton.getToggleState());
    EXPECT_FALSE (editor.levelButton.getToggleState());
    EXPECT_FALSE (editor.noteButton.getToggleState());
    EXPECT_EQ (uiChanges, 2);

    ctx.layerEditorOpen = true;
    editor.closeButton.onClick();
    EXPECT_FALSE (ctx.layerEditorOpen);
    EXPECT_EQ (uiChanges, 3);
}

TEST_F (LayerEditorViewTest, TuneMenuPutsBodyOnTheChosenNoteAndItIsHeard)
{
    processor->prepareToPlay (48000.0, 512);
    makeLayersPad (400.0f);
    // Gives the second slot a pitch of its own, so that a TUNE which followed the selection
    // instead of BODY would be noticed.
    controller.setLayerValue (pad, 1, LayerValue::freq, 300.0f);
    ctx.synthSlot = 1;   // TUNE changes BODY whatever slot is selected
    editor.refresh();

    const auto items = itemsOf (editor.buildTuneMenu());
    ASSERT_EQ (items.size(), 13u);
    EXPECT_EQ (items[0].second, "TUNE BODY TO");
    EXPECT_EQ (items[1], std::make_pair (1, juce::String ("C")));
    EXPECT_EQ (items[12], std::make_pair (12, juce::String ("B")));

    const auto before = hit();
    controller.history.clear();
    // A popup menu gives 0 when it is closed without a choice, so 0 must not be read as a note.
    editor.tuneMenuResult (0);   // dismissed
    EXPECT_TRUE (controller.history.undoSteps.empty());

    // The nearest note of the chosen name is taken. From 43.35, the C at 48 is 4.65 semitones away
    // and the one at 36 is 7.35, so BODY goes up.
    editor.tuneMenuResult (1);   // C: 100 Hz goes to note 48
    EXPECT_NEAR (12.0 * std::log2 (body().freq / 440.0) + 69.0, 48.0, 1.0e-4);
    EXPECT_EQ (lastStep(), "Tune");
    EXPECT_EQ (controller.getLayerValue (pad, 1, LayerValue::freq), 300.0f);
    const auto tuned = hit();
    // Samples 2400 to 12000 are 0.2 s, starting 50 ms into the hit to leave out its onset. 100 Hz
    // has 20 cycles in that time and 130.8 Hz about 26.
    EXPECT_NEAR (crossings (before, 2400, 12000) / 2, 20, 1);   // 100 Hz over 0.2 s
    EXPECT_NEAR (crossings (tuned, 2400, 12000) / 2, 26, 1);    // 130.8 Hz

    controller.setLayerValue (pad, 0, LayerValue::freq, 100.0f);
    // Back at 100 Hz, note 43.35, the nearest G is 43, just 0.35 below, which is 98.0 Hz.
    editor.tuneMenuResult (8);   // G: note 43
    EXPECT_NEAR (body().freq, 98.0, 0.01);
}

TEST_F (LayerEditorViewTest, ShapesMenuReplacesOnlyTheEditedCurveInOneNamedStep)
{
    processor->prepareToPlay (48000.0, 512);
    makeLayersPad (1000.0f, 24.0f);
    ctx.curve = 1;
    editor.refresh();

    const auto items = itemsOf (editor.buildShapesMenu());
    ASSERT_EQ (items.size(), 11u);
    EXPECT_EQ (items[0].second, "PITCH SHAPES - BODY");
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (items[(size_t) i + 1], std::make_pair (i + 1, juce::String (pitchTable()[(size_t) i].name)));

    const auto levelBefore = body().amp;
    const auto before = hit();
    // Menu ids start at 1 because 0 means dismissed, so id 3 is entry 2 of the table.
    editor.shapesMenuResult (3);
    EXPECT_EQ (lastStep(), "Pitch Shape Zap");
    EXPECT_EQ (controller.history.undoSteps.size(), 1u);
    // The expected curve is the table's entry after sanitiseCurve, not the raw entry, since that
    // call may change nodes.
    const auto zap = LayerPatch::sanitiseCurve (pitchTable()[2].curve, false, {});
    EXPECT_EQ (body().pitch.count, zap.count);
    EXPECT_EQ (body().pitch.nodes[0].value, zap.nodes[0].value);
    EXPECT_EQ (body().amp.count, levelBefore.count);
    // A slow drop from two octaves up over the whole second is heard: many more cycles
    // in the first 100 ms than at the steady base pitch.
    editor.shapesMenuResult (2);
    EXPECT_EQ (lastStep(), "Pitch Shape Slow Drop");
    const auto after = hit();
    // Counted over the first 4800 samples, 100 ms. Two octaves up means four times the frequency,
    // and the slow drop has barely begun by then, so more than twice the crossings is a modest
    // demand.
    EXPECT_GT (crossings (after, 0, 4800), crossings (before, 0, 4800) * 2);

    ctx.curve = 0;
    ctx.synthSlot = 2;
    EXPECT_EQ (itemsOf (editor.buildShapesMenu())[0].second, "LEVEL SHAPES - CLICK");
    // A dismissed menu changes nothing, while an id past the end of the table is held to its last
    // entry instead of reading beyond it.
    editor.shapesMenuResult (0);
    editor.shapesMenuResult (99);   // held to the last template
    EXPECT_EQ (lastStep(), juce::String ("Level Shape ") + ampTable()[9].name);
}

TEST_F (LayerEditorViewTest, CopyAndPasteLayerBetweenTwoInstances)
{
    processor->prepareToPlay (48000.0, 512);
    makeLayersPad();
    ctx.synthSlot = 0;
    editor.copyButton.onClick();
    EXPECT_EQ (controller.getShownText(), "Copied layer BODY");
    EXPECT_TRUE (editor.pasteButton.isEnabled());
    // Copying leaves the kit as it was, so there is nothing to undo.
    EXPECT_TRUE (controller.history.undoSteps.empty());

    // A second instance with its own editor, where the pad plays a Kick made of layers.
    auto other = makeProcessor();
    other->prepareToPlay (48000.0, 512);
    ui::UiContext otherCtx { *other, lf };
    otherCtx.selectedPad = 40;
    other->controller->selectSynthModel (40, 9);
    other->controller->history.clear();
    ui::LayerEditor second { otherCtx };
    second.refresh();
    // The second instance never saw the copy being made, yet it can paste: the copied layer is not
    // tied to the editor or processor it came from.
    EXPECT_TRUE (second.pasteButton.isEnabled());

    const auto sound = [&] (RuskarProcessor& p, int note)
    {
        // The timer callback is called by hand, because the test renders straight after an edit
        // and does not wait for the timer to run.
        p.timerCallback();
        const auto audio = render (p, 30, noteOn (note, 100));
        return std::vector<float> (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
    };
    const auto before = sound (*other, 40);
    // A copy, taken before the paste, against which the three slots that must stay untouched are
    // compared.
    const auto others = other->kitModel.patches[40]->data;

    // The layer was copied from slot 0 and goes to whichever slot is selected in the receiving
    // editor, here 3.
    otherCtx.synthSlot = 3;
    second.pasteButton.onClick();
    const auto& after = other->kitModel.patches[40]->data;
    EXPECT_TRUE (LayerPatch::equal (after.slots[3], body()));
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE (LayerPatch::equal (after.slots[s], others.slots[s])) << s;
    EXPECT_EQ (other->controller->history.undoSteps.back().name, "Paste Layer");
    // The pasted layer may make the hit louder or quieter, so the size of the difference over the
    // first 300 ms is tested and not its direction.
    EXPECT_GT (std::abs (toDb (rmsOf (sound (*other, 40), 0, 14400)) - toDb (rmsOf (before, 0, 14400))), 0.5);

    second.pasteButton.onClick();   // the same slot again: no new step
    EXPECT_EQ (other->controller->history.undoSteps.size(), 1u);
}

} // namespace rmx::test

namespace rmx::test
{
TEST_F (LayerEditorTest, InTheMainViewItCoversTheProViewAndLeavesThePadGridUsable)
{
    makeLayersPad();
    // This view has a ctx of its own, so the selection and the open flag are set on main.ctx; the
    // fixture's ctx has no effect on it.
    ui::MainView main (*processor, lf);
    main.setView (ui::proView);
    main.ctx.selectedPad = pad;
    main.ctx.layerEditorOpen = true;
    // The flags in ctx are plain values. It takes this call to show the editor, hide the pad
    // editor and fill in the new contents, and the same call again below to close it.
    main.refreshAll (true);
    main.setVisible (true);

    auto& editor = main.layerEditor;
    ASSERT_TRUE (editor.isVisible());
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (14, 66, 1252, 700));
    EXPECT_FALSE (main.padEditor.isVisible());
    EXPECT_TRUE (editor.curveView.isVisible());   // refreshed: the pad plays "Layers"

    // In the editor's coordinates this is (86, 134), inside the hole, so the point must fall
    // through to the grid or one of its children even with the editor lying over the whole view.
    auto* under = main.getComponentAt (100, 200);   // a cell of the grid, or the grid
    EXPECT_TRUE (under == &main.padGrid || main.padGrid.isParentOf (under));
    EXPECT_EQ (main.helpFor (&editor.curveView), editor.curveView.getHelpLine());
    EXPECT_EQ (main.helpFor (editor.rows[2].get()), editor.rows[2]->getHelpLine());
    EXPECT_EQ (main.helpFor (&editor.copyButton), "COPY LAYER  -  Copies the selected layer (all values and both curves).");

    main.ctx.layerEditorOpen = false;
    main.refreshAll (true);
    EXPECT_FALSE (editor.isVisible());
}
}
