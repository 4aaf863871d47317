#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <type_traits>

#include "common/Signals.h"
#include "engine/synth/SynthTestNotes.h"
#include "engine/synth/SynthRate.h"

using namespace rmx;
using rmx::test::defaultNote;
using rmx::test::peakOf;
using rmx::test::rmsOf;
using rmx::test::renderNote;

namespace
{
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

size_t msToSamples (double ms, double rate) { return (size_t) std::lround (ms * rate / 1000.0); }

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

// Voices live in the engine's fixed voice array and render on the audio thread:
// the voice must stay a plain block of memory that owns nothing on the heap.
static_assert (std::is_trivially_copyable_v<SynthVoiceModel>);
static_assert (std::is_trivially_destructible_v<SynthVoiceModel>);

TEST (SynthVoiceModel, EveryDrumModelSoundsThenEndsQuietly)
{
    struct Expect { int model; double minMs, maxMs; };
    const Expect table[] = {
        { SynthModel::kick, 400, 1500 },  { SynthModel::snare, 150, 800 }, { SynthModel::clap, 200, 1200 },
        { SynthModel::hat, 50, 400 },     { SynthModel::tom, 250, 1200 },  { SynthModel::cymbal, 1500, 6000 },
        { SynthModel::fmPerc, 150, 800 }, { SynthModel::noise, 100, 800 },
    };
    for (double rate : { 24000.0, 48000.0 })
        for (const auto& e : table)
        {
            SCOPED_TRACE (std::string (modelNames[e.model]) + " at " + std::to_string ((int) rate));
            std::vector<float> out ((size_t) (rate * 10));
            const int length = renderSynthPreview (defaultNote (e.model), rate, out.data(), (int) out.size(), 0.0f);
            const double ms = length * 1000.0 / rate;
            EXPECT_GT (ms, e.minMs);
            EXPECT_LT (ms, e.maxMs);

            out.resize ((size_t) length);
            const float peak = peakOf (out);
            EXPECT_GT (peak, 0.2f);
            EXPECT_LE (peak, 1.0f);
            // The -90 dB end test lets the note fade out, it does not cut it.
            EXPECT_LT (peakOf (out, out.size() - msToSamples (5, rate)), 1.0e-3f * peak);
        }
}

TEST (SynthVoiceModel, OffLayersAndOutOfRangeModelsStaySilent)
{
    for (int m : { 0, 9, -4, 42 })
    {
        SCOPED_TRACE (m);
        auto note = defaultNote (std::clamp (m, 0, 9));
        note.model = m;
        SynthVoiceModel voice;
        voice.start (note);
        EXPECT_FALSE (voice.isActive());

        std::vector<float> out (64, 1.0f), ratio (64, 1.0f);
        EXPECT_FALSE (voice.render (out.data(), ratio.data(), 64));
        EXPECT_EQ (peakOf (out), 0.0f);
        EXPECT_EQ (renderSynthPreview (note, 48000.0, out.data(), 64, 0.0f), 0);
    }

    SynthVoiceModel fresh;
    float x = 1.0f, r = 1.0f;
    EXPECT_FALSE (fresh.render (&x, &r, 1));
    EXPECT_EQ (x, 0.0f);
}

TEST (SynthVoiceModel, EmptyRenderChangesNothing)
{
    const auto note = defaultNote (SynthModel::snare);
    SynthVoiceModel a, b;
    a.start (note);
    b.start (note);
    float dummy = 7.0f, r = 1.0f;
    EXPECT_TRUE (a.render (&dummy, &r, 0));
    EXPECT_TRUE (a.render (&dummy, &r, -3));
    EXPECT_EQ (dummy, 7.0f);

    std::vector<float> outA (512), outB (512), ratio (512, 1.0f);
    a.render (outA.data(), ratio.data(), 512);
    b.render (outB.data(), ratio.data(), 512);
    EXPECT_TRUE (sameBits (outA, outB));
}

TEST (SynthVoiceModel, BlockSizeDoesNotChangeTheSound)
{
    for (int m = test::firstDrumModel; m <= test::lastDrumModel; ++m)
    {
        SCOPED_TRACE (modelNames[m]);
        const auto note = defaultNote (m, 0.8f, 777);
        auto whole = renderNote (note, 48000.0, 1 << 20, 1.0f, 256);
        for (int block : { 1, 7, 16, 100 })
        {
            auto pieces = renderNote (note, 48000.0, 1 << 20, 1.0f, block);
            // Both end at the same sample; past it a voice only writes zeros.
            const size_t n = std::min (whole.size(), pieces.size());
            EXPECT_EQ (std::memcmp (whole.data(), pieces.data(), n * sizeof (float)), 0) << "block " << block;
            EXPECT_EQ (peakOf (whole, n), 0.0f);
            EXPECT_EQ (peakOf (pieces, n), 0.0f);
        }
    }
}

TEST (SynthVoiceModel, SameNoteSameSamplesAndSeedsMatter)
{
    for (int m = test::firstDrumModel; m <= test::lastDrumModel; ++m)
    {
        SCOPED_TRACE (modelNames[m]);
        auto note = defaultNote (m, 0.9f, 4242);
        note.knobs[7] = std::max (note.knobs[7], 0.5f); // the Kick's noise layer uses the seed too
        const auto first = renderNote (note, 44100.0, 1 << 20);
        EXPECT_TRUE (sameBits (first, renderNote (note, 44100.0, 1 << 20)));

        // A voice that played another note before starts from scratch.
        const juce::ScopedNoDenormals noDenormals;
        SynthVoiceModel reused;
        reused.setRate (44100.0);
        reused.start (defaultNote (SynthModel::cymbal, 0.3f, 99));
        std::vector<float> junk (3000), ratio (256, 1.0f);
        for (int i = 0; i + 256 <= 3000; i += 256)
            reused.render (junk.data() + i, ratio.data(), 256);
        reused.start (note);
        std::vector<float> again (first.size());
        for (size_t i = 0; i < again.size(); i += 256)
            reused.render (again.data() + i, ratio.data(), 256);
        EXPECT_TRUE (sameBits (first, again));

        // Seed 0 stands for 0x9E3779B9.
        auto zero = note, golden = note;
        zero.seed = 0;
        golden.seed = 0x9E3779B9u;
        EXPECT_TRUE (sameBits (renderNote (zero, 44100.0, 1 << 20), renderNote (golden, 44100.0, 1 << 20)));

        // Another seed changes every model that draws noise; FM Perc draws none.
        auto other = note;
        other.seed = 4243;
        EXPECT_EQ (sameBits (first, renderNote (other, 44100.0, 1 << 20)), m == SynthModel::fmPerc);
    }
}

TEST (SynthVoiceModel, NonFiniteKnobsActAsZeroAndRangesClamp)
{
    for (int m = test::firstDrumModel; m <= test::lastDrumModel; ++m)
    {
        SCOPED_TRACE (modelNames[m]);
        for (int k = 0; k < numSynthKnobs; ++k)
        {
            auto render = [&] (float value) {
                auto note = defaultNote (m, 0.7f, 5);
                note.knobs[k] = value;
                return renderNote (note, 48000.0, 48000);
            };
            const auto atMin = render (0.0f);
            const auto atMax = render (1.0f);
            for (float bad : { qnan, inf, -inf, -1.0f })
                EXPECT_TRUE (sameBits (atMin, render (bad))) << "knob " << k << " value " << bad;
            EXPECT_TRUE (sameBits (atMax, render (2.0f))) << "knob " << k;
        }

        auto velocity = [&] (float v) { return renderNote (defaultNote (m, v, 5), 48000.0, 48000); };
        EXPECT_TRUE (sameBits (velocity (0.0f), velocity (qnan)));
        EXPECT_TRUE (sameBits (velocity (0.0f), velocity (-1.0f)));
        EXPECT_TRUE (sameBits (velocity (1.0f), velocity (2.0f)));
    }
}

// Sweeps each knob (the others at their defaults), all knobs together and the
// velocity over their ranges and beyond, at the engine's rates: nothing that
// leaves a voice may be NaN, infinite or blown up.
TEST (SynthVoiceModel, NoNaNOrInfinityWhateverTheKnobs)
{
    const float values[] = { qnan, inf, -inf, -1.0f, 0.0f, 0.001f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 2.0f };
    auto check = [] (const SynthNoteParams& note, double rate, int maxSamples) {
        const auto out = renderNote (note, rate, maxSamples);
        for (float x : out)
            if (! std::isfinite (x) || std::abs (x) > 100.0f)
                return false;
        return true;
    };

    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int m = test::firstDrumModel; m <= test::lastDrumModel; ++m)
        {
            const int maxSamples = (int) (0.25 * rate);
            for (float value : values)
            {
                for (int k = 0; k < numSynthKnobs; ++k)
                {
                    auto note = defaultNote (m);
                    note.knobs[k] = value;
                    EXPECT_TRUE (check (note, rate, maxSamples))
                        << modelNames[m] << " knob " << k << " = " << value << " at " << rate;
                }
                auto all = defaultNote (m, value);
                std::fill (std::begin (all.knobs), std::end (all.knobs), value);
                EXPECT_TRUE (check (all, rate, maxSamples)) << modelNames[m] << " all knobs " << value << " at " << rate;
            }
        }
}

