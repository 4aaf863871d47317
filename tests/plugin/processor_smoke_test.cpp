/*
 * Builds a processor without the shared fixture and checks its name and its buses.
 */
#include <gtest/gtest.h>
#include "PluginProcessor.h"

TEST (Processor, DeclaresMainAndFifteenSwitchedOffBuses)
{
    // Declared before the processor, so JUCE is set up first and shut down last.
    juce::ScopedJuceInitialiser_GUI gui;
    rmx::RuskarProcessor p;
    EXPECT_EQ (p.getName(), "Tamberlo Max");
    ASSERT_EQ (p.getBusCount (false), 16);
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Main");
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
    for (int i = 1; i < 16; ++i)
    {
        EXPECT_EQ (p.getBus (false, i)->getName(), "Out " + juce::String (i + 1));
        EXPECT_FALSE (p.getBus (false, i)->isEnabled());
    }
}
