// ui::Knob's gestures on a real processor: clicks, double-clicks, wheel bursts, the
// right-click menu with its results, the list of choices, typed values and the
// accessibility value interface.

#include "model/KitState.h"
#include "model/SynthModels.h"
#include "ui/controls/Knob.h"
#include "ui/controls/UiFixture.h"

namespace rmx::ui
{
namespace
{
// Drives single knobs with synthetic mouse, wheel, menu and accessibility calls, then checks what
// reached the pad state, the host parameters, the macros and the undo history. A test builds a
// knob with make, acts on it through click, wheel or a direct call of its handlers, and compares
// undoNames and gestureDepth to see that edits were grouped and closed. The fixture gives each
// test its own processor, controller and context, so steps and macros do not carry over between
// tests. Knobs are locals of the test body and so go away before the context they were built with.
struct KnobGestures : test::UiFixture
{
    // Binding here is valid because the base fixture, with its processor, is fully constructed
    // before this member.
    KitState& state = processor.kitState;

    // No parent lays the knob out, so it gets its size here; 60 x 80 puts the point (30, 40) used
    // by click and wheel at its centre.
    std::unique_ptr<Knob> make (ParamRef ref, Knob::Style style = Knob::rotary)
    {
        auto k = std::make_unique<Knob> (ctx, ref, juce::String(), style, col::accent);
        k->setSize (60, 80);
        return k;
    }

    // Sends one press and one release at the same point, so no movement is seen. With clicks == 2
    // the double-click arrives between them, while the press is still held, and no single click
    // precedes it.
    void click (Knob& k, int clicks = 1)
    {
        const juce::Point<float> at (30, 40);
        const auto left = juce::ModifierKeys::leftButtonModifier;
        k.mouseDown (mouse (k, at, left, at, clicks));
        if (clicks == 2)
            k.mouseDoubleClick (mouse (k, at, left, at, clicks));
        // The release carries no button modifier, unlike the press.
        k.mouseUp (mouse (k, at, {}, at, clicks));
    }

    void wheel (Knob& k, float dy)
    {
        // The braces zero every field, so deltaY is the only movement the knob gets.
        juce::MouseWheelDetails w {};
        w.deltaY = dy;
        k.mouseWheelMove (mouse (k, { 30, 40 }), w);
    }

    // Lists the finished steps with the newest last, which is why tests look at back(). An edit
    // whose gesture is still open is not in the list yet.
    std::vector<juce::String> undoNames() const
    {
        std::vector<juce::String> names;
        for (const auto& e : controller.history.undoSteps)
            names.push_back (e.name);
        return names;
    }

    /** One line per menu item: "id text" with "[off]" and "[x]" marks; headers and
        separators as "# text" and "--"; a submenu's items indented below it. */
    static juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
    {
        juce::StringArray lines;
        // The iterator stays on one level; submenus are reached through the recursion below, which
        // keeps their indentation.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSectionHeader)
                lines.add (indent + "# " + item.text);
            else if (item.isSeparator)
                lines.add (indent + "--");
            else
                lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [off]")
                           + (item.isTicked ? " [x]" : ""));
            // A submenu's lines follow directly after its parent, so they shift the index of
            // whatever comes later in the menu.
            if (item.subMenu != nullptr)
                lines.addArray (describe (*item.subMenu, indent + "  "));
        }
        return lines;
    }
};

