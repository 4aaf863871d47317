#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace rmx::platform
{

/** Reads M4A (AAC, ALAC) and CAF files through FFmpeg's libraries, standing
    in for the system codecs this platform lacks. Read-only.

    FFmpeg only ever sees the bytes of the stream it is handed: it reads
    through our own I/O callbacks, may not open any further resource, and only
    the MP4/QuickTime and CAF demuxers are accepted, so a sample path can never
    make it reach a network or another file.
*/
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    FFmpegAudioFormat();
    ~FFmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
};

} // namespace rmx::platform
