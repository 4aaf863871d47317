// Clicks on the pads of a real editor window, delivered through the window's peer as
// the display's mouse events are, make the instrument sound. The window opens on an X
// server of the test's own; the test skips when none can be started.

#include "processor/PluginProcessor.h"
#include "common/PrivateDisplay.h"
#include "common/Signals.h"
#include "common/TempEnvironment.h"
#include "common/XTestInput.h"
#include "ui/main/MainView.h"
#include "ui/main/PluginEditor.h"

#include <gtest/gtest.h>

namespace rmx::ui::test
{
namespace
{
// Opens the editor in a native window, clicks three pads through the window's peer and renders
// audio to hear each of them. A click travels from the peer through the window to the pad cell and
// on to the processor, where processBlock, called here in place of a host, turns it into sound.
// The private display has to be up before JUCE starts its GUI, and prepareToPlay has to run before
// the first block.
TEST (PadClicksInAWindow, ClickedPadsSound)
{
    const rmx::test::PrivateDisplay display;
    if (! display.available)
        GTEST_SKIP() << rmx::test::PrivateDisplay::unavailable;

    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    rmx::test::ignoreXErrors();

    auto editor = std::make_unique<RuskarEditor> (processor);
    juce::DocumentWindow window ("Tamberlo Max", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    // The unique_ptr keeps ownership of the editor; true makes the window take the editor's size.
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    auto& grid = editor->mainView->padGrid;
    for (int slot : { 0, 2, 6 })
    {
        auto& cell = *grid.pads[(size_t) slot];
        // The peer takes positions relative to its window, so the cell's centre goes to screen
        // coordinates and back.
        const auto centre = peer->globalToLocal (cell.localPointToGlobal (cell.getLocalBounds().getCentre()).toFloat());
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, {},
                                juce::MouseInputSource::defaultPressure, 0.0f, time + 80);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (editor->mainView->ctx.selectedPad, cell.note());

        juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), 512);
        float peak = 0.0f;
        // 40 blocks of 512 samples are about 0.43 s at 48 kHz; the loudest block counts, so the
        // sound need not start in the first.
        for (int block = 0; block < 40; ++block)
        {
            juce::MidiBuffer midi;
            out.clear();
            processor.processBlock (out, midi);
            peak = juce::jmax (peak, out.getMagnitude (0, 0, 512));
        }
        EXPECT_GT (peak, 0.01f) << "pad " << cell.note() << " made no sound";
    }

    window.clearContentComponent();
}
}
}