TEST_F (KnobGestures, MenuItemsByKnob)
{
    // Pads 60 to 67 each add one target to macro index 4; eight targets disable its entry.
    for (int m = 0; m < 8; ++m) // macro 5 full
        controller.assignToMacro (4, 60 + m, PadParam::tune, 0.0f, 1.0f);
    processor.kitModel.macros[1].name = "Air";

    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    const auto lines = describe (pan->buildMenu());
    ASSERT_EQ (lines.size(), 22);
    EXPECT_EQ (lines[0], "# PAN   C");
    EXPECT_EQ (lines[1], "1 Enter Value...");
    EXPECT_EQ (lines[2], "2 Reset to Default");
    EXPECT_EQ (lines[3], "--");
    EXPECT_EQ (lines[4], "0 Assign to Macro");
    EXPECT_EQ (lines[5], "  100 Macro 1");
    // Item ids are 100 plus the macro index, so the renamed macro 1 is 101 and shows its name in
    // place of a number.
    EXPECT_EQ (lines[6], "  101 Air");
    EXPECT_EQ (lines[9], "  104 Macro 5  (8) [off]");
    EXPECT_EQ (lines[20], "  115 Macro 16");
    EXPECT_EQ (lines[21], "3 Remove from Macro [off]");

    auto filter = make ({ ParamRef::padValue, PadParam::filterType }, Knob::choice);
    // A choice has no "Enter Value...", so the reset comes straight after the header.
    EXPECT_EQ (describe (filter->buildMenu())[1], "2 Reset to Default");

    auto source = make ({ ParamRef::padValue, PadParam::source }, Knob::choice);
    // The source cannot be driven by a macro: even the separator before the macro items is gone.
    EXPECT_EQ (describe (source->buildMenu()), juce::StringArray ({ "# SOURCE   Synth", "2 Reset to Default" }));

    auto macro = make ({ ParamRef::hostValue, HostParam::macro_3 });
    // A macro's own knob offers a rename where a pad knob has the assign and remove items.
    EXPECT_EQ (describe (macro->buildMenu()),
               juce::StringArray ({ "# MACRO 3   0 %", "1 Enter Value...", "2 Reset to Default", "--", "4 Rename Macro..." }));
}

TEST_F (KnobGestures, AssignToMacroAndRemove)
{
    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    // The knob's position at the time of the assignment becomes the target's minimum, checked
    // below as 0.25.
    pan->setNormAsStep (0.25f);
    // A value other than 0 beforehand shows that assigning the first target really resets the
    // macro.
    controller.setHostParam (HostParam::macro_3, 0.7f);

    // 102 is macro index 2, shown as Macro 3.
    pan->menuResult (102);
    const auto& t = processor.kitModel.macros[2].targets[0];
    EXPECT_EQ (t.pad, 36);
    EXPECT_EQ (t.param, PadParam::pan);
    EXPECT_FLOAT_EQ (t.min, 0.25f);
    EXPECT_FLOAT_EQ (t.max, 1.0f);
    EXPECT_EQ (processor.hostParamValue (HostParam::macro_3), 0.0f); // a new macro starts at 0 %: the pad keeps its sound
    // The knob now reads through the macro: at 0 % the target sits at its minimum, 0.25, so the
    // position has not moved.
    EXPECT_FLOAT_EQ (pan->getNorm(), 0.25f);
    EXPECT_EQ (ctx.macro, 2);
    EXPECT_EQ (undoNames().back(), "Assign to Macro");

    const auto lines = describe (pan->buildMenu());
    // The entry now counts its one target and is ticked, because this knob is driven by it.
    EXPECT_EQ (lines[7], "  102 Macro 3  (1) [x]");
    EXPECT_EQ (lines[21], "3 Remove from Macro 3");

    // A value at its top gives a target that falls; a macro already in use keeps its value.
    auto tune = make ({ ParamRef::padValue, PadParam::tune, 0, 40 });
    // From position 1 a target rising to 1 would have no range, so the assignment must run from 1
    // down to 0.
    tune->setNormAsStep (1.0f);
    controller.setHostParam (HostParam::macro_3, 0.5f);
    tune->menuResult (102);
    EXPECT_FLOAT_EQ (processor.kitModel.macros[2].targets[1].min, 1.0f);
    EXPECT_FLOAT_EQ (processor.kitModel.macros[2].targets[1].max, 0.0f);
    EXPECT_EQ (processor.hostParamValue (HostParam::macro_3), 0.5f);

    // Removing works on this knob's target only; the tune target of pad 40 stays in the same
    // macro.
    pan->menuResult (3);
    EXPECT_EQ (pan->findMacro(), -1);
    EXPECT_EQ (tune->findMacro(), 2);
}

