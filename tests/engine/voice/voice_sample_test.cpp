// The sample voice playing real samples: WAV files written here, decoded through
// SampleData and rendered by the voice in chunks like the engine does.

#include "engine/voice/VoiceFixtures.h"

#include "dsp/SincTables.h"
#include "model/ParamInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace rmx;
using namespace rmx::test;

namespace
{
constexpr double rate = 48000.0;

std::vector<float> alternating (int frames, float value)
{
    return makeSignal (frames, [=] (int i) { return (i % 2 == 0) ? value : -value; });
}

Rendered magnitudes (Rendered r)
{
    for (auto* channel : { &r.left, &r.right })
        for (auto& x : *channel)
            x = std::abs (x);
    return r;
}


class VoiceSampleTest : public ::testing::Test
{
protected:
    TempFolder folder;
    PadValues pad = defaultPad();

    SampleData::Ptr load (const std::vector<std::vector<float>>& channels, double sampleRate = rate)
    {
        auto s = makeSample (folder, "s" + juce::String (++counter), channels, sampleRate);
        EXPECT_NE (s, nullptr);
        return s;
    }

    // A mono sample of frames values (i + 1) / 1000: every frame is told apart.
    SampleData::Ptr ramp (int frames)
    {
        return load ({ makeSignal (frames, [] (int i) { return (float) (i + 1) / 1000.0f; }) });
    }

    // Frames of +value and -value in turn (a constant would lose its DC offset when
    // decoded); the tests read the magnitude, which the voice's gains scale.
    SampleData::Ptr constant (int frames, float value = 0.5f)
    {
        return load ({ alternating (frames, value) });
    }

    void startVoice (Voice& v, const SampleData* s, QualityLevel q = QualityLevel::Standard,
                     double outputRate = rate)
    {
        v.prepare (outputRate, nullptr);
        v.setQuality (q);
        v.start (sampleStart (s), pad, true);
    }

    void setLayer (int index, float value) { pad.layerValues[0][index] = value; }
    void setPad (int index, float value) { pad.padValues[index] = value; }

    int counter = 0;
};

float frameOf (const SampleData& s, int channel, int frame)
{
    return s.channels[channel][(size_t) (frame + SampleData::guardSamples)];
}

//==============================================================================
// Start and end points, one-frame layers and reverse play exactly the frames they
// name at every kernel length (speed 1 at whole positions reads the source exactly).
TEST_F (VoiceSampleTest, PlaysExactlyTheFramesBetweenStartAndEnd)
{
    struct Case
    {
        float start, end;
        bool reverse;
        int first, last; // frames played, in playing order
    };
    const Case cases[] = {
        { 0.0f, 1.0f, false, 0, 999 },
        { 0.25f, 1.0f, false, 250, 999 },
        { 0.0f, 0.5f, false, 0, 499 },
        { 0.6f, 0.6f, false, 600, 600 },   // end at the start: one frame
        { 0.6f, 0.2f, false, 600, 600 },   // end before the start: one frame
        { 1.0f, 1.0f, false, 999, 999 },   // start at the very end: the last frame
        { 0.25f, 0.75f, true, 749, 250 },  // reverse starts at the last played frame
        { 0.0f, 1.0f, true, 999, 0 },
    };

    const auto s = ramp (1000);
    for (const auto q : allQualities)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "quality " << (int) q << " start " << c.start << " end " << c.end
                                             << " reverse " << c.reverse);
            setLayer (LayerParam::start, c.start);
            setLayer (LayerParam::end, c.end);
            setLayer (LayerParam::reverse, c.reverse ? 1.0f : 0.0f);

            Voice v;
            startVoice (v, s.get(), q);
            EXPECT_EQ (v.getKernelLength(), q == QualityLevel::Eco ? 8 : (q == QualityLevel::Studio ? 32 : 16));

            const auto out = renderVoice (v, pad, 2000, 100);
            EXPECT_FALSE (v.isActive());

            const int count = std::abs (c.last - c.first) + 1;
            const int step = c.reverse ? -1 : 1;
            for (int k = 0; k < count; ++k)
            {
                ASSERT_EQ (out.left[(size_t) k], frameOf (*s, 0, c.first + step * k)) << "k " << k;
                ASSERT_EQ (out.right[(size_t) k], out.left[(size_t) k]);
            }
            for (int k = count; k < (int) out.left.size(); ++k)
                ASSERT_EQ (out.left[(size_t) k], 0.0f) << "after the end, k " << k;
        }
    }
}

TEST_F (VoiceSampleTest, EndsInTheRenderAfterItsLastFrame)
{
    setLayer (LayerParam::start, 0.5f);
    const auto s = ramp (100);
    Voice v;
    startVoice (v, s.get());
    EXPECT_EQ (rendersUntilEnd (v, pad, 1000), 51);
}

