#pragma once

// A real processor with an editor context around it, for tests of single panels and
// views: the components are built with the context as the main view would build them.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "ui/main/UiContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace rmx::ui::test
{
struct UiFixture : ::testing::Test
{
    rmx::test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;
    UiContext ctx { processor, lf };
    KitController& controller = *processor.controller;

    /** Pumps the message loop until the condition holds (or 10 s pass). */
    static bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return condition();
    }

    /** Runs the engine for a few blocks so that posted notes play and meters move. */
    void runAudio (int blocks = 4)
    {
        if (! prepared)
            processor.prepareToPlay (48000.0, 512);
        prepared = true;
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
            processor.processBlock (buffer, midi);
    }

    juce::MouseEvent mouse (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {},
                            juce::Point<float> down = { -1.0f, -1.0f }, int clicks = 1)
    {
        const auto pressed = down.x < 0.0f ? at : down;
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &c, &c, juce::Time::getCurrentTime(), pressed, juce::Time::getCurrentTime(),
                                 clicks, false);
    }

    bool prepared = false;
};
}
