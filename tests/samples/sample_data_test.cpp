/*
 * Checks how SampleData loads, limits, analyses and hashes audio files. Most load tests write a
 * fixture into a temporary folder, read it back through Loader, and compare the stored float
 * frames, the metadata or the exact error sentence. The analysis tests mostly skip the disk: they
 * build a buffer whose figures can be worked out by hand and pass it through analyseBuffer, which
 * lays it out with the guards analyse expects. Analysis may rewrite the frames in place when it
 * removes a constant offset, so tests that compare stored values depend on whether dcRemoved was
 * set. Fixtures that need ffmpeg are skipped when it is missing.
 */
#include "samples/SampleData.h"
#include "common/SampleFixtures.h"
#include "common/UnwrittenFifo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

using rmx::SampleData;
using namespace rmx::test;

namespace
{

// Pairs a format manager with the load call. Registration happens in the constructor, so one
// Loader can serve any number of loads within a test.
struct Loader
{
    Loader() { SampleData::registerFormats (formats); }

    SampleData::Ptr load (const juce::File& f, juce::String& error)
    {
        return SampleData::loadFromFile (f, formats, error);
    }

    juce::AudioFormatManager formats;
};

// Takes a frame index counted from the start of the audio and shifts it past the front guard.
// Index 0 reads element 16, and -16 to -1 would read the guard itself. There is no range check.
float frame (const SampleData& s, int c, int i) { return s.channels[c][(size_t) (i + SampleData::guardSamples)]; }

// Gives analyse the same layout a loaded sample has, without going through a file. The buffer may
// have at most two channels, because ch has two slots and the copy loop runs over every channel of
// b.
SampleData::Analysis analyseBuffer (const juce::AudioBuffer<float>& b, double rate, std::vector<float>* out = nullptr)
{
    std::vector<float> ch[2];
    for (int c = 0; c < b.getNumChannels(); ++c)
    {
        // 16 zeros in front and 16 behind: 1000 frames make 1032 elements, with the audio in 16 to
        // 1015.
        ch[c].assign ((size_t) b.getNumSamples() + 32, 0.0f);
        std::copy (b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples(), ch[c].begin() + 16);
    }
    auto a = SampleData::analyse (ch, b.getNumChannels(), b.getNumSamples(), rate);
    // Copied after analyse has run, so the caller sees the left channel, guards included, with any
    // offset already subtracted.
    if (out != nullptr)
        *out = ch[0];
    return a;
}

} // namespace

//==============================================================================
// Every format a kit may hold loads with its rate, length and channels, as
// float inside 16 zero guard values on each side.

struct FormatCase
{
    const char* name;
    const char* extension;
    // Writes the fixture and returns false on failure. The ffmpeg makers convert the wav file and
    // ignore the buffer; the JUCE makers encode the buffer and ignore the wav file.
    std::function<bool (const juce::File& wav, const juce::File& out, const juce::AudioBuffer<float>&)> make;
    bool needsFfmpeg;
    // A negative value turns the frame by frame comparison off and has the loudness compared
    // instead.
    float tolerance;     // largest allowed difference to the source
    // Zero demands the exact frame count.
    int lengthSlack;     // frames the decoded length may differ by
    float middleTolerance = -1.0f; // lossy: largest difference away from the ends (checks alignment)
};