TEST_F (KnobGestures, EnterValueAndRenameThroughTheTextField)
{
    juce::Component* shownOn = nullptr;
    juce::String initial;
    std::function<void (const juce::String&)> typed;
    // Stands in for the text field: it keeps the component, the initial text and the completion
    // callback, so the test can "type" whenever it likes by calling typed.
    ctx.editText = [&] (juce::Component& c, const juce::String& text, std::function<void (const juce::String&)> done)
    {
        shownOn = &c;
        initial = text;
        typed = std::move (done);
    };

    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    pan->menuResult (1);
    EXPECT_EQ (shownOn, pan.get());
    EXPECT_EQ (initial, "C");
    typed ("L50");
    // "L50" is fully left, so the pan goes to the bottom of its range, -1.
    EXPECT_FLOAT_EQ (state.getPadValue (36, PadParam::pan), -1.0f);
    EXPECT_EQ (undoNames().back(), "Pan");

    pan->menuResult (1);
    pan.reset(); // the knob went away while the field was open
    // The callback outlives the knob and must then do nothing; "R50" would otherwise move the pan
    // to the other end.
    typed ("R50");
    EXPECT_FLOAT_EQ (state.getPadValue (36, PadParam::pan), -1.0f);

    auto macro = make ({ ParamRef::hostValue, HostParam::macro_3 });
    macro->menuResult (4);
    EXPECT_EQ (initial, "Macro 3");
    typed ("Dirt");
    EXPECT_EQ (processor.kitModel.macros[2].name, "Dirt");
}

TEST_F (KnobGestures, TypedValuesInUnits)
{
    // Reads a synth knob back in its own unit by passing the pad's stored value through the
    // model's knob description. The model given must be the one set on pad 36, or the unit and
    // range are wrong.
    const auto synthValue = [&] (int model, int knob)
    {
        return synthKnobInfo (model, knob).valueAt (state.getPadValue (36, firstSynthKnobParam + knob));
    };

    state.setSynthModel (36, SynthModel::snare);
    auto color = make ({ ParamRef::padValue, firstSynthKnobParam + 5 }); // Hz, 1000..10000
    // "50k" is clamped to the top of the range, and text without a number ends at the bottom, 1000
    // Hz.
    const struct { const char* text; float hz; } hz[] = { { "2.5k", 2500.0f }, { "2.5 kHz", 2500.0f }, { "50k", 10000.0f },
                                                          { "3000", 3000.0f }, { "abc", 1000.0f } };
    for (const auto& c : hz)
    {
        color->enterValue (c.text);
        // The tolerance is relative, 0.25 Hz at 2500 Hz, as the value passes through a float
        // position and back.
        EXPECT_NEAR (synthValue (SynthModel::snare, 5), c.hz, c.hz * 1e-4f) << c.text;
    }

    state.setSynthModel (36, SynthModel::kick);
    auto decay = make ({ ParamRef::padValue, firstSynthKnobParam + 1 }); // ms, 50..3000
    // The suffix is read without regard to case and converted to the knob's unit: "1.5s" is 1500
    // ms, and "150 MS" stays 150.
    const struct { const char* text; float ms; } ms[] = { { "1.5s", 1500.0f }, { "150ms", 150.0f }, { "150 MS", 150.0f },
                                                          { "2 S", 2000.0f } };
    for (const auto& c : ms)
    {
        decay->enterValue (c.text);
        EXPECT_NEAR (synthValue (SynthModel::kick, 1), c.ms, c.ms * 1e-4f) << c.text;
    }
    auto clickLevel = make ({ ParamRef::padValue, firstSynthKnobParam + 3 }); // percent
    clickLevel->enterValue ("50");
    // A bare number on a percent knob counts as percent, so 50 is stored as 0.5 and not clamped to
    // 1.
    EXPECT_NEAR (synthValue (SynthModel::kick, 3), 0.5f, 1e-5f);

    // A synth control of a pad without a model takes nothing.
    state.setSynthModel (37, 0);
    auto none = make ({ ParamRef::padValue, firstSynthKnobParam, 0, 37 });
    const auto before = state.getPadValue (37, firstSynthKnobParam);
    none->enterValue ("0.9");
    EXPECT_EQ (state.getPadValue (37, firstSynthKnobParam), before);

    auto glue = make ({ ParamRef::glue, 0 });
    glue->enterValue ("30 %");
    // Glue has no value of its own here: the typed 30 % shows up as the compressor's threshold.
    EXPECT_NEAR (processor.hostParamValue (HostParam::comp_threshold), -11.8f, 1e-4f);

    auto pitch = make ({ ParamRef::slotValue, (int) LayerValue::freq });
    // Note names count middle C as C3, so E1 is MIDI note 40: 440 x 2^((40 - 69) / 12) = 82.4069
    // Hz. A number after the note is in cents, half a semitone for "C3 +50". A letter without an
    // octave is no note and ends at 20 Hz.
    const struct { const char* text; float hz; } notes[] = { { "E1", 82.4069f }, { "Bb2", 233.082f }, { "C3 +50", 269.292f },
                                                             { "e", 20.0f }, { "2.5k", 2500.0f },
                                                             { "C99999999999", 100.0f } }; // beyond reach: the default
    for (const auto& c : notes)
    {
        pitch->enterValue (c.text);
        EXPECT_NEAR (controller.getLayerValue (36, 0, LayerValue::freq), c.hz, c.hz * 1e-4f) << c.text;
    }
    auto phase = make ({ ParamRef::slotValue, (int) LayerValue::phase });
    phase->enterValue ("-30");
    // A negative phase is clamped to 0, not wrapped round the circle.
    EXPECT_EQ (controller.getLayerValue (36, 0, LayerValue::phase), 0.0f);

    const auto steps = undoNames().size();
    pitch->enterValue ("   "); // nothing typed: nothing happens
    EXPECT_EQ (undoNames().size(), steps);
}

