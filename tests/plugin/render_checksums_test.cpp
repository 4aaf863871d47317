// Bit-exact fingerprints of what the instrument renders and saves: every drum model,
// every "Layers" base sound and a sample kit, at each quality level, through the whole
// processor (pad channel, sends, master bus), and the saved state of a kit. A change
// of any number here means a change of sound or of stored data: if it was meant, the
// failure prints the new table to paste.

#include "plugin/ProcessorFixture.h"

#include "model/SynthModels.h"
#include "model/BaseSounds.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rmx::test
{
namespace
{

/** FNV-1a over bytes. */
struct Fnv
{
    std::uint64_t h = 0xcbf29ce484222325ull;

    void add (const void* data, size_t size) noexcept
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
        {
            h ^= p[i];
            h *= 0x100000001b3ull;
        }
    }
};

std::uint64_t checksumOf (const juce::AudioBuffer<float>& audio)
{
    Fnv f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        f.add (audio.getReadPointer (c), sizeof (float) * (size_t) audio.getNumSamples());
    return f.h;
}

std::uint64_t checksumOf (const juce::MemoryBlock& block)
{
    Fnv f;
    f.add (block.getData(), block.getSize());
    return f.h;
}

constexpr int numQualities = 3;
constexpr int blockSize = 480;
constexpr int numBlocks = 50;   // half a second at 48 kHz

using Row = std::uint64_t[numQualities];

/** Prints a table of checksums in the form of the constants below. */
void printTable (const char* name, const std::vector<std::array<std::uint64_t, numQualities>>& rows)
{
    std::printf ("const Row %s[] = {\n", name);
    for (const auto& r : rows)
        std::printf ("    { 0x%016llxull, 0x%016llxull, 0x%016llxull },\n",
                     (unsigned long long) r[0], (unsigned long long) r[1], (unsigned long long) r[2]);
    std::printf ("};\n");
}

// One row per sound, one column per quality level (Eco, Standard, Studio).
// The drum models take their sines, tanh, filter tangents and square sums from their
// own faster forms (synth::FastMaths), which round some values a few float steps
// away from the C++ library's: the rows pin those renders bit for bit, and the synth's
// SynthFastMaths test holds every model to -120 dB (1e-6 of the peak) of its render
// with the library's functions.
const Row drumModelSums[] = {
    { 0x5b53ae4d93a6184dull, 0xb4d841fad2e56b83ull, 0xc06b409da44c218aull },
    { 0x85225e4de57f6cf0ull, 0x55f9d6c7b189ae4dull, 0x63b26d7671a8d99bull },
    { 0x48e45172211b64c7ull, 0x6175a75546c0f926ull, 0x8c5e72093bba1a78ull },
    { 0xa0b47ea97855c67aull, 0xeeb03800c4c7d41cull, 0xe8d881d3a147fc7aull },
    { 0x51caccf58cf903ebull, 0xa871884de998fa42ull, 0x3cf08bc37d9768b2ull },
    { 0, 0, 0 }, // "Cymbal": held to -120 dB of its one-at-a-time render instead (see below)
    { 0x1f7d7172ffdf7b3bull, 0xf677482304f0b01eull, 0x3946ba0e474dc9fcull },
    { 0xee008f47f2e19f3aull, 0x8d4821ca96596fd8ull, 0xb6747e66d4efb250ull },
};

// A "Snare" pad through each pad filter type (LP12, LP24, HP12, BP12) with a filter
// envelope, one voice at a time, so that later hits steal it through a kill fade.
const Row padFilterSums[] = {
    { 0x1c2267803ca0a145ull, 0xe9ab7e98b04f45adull, 0xe4e39228bcf4d2c5ull },
    { 0xd9e061caf33835edull, 0x33dffb73c760cfa5ull, 0xf783595331dd1b3dull },
    { 0x58f9e149ee5f320dull, 0xb196f3d8d724ced9ull, 0x6dfe69e5708bd145ull },
    { 0x293c65c75947f399ull, 0xdc97543e5f84a059ull, 0x32eb91542958e8d9ull },
};

const Row baseSoundSums[] = {
    { 0x33ad22c3e56c23c5ull, 0x8b1498f599fb378dull, 0x4f3dc37dca0e9aa3ull },
    { 0xd1efa9f74d0f8b7eull, 0xb9256ea9faefc22eull, 0x36bba13cafe340c2ull },
    { 0xbfad52d04b85ba01ull, 0xb384cfec2eec5d38ull, 0x252bc6fc98dc1fdeull },
    { 0x125c25b879c6ae4eull, 0x7fbc681b68afdaa9ull, 0x808a21a8b72763ccull },
    { 0x3849cf3c9fe79117ull, 0x38999353503b4dd7ull, 0xd397bcf5d9441c40ull },
    { 0xd315077904ebb1c9ull, 0xbbbfd4820db0c2bdull, 0x6a8d123656574fdcull },
    { 0xc23aa259e78bffd6ull, 0x54b17aed60d9fe8full, 0xaf23a7119f1eb500ull },
    { 0xc4f34097bc61ff8full, 0x3c90930d9a8439dcull, 0x4b466dc833e2e058ull },
};

const Row sampleKitSums[] = {
    { 0x5bdd84b5279b6569ull, 0xbcbd31e9aee60144ull, 0xa858dfa72cf3311eull },
};

const std::uint64_t savedStateSum = 0x55c07e9a4180718dull;

class RenderChecksums : public ProcessorTest
{
protected:
    /** A processor at 48 kHz with the kit emptied, sends and master bus in use. */
    std::unique_ptr<RuskarProcessor> makeChain()
    {
        auto p = makeProcessor();
        for (int pad = 0; pad < numPads; ++pad)
            p->kitState.resetPad (pad);
        p->kitModel.clear();
        setParam (*p, HostParam::comp_on, 1.0f);
        setParam (*p, HostParam::limiter_on, 1.0f);
        setParam (*p, HostParam::sat_drive, 30.0f);
        setParam (*p, HostParam::dly_return, -6.0f);
        return p;
    }

    /** Prepares at the quality and renders the notes of the first block. */
    static juce::AudioBuffer<float> renderAt (RuskarProcessor& p, int quality, const juce::MidiBuffer& midi)
    {
        p.applyQuality (clampQuality (quality));
        p.prepareToPlay (48000.0, blockSize);
        return render (p, numBlocks, midi, blockSize);
    }

    static void useSends (RuskarProcessor& p, int pad)
    {
        p.kitState.setPadValue (pad, PadParam::sendA, -8.0f);
        p.kitState.setPadValue (pad, PadParam::sendB, -14.0f);
    }

    static juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> noteAndPosition)
    {
        juce::MidiBuffer m;
        for (auto [note, position] : noteAndPosition)
            m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), position);
        return m;
    }

    /** Compares a table with what was rendered; on a difference prints the new table. */
    template <size_t N>
    static void expectTable (const char* name, const Row (&expected)[N],
                             const std::vector<std::array<std::uint64_t, numQualities>>& actual)
    {
        bool same = N == actual.size();
        for (size_t i = 0; same && i < N; ++i)
            for (int q = 0; q < numQualities; ++q)
                same = same && expected[i][q] == actual[i][(size_t) q];
        if (! same)
            printTable (name, actual);
        EXPECT_TRUE (same) << name << " changed (new table printed above)";
    }
};