TEST (SampleDataFormats, EveryFormatLoadsAsFloatWithGuards)
{
    TempFolder tmp;
    const double rate = 44100.0;
    const int frames = 22050;
    // The 16-bit fixtures round to steps of 1/32768, about 0.00003, so their tolerance of 0.0001
    // is roughly three steps. The 24-bit ones have steps of about 0.00000012 and are held to
    // 0.000001.
    const auto source = makeSine (2, frames, rate, 440.0, 0.5f);
    auto wav16 = tmp.file ("source.wav");
    ASSERT_TRUE (writeWav (wav16, source, rate, 16));

    // Takes ownership of the raw format pointer. It has to be a shared pointer: std::function
    // needs a copyable callable, and each copy of the lambda must keep the same format alive.
    auto withJuce = [rate] (auto* format, int bits, int quality = 0) {
        std::shared_ptr<juce::AudioFormat> owned (format);
        return [=] (const juce::File&, const juce::File& out, const juce::AudioBuffer<float>& b) {
            return writeAudio (*owned, out, b, rate, bits, quality);
        };
    };
    // The arguments are captured by value because the returned lambda runs long after this call
    // has ended.
    auto withFfmpeg = [] (juce::StringArray args) {
        return [=] (const juce::File& wav, const juce::File& out, const juce::AudioBuffer<float>&) {
            return ffmpegConvert (wav, out, args);
        };
    };

    const FormatCase cases[] = {
        { "wav16", "wav", withJuce (new juce::WavAudioFormat(), 16), false, 1.0e-4f, 0 },
        { "wav24", "wav", withJuce (new juce::WavAudioFormat(), 24), false, 1.0e-6f, 0 },
        { "wav32f", "wav", withJuce (new juce::WavAudioFormat(), 32), false, 1.0e-7f, 0 },
        { "aiff", "aif", withJuce (new juce::AiffAudioFormat(), 24), false, 1.0e-6f, 0 },
        { "flac", "flac", withJuce (new juce::FlacAudioFormat(), 24), false, 1.0e-6f, 0 },
        { "ogg", "ogg", withJuce (new juce::OggVorbisAudioFormat(), 16, 8), false, 0.05f, 0 },
        { "mp3", "mp3", withFfmpeg ({ "-c:a", "libmp3lame", "-b:a", "192k" }), true, -1.0f, 2400 },
        { "m4a-aac", "m4a", withFfmpeg ({ "-c:a", "aac", "-b:a", "192k" }), true, -1.0f, 2048, 0.05f },
        { "m4a-alac", "m4a", withFfmpeg ({ "-c:a", "alac" }), true, 1.0e-4f, 0 },
        { "caf-pcm", "caf", withFfmpeg ({ "-c:a", "pcm_s16le" }), true, 1.0e-4f, 0 },
        // ffmpeg's CAF writer leaves out the packet table, so the length is
        // counted in whole 4096-frame packets and the rest reads as silence.
        { "caf-alac", "caf", withFfmpeg ({ "-c:a", "alac" }), true, 1.0e-4f, 4096 },
    };

    auto copy = source;
    // Reference level for the lossy formats, measured on the unencoded source by the same analysis
    // that the loader's result is compared with.
    const float sourceLoudness = analyseBuffer (copy, rate).loudness;

    Loader loader;
    for (const auto& fc : cases)
    {
        SCOPED_TRACE (fc.name);
        if (fc.needsFfmpeg && ! haveFfmpeg())
        {
            std::cout << "ffmpeg not on PATH: skipping the " << fc.name << " fixture\n";
            continue;
        }

        // The case name becomes the file's base name, which the loaded sample must report as its
        // name.
        auto file = tmp.file (juce::String (fc.name) + "." + fc.extension);
        ASSERT_TRUE (fc.make (wav16, file, source));

        // A marker text, to show that a successful load leaves the caller's error string as it
        // was.
        juce::String error = "untouched";
        auto s = loader.load (file, error);
        ASSERT_NE (s, nullptr) << error;
        EXPECT_EQ (error, "untouched");
        EXPECT_EQ (s->numChannels, 2);
        EXPECT_EQ (s->sampleRate, rate);
        EXPECT_NEAR (s->numFrames, frames, fc.lengthSlack);
        EXPECT_EQ (s->name, juce::String (fc.name));
        EXPECT_EQ (s->path, file.getFullPathName());
        EXPECT_EQ (s->fileSize, file.getSize());
        EXPECT_EQ (s->hash, SampleData::computeFastHash (file));

        for (int c = 0; c < 2; ++c)
        {
            // Must stop the test on failure, since the guard checks below index by this size. With
            // 22050 frames the array has 22082 elements and the rear guard fills 22066 to 22081.
            ASSERT_EQ (s->channels[c].size(), (size_t) s->numFrames + 32);
            for (int g = 0; g < 16; ++g)
            {
                EXPECT_EQ (s->channels[c][(size_t) g], 0.0f);
                EXPECT_EQ (s->channels[c][(size_t) (s->numFrames + 16 + g)], 0.0f);
            }
        }

        if (fc.tolerance > 0.0f)
        {
            // The decoded length may differ from the source, so the comparison stops at the
            // shorter one. For caf-alac, 22050 frames round up to six packets, 24576 frames, and
            // the extra 2526 are left out here.
            float worst = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < std::min (frames, s->numFrames); ++i)
                    worst = std::max (worst, std::abs (frame (*s, c, i) - source.getSample (c, i)));
            EXPECT_LE (worst, fc.tolerance);
        }
        else
        {
            // Lossy codecs move single samples; their level must still match.
            EXPECT_NEAR (s->analysis.loudness, sourceLoudness, 1.0f);

            if (fc.middleTolerance > 0.0f)
            {
                // 4096 frames are left out at each end, where lossy coding is least exact. A 440
                // Hz sine of level 0.5 moves by up to 0.031 per frame at 44.1 kHz, so a shift of
                // two frames, about 0.063, already breaks the 0.05 limit.
                float worst = 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 4096; i < frames - 4096; ++i)
                        worst = std::max (worst, std::abs (frame (*s, c, i) - source.getSample (c, i)));
                EXPECT_LE (worst, fc.middleTolerance); // the encoder's priming frames were skipped
            }
        }
    }
}

