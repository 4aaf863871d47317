/*
 * Turns an audio file into padded float channels with measurements, a min/max overview and a
 * content hash. Loading goes through a checked reader from open, block-wise reading, a scan for
 * unusable values, the hash, and finally finishCreation. The analysis may shift the audio in
 * place, so it has to finish before the overview is built from the same values. Failures come back
 * as an empty result plus a sentence in error, and the optional cancel flag is polled between
 * steps and blocks.
 */
#include "samples/SampleData.h"

#include "dsp/DspMath.h"
#include "dsp/KWeighting.h"
#include "platform/FFmpegAudioFormat.h"
#include "platform/FileStatus.h"
#include "platform/RegularFileInput.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace rmx
{

namespace
{

constexpr double maxSeconds = 600.0;
// Counts the values of all kept channels together, so stereo gets half as many frames. The limit
// also keeps every accepted length far inside int, which the cast to numFrames in loadFromFile
// depends on.
constexpr juce::int64 maxStoredValues = 104857600; // 400 MiB of float
constexpr float maxMagnitude = 16.0f;              // +24.08 dBFS
// Must stay a power of two: analyse finds block edges by masking with readBlockFrames - 1.
constexpr int readBlockFrames = 65536;
constexpr int hashBytes = 65536;
// open writes this prefix and isNotFoundError looks for it, so both must keep using the same
// constant.
const char* const notFoundText = "File not found: ";

// Goes by the class of the format that made the reader, not by the file extension. Only for these
// formats can the byte count be worked out from frames, channels and bit depth.
bool isUncompressedPcm (const juce::AudioFormat& format)
{
    return dynamic_cast<const juce::WavAudioFormat*> (&format) != nullptr
        || dynamic_cast<const juce::AiffAudioFormat*> (&format) != nullptr;
}

// Second-order filter section that keeps its last two inputs and outputs. Every channel and every
// stage needs its own instance, since sharing one would mix their histories.
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x) noexcept
    {
        // The feedback terms are subtracted, so the coefficients must be given for a leading
        // denominator coefficient of 1.
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older slot is filled first; the other order would overwrite the value that has to
        // move down.
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }
};

Biquad biquadOf (const double (&c)[5]) noexcept
{
    // Aggregate initialisation follows declaration order, so the five coefficients must stay the
    // first members of Biquad, in this order.
    return { c[0], c[1], c[2], c[3], c[4] };
}

} // namespace

//==============================================================================
void SampleData::registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    // The manager takes ownership of the format. It is registered after the basic ones, and open
    // tries formats in that order, so it gets its turn only when no earlier format has made a
    // reader.
    formats.registerFormat (new platform::FFmpegAudioFormat(), false);
}

//==============================================================================
bool SampleData::isNotFoundError (const juce::String& error)
{
    return error.startsWith (notFoundText);
}

