/*
 * Runs two copies of the master bus and loudness meter side by side on one signal, one allowed to
 * pass over work at rest and the other not, and compares them chunk by chunk. A table of cases
 * picks the stages and any change made during the silence. Each chunk goes through the bus in
 * place and then through the meter, after which samples, readings and rest reports are checked.
 * State carries over between chunks, so a wrong skip may show only once the noise returns. The
 * second test takes the interpolator alone and feeds it zeros to pin down when it may rest.
 */
#include <gtest/gtest.h>

#include "engine/master/LoudnessMeter.h"
#include "engine/master/MasterFx.h"
#include "engine/master/MasterSignals.h"
#include "engine/master/TruePeakLimiter.h"
#include "dsp/NoDenormals.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace rmx;
using namespace rmx::testsignals;

namespace
{
using rmx::test::bitsOf;

// Loud noise, a long silence of +0 with a stretch of -0 inside it, then loud noise again.
Stereo soundSilenceSound (size_t soundLength, size_t silenceLength)
{
    Stereo s;
    s.left = pinkNoise (1.6, soundLength, 11);
    s.right = pinkNoise (1.4, soundLength, 12);
    s.left.resize (soundLength + silenceLength, 0.0f);
    s.right.resize (soundLength + silenceLength, 0.0f);
    // Only the left channel gets -0. It equals +0 in a float comparison but differs in its bits,
    // so a skip that ignores the sign could change the output.
    for (size_t i = soundLength + silenceLength / 2; i < soundLength + silenceLength / 2 + 300; ++i)
        s.left[i] = -0.0f;
    const auto againLeft = pinkNoise (1.6, soundLength, 13);
    const auto againRight = pinkNoise (1.2, soundLength, 14);
    s.left.insert (s.left.end(), againLeft.begin(), againLeft.end());
    s.right.insert (s.right.end(), againRight.begin(), againRight.end());
    return s;
}

// The master bus and the loudness meter behind it, as the engine runs them.
struct MasterAndMeter
{
    std::unique_ptr<MasterFx> fx = std::make_unique<MasterFx>();
    std::unique_ptr<LoudnessMeter> meter = std::make_unique<LoudnessMeter>();

    MasterAndMeter (const MasterFx::Params& p, QualityLevel level, bool restSkips)
    {
        fx->params = p;
        fx->prepare (48000.0, level, level == QualityLevel::Studio);
        // Both objects take the same flag, so a skipping pair and a full pair with equal settings
        // differ in nothing else.
        fx->setRestSkips (restSkips);
        meter->prepare (48000.0);
        meter->setRestSkips (restSkips);
    }

    // Every value the editor reads after a chunk, as bits.
    std::vector<std::uint64_t> readings() const
    {
        return { bitsOf (fx->getCompressorReductionDb()), bitsOf (fx->getLimiterReductionDb()),
                 bitsOf (meter->getTruePeak()), bitsOf (meter->getShortTermLufs()),
                 bitsOf (meter->getIntegratedLufs()), (std::uint64_t) meter->getSegmentCount(),
                 bitsOf (meter->getBlockLufs()) };
    }
};

// One row of the case table, filled by position. Rows that stop early keep the defaults, so a row
// without restsInSilence is still compared bit for bit but is not required to rest.
struct RestCase
{
    std::string name;
    QualityLevel level;
    bool limiterOn;
    int limiterMode;
    bool changeDuringSilence;   // the limiter switches and its ceiling moves while silent
    bool compOn = false;
    float satDrive = 0.0f;
    float compSidechainHz = 20.0f;
    float compReleaseMs = 10.0f;
    bool restsInSilence = false; // every stage is passed over well before the sound returns
    bool driveMovesInSilence = false;
};
} // namespace