TEST (SampleDataFormats, ChannelsBeyondTwoAreDroppedAndMonoHasNoRightArray)
{
    TempFolder tmp;
    Loader loader;
    juce::String error;

    // Each channel holds its own constant, 0.1 to 0.6, and the mean of a constant is the constant.
    // The offsets 0.1 and 0.2 below therefore prove that the first two channels were kept as they
    // are and not mixed with the rest.
    auto six = makeBuffer (6, 1000, [] (int, int c) { return 0.1f * (float) (c + 1); });
    ASSERT_TRUE (writeWav (tmp.file ("six.wav"), six, 48000.0, 24));
    auto s = loader.load (tmp.file ("six.wav"), error);
    ASSERT_NE (s, nullptr) << error;
    EXPECT_EQ (s->numChannels, 2);
    EXPECT_NEAR (s->analysis.dcOffset[0], 0.1f, 1e-5f);
    EXPECT_NEAR (s->analysis.dcOffset[1], 0.2f, 1e-5f);

    ASSERT_TRUE (writeWav (tmp.file ("mono.wav"), makeSine (1, 1000, 48000.0), 48000.0, 16));
    auto m = loader.load (tmp.file ("mono.wav"), error);
    ASSERT_NE (m, nullptr) << error;
    EXPECT_EQ (m->numChannels, 1);
    EXPECT_TRUE (m->channels[1].empty());
    // In floats: 1000 frames plus 32 guards, then 8 overview minima and 8 maxima, because 1000
    // frames in blocks of 128 round up to 8. That is 1048 floats, or 4192 bytes, on top of the
    // object itself.
    EXPECT_EQ (m->memoryBytes, (juce::int64) sizeof (SampleData) + 4 * (1032 + 8 + 8));
}

//==============================================================================
// Limits and damaged input: each gives its one sentence and nothing else.

TEST (SampleDataLimits, DurationLimitIsTenMinutesInclusive)
{
    TempFolder tmp;
    Loader loader;
    const double rate = 8000.0;
    // One frame more than 600 seconds at 8 kHz. Mono float data of this length is about 19 MB, so
    // the memory limit plays no part.
    juce::AudioBuffer<float> buffer (1, 600 * 8000 + 1);
    buffer.clear();
    buffer.setSample (0, 100, 0.5f);

    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudio (wav, tmp.file ("over.wav"), buffer, rate, 8));
    // Refers to the memory of the first buffer without copying it and is one frame shorter, so
    // buffer must outlive it.
    juce::AudioBuffer<float> exact (buffer.getArrayOfWritePointers(), 1, 600 * 8000);
    ASSERT_TRUE (writeAudio (wav, tmp.file ("exact.wav"), exact, rate, 8));

    juce::String error;
    auto s = loader.load (tmp.file ("exact.wav"), error);
    ASSERT_NE (s, nullptr) << error;
    EXPECT_EQ (s->numFrames, 4800000);

    EXPECT_EQ (loader.load (tmp.file ("over.wav"), error), nullptr);
    EXPECT_EQ (error, "Sample longer than 10 minutes: over.wav");
}

TEST (SampleDataLimits, MemoryLimitCountsStoredChannels)
{
    TempFolder tmp;
    Loader loader;
    juce::String error;

    // Headers alone: the size test comes before any audio is read.
    writeWavHeader (tmp.file ("stereo.wav"), 2, 96000, 16, 52428801, 64);
    // 52,428,801 frames x 2 channels x 4 bytes is 419,430,408 bytes, 8 more than 400 MB counted as
    // 400 x 1024 x 1024. At 96 kHz this lasts about 546 seconds, so the ten-minute limit is not
    // what refuses it.
    EXPECT_EQ (loader.load (tmp.file ("stereo.wav"), error), nullptr);
    EXPECT_EQ (error, "Sample larger than 400 MB in memory: stereo.wav");

    // 104,857,600 mono frames pass the size test; this header then fails only
    // because the file holds none of the audio it promises.
    writeWavHeader (tmp.file ("mono.wav"), 1, 192000, 16, 104857600, 64);
    // 104,857,600 x 4 bytes is exactly 400 MB, which shows that the limit is inclusive. The 192
    // kHz rate keeps the length at about 546 seconds, under the duration limit.
    EXPECT_EQ (loader.load (tmp.file ("mono.wav"), error), nullptr);
    EXPECT_EQ (error, "Could not read audio data: mono.wav");

    // Six channels count as two stored ones.
    writeWavHeader (tmp.file ("six.wav"), 6, 192000, 16, 52428801, 64);
    // The message is the same as for stereo, at the same frame count. The rate of 192 kHz again
    // keeps the duration well inside its limit.
    EXPECT_EQ (loader.load (tmp.file ("six.wav"), error), nullptr);
    EXPECT_EQ (error, "Sample larger than 400 MB in memory: six.wav");
}