SampleData::Source SampleData::open (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error)
{
    const auto fileName = file.getFileName();
    const auto pathStatus = platform::FileStatus::of (file);

    // A directory is reported as not found, just like an empty or missing path.
    if (file.getFullPathName().isEmpty() || ! pathStatus.exists()
        || pathStatus.kind == platform::FileStatus::Kind::directory)
    {
        error = notFoundText + file.getFullPathName();
        return {};
    }

    // Pick the reader by extension. Each attempt gets its own stream, opened
    // so that a FIFO or device can never block this thread.
    Source source;
    const juce::AudioFormat* readerFormat = nullptr;
    platform::FileStatus status;

    // A format that accepts the extension but cannot make a reader does not end the search; the
    // next matching format is tried with a fresh stream.
    for (int i = 0; i < formats.getNumKnownFormats() && source.reader == nullptr; ++i)
    {
        auto* format = formats.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;

        auto result = platform::RegularFileInput::OpenResult::ok;
        auto stream = platform::RegularFileInput::open (file, result, &status);
        if (stream == nullptr)
        {
            // The file can disappear between the status check above and this opening, and then
            // still has to be reported as not found.
            if (result == platform::RegularFileInput::OpenResult::missing)
            {
                error = notFoundText + file.getFullPathName();
                return {};
            }
            // Any other opening failure ends the search with a null reader, which becomes the
            // "Unsupported or damaged" sentence below.
            break;
        }

        // Ownership of the stream passes to the format here; the true argument makes it delete the
        // stream when no reader can be made.
        source.reader.reset (format->createReaderFor (stream.release(), true));
        readerFormat = format;
    }

    // Returns a fresh Source, so the reader opened so far is destroyed with the local one and the
    // caller sees null.
    const auto fail = [&error] (const juce::String& sentence)
    {
        error = sentence;
        return Source();
    };

    auto* reader = source.reader.get();

    if (reader == nullptr)
        return fail ("Unsupported or damaged audio file: " + fileName);

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;

    // Written as a negated comparison so that a NaN rate is rejected too; the division below
    // relies on a positive rate.
    if (! (rate > 0.0) || length <= 0 || reader->numChannels == 0)
        return fail ("Empty audio file: " + fileName);

    if ((double) length / rate > maxSeconds)
        return fail ("Sample longer than 10 minutes: " + fileName);

    const int numChannels = reader->numChannels >= 2 ? 2 : 1;
    // For stereo the limit is 52428800 frames. Ten minutes at 96 kHz are 57600000 frames, so a
    // file can pass the duration check and still fail here.
    if (length > maxStoredValues / numChannels) // length x channels, without overflow
        return fail ("Sample larger than 400 MB in memory: " + fileName);

    // A PCM file whose header promises more audio than the file can hold was
    // cut short (an interrupted copy or recording); the reader would pad the
    // missing part with silence and report success.
    if (isUncompressedPcm (*readerFormat)
        && length * (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8) > status.size)
        return fail ("Could not read audio data: " + fileName);

    // Size and time come from the status filled in when the stream was opened, not from the
    // earlier path check. SamplePool builds its cache key from them.
    source.fileSize = status.size;
    source.modTimeMs = status.modTimeMs;
    return source;
}

