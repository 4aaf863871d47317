/*
 * Checks how loudness normalisation turns analysis numbers into gain, start and fade-out, how
 * these are written to the kit state, and how synth levels are measured and cached. The sample
 * tests use objects that hold analysis results but no audio, so each expected value can be worked
 * out by hand. The synth test calls the cache from several threads first and then repeats one
 * measurement itself through the engine. Revision counters show whether a call wrote anything, and
 * the measurement counter shows whether it rendered.
 */
#include <gtest/gtest.h>

#include "app/sampletools/Normaliser.h"
#include "model/SynthModels.h"
#include "engine/synth/SynthVoiceModel.h"
#include "model/ParamInfo.h"

#include <memory>
#include <thread>

using namespace rmx;

namespace
{
// Only the header and the analysis fields are filled, no audio. The default tail of -200 dB lies
// far below any peak used here, so a fade appears only where a test sets the tail.
SampleData::Ptr makeSample (float loudness, float peak, int channels = 1, int onset = 0, float tail = -200.0f,
                            int frames = 48000, double rate = 48000.0)
{
    SampleData::Ptr s (new SampleData());
    s->numChannels = channels;
    s->numFrames = frames;
    s->sampleRate = rate;
    s->analysis.loudness = loudness;
    s->analysis.peakDb = peak;
    s->analysis.onset = onset;
    s->analysis.tailDb = tail;
    return s;
}

float layerValue (const KitState& state, int pad, int layer, int index) { return state.getLayerValue (pad, layer, index); }
}

TEST (Normaliser, ValuesForSamples)
{
    struct Case
    {
        const char* what;
        float loudness, peak;
        int channels, onset;
        float tail;
        Category category;
        float gain, start, fadeOut;
        bool limited, silent;
    };
    // A negative start or fade-out means that the value is to be left alone when the result is
    // applied.
    const float noStart = -1.0f, noFade = -1.0f;
    // The gain is the smaller of target minus loudness and -1 dB minus peak, then held within 24
    // dB either way. For "peak ceiling" the Kick target of -18 asks for 30 dB, but a peak of -10
    // leaves 9, so it is limited. For "late onset" the start goes 24 frames (0.5 ms) before the
    // onset: 100 - 24 = 76. The silent rows have a late onset and a loud tail to show that silence
    // suppresses both.
    const Case cases[] = {
        { "mono kick", -30, -20, 1, 0, -200, Category::Kick, 12.0f, noStart, noFade, false, false },
        { "stereo counts 3 dB lower", -30, -20, 2, 0, -200, Category::Kick, 15.0103f, noStart, noFade, false, false },
        { "silent by peak", -30, -95, 1, 500, 0, Category::Kick, 0.0f, noStart, noFade, false, true },
        { "silent by loudness", -160, -20, 1, 500, 0, Category::Kick, 0.0f, noStart, noFade, false, true },
        { "peak ceiling", -48, -10, 1, 0, -200, Category::Kick, 9.0f, noStart, noFade, true, false },
        { "cut at -24 dB", 22, -1, 1, 0, -200, Category::Kick, -24.0f, noStart, noFade, true, false },
        { "cut at +24 dB", -48, -40, 1, 0, -200, Category::Kick, 24.0f, noStart, noFade, true, false },
        { "onset at 1 ms", -30, -20, 1, 48, -200, Category::Kick, 12.0f, noStart, noFade, false, false },
        { "late onset", -30, -20, 1, 100, -200, Category::Kick, 12.0f, 76.0f / 48000.0f, noFade, false, false },
        { "tail at peak - 50", -30, -20, 1, 0, -70, Category::Kick, 12.0f, noStart, noFade, false, false },
        { "loud tail", -30, -20, 1, 0, -69.9f, Category::Kick, 12.0f, noStart, 8.0f, false, false },
        { "no category", -30, -20, 1, 0, -200, noCategory, 6.0f, noStart, noFade, false, false },
        { "FX target", -30, -20, 1, 0, -200, Category::FX, 6.0f, noStart, noFade, false, false },
    };

    for (const auto& c : cases)
    {
        const auto s = makeSample (c.loudness, c.peak, c.channels, c.onset, c.tail);
        const auto v = Normaliser::valuesFor (*s, c.category);
        EXPECT_NEAR (v.normGain, c.gain, 1e-4f) << c.what;
        EXPECT_FLOAT_EQ (v.start, c.start) << c.what;
        EXPECT_FLOAT_EQ (v.fadeOut, c.fadeOut) << c.what;
        EXPECT_EQ (v.limited, c.limited) << c.what;
        EXPECT_EQ (v.silent, c.silent) << c.what;
    }

    // The returned loudness already includes the stereo correction of 10 log10 (2), about 3.01 dB.
    EXPECT_NEAR (Normaliser::valuesFor (*makeSample (-30, -20, 2), Category::Kick).loudness, -33.0103f, 1e-4f);
}

