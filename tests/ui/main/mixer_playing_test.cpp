// The mixer shown in the main view while the pads of a bank play through a real
// processor: only the meters that move and the strips whose signature changed repaint.

#include "ui/controls/UiFixture.h"
#include "ui/main/MainView.h"

namespace rmx::ui::test
{
namespace
{
struct MixerPlayingTest : UiFixture
{
    /** One host block with note-ons for the given pads at its start. */
    void block (const juce::Array<int>& notes)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        for (int n : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 120), 0);
        processor.processBlock (buffer, midi);
    }
};

TEST_F (MixerPlayingTest, OnlyMovingMetersAndChangedStripsRepaint)
{
    processor.uiState.setProperty ("view", "pro", nullptr);
    processor.uiState.setProperty ("proTab", 0, nullptr);
    processor.prepareToPlay (48000.0, 512);
    auto view = std::make_unique<MainView> (processor, lf);
    auto& mixer = view->mixerPanel;
    ASSERT_TRUE (mixer.isShowing() || mixer.isVisible());

    std::vector<RepaintCounter*> strips, faders;
    for (auto& s : mixer.strips)
    {
        strips.push_back (&RepaintCounter::install (*s));
        faders.push_back (&RepaintCounter::install (*s->knobs[MixerStrip::volume]));
    }

    // The processor's timer ticks as often as time passes, not once a round: a slower
    // build (a sanitizer's) fits more ticks in each round. They are counted.
    int ticks = 0;
    processor.setEditorTick ([&ticks, v = view.get()] { ++ticks; v->timerCallback(); });

    // The 16 pads of the bank play again and again; pad 40 is renamed halfway.
    juce::Array<int> playing;
    for (int n = 36; n <= 51; ++n)
        playing.add (n);
    for (int tick = 0; tick < 40; ++tick)
    {
        block (tick % 8 == 0 ? playing : juce::Array<int>());
        block ({});
        if (tick == 20)
            controller.renamePad (40, "Snare Two");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (35);
        view->refreshAll (false);
    }

    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (strips[(size_t) i]->count, i == 4 ? 1 : 0) << "strip " << i;
        EXPECT_GE (faders[(size_t) i]->count, 1) << "the meter of pad " << i;
        EXPECT_LE (faders[(size_t) i]->count, ticks) << "at most one repaint per timer tick";
    }

    // Once everything has fallen silent, nothing repaints any more. The voices ring out
    // first (audio alone), then the meters fall a step a tick, 20 ticks from full scale:
    // the wait counts ticks, as a slower build's ticks take longer.
    for (int b = 0; b < 4000 && processor.engine.getNumSoundingVoices() > 0; ++b)
        block ({});
    ASSERT_EQ (processor.engine.getNumSoundingVoices(), 0) << "voices still sound after 40 s of audio";
    const auto metersDown = [&] {
        for (float level : view->ctx.padLevels)
            if (level > 0.0f)
                return false;
        return true;
    };
    const int silentFrom = ticks;
    const auto giveUp = juce::Time::getMillisecondCounter() + 120000;
    while (! metersDown() && ticks - silentFrom <= 25 && juce::Time::getMillisecondCounter() < giveUp)
    {
        block ({});
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    ASSERT_TRUE (metersDown()) << "a meter still shows a level " << ticks - silentFrom << " ticks after the sound ended";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    for (auto* c : strips)
        c->count = 0;
    for (auto* c : faders)
        c->count = 0;
    for (int tick = 0; tick < 10; ++tick)
    {
        block ({});
        juce::MessageManager::getInstance()->runDispatchLoopUntil (35);
        view->refreshAll (false);
    }
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (strips[(size_t) i]->count, 0) << "strip " << i;
        EXPECT_EQ (faders[(size_t) i]->count, 0) << "fader " << i;
    }
}
}
}
