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
const Row drumModelSums[] = {
    { 0x879ad9cdec5ca3ffull, 0x580e830e23639113ull, 0x6530253fecf39859ull },
    { 0x1a2012bf193c1a6dull, 0x522c9c8ebd547357ull, 0x6120b20d0e51a8cfull },
    { 0xa2ae59eb7300942bull, 0x5c88ac9b68241aecull, 0x87ed43affd329fdcull },
    { 0xee3b03d3d9b4f4f1ull, 0xeb9ebac084a09475ull, 0x4efa987ee10f02f7ull },
    { 0x2bcb8f8c320924c8ull, 0xf257d857d785cf3eull, 0xd417dbb44926f00cull },
    { 0x11aa06de99863749ull, 0xe23a78da460c2385ull, 0xea63b35ce19a9b89ull },
    { 0x721dcefc7767d3ebull, 0x64c4171f33755db6ull, 0xd73bdefd0f8428c1ull },
    { 0xbc98c0cd65a352bdull, 0x9749696e69b6afe5ull, 0x46eef5172d92bb0full },
};

const Row baseSoundSums[] = {
    { 0x815f616b8de1dae8ull, 0x67fc7da6c16bf24full, 0xa39e0591e43d127aull },
    { 0x237433b978c3c087ull, 0x67198307ba029f83ull, 0x28a821afd6c5efaaull },
    { 0x3ed62f1c8533ddd3ull, 0xeda7e93cc23fe2c5ull, 0x6df77af724eef8efull },
    { 0x0856fd4706ade4c0ull, 0xa13f614b9011f6afull, 0x23d9ea42c193a65bull },
    { 0x346a3213a171f7dbull, 0x013b87bda1fa99c9ull, 0x4eb691fc3d073ef4ull },
    { 0x5df3baf557c400faull, 0x5a1c286c2ac04fd6ull, 0xf67fc3fd9c18bb42ull },
    { 0x607d158e740f4be2ull, 0x8fa966e093b38b47ull, 0x0e46476644f94c5full },
    { 0x9e9708e55b917c22ull, 0x3f82e3706ec9e800ull, 0xa8b2313e0994f856ull },
};

const Row sampleKitSums[] = {
    { 0x9378f5793d0e712dull, 0xd6cc21985ef0c2d2ull, 0x7406359f91d09b2aull },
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
    expectTable ("drumModelSums", drumModelSums, sums);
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
