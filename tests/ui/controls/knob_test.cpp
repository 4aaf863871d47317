// ui::Knob bound to a real processor: reading and writing each kind of value, several
// pads at once, macros, names and texts, undo steps of drags, and the control areas.

#include "model/KitState.h"
#include "ui/controls/Knob.h"
#include "ui/controls/UiFixture.h"

namespace rmx::ui
{
namespace
{
// Checks how a knob turns positions into stored values and back, for each kind of reference it can
// be bound to, and where it draws itself. Tests build a knob with make, move it by drag or
// setNormAsStep, and read the result from the kit state, the host parameters or the patches rather
// than from the knob alone. Positions run from 0 to 1, while the stores keep values in the
// parameter's own range, such as -1 to 1 for pan. The last tests need no window: they compute
// layout rectangles or paint into an image and compare pixels.
struct KnobTest : test::UiFixture
{
    KitState& state = processor.kitState;

    // The size matters here: it sets the control area and, for faders, the distance that a drag
    // needs for the full range.
    std::unique_ptr<Knob> make (ParamRef ref, Knob::Style style = Knob::rotary, int w = 60, int h = 80)
    {
        auto k = std::make_unique<Knob> (ctx, ref, juce::String(), style, col::accent);
        k->setSize (w, h);
        return k;
    }

    // Always passes the point of the press along, because a drag is measured from there and not
    // from the event before.
    juce::MouseEvent event (Knob& k, juce::Point<float> at, juce::Point<float> down,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return mouse (k, at, mods, down);
    }

    /** Press at `from`, drag through each of `steps` (offsets from the press), release there. */
    void drag (Knob& k, std::initializer_list<juce::Point<float>> steps,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const juce::Point<float> from (30.0f, 40.0f);
        k.mouseDown (event (k, from, from, mods));
        // Remembers the last point, so that the release adds no movement of its own.
        auto at = from;
        for (auto s : steps)
        {
            at = from + s;
            k.mouseDrag (event (k, at, from, mods));
        }
        k.mouseUp (event (k, at, from, mods));
    }

    // Finished steps, newest last; a gesture still open does not show.
    std::vector<juce::String> undoNames() const
    {
        std::vector<juce::String> names;
        for (const auto& e : controller.history.undoSteps)
            names.push_back (e.name);
        return names;
    }