TEST (SampleDataLimits, NanBecomesZeroAndValuesBeyondSixteenAreRefused)
{
    TempFolder tmp;
    Loader loader;

    // The stored value is compared only when loads is true; for refused files it is a filler.
    struct Case { const char* name; float value; bool loads; float stored; };
    const Case cases[] = {
        { "nan", std::numeric_limits<float>::quiet_NaN(), true, 0.0f },
        { "sixteen", 16.0f, true, 16.0f },
        { "minus-sixteen", -16.0f, true, -16.0f },
        { "over", 16.5f, false, 0.0f },
        { "infinite", std::numeric_limits<float>::infinity(), false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The tested value stands alone at frame 10 among alternating 0.1 and -0.1. With 16 there,
        // the mean is 16.1 / 4800, about 0.0034, far above the 0.0001 removal threshold, yet the
        // exact comparison below passes only if nothing is subtracted. A mean alone must not
        // trigger removal.
        auto b = makeBuffer (1, 4800, [&] (int i, int) { return i == 10 ? c.value : (i % 2 ? 0.1f : -0.1f); });
        auto file = tmp.file (juce::String (c.name) + ".wav");
        // Has to be 32-bit float: integer formats cannot hold NaN, infinity or values beyond full
        // scale.
        ASSERT_TRUE (writeWav (file, b, 48000.0, 32));

        juce::String error;
        auto s = loader.load (file, error);
        if (c.loads)
        {
            ASSERT_NE (s, nullptr) << error;
            EXPECT_EQ (frame (*s, 0, 10), c.stored);
        }
        else
        {
            EXPECT_EQ (s, nullptr);
            EXPECT_EQ (error, "Damaged audio file (values above +24 dBFS): " + file.getFileName());
        }
    }
}

TEST (SampleDataLimits, BadInputGetsOneClearError)
{
    TempFolder tmp;
    Loader loader;

    const auto goodBuffer = makeSine (2, 48000, 48000.0);
    ASSERT_TRUE (writeWav (tmp.file ("good.wav"), goodBuffer));
    juce::MemoryBlock good;
    tmp.file ("good.wav").loadFileAsData (good);

    tmp.file ("empty.wav").create();
    tmp.file ("text.wav").replaceWithText ("this is not audio at all, just a renamed text file\n");
    // The header survives the cut and still promises the full length, so the file opens normally
    // and fails when the audio is read.
    tmp.file ("half.wav").replaceWithData (good.getData(), good.getSize() / 2);
    {
        juce::AiffAudioFormat aiff;
        ASSERT_TRUE (writeAudio (aiff, tmp.file ("full.aif"), goodBuffer, 48000.0, 24));
        juce::MemoryBlock data;
        tmp.file ("full.aif").loadFileAsData (data);
        tmp.file ("half.aif").replaceWithData (data.getData(), data.getSize() * 3 / 4);
    }
    writeWavHeader (tmp.file ("header-only.wav"), 2, 48000, 16, 48000, 0);
    tmp.file ("noise.flac").replaceWithData (good.getData(), good.getSize()); // WAV bytes named .flac
    // The bytes are a valid WAV, so the refusal expected below comes from the extension. The same
    // holds for noise.flac: content is not tried against every format.
    tmp.file ("sample.xyz").replaceWithData (good.getData(), good.getSize());
    tmp.file ("folder.wav").createDirectory();
    writeWavHeader (tmp.file ("no-frames.wav"), 2, 48000, 16, 0, 0);
    writeWavHeader (tmp.file ("zero-rate.wav"), 1, 0, 16, 100, 200);
    // Opening a FIFO for reading normally waits for a writer, and this one has none. The load must
    // turn it away without blocking, or the test hangs.
    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (tmp.file ("fifo.wav"), 0600));
    // The link leads to a device that delivers zeros without end, so a reader waiting for the end
    // of the file would not return.
    ASSERT_EQ (::symlink ("/dev/zero", tmp.file ("device.wav").getFullPathName().toRawUTF8()), 0);

    struct Case { juce::File file; juce::String error; };
    // The not found message carries the full path, the others just the file name. A default File
    // has an empty path, so its message ends after the colon and space. A folder counts as not
    // found, even though something exists at that path.
    const Case cases[] = {
        { juce::File(), "File not found: " },
        { tmp.file ("missing.wav"), "File not found: " + tmp.file ("missing.wav").getFullPathName() },
        { tmp.file ("folder.wav"), "File not found: " + tmp.file ("folder.wav").getFullPathName() },
        { tmp.file ("empty.wav"), "Unsupported or damaged audio file: empty.wav" },
        { tmp.file ("text.wav"), "Unsupported or damaged audio file: text.wav" },
        { tmp.file ("noise.flac"), "Unsupported or damaged audio file: noise.flac" },
        { tmp.file ("sample.xyz"), "Unsupported or damaged audio file: sample.xyz" },
        { tmp.file ("fifo.wav"), "Unsupported or damaged audio file: fifo.wav" },
        { tmp.file ("device.wav"), "Unsupported or damaged audio file: device.wav" },
        { tmp.file ("no-frames.wav"), "Empty audio file: no-frames.wav" },
        { tmp.file ("zero-rate.wav"), "Unsupported or damaged audio file: zero-rate.wav" }, // JUCE refuses a rate of 0
        { tmp.file ("half.wav"), "Could not read audio data: half.wav" },
        { tmp.file ("half.aif"), "Could not read audio data: half.aif" },
        { tmp.file ("header-only.wav"), "Could not read audio data: header-only.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName().toStdString());
        juce::String error;
        EXPECT_EQ (loader.load (c.file, error), nullptr);
        EXPECT_EQ (error, c.error);
    }

    if (::geteuid() != 0) // root reads anything
    {
        // Mode 0 removes read permission, so the file exists and has a size but cannot be opened.
        // Loading reports it like an unsupported file, and hashing gives an empty string.
        auto locked = tmp.file ("locked.wav");
        ASSERT_TRUE (tmp.file ("good.wav").copyFileTo (locked));
        ::chmod (locked.getFullPathName().toRawUTF8(), 0);
        juce::String error;
        EXPECT_EQ (loader.load (locked, error), nullptr);
        EXPECT_EQ (error, "Unsupported or damaged audio file: locked.wav");
        EXPECT_EQ (SampleData::computeFastHash (locked), "");
        ::chmod (locked.getFullPathName().toRawUTF8(), 0600);
    }
}

TEST (SampleDataLimits, DamagedCompressedFilesNeverCrash)
{
    // Truncated and bit-flipped compressed files: whatever the decoder makes of
    // them, the load either fails with a sentence or returns finite audio.
    TempFolder tmp;
    Loader loader;
    const auto source = makeSine (2, 96000, 48000.0);
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    ASSERT_TRUE (writeAudio (flac, tmp.file ("a.flac"), source, 48000.0, 16));
    ASSERT_TRUE (writeAudio (ogg, tmp.file ("a.ogg"), source, 48000.0, 16, 5));
    juce::StringArray names { "a.flac", "a.ogg" };
    if (haveFfmpeg())
    {
        ASSERT_TRUE (ffmpegConvert (tmp.file ("a.flac"), tmp.file ("a.m4a"), { "-c:a", "aac" }));
        ASSERT_TRUE (ffmpegConvert (tmp.file ("a.flac"), tmp.file ("a.caf"), { "-c:a", "alac" }));
        ASSERT_TRUE (ffmpegConvert (tmp.file ("a.flac"), tmp.file ("a.mp3"), { "-c:a", "libmp3lame" }));
        names.addArray ({ "a.m4a", "a.caf", "a.mp3" });
    }

    // The fixed seed repeats the same flips on each run for the same input bytes. All files draw
    // from this one sequence, so changing the order or number of names changes the damage done to
    // later ones.
    juce::Random random (1234);
    for (auto& name : names)
    {
        juce::MemoryBlock data;
        tmp.file (name).loadFileAsData (data);

        // Variants 0, 1 and 2 keep the first quarter, half and three quarters of the file.
        // Variants 3 to 5 keep the full length and flip random bits, at most 40 since a bit may be
        // hit twice and turn back.
        for (int variant = 0; variant < 6; ++variant)
        {
            juce::MemoryBlock damaged (data);
            if (variant < 3)
                damaged.setSize (data.getSize() * (size_t) (variant + 1) / 4);
            else
                for (int k = 0; k < 40; ++k)
                    static_cast<char*> (damaged.getData())[random.nextInt ((int) damaged.getSize())] ^= (char) (1 << random.nextInt (8));

            // The original name goes last so that the extension is kept and the damaged file
            // reaches the same decoder.
            auto file = tmp.file ("damaged-" + juce::String (variant) + "-" + name);
            file.replaceWithData (damaged.getData(), damaged.getSize());

            SCOPED_TRACE (file.getFileName().toStdString());
            juce::String error;
            auto s = loader.load (file, error);
            // Failing is an accepted outcome, as long as the message ends in the file name. Which
            // variants fail is left open, because it depends on the decoder.
            if (s == nullptr)
            {
                EXPECT_TRUE (error.endsWith (file.getFileName()));
                continue;
            }
            // Runs over the whole array, guards included. The bound is the loader's own limit of
            // 16, so loud garbage that passes it is accepted here too.
            for (int c = 0; c < s->numChannels; ++c)
                for (auto v : s->channels[c])
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 16.0f);
        }
    }
}