// Passing over silence must leave the output and every reading bit-identical to
// running the whole chain on it, through the silence and the sound after it.
TEST (MasterRest, SilenceSkipsAreBitIdenticalToFullRuns)
{
    const RestCase cases[] = {
        { "studio, limiter off", QualityLevel::Studio, false, 0, false },
        { "studio, limiter engaged", QualityLevel::Studio, true, 0, false, false, 0.0f, 20.0f, 10.0f, true },
        { "studio, clipper", QualityLevel::Studio, true, 1, false, false, 0.0f, 20.0f, 10.0f, true },
        { "studio, limiter switched on in silence", QualityLevel::Studio, false, 0, true },
        { "standard, limiter engaged", QualityLevel::Standard, true, 0, false, false, 0.0f, 20.0f, 10.0f, true },
        { "standard, clipper switched in silence", QualityLevel::Standard, true, 1, true },
        { "studio, compressor, warmth and limiter", QualityLevel::Studio, true, 0, false, true, 0.25f, 80.0f, 10.0f, true },
        { "standard, compressor, warmth and clipper", QualityLevel::Standard, true, 1, false, true, 0.25f, 80.0f, 10.0f, true },
        { "eco, compressor, warmth and limiter", QualityLevel::Eco, true, 0, false, true, 0.5f, 20.0f, 10.0f, true },
        { "eco, clipper and warmth", QualityLevel::Eco, true, 1, false, false, 1.0f, 20.0f, 10.0f, true },
        { "studio, warmth alone", QualityLevel::Studio, false, 0, false, false, 0.25f, 20.0f, 10.0f, true },
        { "studio, warmth turned in silence", QualityLevel::Studio, false, 0, false, false, 0.25f, 20.0f, 10.0f, false, true },
        { "standard, warmth turned in silence", QualityLevel::Standard, false, 0, false, false, 0.25f, 20.0f, 10.0f, false, true },
        { "studio, compressor with a slow release", QualityLevel::Studio, false, 0, false, true, 0.0f, 80.0f, 1000.0f },
    };

    // The engine runs every block with denormals flushed to zero.
    const dsp::NoDenormalsScope noDenormals;
    // At 48 kHz this is half a second of noise, three seconds of silence and half a second of
    // noise, 192000 samples in all.
    const size_t soundLength = 24000, silenceLength = 144000;
    const auto input = soundSilenceSound (soundLength, silenceLength);
    // The pattern adds up to 906 samples, so chunk edges do not line up with the signal's: the
    // silence begins at 24000, inside the chunk that starts at 23812.
    const int chunkPattern[] = { 256, 256, 100, 37, 256, 1 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MasterFx::Params p;
        p.limiterOn = c.limiterOn;
        p.limiterMode = c.limiterMode;
        p.limiterCeilingDb = -1.0f;
        p.compOn = c.compOn;
        p.compThresholdDb = -18.0f;
        p.compSidechainHz = c.compSidechainHz;
        p.compReleaseMs = c.compReleaseMs;
        p.satDrive = c.satDrive;

        MasterAndMeter skipping (p, c.level, true), full (p, c.level, false);
        Stereo a = input, b = input;
        bool rested = false;

        size_t chunks = 0;
        for (size_t i = 0; i < input.size(); ++chunks)
        {
            // The window is as wide as the largest chunk, so at least one chunk starts in it. The
            // new drive then stays for the rest of the case.
            if (c.driveMovesInSilence && i >= soundLength + silenceLength / 2 && i < soundLength + silenceLength / 2 + 256)
                for (auto* m : { &skipping, &full })
                    m->fx->params.satDrive = 0.9f;
            // The last chunk is cut to what remains, here 185 samples instead of 256.
            const int n = (int) std::min ((size_t) chunkPattern[chunks % 6], input.size() - i);
            if (c.changeDuringSilence && i >= soundLength + silenceLength / 3 && i < soundLength + silenceLength / 3 + 256)
            {
                for (auto* m : { &skipping, &full })
                {
                    // Negates the case's setting, not the current one: chunks start in this window
                    // at 72086, 72186 and 72223, and repeating the assignment must not flip the
                    // limiter back.
                    m->fx->params.limiterOn = ! c.limiterOn;
                    m->fx->params.limiterCeilingDb = -3.0f;
                }
            }

            for (auto* m : { &skipping, &full })
            {
                Stereo& s = m == &skipping ? a : b;
                m->fx->process (s.left.data() + i, s.right.data() + i, n);
                m->meter->process (s.left.data() + i, s.right.data() + i, n);
            }

            // Compares bytes because == would accept +0 against -0.
            ASSERT_EQ (0, std::memcmp (a.left.data() + i, b.left.data() + i, sizeof (float) * (size_t) n)) << "at " << i;
            ASSERT_EQ (0, std::memcmp (a.right.data() + i, b.right.data() + i, sizeof (float) * (size_t) n)) << "at " << i;
            ASSERT_EQ (skipping.readings(), full.readings()) << "at " << i;
            // Guards the reference: if the full run rested too, the comparison would prove
            // nothing.
            if (c.restsInSilence)
                EXPECT_FALSE (full.fx->restedLastChunk()) << "at " << i;
            // Looks only at the second half of the silence, when tails have had 1.5 seconds to die
            // away. One rested chunk is enough.
            if (i < soundLength + silenceLength && i >= soundLength + silenceLength / 2)
                rested = rested || skipping.fx->restedLastChunk();
            // Just after the sound stops, a chain with a stage switched on must not rest yet. This
            // covers the chunks starting at 24068, 24168 and 24205.
            if (i < soundLength + 256 && i >= soundLength)
                EXPECT_FALSE (skipping.fx->restedLastChunk() && (c.compOn || c.satDrive > 0.0f || c.limiterOn)) << "at " << i;
            i += (size_t) n;
        }

        if (c.restsInSilence)
            EXPECT_TRUE (rested);
    }
}