TEST_F (VoiceSampleTest, StereoSampleKeepsItsChannels)
{
    const auto s = load ({ makeSignal (64, [] (int i) { return 0.01f * (float) i; }),
                           makeSignal (64, [] (int i) { return -0.02f * (float) i; }) });
    Voice v;
    startVoice (v, s.get(), QualityLevel::Studio);
    const auto out = renderVoice (v, pad, 100);
    for (int k = 0; k < 64; ++k)
    {
        ASSERT_EQ (out.left[(size_t) k], frameOf (*s, 0, k));
        ASSERT_EQ (out.right[(size_t) k], frameOf (*s, 1, k));
    }
}

//==============================================================================
// Pad tune and fine, layer tune and fine and the sample's own rate multiply into the
// playing speed; the voice's length follows it.
TEST_F (VoiceSampleTest, SpeedFollowsTuningAndSampleRate)
{
    struct Case
    {
        float padTune, padFine, layerTune, layerFine;
        double sampleRate;
        double speed;
    };
    const Case cases[] = {
        { 12, 0, 0, 0, rate, 2.0 },
        { -12, 0, 0, 0, rate, 0.5 },
        { 0, 0, 7, 0, rate, std::pow (2.0, 7.0 / 12.0) },
        { 0, 50, 0, 50, rate, std::pow (2.0, 1.0 / 12.0) },
        { 3, -100, -2, 0, rate, 1.0 },
        { 0, 0, 0, 0, 24000.0, 0.5 },
        { -12, 0, 0, 0, 96000.0, 1.0 },
        { 24, 100, 24, 100, rate, std::pow (2.0, 50.0 / 12.0) },
    };

    const int frames = 4800;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tune " << c.padTune << " fine " << c.padFine << " layer tune "
                                         << c.layerTune << " fine " << c.layerFine << " rate " << c.sampleRate);
        pad = defaultPad();
        setPad (PadParam::tune, c.padTune);
        setPad (PadParam::fine, c.padFine);
        setLayer (LayerParam::tune, c.layerTune);
        setLayer (LayerParam::fine, c.layerFine);

        const auto s = load ({ std::vector<float> ((size_t) frames, 0.25f) }, c.sampleRate);
        Voice v;
        startVoice (v, s.get());
        EXPECT_NEAR (v.getCurrentSpeed(), c.speed, 1e-9);
        EXPECT_EQ (v.getSincVariant(), SincTablesN<16>::variantFor (c.speed));

        const int expected = (int) std::ceil (frames / c.speed) + 1;
        EXPECT_NEAR (rendersUntilEnd (v, pad, 100000), expected, 1);
    }
}

// The voice walks a block in runs up to its next control update and tests the end
// of the sample once per run; how the host cuts the blocks must not show. Every
// chunk size gives the same output bit for bit and ends after the same frame,
// while the speed glides, in reverse, with fades, an envelope or a filter, and
// when the end falls inside a run.
TEST_F (VoiceSampleTest, ChunkSizeDoesNotChangeTheOutput)
{
    struct Setup
    {
        float tune, fine, pitchEnv, start, end;
        bool reverse;
        float fadeIn, fadeOut, decay, filter;
    };
    const Setup setups[] = {
        { 0, 37, 0, 0, 1, false, 0, 0, 0, 0 },
        { 7, 0, 0, 0.1f, 0.63f, true, 0, 0, 0, 0 },
        { -5, 13, 24, 0, 0.77f, false, 0, 0, 0, 0 },    // the pitch envelope glides the speed
        { 3, 0, 0, 0.2f, 0.9f, false, 4, 6, 0, 0 },
        { 0, -20, 12, 0, 1, true, 0, 0, 30, 0 },
        { 12, 50, 0, 0, 1, false, 0, 0, 0, 2 },
    };
    const auto stereo = load ({ makeSignal (2345, [] (int i) { return 0.8f * (float) std::sin (i * 0.31); }),
                                makeSignal (2345, [] (int i) { return 0.7f * (float) std::cos (i * 0.07); }) },
                              44100.0);
    const auto mono = load ({ makeSignal (2345, [] (int i) { return 0.8f * (float) std::sin (i * 0.53); }) });

    for (const auto& st : setups)
    {
        pad = defaultPad();
        setPad (PadParam::tune, st.tune);
        setPad (PadParam::fine, st.fine);
        setPad (PadParam::pitchEnvAmt, st.pitchEnv);
        setPad (PadParam::pitchEnvDecay, 20.0f);
        setLayer (LayerParam::start, st.start);
        setLayer (LayerParam::end, st.end);
        setLayer (LayerParam::reverse, st.reverse ? 1.0f : 0.0f);
        setLayer (LayerParam::fadeIn, st.fadeIn);
        setLayer (LayerParam::fadeOut, st.fadeOut);
        if (st.decay > 0.0f)
        {
            setPad (PadParam::ampHold, 10.0f);
            setPad (PadParam::ampDecay, st.decay);
        }
        setPad (PadParam::filterType, st.filter);
        setPad (PadParam::cutoff, 3000.0f);

        for (const auto* s : { stereo.get(), mono.get() })
            for (const auto q : allQualities)
            {
                SCOPED_TRACE (testing::Message() << "tune " << st.tune << " reverse " << st.reverse << " stereo "
                                                 << (s == stereo.get()) << " quality " << (int) q);
                // One sample per render: the voice ends in the render after its
                // last frame, or in the render of the sample where its envelope ends.
                Voice single;
                startVoice (single, s, q);
                const auto reference = renderVoice (single, pad, 6000, 1);
                ASSERT_FALSE (single.isActive());
                const int rendersToEnd = reference.activeSamples;
                EXPECT_GT (std::count_if (reference.left.begin(), reference.left.end(), [] (float x) { return x != 0.0f; }),
                           100);

                for (const int chunk : { 5, 16, 23, 100, 256 })
                {
                    Voice v;
                    startVoice (v, s, q);
                    const auto out = renderVoice (v, pad, 6000, chunk);
                    ASSERT_FALSE (v.isActive()) << "chunk " << chunk;
                    EXPECT_EQ (out.activeSamples, (rendersToEnd + chunk - 1) / chunk * chunk) << "chunk " << chunk;

                    for (size_t k = 0; k < out.left.size(); ++k)
                    {
                        const float l = k < reference.left.size() ? reference.left[k] : 0.0f;
                        const float r = k < reference.right.size() ? reference.right[k] : 0.0f;
                        ASSERT_EQ (out.left[k], l) << "chunk " << chunk << " k " << k;
                        ASSERT_EQ (out.right[k], r) << "chunk " << chunk << " k " << k;
                    }
                }
            }
    }
}

