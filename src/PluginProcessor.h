/*
 * Tells the host what kind of plug-in this is through fixed answers: it takes MIDI, sends none,
 * has one program and shows no editor. Only the bus layout and the block processing have code of
 * their own, in the source file.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rmx
{

// The object the host creates for each instance. For now it only declares the
// instrument's buses and renders silence; the engine is wired in later.
class RuskarProcessor : public juce::AudioProcessor
{
public:
    RuskarProcessor();
    ~RuskarProcessor() override;

    const juce::String getName() const override { return "Tamberlo Max"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    // Has to agree with createEditor, which gives a null pointer.
    bool hasEditor() const override { return false; }
    // One program rather than none, since some hosts cope badly with a count of zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout&) const override;

private:
    // Static because its result is an argument of the base class constructor, which runs before
    // this object is built.
    static BusesProperties makeBuses();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuskarProcessor)
};

} // namespace rmx