SampleData::Ptr SampleData::loadFromFile (const juce::File& file,
                                          juce::AudioFormatManager& formats,
                                          juce::String& error,
                                          const std::atomic<bool>* cancel)
{
    const auto fileName = file.getFileName();
    auto source = open (file, formats, error);
    auto reader = std::move (source.reader);

    if (reader == nullptr)
        return {};

    const double rate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    const int numChannels = reader->numChannels >= 2 ? 2 : 1;

    // From here on the Ptr owns the object, so each early return below also frees the partly built
    // sample.
    Ptr sample (new (std::nothrow) SampleData());
    if (sample == nullptr)
    {
        error = "Could not read audio data: " + fileName;
        return {};
    }

    sample->numChannels = numChannels;
    sample->numFrames = (int) length;
    sample->sampleRate = rate;
    sample->name = file.getFileNameWithoutExtension();
    sample->path = file.getFullPathName();
    sample->fileSize = source.fileSize;
    sample->modTimeMs = source.modTimeMs;

    // Reserving takes the memory without touching it; each block is zeroed just
    // before it is read, so a cancel is seen within one block even for the largest
    // sample (zeroing all of it up front took seconds). Growing within the reserved
    // capacity never moves the data.
    const size_t stored = (size_t) length + 2 * guardSamples;
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load (std::memory_order_relaxed); };

    try
    {
        for (int c = 0; c < numChannels; ++c)
        {
            // The full capacity is allocated here, inside the try; the later resizes stay within
            // it and cannot run out of memory.
            sample->channels[c].reserve (stored);
            sample->channels[c].resize (guardSamples, 0.0f);
        }
    }
    catch (const std::bad_alloc&)
    {
        error = "Could not read audio data: " + fileName;
        return {};
    }

    for (juce::int64 start = 0; start < length; start += readBlockFrames)
    {
        if (cancelled())
        {
            error = "Could not read audio data: " + fileName;
            return {};
        }

        // The last block may be short: 150000 frames are read as 65536, 65536 and 18928.
        const int count = (int) juce::jmin ((juce::int64) readBlockFrames, length - start);

        for (int c = 0; c < numChannels; ++c)
            sample->channels[c].resize ((size_t) (guardSamples + start + count), 0.0f);

        // Taken after the resize, so the pointers cover values that exist. Reader positions start
        // at 0, while stored positions are shifted by the leading guard.
        float* dest[2] = { sample->channels[0].data() + guardSamples + start,
                           numChannels > 1 ? sample->channels[1].data() + guardSamples + start : nullptr };

        if (! reader->read (dest, numChannels, start, count))
        {
            error = "Could not read audio data: " + fileName;
            return {};
        }
    }

    reader.reset();

    // Appends the trailing guard of 16 zeros behind the last frame.
    for (int c = 0; c < numChannels; ++c)
        sample->channels[c].resize (stored, 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        auto& values = sample->channels[c];

        for (size_t start = 0; start < stored; start += readBlockFrames)
        {
            if (cancelled())
            {
                error = "Could not read audio data: " + fileName;
                return {};
            }

            const size_t end = std::min (stored, start + readBlockFrames);

            for (size_t i = start; i < end; ++i)
            {
                auto& x = values[i];

                // NaN has to be tested first: it would also fail the negated comparison below and
                // reject the whole file. Infinities do fail that comparison and are treated as
                // damage.
                if (std::isnan (x))
                    x = 0.0f;
                else if (! (std::abs (x) <= maxMagnitude))
                {
                    error = "Damaged audio file (values above +24 dBFS): " + fileName;
                    return {};
                }
            }
        }
    }

    if (cancelled())
    {
        error = "Could not read audio data: " + fileName;
        return {};
    }

    // An empty hash does not fail the load.
    sample->hash = computeFastHash (file);

    if (! sample->finishCreation (cancel))
    {
        error = "Could not read audio data: " + fileName;
        return {};
    }

    return sample;
}

//==============================================================================
SampleData::Analysis SampleData::analyse (std::vector<float>* channels, int numChannels,
                                          int numFrames, double sampleRate,
                                          const std::atomic<bool>* cancel)
{
    if (channels == nullptr || numChannels < 1 || numFrames < 1)
        return {};

    numChannels = juce::jmin (numChannels, 2);
    // Requires the leading guard and all frames; the trailing guard is not needed for measuring.
    for (int c = 0; c < numChannels; ++c)
        if (channels[c].size() < (size_t) numFrames + guardSamples)
            return {};

    // The pointers still start at the guard, because the other overload adds guardSamples itself.
    float* pointers[2] = { channels[0].data(), numChannels > 1 ? channels[1].data() : nullptr };
    return analyse (pointers, numChannels, numFrames, sampleRate, cancel);
}

