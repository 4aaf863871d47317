// The fuzz programs build the processor without its editor (and without the GUI
// modules): the processor offers none here.

#include "processor/PluginProcessor.h"

juce::AudioProcessorEditor* rmx::RuskarProcessor::createEditor()
{
    return nullptr;
}
