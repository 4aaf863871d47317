// The mixer: strips bound to the pads of the shown bank, their layout, repaints only on
// a change of what they show, meters, clicks and right-clicks.

#include "ui/controls/UiFixture.h"
#include "ui/main/MixerPanel.h"
#include "ui/controls/PadLook.h"
#include "model/KitModel.h"
#include "model/KitState.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Drives a mixer panel through the context it shares with the fixture: a test changes the bank,
// selection, pad levels or kit model, calls refresh or updateMeters, then checks what the strips
// and knobs took over. Changing the context alone rebinds nothing; the refresh carries the change
// across. Repaints are counted by counters installed on single components, so a test can tell a
// strip's repaint from a knob's. Pads are numbered by note from 36 in bank 0, while strips and
// levels are indexed by slot, 0 to 15.
struct MixerPanelTest : UiFixture
{
    // Built after the base fixture and destroyed before it, so the context it refers to outlives
    // it.
    MixerPanel panel { ctx };

    void SetUp() override
    {
        showAsTab (panel);
        // Forced, so that each test starts with bound strips and a later unforced refresh has a
        // state to compare with.
        panel.refresh (true);
    }
};

TEST_F (MixerPanelTest, StripsShowTheShownBanksPads)
{
    EXPECT_EQ (panel.getComponentID(), "mixer");
    EXPECT_EQ (panel.strips[0]->getComponentID(), "mixer.0");
    EXPECT_EQ (panel.strips[0]->pad, 36);
    EXPECT_EQ (panel.strips[15]->pad, 51);

    // 80 is 5 * 16: strip 0 gets 80 + 36 = 116, and the numbers wrap to 0 after strip 11 has taken
    // 127.
    ctx.bank = 5;
    panel.refresh (false);
    EXPECT_EQ (panel.strips[15]->pad, 3); // (80 + 15 + 36) mod 128
    EXPECT_EQ (panel.strips[0]->pad, 116);
    for (auto& k : panel.strips[15]->knobs)
        EXPECT_EQ (k->ref.pad, 3);
    EXPECT_EQ (panel.strips[15]->getHelpLine(),
               "CHANNEL D#-2  " + padDisplayName (ctx, 3) + "  -  Click the name: select the pad; right-click: pad menu.");
}

TEST_F (MixerPanelTest, KnobsInTheirOrderWithTheirBindings)
{
    const struct { const char* label; int value; int style; juce::Colour colour; const char* title; } rows[] = {
        { "VOLUME", PadParam::volume, 4, col::accent, "Volume" }, { "PAN", PadParam::pan, 0, col::accent, "Pan" },
        { "REV", PadParam::sendA, 0, col::violet, "Reverb send" }, { "DLY", PadParam::sendB, 0, col::violet, "Delay send" },
        { "M", PadParam::mute, 2, col::amber, "Mute" },            { "S", PadParam::solo, 2, col::gold, "Solo" },
        { "", PadParam::output, 1, col::accent, "Output" },
    };
    // Built outside the panel, since SetUp has already bound the panel's own strips to real pads.
    MixerStrip fresh (ctx, 2);
    for (size_t i = 0; i < 7; ++i)
    {
        const auto& k = *fresh.knobs[i];
        EXPECT_EQ (k.label, rows[i].label);
        EXPECT_EQ (k.ref.kind, 0);
        EXPECT_EQ (k.ref.index, rows[i].value);
        EXPECT_EQ (k.ref.pad, 0) << "bound to pad 0 until the first refresh";
        EXPECT_EQ ((int) k.style, rows[i].style);
        EXPECT_EQ (k.colour, rows[i].colour);
        EXPECT_EQ (k.getTitle(), rows[i].title);
        EXPECT_FLOAT_EQ (k.textScale, 0.9f);
        // The volume knob keeps its label text but does not show it; the output knob's label is
        // empty anyway.
        EXPECT_EQ (k.showLabel, i != MixerStrip::volume && i != MixerStrip::output);
    }
}

