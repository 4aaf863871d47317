// An engine that passes over what silence leaves at rest must render and report
// exactly what one that runs everything does: through sound, a long silence with a
// stretch of -0 inside it, and sound again, at any host block size.

#include "EngineHarness.h"
#include "common/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace rmx;
using namespace rmx::test::enginerig;

namespace
{
using rmx::test::bitsOf;

constexpr int soundPads[] = { 36, 38 };   // "Main" with both sends, "Out 4"
constexpr int minusZeroPads[] = { 40, 41 };   // "Main" with the reverb send, "Out 6"

struct RestCase
{
    std::string name;
    QualityLevel level;
    void (*setUp) (HostValues&);
};

// One engine with a kit that sounds on "Main", "Out 4" and both sends, and pads
// whose sample is a long run of -0.
struct RestRig
{
    EngineHarness h;
    std::vector<float> left[OutputBuses::numBuses], right[OutputBuses::numBuses];

    RestRig (const RestCase& c, bool restSkips) : h (48000.0, c.level)
    {
        h.engine->setRestSkips (restSkips);
        c.setUp (h.host);

        sound = h.makeSample (2, 3000, 48000.0, [] (int i, int ch) { return (ch == 0 ? 0.6f : -0.45f) * (float) std::sin (0.05 * i); });
        minusZero = h.makeSample (2, 9000, 48000.0, [] (int i, int) { return i < 8990 ? -0.0f : 0.001f; });

        for (const int pad : soundPads)
            h.setSample (pad, 0, sound.get());
        for (const int pad : minusZeroPads)
            h.setSample (pad, 0, minusZero.get());

        h.kit.setPadValue (36, PadParam::sendA, 0.0f);
        h.kit.setPadValue (36, PadParam::sendB, -6.0f);
        h.kit.setPadValue (38, PadParam::output, 3);
        h.kit.setPadValue (40, PadParam::sendA, 0.0f);
        h.kit.setPadValue (41, PadParam::output, 5);
    }

    void block (int position, int n, const std::vector<TimedEvent>& events)
    {
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.position >= position && e.position < position + n)
                midi.addEvent (e.message, e.position - position);

        OutputBuses buses;
        buses.numSamples = n;
        buses.cleared = true;
        for (int b = 0; b < OutputBuses::numBuses; ++b)
        {
            left[b].assign ((size_t) n, 0.0f);
            right[b].assign ((size_t) n, 0.0f);
            buses.left[b] = left[b].data();
            buses.right[b] = right[b].data();
        }

        h.processBlock (buses, midi);
    }

    // Every value the editor reads after a block, as bits (the peaks are taken).
    std::vector<std::uint64_t> readings()
    {
        const auto& e = *h.engine;
        const auto& meter = e.getLoudnessMeter();
        std::vector<std::uint64_t> r {
            bitsOf (e.getMasterFx().getCompressorReductionDb()), bitsOf (e.getMasterFx().getLimiterReductionDb()),
            bitsOf (meter.getTruePeak()), bitsOf (meter.getShortTermLufs()), bitsOf (meter.getIntegratedLufs()),
            (std::uint64_t) meter.getSegmentCount(), bitsOf (meter.getBlockLufs()),
            (std::uint64_t) e.getNumSoundingVoices(),
            bitsOf (h.engine->takeMasterPeak (0)), bitsOf (h.engine->takeMasterPeak (1))
        };
        for (const int pad : { 36, 38, 40, 41 })
        {
            r.push_back (bitsOf (h.engine->takePadPeak (pad)));
            r.push_back (bitsOf (e.getPlayheadPosition (pad)));
            r.push_back ((std::uint64_t) (std::int64_t) e.getPlayheadLayer (pad));
            r.push_back ((std::uint64_t) e.isChannelActive (pad));
        }
        return r;
    }

    SampleData::Ptr sound, minusZero;
};
} // namespace

TEST (EngineRest, RestSkipsRenderAndReportExactlyWhatFullRunsDo)
{
    const RestCase cases[] = {
        { "studio, limiter on", QualityLevel::Studio, [] (HostValues& h) {
              h.limiterOn = true;
              h.limiterCeiling = -1.0f;
              h.revDecay = 0.3f;
              h.dlyTime = 80.0f;
              h.dlyFeedback = 0.3f; } },
        { "standard, compressor, warmth and clipper", QualityLevel::Standard, [] (HostValues& h) {
              h.compOn = true;
              h.compThreshold = -20.0f;
              h.compRatio = 4.0f;
              h.satDrive = 0.4f;
              h.limiterOn = true;
              h.limiterMode = 1;
              h.limiterCeiling = -3.0f;
              h.revDecay = 0.3f;
              h.dlyTime = 50.0f; } },
        { "studio, glue, warmth and limiter as the factory kits set them", QualityLevel::Studio, [] (HostValues& h) {
              h.compOn = true;
              h.compThreshold = -10.0f;
              h.compRatio = 2.5f;
              h.compRelease = 10.0f;
              h.compScHp = 80.0f;
              h.satDrive = 0.25f;
              h.limiterOn = true;
              h.revDecay = 0.3f;
              h.dlyTime = 50.0f; } },
        { "eco, master volume down", QualityLevel::Eco, [] (HostValues& h) {
              h.masterVolume = -12.0f;
              h.revDecay = 0.3f;
              h.dlyTime = 50.0f; } },
    };

    // Sound, silence long enough for every send and the master chain to come to rest,
    // the -0 pads inside it, then sound again.
    const int length = 168000;
    const std::vector<TimedEvent> events {
        noteOnAt (0, 36), noteOnAt (0, 38),
        noteOnAt (100000, 40), noteOnAt (100000, 41),
        noteOnAt (150000, 36), noteOnAt (150037, 38)
    };

    for (const auto& c : cases)
        for (const int blockSize : { 256, 100, 37, 1 })
        {
            SCOPED_TRACE (c.name + ", blocks of " + std::to_string (blockSize));
            RestRig skipping (c, true), full (c, false);
            bool sounded = false;

            for (int position = 0; position < length; position += blockSize)
            {
                const int n = std::min (blockSize, length - position);
                skipping.block (position, n, events);
                full.block (position, n, events);

                for (int b = 0; b < OutputBuses::numBuses; ++b)
                {
                    ASSERT_EQ (0, std::memcmp (skipping.left[b].data(), full.left[b].data(), sizeof (float) * (size_t) n))
                        << "bus " << b << " at " << position;
                    ASSERT_EQ (0, std::memcmp (skipping.right[b].data(), full.right[b].data(), sizeof (float) * (size_t) n))
                        << "bus " << b << " at " << position;
                    for (int i = 0; i < n; ++i)
                        sounded = sounded || skipping.left[b][(size_t) i] != 0.0f;
                }
                ASSERT_EQ (skipping.readings(), full.readings()) << "at " << position;
            }

            EXPECT_TRUE (sounded);
        }
}