// A sine played a fifth higher comes out as the sine a fifth higher, at every
// kernel length; the longer kernels are the more accurate.
TEST_F (VoiceSampleTest, TransposedSineStaysClean)
{
    const double hz = 1000.0;
    const auto s = load ({ sine (48000, hz) });
    setPad (PadParam::tune, 7.0f);
    const double speed = std::pow (2.0, 7.0 / 12.0);

    const double tolerance[] = { 5e-3, 1e-4, 2e-6 };
    for (const auto q : allQualities)
    {
        Voice v;
        startVoice (v, s.get(), q);
        const auto out = renderVoice (v, pad, 20000);

        double worst = 0.0;
        for (int k = 1000; k < 20000; ++k)
        {
            const double expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * speed * k / rate);
            worst = std::max (worst, std::abs (out.left[(size_t) k] - expected));
        }
        EXPECT_LT (worst, tolerance[(int) q]) << "quality " << (int) q;
    }
}

// Reading faster than the source rate uses the kernels with a lower cut-off: an
// 18 kHz tone read at twice the speed is removed instead of folding back.
TEST_F (VoiceSampleTest, FastReadingDoesNotAlias)
{
    const auto s = load ({ sine (48000, 18000.0) });
    setPad (PadParam::tune, 12.0f);
    const double limit[] = { 0.3, 0.05, 0.01 };
    for (const auto q : allQualities)
    {
        Voice v;
        startVoice (v, s.get(), q);
        EXPECT_EQ (v.getSincVariant(), 4); // speed 2 lies between 1.92 and 2.34
        const auto out = renderVoice (v, pad, 20000);
        double sum = 0.0;
        for (int k = 1000; k < 20000; ++k)
            sum += (double) out.left[(size_t) k] * out.left[(size_t) k];
        EXPECT_LT (std::sqrt (sum / 19000.0) / (0.5 / std::sqrt (2.0)), limit[(int) q]) << "quality " << (int) q;
    }
}

