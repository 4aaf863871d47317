#pragma once

// A real processor with an editor context around it, for tests of single panels and
// views: the components are built with the context as the main view would build them.

#include "processor/PluginProcessor.h"
#include "app/controller/KitController.h"
#include "common/TempEnvironment.h"
#include "ui/controls/UiContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace rmx::ui::test
{
/** Counts the repaints asked of a visible component: installed as its cached image,
    which JUCE tells about every repaint of that component. `count` counts repaints of
    the whole component, `partial` those of a part of it (a child's repaint reaches its
    parent as one). The component owns it; both start at 0. */
struct RepaintCounter : juce::CachedComponentImage
{
    static RepaintCounter& install (juce::Component& c)
    {
        auto* counter = new RepaintCounter();
        c.setCachedComponentImage (counter);
        counter->count = counter->partial = 0;
        return *counter;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++partial; return true; }
    void releaseResources() override {}

    int count = 0, partial = 0;
};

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

    /** Places a panel where the main view puts the pro view's tabs, visible. */
    static void showAsTab (juce::Component& panel)
    {
        panel.setBounds (14, 524, 1252, 242);
        panel.setVisible (true);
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
