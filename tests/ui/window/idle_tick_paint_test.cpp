// What the open editor asks of the window system at rest: a tick that moved nothing asks
// for no painting, and while an editor is open the windows' own paint wake is slowed
// (its tick paints instead), with the displays' rates given back when the last one closes.

#include "common/CountingPeer.h"
#include "common/PrivateDisplay.h"
#include "common/TempEnvironment.h"
#include "processor/PluginProcessor.h"
#include "ui/main/MainView.h"
#include "ui/window/PaintPacing.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
struct IdleTickPaintTest : ::testing::Test
{
    // The window system's displays: those of the test's own X server.
    test::PrivateDisplay display;
    test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;

    void playBlock (int note)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
        processor.processBlock (buffer, midi);
    }

    static std::vector<std::optional<double>> displayRates()
    {
        std::vector<std::optional<double>> rates;
        for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
            rates.push_back (d.verticalFrequencyHz);
        return rates;
    }
};

TEST_F (IdleTickPaintTest, ATickThatMovedNothingAsksForNoPainting)
{
    processor.prepareToPlay (48000.0, 512);
    test::CountingTop top;
    top.setSize (1280, 800);
    auto view = std::make_unique<MainView> (processor, lf);
    top.addAndMakeVisible (*view);
    top.addToDesktop (0);
    top.setVisible (true);

    // Start-up work (factory bank, listing) and the meters of start-up come to their end.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (processor.controller->isBusyWithOtherWork() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    for (int i = 0; i < 60; ++i)
        view->timerCallback();

    top.repaints = 0;
    for (int i = 0; i < 60; ++i)
        view->timerCallback();
    EXPECT_EQ (top.repaints, 0);

    // The count sees what moves: a hit flashes its pad and moves the meters.
    playBlock (36);
    view->timerCallback();
    EXPECT_GT (top.repaints, 0);

    view.reset();
    processor.releaseResources();
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (IdleTickPaintTest, WindowsWakeSlowlyWhileAnEditorIsOpenAndTheRatesComeBackAfter)
{
    const auto own = displayRates();
    if (own.empty())
        GTEST_SKIP() << test::PrivateDisplay::unavailable;
    const std::vector<std::optional<double>> slowed (own.size(), PaintPacing::slowedRateHz);

    auto first = std::make_unique<MainView> (processor, lf);
    EXPECT_EQ (displayRates(), slowed);
    {
        PaintPacing second; // another editor of the process
        EXPECT_EQ (displayRates(), slowed);
    }
    EXPECT_EQ (displayRates(), slowed); // one still open

    // The window system read its displays anew: the next tick slows them again.
    auto& list = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
    list.getReference (0).verticalFrequencyHz = 60.0;
    first->timerCallback();
    EXPECT_EQ (displayRates(), slowed);

    first.reset();
    auto back = own;
    back[0] = 60.0; // the rate read last is the one given back
    EXPECT_EQ (displayRates(), back);
}
#endif
}
}