// A pitch change during a hit moves the speed linearly over the next control block;
// a gain change glides along an S-curve over 10 ms of control blocks.
TEST_F (VoiceSampleTest, PitchAndLevelChangesGlide)
{
    const auto s = constant (48000);
    Voice v;
    startVoice (v, s.get());
    EXPECT_EQ (v.getSmoothingBlocks(), 30);

    std::vector<float> scratch (Voice::scratchSize);
    std::vector<float> l (2000, 0.0f), r (2000, 0.0f);
    v.render (l.data(), r.data(), 32, pad, true, scratch.data());
    EXPECT_DOUBLE_EQ (v.getCurrentSpeed(), 1.0);

    setPad (PadParam::tune, 12.0f);
    setLayer (LayerParam::gain, -6.020599913279624f); // half the level
    v.render (l.data() + 32, r.data() + 32, 8, pad, true, scratch.data());
    EXPECT_NEAR (v.getCurrentSpeed(), 1.5, 1e-9);
    v.render (l.data() + 40, r.data() + 40, 8, pad, true, scratch.data());
    EXPECT_NEAR (v.getCurrentSpeed(), 2.0, 1e-9);

    // Back to speed 1 so that the constant sample reads exactly, then watch the level.
    setPad (PadParam::tune, 0.0f);
    v.render (l.data() + 48, r.data() + 48, 256, pad, true, scratch.data());
    v.render (l.data() + 304, r.data() + 304, 256, pad, true, scratch.data());
    v.render (l.data() + 560, r.data() + 560, 256, pad, true, scratch.data());
    v.render (l.data() + 816, r.data() + 816, 256, pad, true, scratch.data());
    for (auto& x : l)
        x = std::abs (x);

    // The glide started at the update of sample 32: after 15 of its 30 steps it is
    // halfway along the S-curve (0.75), reached 16 samples after that update.
    const double sHalf = 0.5 * 0.5 * (3.0 - 2.0 * 0.5);
    EXPECT_NEAR (l[32 + 16 * 15], 0.5 * (1.0 - 0.5 * sHalf), 1e-5);
    // Linear within a control block.
    EXPECT_NEAR (l[32 + 16 * 15 - 8], 0.5 * (l[32 + 16 * 14] + l[32 + 16 * 15]), 1e-5);
    EXPECT_NEAR (l[32 + 16 * 30], 0.25, 1e-6);
    EXPECT_NEAR (l[1000], 0.25, 1e-6);
}

// A pitch envelope starts at its amount and falls by 60 dB over its decay time.
TEST_F (VoiceSampleTest, PitchEnvelopeGlidesBack)
{
    const auto s = constant (96000);
    setPad (PadParam::pitchEnvAmt, 12.0f);
    setPad (PadParam::pitchEnvDecay, 50.0f);
    Voice v;
    startVoice (v, s.get());
    EXPECT_NEAR (v.getTargetSpeed(), 2.0, 1e-9);

    renderVoice (v, pad, 2400, 256); // 150 control updates: -60 dB of the 12 semitones
    EXPECT_NEAR (v.getTargetSpeed(), std::pow (2.0, 0.012 / 12.0), 1e-4);
    EXPECT_TRUE (v.isActive());
}

//==============================================================================
TEST_F (VoiceSampleTest, AttackRisesLinearlyFromSilence)
{
    const auto s = constant (48000);
    setPad (PadParam::ampAttack, 10.0f); // 480 samples
    Voice v;
    startVoice (v, s.get());
    EXPECT_EQ (v.getEnvelopeStage(), Voice::attack);
    const auto out = magnitudes (renderVoice (v, pad, 1000));
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_NEAR (out.left[240], 0.25f, 1e-5);
    EXPECT_NEAR (out.left[479], 0.5f * 479.0f / 480.0f, 1e-5);
    EXPECT_NEAR (out.left[481], 0.5f, 1e-6);
    EXPECT_EQ (v.getEnvelopeStage(), Voice::hold);
}

TEST_F (VoiceSampleTest, AttackShorterThanOneSampleStartsAtFullLevel)
{
    const auto s = constant (1000);
    setPad (PadParam::ampAttack, 0.01f); // 0.48 samples
    Voice v;
    startVoice (v, s.get());
    EXPECT_EQ (v.getEnvelopeStage(), Voice::hold);
    EXPECT_EQ (magnitudes (renderVoice (v, pad, 10)).left[0], 0.5f);
}

// Hold for its length at full level, then decay 60 dB in the decay time; the voice
// ends once the level falls below 1.6e-5.
TEST_F (VoiceSampleTest, HoldThenDecayEndsTheVoice)
{
    const auto s = constant (48000);
    setPad (PadParam::ampHold, 10.0f);   // 480 samples
    setPad (PadParam::ampDecay, 100.0f); // 4800 samples to -60 dB
    Voice v;
    startVoice (v, s.get());
    const auto out = magnitudes (renderVoice (v, pad, 48000));
    EXPECT_FALSE (v.isActive());

    EXPECT_EQ (out.left[480], 0.5f);
    const double factor = std::exp (-6.907755278982137 / 4800.0);
    EXPECT_NEAR (out.left[481], 0.5 * factor, 1e-6);
    EXPECT_NEAR (out.left[480 + 4800] / 0.5, 1e-3, 1e-5);

    // The level falls below 1.6e-5 after log(1.6e-5) / log(factor) decay steps.
    const int steps = (int) std::ceil (std::log (1.6e-5) / std::log (factor));
    Voice again;
    startVoice (again, s.get());
    EXPECT_NEAR (rendersUntilEnd (again, pad, 48000), 480 + steps, 1);
}