// Random notes with random, moving pitch ratios (1/16 to 16, the span of a
// pad's tuning and pitch envelope): finite, and every note still ends.
TEST (SynthVoiceModel, RandomNotesStayFiniteAndEnd)
{
    XorShift rng (2024);
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0 };
    for (int trial = 0; trial < 240; ++trial)
    {
        SynthNoteParams note;
        note.model = 1 + (int) (rng.uniform() * 8.0f);
        note.velocity = rng.uniform() * 1.2f - 0.1f;
        note.seed = rng.next();
        for (auto& k : note.knobs)
            k = rng.uniform() < 0.05f ? qnan : rng.uniform() * 1.4f - 0.2f;
        const double rate = rates[trial % 4];

        const juce::ScopedNoDenormals noDenormals;
        SynthVoiceModel voice;
        voice.setRate (rate);
        voice.start (note);
        float ratio[256], out[256];
        float semis = rng.uniform() * 96.0f - 48.0f;
        bool finite = true, sounding = true;
        int rendered = 0;
        const int limit = (int) (40.0 * rate);
        while (sounding && rendered < limit)
        {
            for (float& r : ratio)
            {
                semis = std::clamp (semis + rng.white() * 0.5f, -48.0f, 48.0f);
                r = std::exp2 (semis / 12.0f);
            }
            sounding = voice.render (out, ratio, 256);
            for (float x : out)
                finite = finite && std::isfinite (x) && std::abs (x) < 100.0f;
            rendered += 256;
        }
        EXPECT_TRUE (finite) << "trial " << trial << " " << modelNames[note.model];
        EXPECT_FALSE (sounding) << "trial " << trial << " " << modelNames[note.model] << " still sounds after 40 s";
        if (! finite)
            break;
    }
}