SampleData::Analysis SampleData::analyse (float* const* channels, int numChannels,
                                          int numFrames, double sampleRate,
                                          const std::atomic<bool>* cancel)
{
    // Checked between the passes and every block of the long loudness pass.
    auto cancelled = [cancel] { return cancel != nullptr && cancel->load (std::memory_order_relaxed); };
    Analysis a;
    if (channels == nullptr || numChannels < 1 || numFrames < 1 || ! (sampleRate > 0.0))
        return a;

    numChannels = juce::jmin (numChannels, 2);
    // One millisecond, but at least one frame and no more than the sample has; 44 frames at 44.1
    // kHz.
    const int tailFrames = juce::jlimit (1, numFrames, dsp::roundHalfAway (0.001 * sampleRate));

    // DC offset. The mean is subtracted only when the channel's end actually
    // rests at that offset: the mean of a decaying hit (a kick, a tom) is a
    // property of its waveform, and subtracting it would turn a silent tail
    // into a constant offset with a click where playback stops.
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c] + guardSamples;
        double sum = 0.0;
        for (int i = 0; i < numFrames; ++i)
            sum += x[i];

        const double mean = sum / numFrames;
        a.dcOffset[c] = (float) mean;

        if (std::abs (mean) > 1e-4)
        {
            double restSum = 0.0;
            for (int i = numFrames - tailFrames; i < numFrames; ++i)
                restSum += x[i];
            const double rest = restSum / tailFrames;

            // Subtracts only if that brings the end closer to zero. With a mean of 0.02, an end
            // resting at 0.019 moves to -0.001 and is corrected, while an end at 0 would move to
            // -0.02 and is left alone.
            if (std::abs (rest - mean) < std::abs (rest))
            {
                // Only real frames are shifted; the guards must remain 0.
                for (int i = 0; i < numFrames; ++i)
                    x[i] = (float) ((double) x[i] - mean);
                a.dcRemoved = true;
            }
        }
    }

    // Peak
    double peak = 0.0;
    // Runs after the offset step, so this and all later measurements describe the corrected audio.
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c] + guardSamples;
        for (int i = 0; i < numFrames; ++i)
            peak = std::max (peak, (double) std::abs (x[i]));
    }
    a.peak = (float) peak;
    a.peakDb = peak > 1e-10 ? (float) (20.0 * std::log10 (peak)) : -200.0f;

    if (cancelled())
        return a;

    // Loudness: loudest 100 ms window of the K-weighted signal. The running
    // energy sum is only needed at the window edges, so it is recorded there
    // in one pass instead of being kept for every frame.
    {
        const int window = juce::jmax (1, dsp::roundHalfAway (0.1 * sampleRate));
        const int hop = juce::jmax (1, dsp::roundHalfAway (0.01 * sampleRate));
        const juce::int64 lastStart = juce::jmax (numFrames - window, 0);

        std::vector<juce::int64> starts, ends;
        // Starts advance by one hop and the last is clamped so its window ends with the sample. At
        // 44.1 kHz the window is 4410 and the hop 441, so 5000 frames give starts 0, 441 and 590.
        // A sample shorter than a window gets one start at 0.
        for (juce::int64 k = 0;; ++k)
        {
            const juce::int64 s = juce::jmin (k * hop, lastStart);
            starts.push_back (s);
            ends.push_back (juce::jmin (s + window, (juce::int64) numFrames));

            if (k * hop >= (juce::int64) numFrames - window)
                break;
        }

        const size_t numWindows = starts.size();
        std::vector<double> sumAtStart (numWindows, 0.0), sumAtEnd (numWindows, 0.0);
        const auto k = KWeighting::forRate (sampleRate);
        Biquad shelf[2] = { biquadOf (k.shelf), biquadOf (k.shelf) };
        Biquad highPass[2] = { biquadOf (k.highPass), biquadOf (k.highPass) };

        double running = 0.0;
        size_t nextStart = 0, nextEnd = 0;
        // Runs up to and including i == numFrames, because the last window ends there and needs
        // the sum after the final frame.
        for (juce::int64 i = 0;; ++i)
        {
            // Recorded before frame i is added, so each sum covers the frames before i and the
            // difference of two sums covers exactly the window.
            while (nextStart < numWindows && starts[nextStart] == i)
                sumAtStart[nextStart++] = running;
            while (nextEnd < numWindows && ends[nextEnd] == i)
                sumAtEnd[nextEnd++] = running;

            if (i == numFrames || ((i & (readBlockFrames - 1)) == 0 && cancelled()))
                break;

            double energy = 0.0;
            for (int c = 0; c < numChannels; ++c)
            {
                const double y = highPass[c].process (shelf[c].process ((double) channels[c][guardSamples + i]));
                // Channel energies are added, not averaged: the same signal on both channels reads
                // about 3 dB louder than in mono.
                energy += y * y;
            }
            running += energy;
        }

        double loudest = 0.0;
        // Divides by the full window length even when the sample is shorter, so a 50 ms sound is
        // rated as if silence followed it.
        for (size_t k = 0; k < numWindows; ++k)
            loudest = std::max (loudest, (sumAtEnd[k] - sumAtStart[k]) / window);

        a.loudness = loudest > 1e-20 ? (float) (10.0 * std::log10 (loudest) - 0.691) : -200.0f;
    }

    if (cancelled())
        return a;

    // Onset: first frame above -60 dB relative to the peak.
    if (peak > 0.0)
    {
        // A peak of 0.5 gives a threshold of 0.0005. A silent sample skips this search and keeps
        // onset 0.
        const double threshold = 0.001 * peak;
        bool found = false;
        for (int i = 0; i < numFrames && ! found; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                if ((double) std::abs (channels[c][guardSamples + i]) > threshold)
                {
                    a.onset = i;
                    found = true;
                    break;
                }
            }
        }
    }

    // Tail: peak of the last millisecond.
    double tail = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c] + guardSamples;
        for (int i = numFrames - tailFrames; i < numFrames; ++i)
            tail = std::max (tail, (double) std::abs (x[i]));
    }
    a.tailDb = tail > 1e-10 ? (float) (20.0 * std::log10 (tail)) : -200.0f;

    return a;
}