// "Full" hold and Gate mode hold until the sample ends or the engine releases.
TEST_F (VoiceSampleTest, FullHoldAndGateHoldUntilTheEnd)
{
    const auto s = constant (20000);
    setPad (PadParam::ampDecay, 1.0f);

    setPad (PadParam::ampHold, 5000.0f);
    Voice full;
    startVoice (full, s.get());
    EXPECT_EQ (rendersUntilEnd (full, pad, 30000), 20001);

    setPad (PadParam::ampHold, 10.0f);
    setPad (PadParam::playMode, 1.0f);
    Voice gated;
    startVoice (gated, s.get());
    EXPECT_TRUE (gated.isGated());
    auto out = magnitudes (renderVoice (gated, pad, 5000));
    EXPECT_TRUE (gated.isActive());
    EXPECT_EQ (out.left[4999], 0.5f);

    gated.release();
    EXPECT_EQ (gated.getEnvelopeStage(), Voice::decay);
    out = magnitudes (renderVoice (gated, pad, 1000));
    EXPECT_EQ (out.left[0], 0.5f); // the decay continues from the held level
    EXPECT_LT (out.left[60], 0.5f * 1e-3f);
    EXPECT_FALSE (gated.isActive());
}

TEST_F (VoiceSampleTest, ReleaseLeavesTriggerVoicesAlone)
{
    const auto s = constant (2000);
    Voice v;
    startVoice (v, s.get());
    v.release();
    EXPECT_EQ (v.getEnvelopeStage(), Voice::hold);
    EXPECT_EQ (rendersUntilEnd (v, pad, 5000), 2001);
}

TEST_F (VoiceSampleTest, ReleaseDuringAttackDecaysFromThePresentLevel)
{
    const auto s = constant (48000);
    setPad (PadParam::playMode, 1.0f);
    setPad (PadParam::ampAttack, 10.0f);
    setPad (PadParam::ampDecay, 10.0f);
    Voice v;
    startVoice (v, s.get());
    renderVoice (v, pad, 240);
    v.release();
    const auto out = magnitudes (renderVoice (v, pad, 10));
    EXPECT_NEAR (out.left[0], 0.25f, 1e-5);
    EXPECT_LT (out.left[1], out.left[0]);
}

//==============================================================================
// Steady-state gain of each filter type on sines, measured over the second half.
TEST_F (VoiceSampleTest, FilterTypesShapeTheSpectrum)
{
    struct Case
    {
        int type;
        float cutoff, hz;
        double minGain, maxGain;
    };
    const Case cases[] = {
        { 0, 1000, 10000, 0.999, 1.001 },
        { 1, 1000, 100, 0.95, 1.05 },
        { 1, 1000, 10000, 0.0, 0.03 },
        { 2, 1000, 10000, 0.0, 0.001 },
        { 3, 1000, 100, 0.0, 0.03 },
        { 3, 1000, 10000, 0.95, 1.05 },
        { 4, 1000, 1000, 0.9, 1.1 },
        { 4, 1000, 100, 0.0, 0.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " cutoff " << c.cutoff << " sine " << c.hz);
        pad = defaultPad();
        setPad (PadParam::filterType, (float) c.type);
        setPad (PadParam::cutoff, c.cutoff);
        const auto s = load ({ sine (9600, c.hz) });
        Voice v;
        startVoice (v, s.get());
        const auto out = renderVoice (v, pad, 9600);

        double sum = 0.0;
        for (int k = 4800; k < 9600; ++k)
            sum += (double) out.left[(size_t) k] * out.left[(size_t) k];
        const double gain = std::sqrt (sum / 4800.0) / (0.5 / std::sqrt (2.0));
        EXPECT_GE (gain, c.minGain);
        EXPECT_LE (gain, c.maxGain);
    }
}

TEST_F (VoiceSampleTest, FilterEnvelopeOpensAndCloses)
{
    setPad (PadParam::filterType, 1.0f);
    setPad (PadParam::cutoff, 200.0f);
    setPad (PadParam::filterEnvAmt, 60.0f); // five octaves up at the start
    setPad (PadParam::filterEnvDecay, 20.0f);
    const auto s = load ({ sine (24000, 3000.0) });
    Voice v;
    startVoice (v, s.get());
    const auto out = renderVoice (v, pad, 24000);

    auto rms = [&] (int from, int to) {
        double sum = 0.0;
        for (int k = from; k < to; ++k)
            sum += (double) out.left[(size_t) k] * out.left[(size_t) k];
        return std::sqrt (sum / (to - from));
    };
    EXPECT_GT (rms (50, 200), 10.0 * rms (12000, 24000));
}

