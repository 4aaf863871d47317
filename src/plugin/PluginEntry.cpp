// The plug-in's entry point, built into the plug-in only: the host's wrappers call
// it to make each instance.

#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new rmx::RuskarProcessor();
}