TEST (SynthVoiceModel, SilentHatEndsAfterItsFirstControlBlock)
{
    // With no metal and no noise the end test holds at once, but it is never
    // made before the first sample: the note renders one control block.
    auto note = defaultNote (SynthModel::hat);
    note.knobs[3] = 0.0f; // Metal
    note.knobs[4] = 0.0f; // Noise
    SynthVoiceModel voice;
    voice.start (note);
    std::vector<float> out (256, 1.0f), ratio (256, 1.0f);
    EXPECT_FALSE (voice.render (out.data(), ratio.data(), 256));
    EXPECT_EQ (voice.getSamplesRendered(), 16);
    EXPECT_EQ (peakOf (out), 0.0f);
    EXPECT_FALSE (voice.isActive());
}

TEST (SynthVoiceModel, AttackRampsStartSilent)
{
    for (int m : { (int) SynthModel::hat, (int) SynthModel::cymbal, (int) SynthModel::noise })
    {
        SCOPED_TRACE (modelNames[m]);
        auto out = renderNote (defaultNote (m), 48000.0, 256);
        EXPECT_EQ (out[0], 0.0f);
        EXPECT_NE (out[1], 0.0f);
    }

    // The Noise model's decay waits for its attack: a 50 ms attack with a 5 ms
    // decay is loudest at the end of the attack and then dies within ms.
    auto note = defaultNote (SynthModel::noise);
    note.knobs[5] = 1.0f; // Attack 50 ms
    note.knobs[1] = 0.0f; // Decay 5 ms
    const auto out = renderNote (note, 48000.0, 48000);
    const double rate = 48000.0;
    EXPECT_GT (rmsOf (out, msToSamples (40, rate), msToSamples (50, rate)),
               3.0 * rmsOf (out, 0, msToSamples (10, rate)));
    EXPECT_LT (out.size(), msToSamples (100, rate));
}