TEST (SampleDataLimits, CancelledDecodeFailsAndLeavesNothing)
{
    TempFolder tmp;
    ASSERT_TRUE (writeWav (tmp.file ("long.wav"), makeSine (2, 200000, 48000.0)));
    juce::AudioFormatManager formats;
    SampleData::registerFormats (formats);
    // Set before the load starts, so the outcome does not depend on timing. A cancelled load
    // reports the same sentence as a failed read; callers that need to tell them apart must look
    // at their own flag.
    std::atomic<bool> cancel { true };
    juce::String error;
    EXPECT_EQ (SampleData::loadFromFile (tmp.file ("long.wav"), formats, error, &cancel), nullptr);
    EXPECT_EQ (error, "Could not read audio data: long.wav");
}

TEST (SampleDataLimits, CancelledAnalysisLeavesTheSampleIncomplete)
{
    // The analysis of a long sample takes its time too: a cancel stops it before
    // the loudness pass, and finishCreation reports the sample as incomplete.
    auto s = juce::ReferenceCountedObjectPtr<SampleData> (new SampleData());
    s->numFrames = 200000;
    s->sampleRate = 48000.0;
    // Filled by hand in the loader's layout, since no file is involved: 16 zeros, the audio, 16
    // zeros.
    s->channels[0].assign ((size_t) s->numFrames + 32, 0.0f);
    for (int i = 0; i < s->numFrames; ++i)
        s->channels[0][(size_t) (i + SampleData::guardSamples)] = 0.5f * (float) std::sin (i * 0.13);

    // The cancelled calls come first, while memoryBytes is still 0; after a completed run that
    // check would prove nothing.
    std::atomic<bool> cancel { true };
    EXPECT_EQ (SampleData::analyse (s->channels, 1, s->numFrames, s->sampleRate, &cancel).loudness, -200.0f);
    EXPECT_FALSE (s->finishCreation (&cancel));
    EXPECT_EQ (s->memoryBytes, 0);

    cancel = false;
    // The same object is finished a second time, so a cancelled run must leave the frames fit for
    // a full analysis.
    EXPECT_TRUE (s->finishCreation (&cancel));
    // 0.13 radians per frame is about 993 Hz at 48 kHz. A full-scale sine near there reads about
    // -3 LUFS in one channel, and half the level takes off another 6, which gives about -9.
    EXPECT_GT (s->analysis.loudness, -10.0f);
    EXPECT_GT (s->memoryBytes, 0);
}