// The interpolator rests only once its kept histories hold nothing but +0, and every
// reading it then passes over is the one it reports for an all +0 span.
TEST (MasterRest, InterpolatorRestsOnlyOnAWholeSilentHistory)
{
    // The sizes 62, 63 and 64 lie around the history length of 63.
    const int chunkSizes[] = { 1, 37, 62, 63, 64, 256 };

    for (const int chunk : chunkSizes)
    {
        SCOPED_TRACE (chunk);
        TruePeakInterpolator ip;
        ip.design (4, 32, 5.0);
        // With 32 taps a side, an output needs 64 inputs, so 63 earlier ones are kept.
        const int keep = 2 * 32 - 1;

        auto noise = pinkNoise (0.8, 256, 21);
        ip.process (noise.data(), noise.data(), 256, std::vector<float> (256).data());

        const std::vector<float> zeros (256, 0.0f);
        std::vector<float> readings (256);
        int taken = 0;
        while (taken < 3 * keep)
        {
            // Rest is allowed once the zeros already taken fill the history. With chunks of 37 the
            // answer is no after 0 and 37 samples and yes from 74 on; a chunk of 256 ends the loop
            // after its first refusal.
            EXPECT_EQ (taken >= keep, ip.restsOnZero (zeros.data(), zeros.data(), chunk)) << "after " << taken;
            const bool rest = ip.restsOnZero (zeros.data(), zeros.data(), chunk);
            // Processes even when rest is allowed, to get the real readings that zeroReading must
            // match.
            ip.process (zeros.data(), zeros.data(), chunk, readings.data());
            if (rest)
                for (int i = 0; i < chunk; ++i)
                    ASSERT_EQ (bitsOf (ip.zeroReading), bitsOf (readings[(size_t) i]));
            taken += chunk;
        }

        // The history is all +0 by now, so the refusal comes from the -0 in the new chunk, though
        // only one channel has it.
        std::vector<float> minusZero (256, -0.0f);
        EXPECT_FALSE (ip.restsOnZero (minusZero.data(), zeros.data(), chunk));
        // The same zeros would qualify here, so only the switch can cause this refusal.
        ip.restSkips = false;
        EXPECT_FALSE (ip.restsOnZero (zeros.data(), zeros.data(), chunk));
    }
}