//==============================================================================
TEST_F (VoiceSampleTest, FadesFollowThePositionInTheSample)
{
    const auto s = constant (4800);
    setLayer (LayerParam::fadeIn, 10.0f);  // 480 frames
    setLayer (LayerParam::fadeOut, 20.0f); // 960 frames

    Voice v;
    startVoice (v, s.get());
    auto out = magnitudes (renderVoice (v, pad, 6000));
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_NEAR (out.left[240], 0.25f, 1e-6);
    EXPECT_EQ (out.left[2000], 0.5f);
    EXPECT_NEAR (out.left[4800 - 480], 0.25f, 1e-6);
    EXPECT_NEAR (out.left[4799], 0.5f / 960.0f, 1e-7);

    // In reverse the fade-in still sits at the start point of the sample, which is
    // now the end of the hit.
    setLayer (LayerParam::reverse, 1.0f);
    Voice back;
    startVoice (back, s.get());
    out = magnitudes (renderVoice (back, pad, 6000));
    EXPECT_NEAR (out.left[0], 0.5f / 960.0f, 1e-7);
    EXPECT_NEAR (out.left[4799 - 240], 0.25f, 1e-6);
    EXPECT_EQ (out.left[4799], 0.0f);
}

TEST_F (VoiceSampleTest, FadeLengthsCountSourceFrames)
{
    const auto s = load ({ alternating (2400, 0.5f) }, 24000.0);
    setLayer (LayerParam::fadeIn, 10.0f); // 240 source frames = 480 output samples
    Voice v;
    startVoice (v, s.get());
    const auto out = magnitudes (renderVoice (v, pad, 4800));
    EXPECT_NEAR (out.left[240], 0.25f, 1e-6);
}

//==============================================================================
TEST_F (VoiceSampleTest, PanLaw)
{
    struct Case
    {
        bool stereo;
        float pan, left, right;
        bool equalPower;
    };
    const float r2 = std::sqrt (2.0f);
    const Case cases[] = {
        { false, 0.0f, 1.0f, 1.0f, true },
        { false, -1.0f, r2, 0.0f, false },
        { false, 1.0f, 0.0f, r2, false },
        { false, 0.5f, r2 * std::cos (0.375f * juce::MathConstants<float>::pi),
          r2 * std::sin (0.375f * juce::MathConstants<float>::pi), false },
        { true, 0.0f, 1.0f, 1.0f, false },
        { true, -1.0f, 1.0f, 0.0f, false },
        { true, 0.5f, 0.5f, 1.0f, false },
        { true, -0.25f, 1.0f, 0.75f, false },
    };

    const auto mono = constant (100, 0.5f);
    const auto stereo = load ({ alternating (100, 0.5f), alternating (100, 0.25f) });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "stereo " << c.stereo << " pan " << c.pan);
        setLayer (LayerParam::pan, c.pan);
        Voice v;
        startVoice (v, c.stereo ? stereo.get() : mono.get());
        EXPECT_NEAR (v.getPanLeft(), c.left, 1e-6);
        EXPECT_NEAR (v.getPanRight(), c.right, 1e-6);
        EXPECT_EQ (v.wantsEqualPower(), c.equalPower);

        const auto out = magnitudes (renderVoice (v, pad, 200));
        EXPECT_NEAR (out.left[50], 0.5f * c.left, 1e-6);
        EXPECT_NEAR (out.right[50], (c.stereo ? 0.25f : 0.5f) * c.right, 1e-6);
    }
}

//==============================================================================
TEST_F (VoiceSampleTest, KillFadeEndsTheVoiceInItsTime)
{
    const auto s = constant (48000);
    for (const bool smooth : { false, true })
    {
        Voice v;
        startVoice (v, s.get());
        v.startKillFade (0.005, smooth); // 240 samples
        EXPECT_TRUE (v.isKillFading());
        const auto out = magnitudes (renderVoice (v, pad, 1000, 1));
        EXPECT_FALSE (v.isActive());
        EXPECT_EQ (out.activeSamples, 240);
        EXPECT_EQ (out.left[0], 0.5f);
        EXPECT_NEAR (out.left[120], 0.25f, 1e-5); // S(0.5) is 0.5 as well
        const float p = 1.0f - 60.0f / 240.0f;
        EXPECT_NEAR (out.left[60], 0.5f * (smooth ? p * p * (3.0f - 2.0f * p) : p), 1e-5);
    }
}

TEST_F (VoiceSampleTest, FasterKillFadeWins)
{
    const auto s = constant (48000);
    Voice v;
    startVoice (v, s.get());
    v.startKillFade (0.005, true);
    v.startKillFade (0.05, false); // slower: ignored, and the curve stays smooth
    EXPECT_TRUE (v.hasSmoothFade());
    EXPECT_EQ (rendersUntilEnd (v, pad, 10000), 240);

    Voice w;
    startVoice (w, s.get());
    w.startKillFade (0.05, false); // 2400 samples
    renderVoice (w, pad, 1200, 1);
    w.startKillFade (0.001, true); // 48 samples from here
    EXPECT_FALSE (w.hasSmoothFade());
    EXPECT_EQ (rendersUntilEnd (w, pad, 10000), 48);
}