TEST_F (RenderChecksums, DrumModels)
{
    std::vector<std::array<std::uint64_t, numQualities>> sums;
    for (int model = SynthModel::kick; model <= SynthModel::noise; ++model)
    {
        std::array<std::uint64_t, numQualities> row {};
        for (int q = 0; q < numQualities; ++q)
        {
            auto p = makeChain();
            p->kitState.setPadValue (36, PadParam::source, 1.0f);
            p->kitState.setSynthModel (36, model);
            useSends (*p, 36);
            const auto out = renderAt (*p, q, notes ({ { 36, 0 }, { 36, 9000 } }));
            EXPECT_GT (peak (out, 0), 0.0f) << model;
            row[(size_t) q] = checksumOf (out);
        }
        sums.push_back (row);
    }
    // The Cymbal's bell sines are computed side by side, which may round a value one
    // float step away from std::sin's; the engine's Cymbal test holds its render to
    // -120 dB of the one-at-a-time render, so its row is not pinned here.
    sums[(size_t) (SynthModel::cymbal - SynthModel::kick)] = {};
    expectTable ("drumModelSums", drumModelSums, sums);
}

TEST_F (RenderChecksums, SynthThroughThePadFilter)
{
    std::vector<std::array<std::uint64_t, numQualities>> sums;
    for (int type = 1; type <= 4; ++type)
    {
        std::array<std::uint64_t, numQualities> row {};
        for (int q = 0; q < numQualities; ++q)
        {
            auto p = makeChain();
            p->kitState.setPadValue (36, PadParam::source, 1.0f);
            p->kitState.setSynthModel (36, SynthModel::snare);
            p->kitState.setPadValue (36, PadParam::filterType, (float) type);
            p->kitState.setPadValue (36, PadParam::cutoff, 900.0f);
            p->kitState.setPadValue (36, PadParam::resonance, 0.6f);
            p->kitState.setPadValue (36, PadParam::filterEnvAmt, 24.0f);
            p->kitState.setPadValue (36, PadParam::polyphony, 1.0f);
            const auto out = renderAt (*p, q, notes ({ { 36, 0 }, { 36, 3000 }, { 36, 3100 } }));
            EXPECT_GT (peak (out, 0), 0.0f) << type;
            row[(size_t) q] = checksumOf (out);
        }
        sums.push_back (row);
    }
    expectTable ("padFilterSums", padFilterSums, sums);
}

