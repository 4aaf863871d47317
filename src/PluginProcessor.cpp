/*
 * Sets up an instrument that renders silence on up to sixteen stereo outputs. The constructor
 * passes the bus list to the base class, and the layout check then limits what a host may choose.
 */
#include "PluginProcessor.h"

namespace rmx
{

juce::AudioProcessor::BusesProperties RuskarProcessor::makeBuses()
{
    auto buses = BusesProperties().withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    // Buses 2 to 16 start disabled, so a host gets a single stereo pair until it enables more.
    for (int i = 2; i <= 16; ++i)
        buses = buses.withOutput ("Out " + juce::String (i), juce::AudioChannelSet::stereo(), false);
    return buses;
}

RuskarProcessor::RuskarProcessor() : juce::AudioProcessor (makeBuses()) {}

RuskarProcessor::~RuskarProcessor() = default;

void RuskarProcessor::prepareToPlay (double, int) {}

void RuskarProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    midi.clear();
}

bool RuskarProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (! layouts.inputBuses.isEmpty())
        return false;
    for (auto& set : layouts.outputBuses)
        if (set != juce::AudioChannelSet::stereo() && ! set.isDisabled())
            return false;
    // The loop lets a disabled bus pass, so the main one is tested separately.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

} // namespace rmx

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new rmx::RuskarProcessor();
}