//==============================================================================
TEST_F (VoiceSampleTest, StartDelayKeepsTheVoiceSilent)
{
    const auto s = ramp (1000);
    Voice v;
    v.prepare (rate, nullptr);
    auto info = sampleStart (s.get());
    info.startDelay = 300;
    v.start (info, pad, true);

    const auto out = renderVoice (v, pad, 2000);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ (out.left[(size_t) k], 0.0f);
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ (out.left[(size_t) (300 + k)], frameOf (*s, 0, k));
}

TEST_F (VoiceSampleTest, KillFadeRunsOnDuringTheStartDelay)
{
    const auto s = constant (1000);
    Voice v;
    v.prepare (rate, nullptr);
    auto info = sampleStart (s.get());
    info.startDelay = 1000;
    v.start (info, pad, true);
    v.startKillFade (0.005, false);
    const auto out = magnitudes (renderVoice (v, pad, 2000));
    EXPECT_FALSE (v.isActive());
    for (float x : out.left)
        ASSERT_EQ (x, 0.0f);
}

TEST_F (VoiceSampleTest, VoiceWithoutSampleEndsAtOnceAndAddsNothing)
{
    Voice v;
    v.prepare (rate, nullptr);
    v.start (sampleStart (nullptr), pad, true);
    EXPECT_TRUE (v.isActive());
    EXPECT_EQ (v.getLayer(), 0);

    std::vector<float> l (64, 0.125f), r (64, 0.125f), scratch (Voice::scratchSize);
    v.render (l.data(), r.data(), 64, pad, true, scratch.data());
    EXPECT_FALSE (v.isActive());
    for (int k = 0; k < 64; ++k)
        ASSERT_TRUE (l[(size_t) k] == 0.125f && r[(size_t) k] == 0.125f);
}

// A sample without frames, or a speed that is not a number, never lets the voice
// read: it ends instead of interpolating at a position outside the sample.
TEST_F (VoiceSampleTest, UnplayableSampleOrSpeedEndsTheVoice)
{
    std::vector<float> l (64, 0.0f), r (64, 0.0f), scratch (Voice::scratchSize);

    SampleData::Ptr empty (new SampleData());
    empty->sampleRate = rate;
    Voice v;
    v.prepare (rate, nullptr);
    v.start (sampleStart (empty.get()), pad, true);
    v.render (l.data(), r.data(), 64, pad, true, scratch.data());
    EXPECT_FALSE (v.isActive());

    const auto s = ramp (1000);
    setPad (PadParam::fine, std::numeric_limits<float>::quiet_NaN());
    Voice w;
    w.prepare (rate, nullptr);
    w.start (sampleStart (s.get()), pad, true);
    w.render (l.data(), r.data(), 64, pad, true, scratch.data());
    EXPECT_FALSE (w.isActive());
}

TEST_F (VoiceSampleTest, LevelGainAndNormGain)
{
    const auto s = constant (1000);
    setLayer (LayerParam::gain, 6.0f);
    setLayer (LayerParam::normGain, -12.0f);
    auto info = sampleStart (s.get());
    info.velocityGain = 0.5f;
    info.randomVolumeDb = -6.0f;

    for (const bool normalize : { true, false })
    {
        Voice v;
        v.prepare (rate, nullptr);
        v.start (info, pad, normalize);
        const auto out = magnitudes (renderVoice (v, pad, 100, 256, normalize));
        const double db = 6.0 - 6.0 + (normalize ? -12.0 : 0.0);
        EXPECT_NEAR (out.left[10], 0.5 * 0.5 * std::pow (10.0, db / 20.0), 1e-6);
    }
}