TEST_F (MixerPanelTest, StripLayout)
{
    auto& s = *panel.strips[1];
    // Column width 1252 / 16 = 78.25: strip 1 at round(78.25) + 2, 74 wide.
    EXPECT_EQ (s.getBounds(), R (80, 0, 74, 242));
    // Margins of 3 px leave 68 of the 74: output takes them all, mute and solo take 33 each with a
    // gap of 2, and the fader shares them with the right column, 34 each.
    EXPECT_EQ (s.knobs[MixerStrip::output]->getBounds(), R (3, 218, 68, 22));
    EXPECT_EQ (s.knobs[MixerStrip::mute]->getBounds(), R (3, 192, 33, 22));
    EXPECT_EQ (s.knobs[MixerStrip::solo]->getBounds(), R (38, 192, 33, 22));
    EXPECT_EQ (s.knobs[MixerStrip::volume]->getBounds(), R (3, 24, 34, 164));
    EXPECT_EQ (s.knobs[MixerStrip::pan]->getBounds(), R (37, 24, 34, 54));
    EXPECT_EQ (s.knobs[MixerStrip::reverbSend]->getBounds(), R (37, 78, 34, 54));
    // The three knobs share the fader's 164 px: 164 / 3 is 54, and the last one takes the
    // remaining 2, so the column ends level with the fader at 188.
    EXPECT_EQ (s.knobs[MixerStrip::delaySend]->getBounds(), R (37, 132, 34, 56));

    panel.setSize (64, 242); // 4 px columns: strips of no width
    EXPECT_EQ (panel.strips[3]->getWidth(), 0);
    for (auto& k : panel.strips[3]->knobs)
        EXPECT_GE (k->getWidth(), 0);
}

TEST_F (MixerPanelTest, RepaintsOnlyWhatChanged)
{
    std::vector<RepaintCounter*> strips, knobs;
    for (auto& s : panel.strips)
    {
        strips.push_back (&RepaintCounter::install (*s));
        // Pan stands for the strip's knobs here.
        knobs.push_back (&RepaintCounter::install (*s->knobs[MixerStrip::pan]));
    }
    const auto total = [] (const std::vector<RepaintCounter*>& v) {
        int n = 0;
        for (auto* c : v)
            n += c->count;
        return n;
    };

    panel.refresh (false);
    EXPECT_EQ (total (strips), 0);

    // A new name repaints that strip alone; so does a change of selection.
    PadMeta meta = processor.kitModel.pads[40];
    meta.name = "Big Snare";
    processor.kitModel.setPad (40, meta);
    ctx.selection = { 41 };
    panel.refresh (false);
    // Strip = pad - 36 in this bank, so pad 40 is strip 4 and pad 41 is strip 5.
    EXPECT_EQ (strips[4]->count, 1);
    EXPECT_EQ (strips[5]->count, 1);
    EXPECT_EQ (strips[0]->count, 1); // 36 left the selection
    EXPECT_EQ (total (strips), 3);

    // Another bank with the same names and colours still rebinds and repaints every knob and strip.
    processor.kitModel.setPad (40, {});
    // Goes through bank 1 first, so that the measured step is between two banks that differ in pad
    // numbers only; the counters are cleared to drop the repaints of the first step.
    ctx.bank = 1;
    panel.refresh (false);
    ctx.bank = 2;
    for (auto* c : strips)
        c->count = 0;
    for (auto* c : knobs)
        c->count = 0;
    panel.refresh (false);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_GE (strips[(size_t) i]->count, 1) << i;
        EXPECT_GE (knobs[(size_t) i]->count, 1) << i;
        // Bank 2 starts at 36 + 2 * 16 = 68.
        EXPECT_EQ (panel.strips[(size_t) i]->knobs[MixerStrip::pan]->ref.pad, 68 + i);
    }

    // force repaints everything without a change.
    for (auto* c : strips)
        c->count = 0;
    panel.refresh (true);
    EXPECT_EQ (total (strips), 16);
}

TEST_F (MixerPanelTest, AnEmptyPadTakesItsDefaultSlotsCategory)
{
    // Pad 52 (slot 0 of bank B) has no name and no category: it shows the category of
    // its slot in the default layout, (52 + 12) mod 16 = 0, with its group colour.
    ASSERT_TRUE (processor.kitModel.pads[52].isEmpty());
    const int category = controller.effectiveCategory (52);
    EXPECT_EQ (padDisplayName (ctx, 52), juce::String (categoryInfo (category).displayName));
    EXPECT_EQ (padColour (ctx, 52), juce::Colour (KitController::groupColourOf (category)));
    EXPECT_FALSE (padSounds (ctx, 52));
}

