#pragma once

// Window tests play pads with real key presses and listen for them in the engine: the
// message loop runs between audio blocks, so that key events queued on the display
// arrive while the blocks are rendered.

#include "common/XTestInput.h"
#include "processor/PluginProcessor.h"

namespace rmx::test
{
/** Renders audio blocks until a voice sounds or `timeoutMs` passed; the largest number
    of voices seen. Message thread. */
inline int voicesSoundingWithin (RuskarProcessor& processor, int timeoutMs = 3000)
{
    int most = 0;
    juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), 512);
    pumpUntil ([&]
    {
        juce::MidiBuffer midi;
        out.clear();
        processor.processBlock (out, midi);
        most = juce::jmax (most, processor.engine.getNumSoundingVoices());
        return most > 0;
    }, timeoutMs);
    return most;
}

/** Renders until every voice has ended (20 s at most). Message thread. */
inline void letVoicesEnd (RuskarProcessor& processor)
{
    juce::AudioBuffer<float> out (processor.getTotalNumOutputChannels(), 512);
    pumpUntil ([&]
    {
        juce::MidiBuffer midi;
        processor.processBlock (out, midi);
        return processor.engine.getNumSoundingVoices() == 0;
    }, 20000);
}
}
