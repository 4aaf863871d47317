#pragma once

// Small helpers shared by the sample tests: audio files
// written with JUCE's own writers, and fixtures converted with the ffmpeg tool.

#include <juce_audio_formats/juce_audio_formats.h>

#include "common/BoundedWait.h"
#include "common/TempEnvironment.h"

#include <cmath>
#include <functional>
#include <memory>

namespace rmx::test
{

inline bool writeAudio (juce::AudioFormat& format, const juce::File& file,
                        const juce::AudioBuffer<float>& buffer, double rate, int bits, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, quality));
    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                      double rate = 48000.0, int bits = 16)
{
    juce::WavAudioFormat wav;
    return writeAudio (wav, file, buffer, rate, bits);
}

/** Fills every channel with fn(frame, channel). */
inline juce::AudioBuffer<float> makeBuffer (int channels, int frames,
                                            const std::function<float (int, int)>& fn)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, fn (i, c));
    return b;
}

inline juce::AudioBuffer<float> makeSine (int channels, int frames, double rate,
                                          double hz = 440.0, float gain = 0.5f)
{
    return makeBuffer (channels, frames, [=] (int i, int c) {
        return gain * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + 0.3 * c);
    });
}

/** A kick-like hit: a decaying low sine followed by digital silence. */
inline juce::AudioBuffer<float> makeKick (double rate, double soundSeconds, double silentSeconds,
                                          float offset = 0.0f)
{
    const int sound = (int) (soundSeconds * rate);
    const int total = sound + (int) (silentSeconds * rate);
    return makeBuffer (1, total, [=] (int i, int) {
        if (i >= sound)
            return offset;
        const double t = i / rate;
        return offset + (float) (0.9 * std::exp (-t / 0.08) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t));
    });
}

/** A hand-made PCM WAV header promising `frames` frames, followed by only
    `dataBytes` bytes of data (zeros). */
inline void writeWavHeader (const juce::File& file, int channels, juce::uint32 rate, int bits,
                            juce::int64 frames, juce::int64 dataBytes)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = (juce::uint16) (channels * bits / 8);
    const auto claimed = (juce::uint32) (frames * blockAlign);
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + claimed));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) (rate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimed);
    out.writeRepeatedByte (0, (size_t) dataBytes);
    file.replaceWithData (out.getData(), out.getDataSize());
}

/** A file that opens like a WAV file (its first twelve bytes and its name) but that no
    decoder reads. */
inline juce::File writeBrokenWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (64);
    out.write ("WAVEjunkjunkjunkjunkjunkjunkjunk", 32);
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

inline juce::File findOnPath (const juce::String& program)
{
    for (auto dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
    {
        auto f = juce::File::isAbsolutePath (dir) ? juce::File (dir).getChildFile (program) : juce::File();
        if (f.existsAsFile())
            return f;
    }
    return {};
}

inline bool haveFfmpeg() { return findOnPath ("ffmpeg").existsAsFile(); }

/** Converts a file with the ffmpeg command-line tool (arguments passed as a
    list, no shell). Extra arguments go between the input and the output. */
inline bool ffmpegConvert (const juce::File& in, const juce::File& out, const juce::StringArray& codecArgs)
{
    juce::StringArray args { findOnPath ("ffmpeg").getFullPathName(), "-nostdin", "-v", "error", "-y",
                             "-i", in.getFullPathName() };
    args.addArray (codecArgs);
    args.add (out.getFullPathName());

    const auto run = runChild (args, 60000, juce::ChildProcess::wantStdErr);
    return run.finished && run.exitCode == 0 && out.existsAsFile();
}

} // namespace rmx::test