TEST (SampleDataFormats, FfmpegReadsOnlyContainersOfItsOwn)
{
    // Only MP4/QuickTime and CAF containers are accepted under .m4a and .caf:
    // a playlist or another container renamed to them is refused, so the
    // decoder never follows a reference to another resource.
    TempFolder tmp;
    Loader loader;
    ASSERT_TRUE (writeWav (tmp.file ("a.wav"), makeSine (1, 4800, 48000.0)));
    // Intact audio in a container that belongs to another extension, so its refusal cannot be put
    // down to damage.
    ASSERT_TRUE (tmp.file ("a.wav").copyFileTo (tmp.file ("wave.m4a")));
    tmp.file ("list.m4a").replaceWithText ("#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/x.aac\n");
    // The script names a file that exists and is readable. A decoder that followed it would load
    // the audio, and the test would fail.
    tmp.file ("concat.caf").replaceWithText ("ffconcat version 1.0\nfile '" + tmp.file ("a.wav").getFullPathName() + "'\n");

    for (auto name : { "wave.m4a", "list.m4a", "concat.caf" })
    {
        juce::String error;
        EXPECT_EQ (loader.load (tmp.file (name), error), nullptr);
        EXPECT_EQ (error, "Unsupported or damaged audio file: " + juce::String (name));
    }
}

//==============================================================================
// Analysis

TEST (SampleDataAnalysis, ConstantOffsetIsRemovedCompletely)
{
    auto b = makeBuffer (1, 4800, [] (int, int) { return 0.25f; });
    std::vector<float> stored;
    const auto a = analyseBuffer (b, 48000.0, &stored);
    EXPECT_FLOAT_EQ (a.dcOffset[0], 0.25f);
    // The slot of a channel that is not there stays at 0.
    EXPECT_EQ (a.dcOffset[1], 0.0f);
    EXPECT_TRUE (a.dcRemoved);
    for (size_t i = 16; i < 16 + 4800; ++i)
        ASSERT_EQ (stored[i], 0.0f);
    // Peak, tail and loudness are measured after the removal, which has left pure silence. Levels
    // in dB stop at -200, where the logarithm of zero would give minus infinity, and the onset of
    // silence is frame 0.
    EXPECT_EQ (a.peak, 0.0f);
    EXPECT_EQ (a.peakDb, -200.0f);
    EXPECT_EQ (a.onset, 0);
    EXPECT_EQ (a.tailDb, -200.0f);
    EXPECT_EQ (a.loudness, -200.0f);
}

TEST (SampleDataAnalysis, SmallMeansStay)
{
    // Just under the threshold of 0.0001 in both directions, which shows that the size of the mean
    // counts and not its sign. The peak keeps its full value because nothing was subtracted.
    for (float level : { 0.99e-4f, -0.99e-4f })
    {
        auto b = makeBuffer (1, 1000, [=] (int, int) { return level; });
        const auto a = analyseBuffer (b, 48000.0);
        EXPECT_FALSE (a.dcRemoved);
        EXPECT_FLOAT_EQ (a.peak, std::abs (level));
    }
    // The other side of the threshold: a slightly larger constant is removed.
    auto b = makeBuffer (1, 1000, [] (int, int) { return 1.01e-4f; });
    EXPECT_TRUE (analyseBuffer (b, 48000.0).dcRemoved);
}