TEST (Kick, HoldKeepsFullLevelAndPitchFollowsTheRatioOnce)
{
    // A plain sine: no sweep, click, body or noise; Pitch at 0.5 is 60 Hz and
    // the 200 ms hold keeps it at full level.
    auto note = defaultNote (SynthModel::kick);
    note.knobs[0] = 0.5f; // Pitch 60 Hz
    note.knobs[2] = 0.0f; // Sweep
    note.knobs[3] = 0.0f; // Click
    note.knobs[5] = 0.0f; // Body
    note.knobs[6] = 1.0f; // Hold 200 ms
    note.knobs[7] = 0.0f; // Noise
    const double rate = 48000.0;
    const size_t hold = msToSamples (200, rate);

    for (float ratio : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (ratio);
        const auto out = renderNote (note, rate, (int) rate, ratio);
        int crossings = 0;
        for (size_t i = 1; i < hold; ++i)
            crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f);
        EXPECT_NEAR (crossings, 24 * ratio, 1.0);
        EXPECT_NEAR (peakOf (out, 0, hold / 2), 0.88f, 0.002f);
        EXPECT_NEAR (peakOf (out, hold / 2, hold), 0.88f, 0.002f);
        EXPECT_LT (peakOf (out, hold + msToSamples (450, rate)), 0.88f * 0.5f); // decays after the hold
    }
}

TEST (Clap, BurstsRoundFromTwoAndAHalf)
{
    // Bursts 25 ms apart without humanising and without tail: a third burst
    // shows as a jump at 50 ms.
    const double rate = 48000.0;
    auto jumpAt50ms = [&] (float bursts) {
        auto note = defaultNote (SynthModel::clap);
        note.knobs[2] = (bursts - 2.0f) / 4.0f;
        note.knobs[3] = 1.0f; // Spread 25 ms
        note.knobs[5] = 0.0f; // Tail
        note.knobs[6] = 1.0f; // Snap
        note.knobs[7] = 0.0f; // Humanize
        const auto out = renderNote (note, rate, (int) rate);
        return rmsOf (out, msToSamples (50, rate), msToSamples (54, rate))
               / rmsOf (out, msToSamples (45, rate), msToSamples (49, rate));
    };
    EXPECT_LT (jumpAt50ms (2.0f), 1.5);
    EXPECT_LT (jumpAt50ms (2.4f), 1.5);
    EXPECT_GT (jumpAt50ms (2.5f), 4.0);
    EXPECT_GT (jumpAt50ms (3.0f), 4.0);
}

TEST (SynthPreview, LengthAndArguments)
{
    const auto note = defaultNote (SynthModel::tom);
    std::vector<float> out (48000 * 5);
    const int length = renderSynthPreview (note, 48000.0, out.data(), (int) out.size(), 0.0f);
    ASSERT_GT (length, 0);
    ASSERT_LT (length, (int) out.size());

    // The preview is the voice's own render, cut after its last sample that is not 0.
    const auto direct = renderNote (note, 48000.0, (int) out.size());
    ASSERT_GE ((int) direct.size(), length);
    EXPECT_EQ (std::memcmp (direct.data(), out.data(), (size_t) length * sizeof (float)), 0);
    EXPECT_NE (out[(size_t) length - 1], 0.0f);
    EXPECT_EQ (peakOf (direct, (size_t) length), 0.0f);

    // Still sounding at the end gives maxLength.
    EXPECT_EQ (renderSynthPreview (note, 48000.0, out.data(), 1000, 0.0f), 1000);
    EXPECT_EQ (renderSynthPreview (note, 48000.0, out.data(), 1, 0.0f), 1);

    // Nothing to write into.
    EXPECT_EQ (renderSynthPreview (note, 48000.0, nullptr, 100, 0.0f), 0);
    EXPECT_EQ (renderSynthPreview (note, 48000.0, out.data(), 0, 0.0f), 0);
    EXPECT_EQ (renderSynthPreview (note, 48000.0, out.data(), -5, 0.0f), 0);

    // A note that ends on a block of zeros gives that block's start.
    auto silentHat = defaultNote (SynthModel::hat);
    silentHat.knobs[3] = silentHat.knobs[4] = 0.0f;
    EXPECT_EQ (renderSynthPreview (silentHat, 48000.0, out.data(), (int) out.size(), 0.0f), 0);
}