    float pan (int pad) const { return state.getPadValue (pad, PadParam::pan); }
};

using P = juce::Point<float>;

TEST_F (KnobTest, DragIsOneNamedStepAfterFourPixels)
{
    auto k = make ({ ParamRef::padValue, PadParam::pan });
    ASSERT_FLOAT_EQ (k->getNorm(), 0.5f);

    // The farthest of these points is 3 px from the press, below the threshold of 4, so neither
    // value nor history may change.
    drag (*k, { { 0, -2 }, { 2, -2 }, { 0, 3 } }); // a 3 px jitter is no drag
    EXPECT_EQ (pan (36), 0.0f);
    EXPECT_TRUE (undoNames().empty());
    EXPECT_EQ (controller.gestureDepth, 0);

    drag (*k, { { 0, -3 }, { 0, -24 }, { 0, -60 } }); // the first counted step takes the whole distance
    // Upwards raises the value: 60 px of 240 add 0.25 to the centre's 0.5.
    EXPECT_NEAR (k->getNorm(), 0.75f, 1e-5f);
    EXPECT_EQ (undoNames(), std::vector<juce::String> { "Pan" });

    // Distances count from the press, not from step to step: 120 px down take 0.5 from 0.75.
    // Adding 60 and 120 would end at 0.
    drag (*k, { { 0, 60 }, { 0, 120 } });
    EXPECT_NEAR (k->getNorm(), 0.25f, 1e-5f);
    drag (*k, { { 0, -400 } }); // 240 px is the whole range
    EXPECT_FLOAT_EQ (k->getNorm(), 1.0f);

    // Written straight to the state, this records no undo step, so the count of 4 below is the
    // four real drags.
    state.setPadValue (36, PadParam::pan, 0.0f);
    drag (*k, { { 0, -120 } }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    // Shift makes the drag eight times finer: 120 px would be 0.5 and become 0.0625.
    EXPECT_NEAR (k->getNorm(), 0.5f + 0.5f / 8.0f, 1e-5f);
    EXPECT_EQ (undoNames().size(), 4u);
    EXPECT_EQ (controller.gestureDepth, 0);

    ASSERT_TRUE (controller.undo());
    // Undo returns to the value at the press of the last drag, the 0 written directly, and not to
    // the 1 of the drag before.
    EXPECT_EQ (pan (36), 0.0f);
}

TEST_F (KnobTest, DragRangesOfStyles)
{
    // Each want is the change of position, not the final one. A filter type at 240 px for the
    // range moves 60 / 240 = 0.25, exactly one of its four steps.
    const struct { ParamRef ref; Knob::Style style; int h; float dy; float want; } cases[] = {
        { { ParamRef::padValue, PadParam::filterType }, Knob::choice, 80, -60.0f, 0.25f }, // 4 steps over 240 px
        { { ParamRef::padValue, PadParam::filterType }, Knob::fader, 60, -60.0f, 0.5f },   // max(30 x 4, 40) = 120 px
        { { ParamRef::padValue, PadParam::sendA }, Knob::fader, 120, -85.0f, 1.0f },       // 97 - 12 = 85 px
        { { ParamRef::padValue, PadParam::sendA }, Knob::fader, 120, -42.5f, 0.5f },
        { { ParamRef::padValue, PadParam::mute }, Knob::toggle, 30, -10.0f, 1.0f },        // a switch never drags: its release clicks
    };
    for (const auto& c : cases)
    {
        state.resetPad (36);
        // Starting at the minimum leaves the whole range free for an upward drag, so no case is
        // cut short by the upper end.
        state.setPadValue (36, c.ref.index, padParamInfo (c.ref.index).minValue);
        auto k = make (c.ref, c.style, 60, c.h);
        const float start = k->getNorm();
        drag (*k, { { 0, c.dy } });
        EXPECT_NEAR (k->getNorm() - start, c.want, 1e-4f) << padParamInfo (c.ref.index).id << " " << c.h;
    }
}

TEST_F (KnobTest, SeveralPadsMoveTogetherKeepingTheirDistance)
{
    state.setPadValue (36, PadParam::pan, 0.0f);  // norm 0.5
    state.setPadValue (37, PadParam::pan, 0.6f);  // norm 0.8
    state.setPadValue (38, PadParam::pan, 1.0f);  // at the end
    // The shown pad is left out of the selection on purpose: it must still move, and the shift of
    // the others is taken from it.
    state.setPadValue (40, PadParam::pan, -0.4f); // current pad, not selected: norm 0.3
    ctx.selection = { 36, 37, 38 };
    ctx.selectedPad = 40;

    auto k = make ({ ParamRef::padValue, PadParam::pan });
    // Going from 0.3 to 0.45 shifts the other pads by the same amount: pad 36 from 0.5 to 0.65,
    // which is a pan of 0.3, and pad 37 from 0.8 to 0.95, which is 0.9. Pad 38 is already at the
    // end and stays there.
    k->setNormAsStep (0.45f); // +0.15 for every pad
    EXPECT_FLOAT_EQ (k->getNorm(), 0.45f); // the current pad lands exactly
    EXPECT_NEAR (pan (36), 0.3f, 1e-5f);
    EXPECT_NEAR (pan (37), 0.9f, 1e-5f);
    EXPECT_FLOAT_EQ (pan (38), 1.0f);
    // However many pads move, the edit is one undo step.
    EXPECT_EQ (undoNames(), std::vector<juce::String> { "Pan" });

    // One selected pad (or a knob bound to a pad) acts on one pad only.
    ctx.selection = { 40 };
    k->setNormAsStep (0.5f);
    // Pad 36 keeps the value from the group move.
    EXPECT_NEAR (pan (36), 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ (pan (40), 0.0f);

    // The reset of several pads leaves the current pad alone unless it is selected.
    ctx.selection = { 36, 37 };
    ctx.selectedPad = 38;
    // Unlike a move, which takes the current pad along, a reset covers the selected pads only.
    k->resetToDefault();
    EXPECT_EQ (pan (36), 0.0f);
    EXPECT_EQ (pan (37), 0.0f);
    EXPECT_EQ (pan (38), 1.0f);
    EXPECT_EQ (undoNames().back(), "Reset Pan");

    // Source and model: every selected pad; the model only where it differs.
    ctx.selection = { 36, 37 };
    auto source = make ({ ParamRef::padValue, PadParam::source }, Knob::choice);
    // The middle of the source's range is value 1, and both selected pads take it as an absolute
    // value.
    source->setNormAsStep (0.5f);
    EXPECT_EQ (state.getPadValue (36, PadParam::source), 1.0f);
    EXPECT_EQ (state.getPadValue (37, PadParam::source), 1.0f);
    const auto steps = undoNames().size();
    source->resetToDefault(); // changes nothing and records nothing
    EXPECT_EQ (undoNames().size(), steps);
}

TEST_F (KnobTest, MacroDrivenPadKnobMovesTheMacro)
{
    // Macro index 2 is the host parameter macro_3. At 0.5 the target stands at 0.2 + 0.5 x (0.6 -
    // 0.2) = 0.4, which is what the knob must read.
    controller.assignToMacro (2, 36, PadParam::cutoff, 0.2f, 0.6f);
    controller.assignToMacro (2, 37, PadParam::pan, 0.0f, 1.0f);
    controller.setHostParam (HostParam::macro_3, 0.5f);

    auto k = make ({ ParamRef::padValue, PadParam::cutoff });
    EXPECT_EQ (k->findMacro(), 2);
    EXPECT_NEAR (k->getNorm(), 0.4f, 1e-5f);
    // The pad's own value is kept under the macro; the edits below must leave it untouched.
    const float stored = state.getPadValue (36, PadParam::cutoff);

    k->setNormAsStep (0.5f); // typed or chosen: the macro goes where the target reaches 0.5
    // The target range is solved for the macro: (0.5 - 0.2) / (0.6 - 0.2) = 0.75.
    EXPECT_NEAR (processor.hostParamValue (HostParam::macro_3), 0.75f, 1e-5f);
    EXPECT_EQ (state.getPadValue (36, PadParam::cutoff), stored);

    // A drag moves the macro itself, 24 / 240 = 0.1, rather than the target, which changes by only
    // 0.04 here.
    drag (*k, { { 0, -24 } }); // 24 px: the macro moves by 0.1
    EXPECT_NEAR (processor.hostParamValue (HostParam::macro_3), 0.85f, 1e-4f);
    EXPECT_EQ (state.getPadValue (36, PadParam::cutoff), stored);
    EXPECT_TRUE (k->getHelpLine().contains ("  (Macro 3)"));

    auto macroKnob = make ({ ParamRef::hostValue, HostParam::macro_3 });
    EXPECT_EQ (macroKnob->getParamName(), "Macro 3");
    // The name is read from the model on each call, so no refresh is needed before the next check.
    processor.kitModel.macros[2].name = "Dirt";
    EXPECT_EQ (macroKnob->getParamName(), "Dirt");
}

TEST_F (KnobTest, HostRestoreDuringADragEndsItWithoutClosingAnything)
{
    juce::MemoryBlock saved;
    // Saved before any edit, so a restore puts the pan back to 0.
    processor.getStateInformation (saved);

    auto k = make ({ ParamRef::padValue, PadParam::pan });
    const P from (30, 40);
    k->mouseDown (event (*k, from, from));
    k->mouseDrag (event (*k, from + P (0, -24), from));
    EXPECT_TRUE (k->gestureOpen);

    // The restore ends every open gesture in the controller while the knob still believes that its
    // own is open. The foreign gesture opened next raises the depth to 1, so a stray close from
    // the knob would show as 0.
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (controller.gestureDepth, 0);
    controller.openGesture ("Other"); // someone else's gesture must stay open

    k->mouseDrag (event (*k, from + P (0, -120), from));
    k->mouseUp (event (*k, from + P (0, -120), from));
    EXPECT_FALSE (k->dragging);
    EXPECT_FALSE (k->gestureOpen);
    EXPECT_EQ (controller.gestureDepth, 1);
    // The rest of the drag must not write either: the restored value stands.
    EXPECT_EQ (pan (36), 0.0f);
    controller.closeGesture();

    // Nor does a release straight after the restore, or a wheel burst's end, or the knob's end.
    for (int way = 0; way < 3; ++way)
    {
        // A new knob for each way, since the last one destroys it: 0 releases a press, 1 lets a
        // wheel burst time out, 2 deletes the knob during a burst.
        auto other = make ({ ParamRef::padValue, PadParam::tune });
        if (way == 0)
            other->mouseDown (event (*other, from, from));
        else
        {
            juce::MouseWheelDetails w {};
            w.deltaY = 0.1f;
            other->mouseWheelMove (event (*other, from, from), w);
        }
        // Makes sure that there is a gesture to lose; a press alone already opens one.
        ASSERT_TRUE (other->gestureOpen);
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        controller.openGesture ("Other");

        if (way == 0)
            other->mouseUp (event (*other, from, from));
        else if (way == 1)
            ASSERT_TRUE (pumpUntil ([&] { return ! other->gestureOpen; }));
        else
            other.reset();
        EXPECT_EQ (controller.gestureDepth, 1) << way;
        // Closes the foreign gesture, so that the next round starts from depth 0.
        controller.closeGesture();
    }
}

TEST_F (KnobTest, ReadingAndWritingEachKind)
{
    // Glue: off reads 0, on never below 0.01; writing sets the threshold.
    auto glue = make ({ ParamRef::glue, 0 });
    EXPECT_EQ (glue->getNorm(), 0.0f);
    EXPECT_EQ (glue->getValueText(), "Off");
    controller.setGlue (0.3f);
    EXPECT_NEAR (glue->getNorm(), 0.3f, 1e-5f);
    EXPECT_EQ (glue->getValueText(), "30 %");
    // The compressor stays on with its threshold at 0, so the knob shows 0.01; 0 is kept for
    // "Off".
    controller.setHostParam (HostParam::comp_threshold, 0.0f);
    EXPECT_FLOAT_EQ (glue->getNorm(), 0.01f);
    glue->resetToDefault();
    EXPECT_EQ (processor.hostParamValue (HostParam::comp_on), 0.0f);

    // A stepped value snaps, ties to even: range 0..4.
    auto filter = make ({ ParamRef::padValue, PadParam::filterType });
    EXPECT_EQ (filter->numSteps(), 4);
    // Positions are scaled by the 4 steps and rounded: 0.4 gives 1.6 and so 2, or 0.5. The ties
    // show the rounding to even: 1.5 goes up to 2, but 0.5 goes down to 0. Input beyond the range
    // is clamped.
    const struct { float in, out; } snaps[] = { { 0.4f, 0.5f }, { 0.375f, 0.5f }, { 0.125f, 0.0f }, { 2.0f, 1.0f } };
    for (const auto& s : snaps)
    {
        filter->apply (s.in);
        EXPECT_FLOAT_EQ (filter->getNorm(), s.out) << s.in;
    }

    // Sample layer, host and slot values go to their own stores, whatever the selection.
    ctx.selection = { 36, 37 };
    // The third field of the reference is the layer, here 2. Pad 37 is selected as well but must
    // keep its 0, because layer edits reach the current pad only.
    auto layer = make ({ ParamRef::layerValue, LayerParam::tune, 2 });
    layer->setNormAsStep (1.0f);
    EXPECT_EQ (state.getLayerValue (36, 2, LayerParam::tune), 24.0f);
    EXPECT_EQ (state.getLayerValue (37, 2, LayerParam::tune), 0.0f);

    auto host = make ({ ParamRef::hostValue, HostParam::master_volume });
    host->setNormAsStep (0.0f);
    EXPECT_EQ (processor.hostParamValue (HostParam::master_volume), hostParamInfo (HostParam::master_volume).minValue);

    auto slot = make ({ ParamRef::slotValue, (int) LayerValue::level, 1 });
    // Reading must cope with a pad that has no patch; the first write below creates it.
    EXPECT_EQ (slot->getValueText(), "0 dB") << "no patch: the default";
    slot->setNormAsStep (1.0f);
    ASSERT_NE (processor.kitModel.patches[36], nullptr);
    EXPECT_EQ (processor.kitModel.patches[36]->data.slots[1].level, 12.0f);

    // Inert kinds read 0, show nothing and write nothing.
    auto inert = make ({ 5, 0 });
    const auto before = undoNames().size();
    inert->setNormAsStep (1.0f);
    EXPECT_EQ (inert->getNorm(), 0.0f);
    EXPECT_EQ (inert->getValueText(), "");
    EXPECT_EQ (undoNames().size(), before);
}

TEST_F (KnobTest, NamesTextsAndHelpOfSynthControls)
{
    auto k = make ({ ParamRef::padValue, PadParam::synP1 });
    // Without a model the synth knob has no range or unit, so name, text and help fall back to
    // generic ones and there are no steps.
    state.setSynthModel (36, 0);
    EXPECT_EQ (k->getParamName(), "Synth 1");
    EXPECT_EQ (k->getValueText(), "-");
    EXPECT_EQ (k->getParamHelp(), "Control of the drum synth; choose a synth model first.");
    EXPECT_EQ (k->numSteps(), 0);

    state.setSynthModel (36, SynthModel::kick);
    // The title and description are those seen by accessibility, and they are brought up to date
    // by refresh.
    k->refresh(); // the name follows the model
    EXPECT_EQ (k->getTitle(), synthKnobInfo (SynthModel::kick, 0).label);
    EXPECT_EQ (k->getDescription(), synthKnobInfo (SynthModel::kick, 0).help);

    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    // zeroPos is where value 0 lies in the range: in the middle for pan, a third of the way up for
    // pitchAmt. A range whose bottom means "Off" counts from its bottom instead.
    EXPECT_FLOAT_EQ (pan->zeroPos(), 0.5f);
    auto amount = make ({ ParamRef::slotValue, (int) LayerValue::pitchAmt });
    EXPECT_FLOAT_EQ (amount->zeroPos(), 1.0f / 3.0f);
    auto volume = make ({ ParamRef::padValue, PadParam::volume }); // "Off" at its minimum
    EXPECT_EQ (volume->zeroPos(), 0.0f);

    ctx.selection = { 36, 37, 38 };
    // The pointer is narrowed to a plain Component first, so the dynamic_cast has to find
    // HelpProvider at run time; it gives null if the knob does not implement it.
    auto* provider = dynamic_cast<HelpProvider*> (static_cast<juce::Component*> (pan.get())); // as the hover search finds it
    ASSERT_NE (provider, nullptr);
    // The pad count appears because an edit would reach all three selected pads.
    EXPECT_EQ (provider->getHelpLine(), "PAN  C  (3 pads)  -  " + juce::String (padParamInfo (PadParam::pan).help)
                                       + "  Drag (Shift: fine), double-click: default, right-click: menu.");
}

TEST_F (KnobTest, ControlAreas)
{
    using R = juce::Rectangle<float>;
    struct Case { Knob::Style style; int w, h; bool label; R area; };
    // The dial is the largest square left over, centred: 60 - 14 - 14 = 32, at x = (40 - 32) / 2 =
    // 4. A labelled choice is 30 px high and centred, (80 - 30) / 2 = 25. A fader loses 4 px of
    // its width and 23 px of its height.
    const Case cases[] = {
        { Knob::rotary, 40, 60, true, { 4, 14, 32, 32 } },    // label 14, value 14, dial 32
        { Knob::rotary, 60, 60, false, { 8, 2, 44, 44 } },    // no label: 2 px from the top
        { Knob::choice, 80, 60, false, { 0, 0, 80, 60 } },
        { Knob::choice, 80, 80, true, { 0, 25, 80, 30 } },
        { Knob::toggle, 60, 24, true, { 0, 0, 60, 24 } },
        { Knob::fader, 30, 60, true, { 2, 4, 26, 37 } },
        { Knob::fader, 30, 120, true, { 2, 4, 26, 97 } },
        { Knob::dragField, 50, 20, true, { 0, 0, 50, 20 } },
    };
    for (const auto& c : cases)
    {
        auto k = make ({ ParamRef::padValue, PadParam::pan }, c.style, c.w, c.h);
        // Set after the construction and sizing, so the area has to be worked out on each call and
        // not stored at resize.
        k->showLabel = c.label;
        EXPECT_EQ (k->getControlArea(), c.area) << (int) c.style << " " << c.w << "x" << c.h;
    }
}

TEST_F (KnobTest, PaintedLooksAtAnchorPoints)
{
    // Paints the knob and its children without a window. The image is filled with the background
    // first, because translucent parts blend with what lies below them.
    const auto render = [] (Knob& k)
    {
        juce::Image image (juce::Image::ARGB, k.getWidth(), k.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (col::bg);
        k.paintEntireComponent (g, false);
        return image;
    };
    // Allows 23 levels of difference per channel, so that shading does not fail a match.
    const auto near = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) < 24
                                                                   && std::abs (a.getGreen() - b.getGreen()) < 24
                                                                   && std::abs (a.getBlue() - b.getBlue()) < 24; };

    // The fader's meter column at x 28..32 of a 36 x 120 fader (control area 2, 4, 32, 97).
    auto fader = make ({ ParamRef::padValue, PadParam::sendA }, Knob::fader, 36, 120);
    // The column spans y 4 to 101. At level 0.5 the point y 30 lies above the filled part and y 90
    // inside it; near full level the top turns to the danger colour.
    const struct { float level; int y; juce::Colour colour; } meters[] = {
        { 0.0f, 90, col::well }, { 0.5f, 30, col::well }, { 0.5f, 90, col::mint }, { 0.98f, 10, col::danger },
    };
    for (const auto& m : meters)
    {
        fader->meterLevel = m.level;
        const auto pixel = render (*fader).getPixelAt (30, m.y);
        EXPECT_TRUE (near (pixel, m.colour)) << m.level << " at " << m.y << ": " << pixel.toDisplayString (false);
    }

    // A macro-driven rotary knob shows the gold badge at the top right of its dial.
    controller.assignToMacro (2, 36, PadParam::cutoff, 0.0f, 1.0f);
    auto cutoff = make ({ ParamRef::padValue, PadParam::cutoff }, Knob::rotary, 64, 84);
    const auto area = cutoff->getControlArea();
    // The badge is drawn at alpha 0xe6, about 90 %, so the expected colour is gold mixed with the
    // background.
    const auto badgeGold = col::bg.overlaidWith (col::gold.withAlpha ((juce::uint8) 0xe6));
    const auto badge = render (*cutoff).getPixelAt ((int) area.getRight() - 2, (int) area.getY() + 1);
    EXPECT_TRUE (near (badge, badgeGold)) << badge.toDisplayString (false);
    controller.removeFromMacro (36, PadParam::cutoff);
    // The same pixel must lose the gold once the macro is removed; otherwise the check above could
    // match something that is always drawn.
    EXPECT_FALSE (near (render (*cutoff).getPixelAt ((int) area.getRight() - 2, (int) area.getY() + 1), badgeGold));
}
TEST_F (KnobTest, MacroBadgeStaysInsideSmallKnobs)
{
    // Painted without a clip onto a larger image, so that anything drawn outside the knob
    // shows; the mixer's send knobs are 34 x 52 with a 24 px dial.
    const auto badgeGold = col::bg.overlaidWith (col::gold.withAlpha ((juce::uint8) 0xe6));
    // Narrower than the 24 in the test above, because every pixel of the image is judged and other
    // colours must not count as badge.
    const auto isBadge = [&] (juce::Colour c) { return std::abs (c.getRed() - badgeGold.getRed()) < 12
                                                       && std::abs (c.getGreen() - badgeGold.getGreen()) < 12
                                                       && std::abs (c.getBlue() - badgeGold.getBlue()) < 12; };
    controller.assignToMacro (3, 36, PadParam::sendA, 0.0f, 1.0f);

    const struct { int w, h; } sizes[] = { { 34, 52 }, { 24, 40 }, { 20, 20 }, { 64, 84 } };
    for (const auto& size : sizes)
    {
        auto k = make ({ ParamRef::padValue, PadParam::sendA }, Knob::rotary, size.w, size.h);
        // The margin is as wide as the smallest knob, which leaves room for a misplaced badge to
        // be seen on any side.
        constexpr int margin = 20;
        juce::Image image (juce::Image::ARGB, size.w + 2 * margin, size.h + 2 * margin, true);
        {
            // The inner block ends the Graphics before the pixels are read, so that all drawing
            // has reached the image.
            juce::Graphics g (image);
            g.fillAll (col::bg);
            // Moves the knob's own (0, 0) to (20, 20) in the image, matching bounds below.
            g.setOrigin ({ margin, margin });
            // Calling paint directly keeps the knob's bounds from clipping the drawing.
            k->paint (g);
        }
        int inside = 0, outside = 0;
        const juce::Rectangle<int> bounds (margin, margin, size.w, size.h);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isBadge (image.getPixelAt (x, y)))
                    ++(bounds.contains (x, y) ? inside : outside);
        EXPECT_EQ (outside, 0) << size.w << " x " << size.h;
        // Without a minimum count inside, a badge that is not drawn at all would pass the check
        // above.
        EXPECT_GT (inside, 60) << size.w << " x " << size.h << ": the badge is drawn";
    }
}
}
}