TEST (SampleDataAnalysis, KickWithSilentTailKeepsItsSilence)
{
    // A decaying hit has a non-zero mean that is not an offset: subtracting it
    // would lift the digital silence after the hit to a constant level and
    // leave a step where playback ends.
    const double rate = 48000.0;
    auto kick = makeKick (rate, 0.4, 0.6);
    double sum = 0.0;
    for (int i = 0; i < kick.getNumSamples(); ++i)
        sum += kick.getSample (0, i);
    const double mean = sum / kick.getNumSamples();
    ASSERT_GT (std::abs (mean), 1e-3); // well above the removal threshold (about -57 dBFS)

    std::vector<float> stored;
    const auto a = analyseBuffer (kick, rate, &stored);
    // dcOffset reports the measured mean even when it was left in place. Code that wants to know
    // what was subtracted has to check dcRemoved first.
    EXPECT_NEAR (a.dcOffset[0], mean, 1e-6);
    EXPECT_FALSE (a.dcRemoved);
    EXPECT_EQ (a.tailDb, -200.0f);
    EXPECT_EQ (stored[16 + (size_t) kick.getNumSamples() - 1], 0.0f);
    EXPECT_EQ (stored[16 + (size_t) kick.getNumSamples() / 2 + 20000], 0.0f);
    EXPECT_NEAR (a.peak, 0.9f * 0.95f, 0.06f);

    // The same hit recorded with a real offset rests at that offset: it goes.
    auto biased = makeKick (rate, 0.4, 0.6, 0.05f);
    // Overwrites stored with the biased hit, so the checks on the clean one must come before this.
    const auto b = analyseBuffer (biased, rate, &stored);
    EXPECT_TRUE (b.dcRemoved);
    // The bound works out as -26.02 - 6 = -32.02 dB, about half of 0.05. It leaves room for a
    // small remainder, as the mean of the file also contains the mean of the hit itself.
    EXPECT_LT (b.tailDb, -20.0f * std::log10 (1.0f / 0.05f) - 6.0f); // rest much nearer zero than 0.05
}

TEST (SampleDataAnalysis, LoudnessOfFullScaleSine)
{
    // ITU-R BS.1770: a 997 Hz sine at 0 dBFS in one channel reads -3.01 LUFS.
    const double rate = 48000.0;
    auto mono = makeBuffer (1, 48000, [=] (int i, int) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate); });
    EXPECT_NEAR (analyseBuffer (mono, rate).loudness, -3.01f, 0.05f);

    auto stereo = makeBuffer (2, 48000, [=] (int i, int) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate); });
    // Channel energies are added, not averaged: two equal channels double the energy, which adds
    // 3.01 dB to the mono reading and gives 0.
    EXPECT_NEAR (analyseBuffer (stereo, rate).loudness, 0.0f, 0.05f);

    // 44.1 kHz takes coefficients of its own.
    auto at44 = makeBuffer (1, 44100, [] (int i, int) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / 44100.0); });
    EXPECT_NEAR (analyseBuffer (at44, 44100.0).loudness, -3.01f, 0.05f);

    // Shorter than the window: its energy is spread over a full 100 ms.
    auto shortHit = makeBuffer (1, 2400, [=] (int i, int) { return (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate); });
    // 2400 frames are 50 ms, half of the window. Half the energy is another 3.01 dB less, so about
    // -6.02 is expected.
    EXPECT_NEAR (analyseBuffer (shortHit, rate).loudness, -3.01f - 3.01f, 0.2f);
}

TEST (SampleDataAnalysis, OnsetTailAndTinySamples)
{
    const double rate = 48000.0;
    // The peak is 1, so the onset threshold is 0.001, and the lone 0.0011 on the right at frame
    // 700 comes before the left burst at 1000. The closing 48 frames of 0.01 add only about
    // 0.00005 to each mean, below the removal threshold, so the tail stays at 0.01, which is -40
    // dB.
    auto b = makeBuffer (2, 9600, [] (int i, int c) {
        if (c == 1 && i == 700) return 0.0011f; // above 0.001 x peak
        if (c == 0 && i >= 1000 && i < 1100) return (i % 2) ? 1.0f : -1.0f;
        if (i >= 9600 - 48) return 0.01f;
        return 0.0f;
    });
    const auto a = analyseBuffer (b, rate);
    EXPECT_EQ (a.onset, 700);
    EXPECT_NEAR (a.tailDb, -40.0f, 0.01f);
    EXPECT_FLOAT_EQ (a.peakDb, 0.0f);

    auto one = makeBuffer (1, 1, [] (int, int) { return 0.5f; });
    const auto single = analyseBuffer (one, rate);
    EXPECT_TRUE (single.dcRemoved); // a single value is its own mean
    EXPECT_EQ (single.onset, 0);

    auto oneNeg = makeBuffer (1, 1, [] (int, int) { return 0.0f; });
    EXPECT_EQ (analyseBuffer (oneNeg, rate).tailDb, -200.0f);

    // Both arrays are empty, although the second call claims ten frames. Zero frames and a zero
    // rate must each return the floor values before any frame is read.
    std::vector<float> ch[2];
    EXPECT_EQ (SampleData::analyse (ch, 1, 0, rate).peakDb, -200.0f);
    EXPECT_EQ (SampleData::analyse (ch, 1, 10, 0.0).loudness, -200.0f);
}