TEST (SynthPreview, RateAndPitch)
{
    const auto note = defaultNote (SynthModel::fmPerc);
    const int n = 48000 * 2;
    std::vector<float> reference ((size_t) n), other ((size_t) n);
    const int length = renderSynthPreview (note, 48000.0, reference.data(), n, 0.0f);
    for (double badRate : { 0.0, -44100.0, (double) qnan })
    {
        std::fill (other.begin(), other.end(), 0.0f);
        EXPECT_EQ (renderSynthPreview (note, badRate, other.data(), n, 0.0f), length) << badRate;
        EXPECT_TRUE (sameBits (reference, other)) << badRate;
    }

    // An octave up is a pitch ratio of 2 on every sample.
    std::fill (other.begin(), other.end(), 0.0f);
    const int upLength = renderSynthPreview (note, 48000.0, other.data(), n, 12.0f);
    const auto direct = renderNote (note, 48000.0, n, 2.0f);
    EXPECT_EQ (std::memcmp (direct.data(), other.data(), (size_t) upLength * sizeof (float)), 0);
}

TEST (SynthRate, DivisorFollowsTheOutputRate)
{
    const std::pair<double, int> table[] = { { 44100.0, 1 },  { 48000.0, 1 },  { 87758.0, 1 },  { 87759.0, 2 },
                                             { 88200.0, 2 },  { 96000.0, 2 },  { 175517.0, 2 }, { 175518.0, 4 },
                                             { 192000.0, 4 }, { 351036.0, 8 }, { 384000.0, 8 } };
    for (auto [rate, divisor] : table)
    {
        EXPECT_EQ (synthDivisorFor (rate), divisor) << rate;
        EXPECT_DOUBLE_EQ (synthRateFor (rate), rate / divisor) << rate;
    }
    EXPECT_EQ (synthRateFor (0.0), 48000.0);
    EXPECT_EQ (synthRateFor (-1.0), 48000.0);
    EXPECT_EQ (synthRateFor (std::numeric_limits<double>::quiet_NaN()), 48000.0);
}

TEST (SynthVoiceModel, EndsWhereItsLevelEstimateCrossesMinus90dB)
{
    // FM Perc estimates its level as 1.05 times its carrier envelope; the Hat as
    // its decay envelope times its end scale (its accent is long gone by then,
    // its 0.3 ms attack ramp comes first). The end test runs every 16 samples.
    const double rate = 48000.0;
    const double threshold = 3.1623e-5;
    auto samplesToEnd = [&] (const SynthNoteParams& note) {
        const juce::ScopedNoDenormals noDenormals;
        SynthVoiceModel voice;
        voice.setRate (rate);
        voice.start (note);
        std::vector<float> out (256), ratio (256, 1.0f);
        while (voice.render (out.data(), ratio.data(), 256)) {}
        return voice.getSamplesRendered();
    };
    auto decaySamples = [&] (double ms, double startLevel) {
        const double factor = std::exp (-6.907755278982137 / (ms * rate / 1000.0));
        return std::log (threshold / startLevel) / std::log (factor);
    };

    const auto fm = defaultNote (SynthModel::fmPerc);
    const double fmEnd = decaySamples (250.0, 1.05);
    EXPECT_GE (samplesToEnd (fm), fmEnd);
    EXPECT_LE (samplesToEnd (fm), fmEnd + 16.0);

    // Default Hat: Metal 0.5, Noise 0.5, Band 0.5 (Q 3.3), Decay 80 ms.
    const auto hat = defaultNote (SynthModel::hat);
    const double noiseGain = (1.0 - 0.25) * 0.5 * 1.1;
    const double endScale = (2.2 * 0.5 * 3.3 + noiseGain) * 5.0;
    const double hatEnd = 14.0 + decaySamples (80.0, endScale);
    EXPECT_GE (samplesToEnd (hat), hatEnd);
    EXPECT_LE (samplesToEnd (hat), hatEnd + 16.0);
}
