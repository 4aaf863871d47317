#pragma once

// The real processor in a temporary home: a message thread (the test's own), real
// WAV files written by the test and state blocks built byte by byte.

#include "processor/PluginProcessor.h"
#include "common/TempEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace rmx::test
{

class ProcessorTest : public ::testing::Test
{
protected:
    TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;

    juce::File tmp (const juce::String& relative) const { return env.root().getChildFile (relative); }

    static std::unique_ptr<RuskarProcessor> makeProcessor() { return std::make_unique<RuskarProcessor>(); }

    /** Renders blocks of Main (and whatever else is enabled); MIDI goes into the first block. */
    static juce::AudioBuffer<float> render (RuskarProcessor& p, int numBlocks, const juce::MidiBuffer& firstMidi,
                                            int blockSize = 512)
    {
        const int channels = p.getTotalNumOutputChannels();
        juce::AudioBuffer<float> all (channels, numBlocks * blockSize);
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi = firstMidi;
            block.clear();
            p.processBlock (block, midi);
            EXPECT_TRUE (midi.isEmpty());
            for (int c = 0; c < channels; ++c)
                all.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }
        return all;
    }

    static juce::MidiBuffer noteOn (int note, int velocity = 127)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
        return m;
    }

    static float peak (const juce::AudioBuffer<float>& b, int channel)
    {
        return b.getMagnitude (channel, 0, b.getNumSamples());
    }

    /** A mono 16-bit WAV file of a decaying 220 Hz sine. */
    static juce::File writeWav (const juce::File& file, int frames = 4800, double rate = 48000.0)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::AudioBuffer<float> audio (1, frames);
        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.5f * std::exp (-4.0f * (float) i / (float) frames)
                                       * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) rate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> out (file.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            out.release();
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }
        return file;
    }

    /** "VC2!", the length, the text and a zero byte, as the toolkit writes XML state. */
    static juce::MemoryBlock stateBlock (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    static void restore (RuskarProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    static juce::MemoryBlock save (RuskarProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** The XML text of a saved block (without the zero byte). */
    static juce::String textOf (const juce::MemoryBlock& block)
    {
        if (block.getSize() < 9)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    }

    static std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
    {
        return juce::parseXML (textOf (block));
    }

    static float param (RuskarProcessor& p, int index) { return p.rawParamValues[index]->load(); }

    static void setParam (RuskarProcessor& p, int index, float plain)
    {
        auto* param = p.hostParams[index];
        param->setValueNotifyingHost (param->convertTo0to1 (plain));
    }
};

} // namespace rmx::test