TEST (SampleDataAnalysis, OverviewHoldsMinAndMaxAroundZero)
{
    TempFolder tmp;
    Loader loader;
    // 300 frames give three overview blocks: 0 to 127, 128 to 255, and a partial one of 44 frames.
    // Each block covers both channels, so the first maximum comes from the left, 0.5, and the
    // second minimum from the right, -0.75.
    auto b = makeBuffer (2, 300, [] (int i, int c) {
        if (i < 128) return c == 0 ? 0.5f : 0.25f;   // only positive: min clamps to 0
        if (i < 256) return c == 0 ? -0.5f : -0.75f; // only negative: max clamps to 0
        return (i % 2) ? 0.125f : -0.125f;
    });
    // a big alternating part keeps the whole-file mean near zero
    ASSERT_TRUE (writeWav (tmp.file ("ov.wav"), b, 48000.0, 24));
    juce::String error;
    auto s = loader.load (tmp.file ("ov.wav"), error);
    ASSERT_NE (s, nullptr) << error;
    ASSERT_EQ (s->overviewMin.size(), 3u);
    ASSERT_EQ (s->overviewMax.size(), 3u);
    // The left mean is 0, but the right one is -64 / 300, about -0.213. The expected extremes are
    // therefore shifted by the reported offset whenever it was subtracted.
    const float dc0 = s->analysis.dcRemoved ? s->analysis.dcOffset[0] : 0.0f;
    EXPECT_NEAR (s->overviewMax[0], 0.5f - dc0, 1e-3f);
    EXPECT_GE (s->overviewMin[0], -1e-3f);
    EXPECT_LE (s->overviewMax[1], 1e-3f);
    EXPECT_NEAR (s->overviewMin[1], -0.75f - (s->analysis.dcRemoved ? s->analysis.dcOffset[1] : 0.0f), 1e-3f);
    // Together with the looser checks above, this pins the minimum of the all-positive block
    // between -0.001 and 0, and the next line does the same for the maximum of the all-negative
    // one.
    EXPECT_LE (s->overviewMin[0], 0.0f);
    EXPECT_GE (s->overviewMax[1], 0.0f);

    auto one = makeBuffer (1, 1, [] (int, int) { return 0.5f; });
    ASSERT_TRUE (writeWav (tmp.file ("one.wav"), one, 48000.0, 24));
    auto s1 = loader.load (tmp.file ("one.wav"), error);
    ASSERT_NE (s1, nullptr) << error;
    EXPECT_EQ (s1->numFrames, 1);
    // The block count is rounded up, so even a single frame gets an overview point.
    EXPECT_EQ (s1->overviewMin.size(), 1u);
}

//==============================================================================
// Fast hash

TEST (SampleDataHash, KnownValuesAndSizeDependence)
{
    TempFolder tmp;
    tmp.file ("empty").create();
    tmp.file ("abc").replaceWithText ("abc");
    // An empty file has a regular hash of its own. The empty string is kept for what cannot be
    // hashed: a missing file, a folder or an unset File. The fixed values make any change to the
    // algorithm show up here.
    EXPECT_EQ (SampleData::computeFastHash (tmp.file ("empty")), "a8c7f832281a39c5");
    EXPECT_EQ (SampleData::computeFastHash (tmp.file ("abc")), "e5f49fafdcdf1048");
    EXPECT_EQ (SampleData::computeFastHash (tmp.file ("missing")), "");
    EXPECT_EQ (SampleData::computeFastHash (tmp.get()), "");
    EXPECT_EQ (SampleData::computeFastHash (juce::File()), "");

    juce::MemoryBlock big (70000, true);
    tmp.file ("big").replaceWithData (big.getData(), big.getSize());
    const auto before = SampleData::computeFastHash (tmp.file ("big"));
    // The file is all zeros, so dropping the last byte changes nothing but the length, and the
    // hash must still differ.
    tmp.file ("big").replaceWithData (big.getData(), big.getSize() - 1);
    const auto after = SampleData::computeFastHash (tmp.file ("big"));
    EXPECT_EQ (before.length(), 16);
    EXPECT_NE (before, after);

    ASSERT_TRUE (rmx::test::makeUnwrittenFifo (tmp.file ("fifo"), 0600));
    EXPECT_EQ (SampleData::computeFastHash (tmp.file ("fifo")), ""); // and does not block
}