TEST (Normaliser, ApplyNormalisePadAndReset)
{
    auto state = std::make_unique<KitState>();
    auto model = std::make_unique<KitModel>();

    // Only the gain when start and fade-out are negative.
    int rev = state->getPadRevision (5);
    Normaliser::apply (*state, 5, 2, { 3.5f, -1.0f, -1.0f });
    EXPECT_EQ (state->getPadRevision (5), rev + 1);
    EXPECT_EQ (layerValue (*state, 5, 2, LayerParam::normGain), 3.5f);
    EXPECT_EQ (layerValue (*state, 5, 2, LayerParam::start), 0.0f);

    // A longer fade set by the user is never shortened; a NaN start counts as negative.
    state->setLayerValue (5, 3, LayerParam::fadeOut, 20.0f);
    // Three rules in one call: the gain of 40 is clamped, NaN fails the test for a usable start,
    // and the 8 offered is below the 20 already set.
    Normaliser::apply (*state, 5, 3, { 40.0f, std::nanf (""), 8.0f });
    EXPECT_EQ (layerValue (*state, 5, 3, LayerParam::fadeOut), 20.0f);
    EXPECT_EQ (layerValue (*state, 5, 3, LayerParam::normGain), 24.0f);  // clamped to the layer table
    Normaliser::apply (*state, 5, 4, { 0.0f, 0.25f, 8.0f });
    EXPECT_EQ (layerValue (*state, 5, 4, LayerParam::start), 0.25f);
    EXPECT_EQ (layerValue (*state, 5, 4, LayerParam::fadeOut), 8.0f);

    // Pads run from 0 to 127 and layers from 0 to 7, so both calls are one past the end and must
    // be ignored, not clamped to a neighbour.
    const int kitRev = state->getKitRevision();
    Normaliser::apply (*state, 128, 0, {});
    Normaliser::apply (*state, 5, 8, {});
    EXPECT_EQ (state->getKitRevision(), kitRev);

    // A pad without samples: nothing written.
    rev = state->getPadRevision (36);
    EXPECT_EQ (Normaliser::normalisePad (*state, *model, 36), 0);
    EXPECT_EQ (state->getPadRevision (36), rev);

    // Three samples, one silent.
    model->pads[36].category = Category::Snare;  // target -20
    // Gain is -20 + 30 = 10, under the peak limit of 19. The tail of -60 is above peak - 50 = -70,
    // so the 8 fade is set as well.
    model->layers[36][0].sample = makeSample (-30, -20, 1, 100, -60);
    model->layers[36][3].sample = makeSample (-30, -95);
    // Stereo lowers -40 to -43.0103, so the gain is 23.0103, still below the peak limit of 29 and
    // the 24 dB clamp.
    model->layers[36][7].sample = makeSample (-40, -30, 2);
    // A stale gain, to show that a silent layer is written back to 0 and not skipped. It also
    // counts towards the 3 returned.
    state->setLayerValue (36, 3, LayerParam::normGain, 5.0f);
    EXPECT_EQ (Normaliser::normalisePad (*state, *model, 36), 3);
    EXPECT_FLOAT_EQ (layerValue (*state, 36, 0, LayerParam::normGain), 10.0f);
    EXPECT_FLOAT_EQ (layerValue (*state, 36, 0, LayerParam::start), 76.0f / 48000.0f);
    EXPECT_FLOAT_EQ (layerValue (*state, 36, 0, LayerParam::fadeOut), 8.0f);
    EXPECT_FLOAT_EQ (layerValue (*state, 36, 3, LayerParam::normGain), 0.0f);
    EXPECT_NEAR (layerValue (*state, 36, 7, LayerParam::normGain), 23.0103f, 1e-4f);

    // Out of range: the count of the nearest pad, nothing written.
    const int kitBefore = state->getKitRevision();
    // The nearest pad to -1 is pad 0, which has no samples in this model.
    EXPECT_EQ (Normaliser::normalisePad (*state, *model, -1), 0);
    EXPECT_EQ (state->getKitRevision(), kitBefore);

    Normaliser::resetPad (*state, 36);
    for (int layer = 0; layer < numLayers; ++layer)
        for (int index : { LayerParam::normGain, LayerParam::start, LayerParam::fadeOut })
            EXPECT_EQ (layerValue (*state, 36, layer, index), layerParamInfo (index).defaultValue);
}