//==============================================================================
// Readers that stay inside the played range never touch the guard values beyond
// the kernel's reach: NaN placed there must never reach the output, whatever the
// speed, direction, start and end.
TEST_F (VoiceSampleTest, NeverReadsOutsideTheGuards)
{
    struct Setup
    {
        float tune, fine, layerTune, pitchEnv, start, end;
        bool reverse;
        double sampleRate, outputRate;
    };
    const Setup setups[] = {
        { 0, 0, 0, 0, 0, 1, false, 48000, 48000 },
        { 0, 0, 0, 0, 0, 1, true, 48000, 48000 },
        { 24, 100, 24, 48, 0, 1, false, 192000, 44100 },
        { 24, 100, 24, 48, 0, 1, true, 192000, 44100 },
        { -24, -100, -24, -48, 0, 1, false, 8000, 384000 },
        { -24, -100, -24, -48, 0, 1, true, 8000, 384000 },
        { 0, 37, 0, 0, 0.999f, 1, false, 44100, 48000 },
        { 0, -37, 0, 0, 0.0f, 0.001f, true, 44100, 48000 },
        { 5, 13, 0, 0, 0.3f, 0.3f, true, 48000, 48000 },
    };

    for (const int frames : { 1, 3, 40, 1000 })
    {
        for (const auto& st : setups)
        {
            auto s = load ({ makeSignal (frames, [] (int i) { return 0.9f * (float) std::sin (i * 0.7); }),
                             makeSignal (frames, [] (int i) { return 0.9f * (float) std::cos (i * 0.3); }) },
                           st.sampleRate);
            for (const auto q : allQualities)
            {
                SCOPED_TRACE (testing::Message() << "frames " << frames << " quality " << (int) q << " tune " << st.tune
                                                 << " reverse " << st.reverse << " rates " << st.sampleRate << " / "
                                                 << st.outputRate);
                // The kernel of N taps reaches N/2 - 1 frames back and N/2 forward.
                const int n = q == QualityLevel::Eco ? 8 : (q == QualityLevel::Studio ? 32 : 16);
                const int guard = SampleData::guardSamples;
                for (auto& channel : s->channels)
                {
                    std::fill (channel.begin(), channel.end(), 0.0f);
                    for (int i = 0; i < guard - (n / 2 - 1); ++i)
                        channel[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
                    for (int i = guard + frames + n / 2; i < frames + 2 * guard; ++i)
                        channel[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
                    for (int i = 0; i < frames; ++i)
                        channel[(size_t) (guard + i)] = 0.5f;
                }

                pad = defaultPad();
                setPad (PadParam::tune, st.tune);
                setPad (PadParam::fine, st.fine);
                setPad (PadParam::pitchEnvAmt, st.pitchEnv);
                setLayer (LayerParam::tune, st.layerTune);
                setLayer (LayerParam::start, st.start);
                setLayer (LayerParam::end, st.end);
                setLayer (LayerParam::reverse, st.reverse ? 1.0f : 0.0f);

                Voice v;
                startVoice (v, s.get(), q, st.outputRate);
                const auto out = renderVoice (v, pad, 200000, 77);
                bool heard = false;
                for (size_t k = 0; k < out.left.size(); ++k)
                {
                    ASSERT_TRUE (std::isfinite (out.left[k]) && std::isfinite (out.right[k])) << "k " << k;
                    heard = heard || out.left[k] != 0.0f;
                }
                EXPECT_TRUE (heard);
            }
        }
    }
}

// Whatever the pad and layer values within their ranges, the output is finite.
TEST_F (VoiceSampleTest, RandomPadValuesGiveFiniteOutput)
{
    const auto s = load ({ makeSignal (3000, [] (int i) { return (float) std::sin (i * 0.9) * 0.99f; }),
                           makeSignal (3000, [] (int i) { return (float) std::sin (i * 0.05) * 0.99f; }) });
    const auto m = load ({ makeSignal (3000, [] (int i) { return (float) std::sin (i * 2.9) * 0.99f; }) }, 11025.0);

    std::mt19937 rng (42);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int trial = 0; trial < 120; ++trial)
    {
        // Trials 0 and 1 put every value at its minimum or maximum.
        for (int i = 0; i < numPadParams; ++i)
        {
            const auto& info = padParamInfo (i);
            const float x = trial == 0 ? 0.0f : (trial == 1 ? 1.0f : unit (rng));
            pad.padValues[i] = info.sanitise (info.minValue + x * (info.maxValue - info.minValue));
        }
        for (int i = 0; i < numLayerParams; ++i)
        {
            const auto& info = layerParamInfo (i);
            const float x = trial == 0 ? 0.0f : (trial == 1 ? 1.0f : unit (rng));
            pad.layerValues[0][i] = info.sanitise (info.minValue + x * (info.maxValue - info.minValue));
        }
        pad.padValues[PadParam::ampHold] = std::min (pad.padValues[PadParam::ampHold], 200.0f);

        const auto q = allQualities[trial % 3];
        const double outputRate = trial % 4 == 0 ? 192000.0 : 44100.0;
        SCOPED_TRACE (testing::Message() << "trial " << trial);

        auto info = sampleStart (trial % 2 == 0 ? s.get() : m.get());
        info.velocity = 1.0f + (float) (trial % 127);
        info.velocityGain = unit (rng);
        info.randomPitch = unit (rng) - 0.5f;
        info.randomVolumeDb = -6.0f * unit (rng);

        Voice v;
        v.prepare (outputRate, nullptr);
        v.setQuality (q);
        v.start (info, pad, trial % 5 != 0);
        const auto out = renderVoice (v, pad, 60000, 128);
        for (size_t k = 0; k < out.left.size(); ++k)
            ASSERT_TRUE (std::isfinite (out.left[k]) && std::isfinite (out.right[k])) << "k " << k;
    }
}

} // namespace