TEST_F (RenderChecksums, LayersBaseSounds)
{
    std::vector<std::array<std::uint64_t, numQualities>> sums;
    for (int row = 0; row < numBaseSounds; ++row)
    {
        std::array<std::uint64_t, numQualities> r {};
        for (int q = 0; q < numQualities; ++q)
        {
            auto p = makeChain();
            p->kitState.setPadValue (38, PadParam::source, 1.0f);
            p->kitState.setSynthModel (38, SynthModel::layers);
            useSends (*p, 38);
            p->kitModel.patches[38] = new LayerPatch (layerBaseSound (row));
            p->kitModel.notify (KitModel::Change::layerPatch, 38, -1);
            const auto out = renderAt (*p, q, notes ({ { 38, 0 }, { 38, 11000 } }));
            EXPECT_GT (peak (out, 0), 0.0f) << row;
            r[(size_t) q] = checksumOf (out);
        }
        sums.push_back (r);
    }
    expectTable ("baseSoundSums", baseSoundSums, sums);
}

TEST_F (RenderChecksums, SampleKit)
{
    // A mono sample at the engine's rate, one at 44.1 kHz tuned up, and one played
    // backwards on a pad with filter and drive.
    const auto a = writeWav (tmp ("a.wav"), 9600, 48000.0);
    const auto b = writeWav (tmp ("b.wav"), 8000, 44100.0);
    const auto c = writeWav (tmp ("c.wav"), 12000, 96000.0);

    std::array<std::uint64_t, numQualities> row {};
    for (int q = 0; q < numQualities; ++q)
    {
        auto p = makeChain();
        juce::String error;
        const juce::File files[] = { a, b, c };
        const int pads[] = { 40, 41, 42 };
        for (int i = 0; i < 3; ++i)
        {
            auto sample = p->samplePool.loadSync (files[i], error);
            ASSERT_NE (sample, nullptr) << error;
            p->kitModel.setLayerSample (pads[i], 0, sample);
            useSends (*p, pads[i]);
        }
        p->kitState.setPadValue (41, PadParam::tune, 5.0f);
        p->kitState.setPadValue (41, PadParam::fine, 13.0f);
        p->kitState.setLayerValue (42, 0, LayerParam::reverse, 1.0f);
        p->kitState.setPadValue (42, PadParam::filterType, 1.0f);
        p->kitState.setPadValue (42, PadParam::cutoff, 2000.0f);
        p->kitState.setPadValue (42, PadParam::drive, 40.0f);
        p->kitState.setPadValue (42, PadParam::driveType, 2.0f);

        const auto out = renderAt (*p, q, notes ({ { 40, 0 }, { 41, 100 }, { 42, 3000 }, { 40, 7000 } }));
        EXPECT_GT (peak (out, 0), 0.0f);
        row[(size_t) q] = checksumOf (out);
    }
    expectTable ("sampleKitSums", sampleKitSums, { row });
}

TEST_F (RenderChecksums, SavedState)
{
    auto p = makeProcessor();
    juce::String error;
    auto sample = p->samplePool.loadSync (writeWav (tmp ("kit/s.wav")), error);
    ASSERT_NE (sample, nullptr) << error;
    p->kitModel.setLayerSample (40, 0, sample);
    p->kitState.setPadValue (40, PadParam::volume, -3.5f);
    p->kitState.setSynthModel (38, SynthModel::layers);
    p->kitModel.patches[38] = new LayerPatch (layerBaseSound (3));
    p->kitModel.notify (KitModel::Change::layerPatch, 38, -1);
    setParam (*p, HostParam::rev_size, 0.7f);
    setParam (*p, HostParam::macro_3, 0.25f);
    p->refreshStateCache (true);

    // The temporary folder differs from run to run; everything else is fixed.
    const auto text = textOf (save (*p)).replace (env.root().getFullPathName(), "ROOT");
    juce::MemoryBlock block (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto sum = checksumOf (block);
    if (sum != savedStateSum)
        std::printf ("const std::uint64_t savedStateSum = 0x%016llxull;\n%s\n", (unsigned long long) sum,
                     text.toRawUTF8());
    EXPECT_EQ (sum, savedStateSum);
}

} // namespace
} // namespace rmx::test