TEST_F (KnobGestures, ClicksDoubleClicksAndChoices)
{
    // A toggle switches on each click, and each switch is an undo step of its own.
    auto mute = make ({ ParamRef::padValue, PadParam::mute }, Knob::toggle);
    click (*mute);
    EXPECT_EQ (state.getPadValue (36, PadParam::mute), 1.0f);
    click (*mute);
    EXPECT_EQ (state.getPadValue (36, PadParam::mute), 0.0f);
    EXPECT_EQ (undoNames(), (std::vector<juce::String> { "Mute", "Mute" }));

    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    click (*pan); // a press without movement records nothing
    EXPECT_EQ (undoNames().size(), 2u);
    // Moves the pan off its default, so the double-click has something to reset.
    pan->setNormAsStep (0.9f);
    click (*pan, 2);
    EXPECT_EQ (state.getPadValue (36, PadParam::pan), 0.0f);
    EXPECT_EQ (undoNames().back(), "Reset Pan");
    // Press, double-click and release must balance: a depth above 0 would hold later edits in an
    // unfinished gesture.
    EXPECT_EQ (controller.gestureDepth, 0);

    click (*mute, 2); // switches ignore double-clicks (their clicks still switch)
    EXPECT_NE (undoNames().back(), "Reset Mute");

    auto output = make ({ ParamRef::padValue, PadParam::output }, Knob::choice);
    // 16 outputs give 15 intervals, so 2/15 is value 2, the third entry. Choice ids are the value
    // plus one, hence "3 Out 3".
    output->setNormAsStep (2.0f / 15.0f);
    const auto lines = describe (output->buildChoices());
    ASSERT_EQ (lines.size(), 17);
    EXPECT_EQ (lines[0], "# OUTPUT");
    EXPECT_EQ (lines[1], "1 Main");
    EXPECT_EQ (lines[3], "3 Out 3 [x]");
    output->choiceResult (16);
    EXPECT_EQ (state.getPadValue (36, PadParam::output), 15.0f);
    // A popup menu returns 0 when it is dismissed, so 0 must leave the value alone.
    output->choiceResult (0);
    EXPECT_EQ (state.getPadValue (36, PadParam::output), 15.0f);

    int presses = 0;
    pan->onPress = [&] { ++presses; };
    click (*pan);
    EXPECT_EQ (presses, 1);
}

