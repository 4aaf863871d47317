// The easy view's sound panel: modes, their layouts, quick knobs and their colour.

#include "PadsFixture.h"

#include "ui/pads/SoundPanel.h"

namespace rmx::ui::test
{
namespace
{
using R = juce::Rectangle<int>;

// Checks which parts the sound panel shows and where it puts them as the selected pad goes from
// empty to a plain sound, a synth model and the layered model 9. The show helper selects one pad
// and refreshes the panel, which then sets its mode from 0 to 3. Changes to the kit state reach
// the panel through that refresh, so each change is followed by another show.
struct SoundPanelTest : PadsTest
{
    SoundPanel panel { ctx };

    SoundPanelTest() { panel.setSize (700, 576); }

    void show (int pad)
    {
        ctx.selectedPad = pad;
        ctx.selection = { pad };
        panel.refresh();
    }
};

TEST_F (SoundPanelTest, ModesDecideWhatShowsAndWhere)
{
    // The side margins are 16, which leaves 700 - 32 = 668 for the header and the rows.
    EXPECT_EQ (panel.header.getBounds(), R (16, 12, 668, 92));

    makeEmpty (36);
    show (36);
    EXPECT_EQ (panel.mode, 0);
    EXPECT_TRUE (panel.emptyHint.isVisible());
    EXPECT_EQ (panel.emptyHint.getBounds(), R (16, 116, 668, 448));
    EXPECT_FALSE (panel.waveform.isVisible());
    EXPECT_FALSE (panel.quickKnobs[0]->isVisible());

    // A synth model without layers on source Sample counts as a sound.
    state.setSynthModel (36, 2);
    state.setPadValue (36, PadParam::source, 0.0f);
    show (36);
    EXPECT_EQ (panel.mode, 1);
    EXPECT_EQ (panel.waveform.getHeight(), 322);
    EXPECT_EQ (panel.quickRow, R (16, 452, 668, 112));
    // Eight places share 668, or 83.5 each, so the whole-number positions advance by 83 or 84.
    const int xs[] = { 20, 104, 187, 270, 354, 438, 521, 604 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (panel.quickKnobs[(size_t) i]->getBounds(), R (xs[i], 452, 76, 112)) << i;
    EXPECT_FALSE (panel.synthKnobs[0]->isVisible());

    state.setPadValue (36, PadParam::source, 1.0f);
    show (36);
    EXPECT_EQ (panel.mode, 2);
    // Adding the synth row costs 122, its height of 112 and a gap of 10: the waveform shrinks from
    // 322 to 200 and the quick row moves up from 452 to 330.
    EXPECT_EQ (panel.waveform.getHeight(), 200);
    EXPECT_EQ (panel.quickRow.getY(), 330);
    EXPECT_EQ (panel.synthRow.getY(), 452);
    EXPECT_TRUE (panel.synthKnobs[3]->isVisible());
    // Model 2 uses four synth knobs and hides the rest; model 9 below uses all eight and has no
    // model box.
    EXPECT_FALSE (panel.synthKnobs[4]->isVisible());
    EXPECT_TRUE (panel.levelKnob->isVisible());
    EXPECT_GT (panel.modelBox.getWidth(), 0);

    state.setSynthModel (36, 9);
    show (36);
    EXPECT_EQ (panel.mode, 3);
    EXPECT_EQ (panel.waveform.getHeight(), 178);
    EXPECT_EQ (panel.quickLabelRow.getY(), 302);
    EXPECT_EQ (panel.quickRow.getY(), 318);
    EXPECT_EQ (panel.synthLabelRow.getY(), 436);
    EXPECT_TRUE (panel.synthKnobs[7]->isVisible());
    EXPECT_TRUE (panel.modelBox.isEmpty());
    // Nine equal places: the level knob last.
    EXPECT_EQ (panel.levelKnob->getX() - panel.synthKnobs[7]->getX(), panel.synthKnobs[1]->getX() - panel.synthKnobs[0]->getX());
}

TEST_F (SoundPanelTest, QuickKnobsTakeThePadColourAndCarryTheirIds)
{
    const char* ids[] = { "easy.volume", "easy.tune", "easy.ampHold", "easy.transAttack", "easy.tone", "easy.drive", "easy.sendA", "easy.sendB" };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (panel.quickKnobs[(size_t) i]->getComponentID(), ids[i]);
    EXPECT_EQ (panel.quickKnobs[0]->getTitle(), "Volume");
    EXPECT_EQ (panel.levelKnob->getComponentID(), "easy.synthLevel");
    EXPECT_EQ (panel.synthKnobs[4]->getComponentID(), "easy.synP5");

    auto meta = model.pads[38];
    // Colour 0 means no colour of its own, so the quick knobs take the one of the category; the
    // synth knobs stay violet whatever the pad.
    meta.colour = 0;
    meta.category = Category::Snare;
    model.setPad (38, meta);
    show (38);
    EXPECT_EQ (panel.quickKnobs[2]->colour, juce::Colour (0xfff5a524u));
    EXPECT_EQ (panel.synthKnobs[0]->colour, col::violet);
}
}
}
