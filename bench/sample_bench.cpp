// Decode throughput, analysis cost and the cost of a pool hit.
//
// Decode benchmarks report bytes/s of the file on disk (MB/s of WAV or FLAC);
// the analysis benchmark reports audio seconds analysed per second of CPU.

#include "common/SampleFixtures.h"
#include "samples/SampleData.h"
#include "samples/SamplePool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

namespace
{

// Frame counts are computed as (int) rate * seconds, where the cast binds first: 30 s gives 48000
// * 30 = 1,440,000 frames.
constexpr double rate = 48000.0;

/** Fixture files, written once per run into a temporary folder. */
class Fixtures
{
public:
    // The static is built on the first call and destroyed at normal exit, so the benchmarks share
    // one folder, and a benchmark function that the library runs again finds its file already
    // written.
    static Fixtures& get()
    {
        static Fixtures f;
        return f;
    }

    ~Fixtures() { dir.deleteRecursively(); }

    /** The file, or a file that does not exist when it could not be written. */
    juce::File file (const juce::String& kind, int bits, int seconds)
    {
        // Each parameter is part of the name, so variants never overwrite each other: "wav", 24
        // and 30 give "wav24-30s.wav".
        const auto name = kind + juce::String (bits) + "-" + juce::String (seconds) + "s." + kind;
        auto f = dir.getChildFile (name);
        // A failed write may leave a partial file. Deleting it keeps a later call from taking it
        // for a finished fixture, and lets callers test existsAsFile() alone.
        if (! f.existsAsFile() && ! write (f, kind, bits, seconds))
            f.deleteFile();
        return f;
    }

private:
    // The random part of the folder name keeps runs at the same time from sharing files or
    // deleting each other's.
    Fixtures()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tamberlo-sample-bench-" + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }

    static bool write (const juce::File& f, const juce::String& kind, int bits, int seconds)
    {
        const auto buffer = makeAudio (2, (int) rate * seconds);
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        // The casts give both branches of the conditional one type, the base class reference. Any
        // kind other than "wav" is written as FLAC.
        return rmx::test::writeAudio (kind == "wav" ? (juce::AudioFormat&) wav : (juce::AudioFormat&) flac,
                                      f, buffer, rate, bits);
    }

public:
    /** A decaying noisy tone, so FLAC has something real to compress. */
    static juce::AudioBuffer<float> makeAudio (int channels, int frames)
    {
        juce::AudioBuffer<float> b (channels, frames);
        // The fixed seed gives the same audio in every run, so the FLAC size stays comparable. The
        // generator runs on from one channel to the next, so their noise differs.
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                // The tone restarts every 24000 frames (0.5 s), so long files don't fade to
                // silence: frame 36000 has t = 0.25 and an envelope of exp(-1.5), about 0.22. The
                // sum stays within 0.6 + 0.1 = 0.7, below clipping.
                const double t = (i % 24000) / rate;
                b.setSample (c, i, (float) (std::exp (-t * 6.0) * (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t)
                                                                 + 0.2 * (random.nextFloat() - 0.5f))));
            }
        return b;
    }

private:
    juce::File dir;
};

void decode (benchmark::State& state, const char* kind, int bits)
{
    const int seconds = (int) state.range (0);
    const auto file = Fixtures::get().file (kind, bits, seconds);
    juce::AudioFormatManager formats;
    rmx::SampleData::registerFormats (formats);

    if (! file.existsAsFile())
    {
        state.SkipWithError ("the fixture file could not be written");
        return;
    }

    for (auto _ : state)
    {
        juce::String error;
        auto sample = rmx::SampleData::loadFromFile (file, formats, error);
        if (sample == nullptr)
        {
            // SkipWithError doesn't leave the loop by itself, hence the break.
            state.SkipWithError (("the file was not decoded: " + error).toRawUTF8());
            break;
        }
        if (sample->numChannels != 2 || sample->numFrames != (int) rate * seconds)
        {
            state.SkipWithError ("the decoded sample is not the file's two channels of audio");
            break;
        }
        benchmark::DoNotOptimize (sample.get());
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    // The library multiplies this value by the iterations and divides by the time: 10 loads of 30
    // s in 2 s show 150. Unlike bytes/s, it compares WAV with FLAC directly.
    state.counters["audio_s_per_s"] = benchmark::Counter ((double) seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadWav16 (benchmark::State& s)  { decode (s, "wav", 16); }
void BM_LoadWav24 (benchmark::State& s)  { decode (s, "wav", 24); }
void BM_LoadFlac16 (benchmark::State& s) { decode (s, "flac", 16); }
void BM_LoadFlac24 (benchmark::State& s) { decode (s, "flac", 24); }

BENCHMARK (BM_LoadWav16)->Arg (1)->Arg (30)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadWav24)->Arg (1)->Arg (30)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadFlac16)->Arg (1)->Arg (30)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_LoadFlac24)->Arg (1)->Arg (30)->Unit (benchmark::kMillisecond);

/** Analysis alone (DC, peak, K-weighted loudness, onset, tail) of stereo audio. */
void BM_Analyse (benchmark::State& state)
{
    const int seconds = (int) state.range (0);
    const int frames = (int) rate * seconds;
    auto audio = Fixtures::makeAudio (2, frames);
    std::vector<float> channels[2];
    for (int c = 0; c < 2; ++c)
    {
        // The audio sits between 16 zero samples on each side, and `frames` leaves them out: 1 s
        // takes 48,032 floats, with audio at 16 to 48,015.
        channels[c].assign ((size_t) frames + 32, 0.0f);
        std::copy (audio.getReadPointer (c), audio.getReadPointer (c) + frames, channels[c].begin() + 16);
    }

    rmx::SampleData::Analysis analysis;
    for (auto _ : state)
    {
        analysis = rmx::SampleData::analyse (channels, 2, frames, rate);
        benchmark::DoNotOptimize (analysis);
    }

    // Written as a negation so that a NaN peak also fails.
    if (! (analysis.peak > 0.0f) || analysis.loudness <= -200.0f)
        state.SkipWithError ("the analysis found no sound in the audio");

    state.counters["audio_s_per_s"] = benchmark::Counter ((double) seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_Analyse)->Arg (1)->Arg (30)->Unit (benchmark::kMillisecond);

/** A second load of an unchanged file: a status read and a map lookup, no decode. */
void BM_PoolHit (benchmark::State& state)
{
    const auto file = Fixtures::get().file ("wav", 24, (int) state.range (0));
    rmx::SamplePool pool;
    juce::String error;
    // This load runs before the timed loop, so the decode isn't measured.
    auto first = pool.loadSync (file, error);

    if (first == nullptr)
    {
        state.SkipWithError (("the pool did not load the file: " + error).toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        auto again = pool.loadSync (file, error);
        // Identity is compared, not content: a new decode of the same audio would be another
        // object.
        if (again != first)
        {
            state.SkipWithError ("the pool decoded an unchanged file again");
            break;
        }
    }
}
BENCHMARK (BM_PoolHit)->Arg (1)->Arg (30)->Unit (benchmark::kMicrosecond);

} // namespace