TEST_F (KnobGestures, WheelBurstsAreOneStepUntil450msPass)
{
    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    // Waits by pumping the message loop instead of sleeping, so that the knob's timer can run and
    // close a burst meanwhile.
    const auto pause = [] (double ms)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
        pumpUntil ([end] { return juce::Time::getMillisecondCounterHiRes() >= end; });
    };

    wheel (*pan, 0.1f);
    pause (300.0);
    wheel (*pan, 0.1f);
    // Each 0.1 of wheel travel moves the position by 0.02, so two of them go from 0.5 to 0.54.
    EXPECT_NEAR (pan->getNorm(), 0.54f, 1e-5f);
    EXPECT_TRUE (undoNames().empty()); // still open
    ASSERT_TRUE (pumpUntil ([&] { return ! pan->gestureOpen; }));
    EXPECT_EQ (undoNames().size(), 1u);

    // The 500 ms pause is longer than the 450 ms limit, so these two wheel moves become two steps,
    // three with the burst before.
    wheel (*pan, -0.1f);
    pause (500.0);
    wheel (*pan, -0.1f);
    ASSERT_TRUE (pumpUntil ([&] { return ! pan->gestureOpen; }));
    EXPECT_EQ (undoNames(), (std::vector<juce::String> { "Pan", "Pan", "Pan" }));
    EXPECT_NEAR (pan->getNorm(), 0.5f, 1e-5f);

    // A stepped value moves a step; a press closes a running burst at once.
    auto tune = make ({ ParamRef::padValue, PadParam::tune });
    wheel (*tune, 0.1f);
    EXPECT_EQ (state.getPadValue (36, PadParam::tune), 1.0f);
    // The press must end the burst itself; the check follows at once, with no message loop in
    // between for the timer.
    click (*tune);
    EXPECT_FALSE (tune->gestureOpen);
    EXPECT_EQ (undoNames().back(), "Tune");
    EXPECT_EQ (controller.gestureDepth, 0);

    // A gesture still open when the knob goes away is closed.
    wheel (*tune, 0.1f);
    tune.reset();
    EXPECT_EQ (controller.gestureDepth, 0);
    // Closing the gesture on destruction keeps the value: the wheel moved the tune from 1 to 2.
    EXPECT_EQ (state.getPadValue (36, PadParam::tune), 2.0f);
}

TEST_F (KnobGestures, AccessibilityValueInterface)
{
    const struct { Knob::Style style; juce::AccessibilityRole role; } roles[] = {
        { Knob::rotary, juce::AccessibilityRole::slider },
        { Knob::fader, juce::AccessibilityRole::slider },
        { Knob::choice, juce::AccessibilityRole::comboBox },
        { Knob::toggle, juce::AccessibilityRole::toggleButton },
    };
    for (const auto& r : roles)
    {
        // Every case binds the same parameter, so the role can come only from the style.
        auto k = make ({ ParamRef::padValue, PadParam::pan }, r.style);
        EXPECT_EQ (k->createAccessibilityHandler()->getRole(), r.role);
    }

    // JUCE gives no handler to a component without a window here; ask the knob for its own.
    auto pan = make ({ ParamRef::padValue, PadParam::pan });
    // The handler owns the value interface, so it has to stay alive as long as value is used.
    const auto handler = pan->createAccessibilityHandler();
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    // The interface works in positions from 0 to 1, so a centred pan reads 0.5 while its text is
    // "C".
    EXPECT_EQ (value->getCurrentValue(), 0.5);
    EXPECT_EQ (value->getCurrentValueAsString(), "C");
    EXPECT_EQ (value->getRange().getMinimumValue(), 0.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 1.0);
    EXPECT_EQ (value->getRange().getInterval(), 0.01);

    value->setValue (1.0);
    EXPECT_EQ (state.getPadValue (36, PadParam::pan), 1.0f);
    value->setValueAsString ("0.25"); // a position, not a value in units
    // Position 0.25 in the pan's range of -1 to 1 is -1 + 0.25 x 2 = -0.5.
    EXPECT_FLOAT_EQ (state.getPadValue (36, PadParam::pan), -0.5f);
    EXPECT_EQ (undoNames(), (std::vector<juce::String> { "Pan", "Pan" }));
}
}
}
