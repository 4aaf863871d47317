// What the open editor asks of the window system at rest: a tick that moved nothing asks
// for no painting, and while an editor is open the windows' own repaint wake is slowed
// (its tick paints instead), with the displays' rates given back when the last one closes.

#include "common/TempEnvironment.h"
#include "processor/PluginProcessor.h"
#include "ui/main/MainView.h"
#include "ui/main/PaintPacing.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
/** A window that paints nowhere and counts the areas it is asked to repaint. */
struct CountingPeer : juce::ComponentPeer
{
    CountingPeer (juce::Component& c, int flags, int& repaints) : ComponentPeer (c, flags), repaintCount (repaints) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override { ++repaintCount; }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return {}; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    juce::Rectangle<int> bounds;
    int& repaintCount;
};

/** The top of the editor, on the desktop through a counting window. */
struct CountingTop : juce::Component
{
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new CountingPeer (*this, flags, repaints); }
    int repaints = 0;
};

struct PaintPacingTest : ::testing::Test
{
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

TEST_F (PaintPacingTest, ATickThatMovedNothingAsksForNoPainting)
{
    processor.prepareToPlay (48000.0, 512);
    CountingTop top;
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

#if JUCE_LINUX
TEST_F (PaintPacingTest, WindowsWakeSlowlyWhileAnEditorIsOpenAndTheRatesComeBackAfter)
{
    const auto own = displayRates();
    ASSERT_FALSE (own.empty());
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