TEST_F (MixerPanelTest, NameTagsInThePadColourOnlyForSoundingPads)
{
    // Calls the strip's own paint, which leaves out its child knobs; the sampled point lies above
    // them, as they start at y = 24.
    const auto tagPixel = [] (MixerStrip& strip) {
        juce::Image image (juce::Image::ARGB, strip.getWidth(), strip.getHeight(), true);
        juce::Graphics g (image);
        strip.paint (g);
        return image.getPixelAt (6, 12);
    };
    // Pad 36 sounds (the Init Kit's kick); pad 52 of bank B is empty.
    const auto sounding = tagPixel (*panel.strips[0]);
    // 0xd9 is 217 of 255, about 85 %. withAlpha leaves red, green and blue alone, so the tolerance
    // of 30 must absorb what shows through from beneath.
    const auto expected = padColour (ctx, 36).withAlpha ((juce::uint8) 0xd9);
    EXPECT_NEAR (sounding.getRed(), expected.getRed(), 30);
    EXPECT_NEAR (sounding.getGreen(), expected.getGreen(), 30);
    EXPECT_NEAR (sounding.getBlue(), expected.getBlue(), 30);

    ctx.bank = 1;
    panel.refresh (false);
    EXPECT_EQ (tagPixel (*panel.strips[0]), col::face);
}

TEST_F (MixerPanelTest, MetersRepaintTheFaderOnlyWhenTheyMove)
{
    auto& fader = *panel.strips[3]->knobs[MixerStrip::volume];
    auto& counter = RepaintCounter::install (fader);
    ctx.padLevels[3] = 0.5f;
    panel.updateMeters();
    EXPECT_FLOAT_EQ (fader.meterLevel, 0.5f);
    // A move of 0.003 is too small to count: the fader keeps the level it last took.
    ctx.padLevels[3] = 0.503f;
    panel.updateMeters();
    EXPECT_FLOAT_EQ (fader.meterLevel, 0.5f);
    ctx.padLevels[3] = 2.0f;
    panel.updateMeters();
    EXPECT_FLOAT_EQ (fader.meterLevel, 1.0f);
    // One repaint for 0.5 and one for the level clamped to 1.0; the tiny move adds none.
    EXPECT_EQ (counter.count, 2);
}

TEST_F (MixerPanelTest, AClickSelectsThePadARightClickOpensThePadMenu)
{
    int menuPad = -1;
    juce::Component* menuAt = nullptr;
    int stateWrites = 0;
    ctx.padMenu = [&] (int p, juce::Component& c) { menuPad = p; menuAt = &c; };
    ctx.uiStateChanged = [&] { ++stateWrites; };
    // Any layer but 0, so that the reset by the left click can be seen.
    ctx.layer = 3;
    auto& strip = *panel.strips[4];

    strip.mouseDown (mouse (strip, { 20.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menuPad, 40);
    EXPECT_EQ (menuAt, &strip);
    // The menu opens for pad 40 while the selection stays on 36.
    EXPECT_EQ (ctx.selectedPad, 36);
    EXPECT_EQ (ctx.selection, juce::Array<int> { 36 });
    EXPECT_EQ (stateWrites, 0);

    const int generation = ctx.generation;
    // Two pads selected, to show that a plain click replaces the whole selection instead of adding
    // to it.
    ctx.selection = { 36, 37 };
    strip.mouseDown (mouse (strip, { 20.0f, 10.0f }));
    EXPECT_EQ (ctx.selectedPad, 40);
    EXPECT_EQ (ctx.selection, juce::Array<int> { 40 });
    EXPECT_EQ (ctx.layer, 0);
    // The main view's timer runs a full refresh when the generation moves, so one click must raise
    // it, and once is enough.
    EXPECT_EQ (ctx.generation, generation + 1);
    EXPECT_EQ (stateWrites, 1);
}
}
}