//==============================================================================
bool SampleData::finishCreation (const std::atomic<bool>* cancel)
{
    analysis = analyse (channels, numChannels, numFrames, sampleRate, cancel);

    // A cancelled analysis returns an ordinary-looking record, so the flag itself has to be read
    // again here.
    if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
        return false;

    // Rounds up, so 300 frames give 3 blocks, the last covering 44 frames.
    const int blocks = numFrames > 0 ? (numFrames + overviewBlock - 1) / overviewBlock : 0;
    overviewMin.assign ((size_t) blocks, 0.0f);
    overviewMax.assign ((size_t) blocks, 0.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        if (channels[c].size() < (size_t) numFrames + guardSamples)
            continue;

        const float* x = channels[c].data() + guardSamples;
        for (int b = 0; b < blocks; ++b)
        {
            const int end = juce::jmin (b * overviewBlock + overviewBlock, numFrames);
            // Continues from the previous channel's values, so one overview covers both channels.
            // As the entries start at 0, a block that is entirely positive still has a minimum of
            // 0.
            float lo = overviewMin[(size_t) b], hi = overviewMax[(size_t) b];
            for (int i = b * overviewBlock; i < end; ++i)
            {
                lo = std::min (lo, x[i]);
                hi = std::max (hi, x[i]);
            }
            overviewMin[(size_t) b] = lo;
            overviewMax[(size_t) b] = hi;
        }
    }

    // Comes last because it uses the final vector sizes, guards included. SamplePool::purge weighs
    // samples by this number.
    memoryBytes = (juce::int64) sizeof (SampleData)
                + 4 * (juce::int64) (channels[0].size() + channels[1].size()
                                     + overviewMin.size() + overviewMax.size());
    return true;
}

//==============================================================================
juce::String SampleData::computeFastHash (const juce::File& file)
{
    auto result = platform::RegularFileInput::OpenResult::ok;
    platform::FileStatus status;
    auto stream = platform::RegularFileInput::open (file, result, &status);
    if (stream == nullptr)
        return {};

    juce::HeapBlock<juce::uint8> buffer (hashBytes);
    // A failed read counts as zero bytes, leaving only the size to be hashed; shorter files hash
    // just what they hold.
    const int got = juce::jmax (0, stream->read (buffer.get(), hashBytes));

    juce::uint64 h = 0xcbf29ce484222325ull;
    const juce::uint64 prime = 0x100000001b3ull;

    for (int i = 0; i < got; ++i)
    {
        h ^= buffer[i];
        h *= prime;
    }

    auto size = (juce::uint64) status.size;
    // Mixes in the size from its lowest byte up, so files with the same beginning but different
    // lengths are told apart, independent of the machine's byte order.
    for (int i = 0; i < 8; ++i)
    {
        h ^= (size >> (8 * i)) & 0xff;
        h *= prime;
    }

    // The hex conversion drops leading zeros; padding restores the fixed 16 digits.
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}

} // namespace rmx
