#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace rmx
{

/** One decoded audio file in memory, immutable once built.

    The audio is stored as float with 16 guard values of 0 before and after
    each channel, so interpolating readers may read up to 16 values beyond
    either end without bounds checks: frame i of channel c is
    channels[c][i + guardSamples].

    Shared by reference count between the kit model, the engine, the sample
    pool's cache and the editor's views; never changed after loadFromFile
    has returned it, so any thread may read it without locks.
*/
class SampleData : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SampleData>;

    static constexpr int guardSamples = 16;
    static constexpr int overviewBlock = 128;

    /** Measurements taken once when the sample is built. */
    struct Analysis
    {
        float dcOffset[2] { 0.0f, 0.0f }; // channel means before any correction
        bool dcRemoved = false;            // true when a mean was subtracted
        float peak = 0.0f;                 // largest |x| over all channels, linear
        float peakDb = -200.0f;            // 20 log10(peak), or -200
        float loudness = -200.0f;          // loudest 100 ms window, K-weighted, LUFS
        int onset = 0;                     // first frame above -60 dB relative to the peak
        float tailDb = -200.0f;            // peak of the last millisecond, dBFS
    };

    /** Production code builds samples through loadFromFile only; tests and
        offline tools may fill one by hand and call finishCreation. */
    SampleData() = default;
    ~SampleData() override = default;

    int numChannels = 1;                    // 1 or 2
    int numFrames = 0;                      // frames per channel, at least 1 when built
    double sampleRate = 0.0;
    std::vector<float> channels[2];         // numFrames + 32 values each; right empty when mono
    juce::String name;                      // file name without extension
    juce::String path;                      // full path
    juce::int64 fileSize = 0;               // bytes when loaded; 0 when unknown
    juce::int64 modTimeMs = 0;              // ms since 1970; 0 when unknown
    juce::String hash;                      // computeFastHash; empty when unreadable
    Analysis analysis;
    std::vector<float> overviewMin, overviewMax; // one entry per 128 frames
    juce::int64 memoryBytes = 0;            // what the pool's cache budget counts

    /** A file opened for decoding, and the status of what the reader reads. */
    struct Source
    {
        std::unique_ptr<juce::AudioFormatReader> reader;   // null when the file cannot be read
        juce::int64 fileSize = 0;
        juce::int64 modTimeMs = 0;
    };

    /** The one test of whether a file can be read as a sample, short of decoding
        its audio: it is there, a reader of `formats` opens it, it holds frames at
        a rate, it fits the length and memory limits, and an uncompressed file
        holds all the audio its header promises. Loading a sample and copying one
        into the library or an export both decide by it. On failure the reader is
        null and error holds loadFromFile's sentence; error is left untouched on
        success. formats must not be used by another thread during the call,
        unless each of its formats is used only to make readers. */
    static Source open (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error);

    /** Whether a load error sentence says that the file was not there, as
        opposed to there but not readable as audio. */
    static bool isNotFoundError (const juce::String& error);

    /** Decodes a file. Returns null and sets error to one user-facing sentence
        on failure; leaves error untouched on success. Fails where open fails.

        formats must not be used by another thread during the call. When cancel
        is given and becomes true, the decode stops between blocks and the call
        fails ("Could not read audio data: ").
    */
    static Ptr loadFromFile (const juce::File& file,
                             juce::AudioFormatManager& formats,
                             juce::String& error,
                             const std::atomic<bool>* cancel = nullptr);

    /** Measures audio laid out like `channels` (audio from element 16 on) and
        removes a DC offset in place when it finds one. Never fails: returns the
        empty record for no channels, no frames or a rate of 0 or less. When cancel
        is given and becomes true, it stops early with an incomplete record that
        the caller drops. */
    static Analysis analyse (std::vector<float>* channels, int numChannels,
                             int numFrames, double sampleRate,
                             const std::atomic<bool>* cancel = nullptr);

    /** Same, over raw arrays that each hold at least 16 + numFrames values. */
    static Analysis analyse (float* const* channels, int numChannels,
                             int numFrames, double sampleRate,
                             const std::atomic<bool>* cancel = nullptr);

    /** 64-bit FNV-1a over the first 65,536 bytes and the file size, as 16
        lower-case hex digits; empty when the file cannot be opened. */
    static juce::String computeFastHash (const juce::File& file);

    /** Registers the formats samples are read in: WAV, AIFF, FLAC, Ogg Vorbis,
        MP3, plus M4A and CAF through the platform layer. Every caller of
        loadFromFile should build its format manager with this. */
    static void registerFormats (juce::AudioFormatManager& formats);

    /** Analyses the object's own channels, builds the overview and sets memoryBytes.
        Called once by loadFromFile after the audio is in place. Returns false when
        cancel is given and became true meanwhile: the sample is then incomplete. */
    bool finishCreation (const std::atomic<bool>* cancel = nullptr);

private:
    JUCE_DECLARE_NON_COPYABLE (SampleData)
};

} // namespace rmx