// The synth measurement renders each model once per process, whatever the threads.
TEST (Normaliser, SynthLevelCacheUnderSeveralThreads)
{
    // Models outside 1 to 8 return 0 without a render, so the counter must stay where it was.
    const int before = Normaliser::synthMeasurementCount();
    EXPECT_EQ (Normaliser::synthLevelFor (0, 0), 0.0f);
    EXPECT_EQ (Normaliser::synthLevelFor (9, 0), 0.0f);
    EXPECT_EQ (Normaliser::synthLevelFor (-3, 0), 0.0f);
    EXPECT_EQ (Normaliser::synthMeasurementCount(), before);

    constexpr int numThreads = 6;
    // Each thread writes only to its own first index, so the array needs no lock; it is read after
    // the joins.
    float results[numThreads][numSynthModels][2] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, &results] {
            for (int i = 0; i < 8; ++i)
            {
                // Each thread starts at a different model, thread 0 at 1 and thread 5 at 6, and
                // wraps round, so requests for one model overlap with measurements of others.
                const int model = 1 + (i + t) % 8;
                results[t][model][0] = Normaliser::synthLevelFor (model, 0);
                results[t][model][1] = Normaliser::synthLevelFor (model, 23);
            }
        });
    for (auto& th : threads)
        th.join();

    // The 96 calls ask for two categories per model, yet one render per model serves both. The
    // count is absolute and would also hold if the cache had been filled earlier.
    EXPECT_EQ (Normaliser::synthMeasurementCount(), 8);  // each drum model exactly once
    const auto& range = padParamInfo (PadParam::synthLevel);
    for (int model = 1; model <= 8; ++model)
        for (int t = 1; t < numThreads; ++t)
        {
            EXPECT_EQ (results[t][model][0], results[0][model][0]) << "model " << model;
            EXPECT_EQ (results[t][model][1], results[0][model][1]) << "model " << model;
            EXPECT_GE (results[t][model][0], range.minValue);
            EXPECT_LE (results[t][model][0], range.maxValue);
        }

    // Model "Kick" measured here as well, through the engine's own preview render.
    SynthNoteParams note;
    note.model = SynthModel::kick;
    // Knob defaults depend on the model. They, the velocity and the seed must match what the
    // cached measurement uses, or the levels would differ.
    for (int k = 0; k < numSynthKnobs; ++k)
        note.knobs[k] = padParamDefault (firstSynthKnobParam + k, note.model);
    note.velocity = 1.0f;
    note.seed = 12345;
    // Room for 10 seconds at 48 kHz with 16 frames of silence on either side.
    std::vector<float> buffer (480000 + 32, 0.0f);
    const int length = renderSynthPreview (note, 48000.0, buffer.data() + 16, 480000, 0.0f);
    ASSERT_GT (length, 0);
    // Clears whatever lies past the reported length, so the analysis finds silence after the
    // sound.
    std::fill (buffer.begin() + 16 + length, buffer.end(), 0.0f);
    float* channel[1] = { buffer.data() };
    const auto a = SampleData::analyse (channel, 1, length, 48000.0);
    // The same rule as for samples, with the result brought into the range of the synth level
    // parameter.
    const float expected = range.sanitise (std::min (-1.0f - a.peakDb, categoryInfo (23).targetDb - a.loudness));
    EXPECT_FLOAT_EQ (Normaliser::synthLevelFor (SynthModel::kick, 23), expected);
    EXPECT_EQ (Normaliser::synthLevelFor (SynthModel::kick, 99), expected);   // clamped to Unknown
    EXPECT_EQ (Normaliser::synthMeasurementCount(), 8);
}
