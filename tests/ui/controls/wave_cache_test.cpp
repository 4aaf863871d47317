// The waveform cache: outlines of sample, drum-synth and "Layers" pads, rebuilt only
// when their inputs change, with the "Layers" renders handed back from their thread.

#include "model/BaseSounds.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "ui/controls/WaveCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

namespace rmx::ui
{
namespace
{
/** A mono sample of `frames` frames at 48 kHz whose value is fn(frame). */
SampleData::Ptr makeSample (int frames, const std::function<float (int)>& fn)
{
    SampleData::Ptr s (new SampleData());
    s->numChannels = 1;
    s->numFrames = frames;
    s->sampleRate = 48000.0;
    s->channels[0].assign ((size_t) frames + 2 * SampleData::guardSamples, 0.0f);
    for (int i = 0; i < frames; ++i)
        s->channels[0][(size_t) (SampleData::guardSamples + i)] = fn (i);
    s->finishCreation();
    return s;
}

/** Rising ramp: the outline of the first half is smaller than that of the second. */
SampleData::Ptr rampSample() { return makeSample (128 * 64, [] (int i) { return (float) i / (128.0f * 64.0f); }); }

struct WaveCacheTest : ::testing::Test
{
    KitState state;
    KitModel model;
    WaveCache cache;

    void setPad (int pad, int index, float v) { state.setPadValue (pad, index, v); }

    void makeLayersPad (int pad, float lengthMs = 300.0f)
    {
        auto data = layerBaseSound (0);
        for (auto& slot : data.slots)
            slot.length = lengthMs;
        model.patches[pad] = new LayerPatch (data);
        setPad (pad, PadParam::source, 1.0f);
        setPad (pad, PadParam::synthModel, 9.0f);
    }

    /** Calls update until it hands a render over (or 20 s pass). */
    bool waitForRender (int pad)
    {
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (cache.update (pad, state, model))
                return true;
            juce::Thread::yield();
        }
        return false;
    }

    /** The update after an edit of a "Layers" pad queues the render of its new inputs;
        then waits until a render is handed over. The first update may hand it over
        itself: the render thread can finish while this thread is paused. */
    bool renderAfterEdit (int pad)
    {
        return cache.update (pad, state, model) || waitForRender (pad);
    }
};

TEST_F (WaveCacheTest, FirstUpdateBuildsThenNothingChangesUntilAnInputDoes)
{
    model.layers[36][0].sample = rampSample();
    EXPECT_TRUE (cache.update (36, state, model));
    EXPECT_FALSE (cache.update (36, state, model));
    EXPECT_FALSE (cache.update (-1, state, model));
    EXPECT_FALSE (cache.update (128, state, model));

    const auto& o = cache.overview (36);
    ASSERT_TRUE (o.valid);
    EXPECT_FALSE (o.synth);
    ASSERT_EQ (o.min.size(), 64u);
    EXPECT_TRUE (o.fineMin.empty());
    EXPECT_NEAR (o.max.back(), 0.95f, 1e-3f);  // scaled so the peak reads 0.95
    EXPECT_NEAR (o.seconds, 128.0 * 64.0 / 48000.0, 1e-9);
    for (size_t i = 0; i < o.min.size(); ++i)
        EXPECT_TRUE (o.min[i] <= 0.0f && o.max[i] >= 0.0f);

    // Samples only: a layer other than 0 is not part of the outline.
    model.layers[36][3].sample = rampSample();
    state.setLayerValue (36, 3, LayerParam::gain, -12.0f);
    EXPECT_FALSE (cache.update (36, state, model));

    // Reversing layer 0 reverses the outline.
    const auto forward = o.max;
    state.setLayerValue (36, 0, LayerParam::reverse, 1.0f);
    EXPECT_TRUE (cache.update (36, state, model));
    EXPECT_TRUE (o.reversed);
    EXPECT_EQ (o.max, std::vector<float> (forward.rbegin(), forward.rend()));

    // A pad without a sample is built once, empty.
    EXPECT_TRUE (cache.update (40, state, model));
    EXPECT_FALSE (cache.overview (40).valid);
    EXPECT_FALSE (cache.update (40, state, model));
}

TEST_F (WaveCacheTest, DrumSynthOutlinesAreRenderedAtOnce)
{
    setPad (37, PadParam::source, 1.0f);
    EXPECT_TRUE (cache.update (37, state, model));  // model 0: empty, once
    EXPECT_FALSE (cache.overview (37).valid);
    EXPECT_FALSE (cache.update (37, state, model));

    setPad (37, PadParam::synthModel, 1.0f);  // Kick
    EXPECT_TRUE (cache.update (37, state, model));
    const auto& o = cache.overview (37);
    ASSERT_TRUE (o.valid);
    EXPECT_TRUE (o.synth);
    EXPECT_EQ (o.min.size(), 64u);
    EXPECT_EQ (o.fineMax.size(), 640u);
    EXPECT_GT (o.seconds, 0.0);
    EXPECT_FALSE (cache.hasRenderThread());

    // A knob is an input; the overview is built again.
    const auto before = o.seconds;
    setPad (37, PadParam::ampDecay, 20.0f);
    setPad (37, PadParam::ampHold, 0.0f);
    EXPECT_TRUE (cache.update (37, state, model));
    EXPECT_LT (o.seconds, before);
}

TEST_F (WaveCacheTest, ABatchUpdateGivesEachPadWhatItsOwnUpdateGives)
{
    // A bank mixing every kind of pad: the eight drum synth models (one mixed with a
    // sample, one pitched), a sample pad, an empty synth pad and an unused pad.
    KitState oneState;
    KitModel oneModel;
    for (auto* kit : { &state, &oneState })
    {
        for (int m = 1; m <= 8; ++m)
        {
            kit->setPadValue (35 + m, PadParam::source, 1.0f);
            kit->setPadValue (35 + m, PadParam::synthModel, (float) m);
        }
        kit->setPadValue (40, PadParam::source, 2.0f);
        kit->setPadValue (41, PadParam::tune, 7.0f);
        kit->setPadValue (45, PadParam::source, 1.0f);
    }
    const auto ramp = rampSample();  // one sample: its address is an input
    for (auto* kitModel : { &model, &oneModel })
    {
        kitModel->layers[40][0].sample = ramp;
        kitModel->layers[44][0].sample = ramp;
    }

    const int pads[] = { 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 36, -1, 128 };  // 36 twice
    WaveCache one;
    bool anyOne = false;
    for (int pad : pads)
        anyOne = one.update (pad, oneState, oneModel) || anyOne;
    EXPECT_TRUE (cache.updateAll (pads, (int) std::size (pads), state, model));
    EXPECT_TRUE (anyOne);

    for (int pad = 36; pad <= 46; ++pad)
    {
        SCOPED_TRACE (pad);
        const auto& a = cache.overview (pad);
        const auto& b = one.overview (pad);
        EXPECT_EQ (cache.entry (pad).hash, one.entry (pad).hash);
        EXPECT_EQ (a.valid, b.valid);
        EXPECT_EQ (a.synth, b.synth);
        EXPECT_EQ (a.seconds, b.seconds);
        EXPECT_EQ (a.min, b.min);
        EXPECT_EQ (a.max, b.max);
        EXPECT_EQ (a.fineMin, b.fineMin);
        EXPECT_EQ (a.fineMax, b.fineMax);
        EXPECT_EQ (a.valid, pad <= 44) << "every synth model and the sample draw an outline";
    }

    // Nothing changed: a second batch replaces nothing and renders nothing.
    EXPECT_FALSE (cache.updateAll (pads, (int) std::size (pads), state, model));
    EXPECT_FALSE (cache.updateAll (pads, 0, state, model));
    EXPECT_FALSE (cache.hasRenderThread());
}

TEST_F (WaveCacheTest, SampleMixTakesFullVelocityEnabledLayers)
{
    for (int l = 0; l < 4; ++l)
        model.layers[38][l].sample = rampSample();
    EXPECT_FALSE (WaveCache::sampleMixFor (state, model, 38).mixSamples);  // samples only
    EXPECT_FALSE (WaveCache::sampleMixFor (state, model, 200).mixSamples);

    setPad (38, PadParam::source, 2.0f);
    setPad (38, PadParam::synthLevel, -6.0f);
    state.setLayerValue (38, 0, LayerParam::velHi, 100.0f);   // not at full velocity
    state.setLayerValue (38, 1, LayerParam::enabled, 0.0f);  // off
    state.setLayerValue (38, 2, LayerParam::gain, -6.0f);
    state.setLayerValue (38, 2, LayerParam::start, 0.5f);
    state.setLayerValue (38, 2, LayerParam::tune, 12.0f);

    auto mix = WaveCache::sampleMixFor (state, model, 38);
    EXPECT_TRUE (mix.mixSamples);
    EXPECT_NEAR (mix.synthGain, 0.501f, 1e-3f);
    ASSERT_EQ (mix.parts.size(), 2u);  // layers 2 and 3
    EXPECT_NEAR (mix.parts[0].gain, 0.501f, 1e-3f);
    EXPECT_NEAR (mix.parts[0].step, 4.0, 1e-9);  // 48 kHz read at 24 kHz, an octave up
    EXPECT_EQ (mix.parts[0].startFrame, 128 * 32);

    setPad (38, PadParam::layerMode, 1.0f);  // one layer plays: only the first usable
    mix = WaveCache::sampleMixFor (state, model, 38);
    ASSERT_EQ (mix.parts.size(), 1u);
    EXPECT_EQ (mix.parts[0].startFrame, 128 * 32);

    setPad (38, PadParam::synthLevel, -60.0f);
    EXPECT_EQ (WaveCache::sampleMixFor (state, model, 38).synthGain, 0.0f);
}

TEST_F (WaveCacheTest, MixedSamplesGrowTheSoundPastTheRender)
{
    WaveCache::SampleMix mix;
    mix.mixSamples = true;
    mix.parts.push_back ({ makeSample (1000, [] (int i) { return i % 2 == 0 ? 0.5f : -0.5f; }), 2.0f, 1.0, 0 });
    std::vector<float> x ((size_t) WaveCache::maxRender, 7.0f);  // stale data past n
    x[0] = 1.0f;

    const int n = WaveCache::mixParts (mix, x.data(), 1);
    EXPECT_EQ (n, 999);  // positions 0..998 lie below frames - 1
    EXPECT_FLOAT_EQ (x[0], 2.0f);
    EXPECT_FLOAT_EQ (x[500], 1.0f);  // the stale 7 counted as 0
}

TEST_F (WaveCacheTest, EnvelopeShapesTheSynthOutline)
{
    const auto constant = [] { return std::vector<float> ((size_t) WaveCache::maxRender, 0.5f); };

    struct Case
    {
        const char* what;
        float attack, hold;
        bool full;
        float decay;
        double seconds;  // expected length of the outline
    };
    // 60 dB per decay time: with a 60 ms decay the sound ends 80 ms into the decay
    // (1e-4) and what is below 0.1 % of the peak (after 60 ms) is cut but for 10 ms.
    const Case cases[] = {
        { "hold full: no decay", 0.0f, 100.0f, true, 60.0f, 4.0 },
        { "decay ends the sound", 0.0f, 100.0f, false, 60.0f, 0.170 },
        { "an attack ramp does not end it at its start", 50.0f, 100.0f, false, 60.0f, 0.220 },
    };
    for (const auto& c : cases)
    {
        auto x = constant();
        WaveCache::Overview o;
        WaveCache::finishSynth (o, x.data(), (int) x.size(), c.attack, c.hold, c.full, c.decay);
        ASSERT_TRUE (o.valid) << c.what;
        EXPECT_TRUE (o.synth);
        // The tail below 0.1 % of the peak is cut to within 240 samples (10 ms).
        EXPECT_NEAR (o.seconds, c.seconds, 0.001) << c.what;
        EXPECT_NEAR (*std::max_element (o.fineMax.begin(), o.fineMax.end()), 0.95f, 1e-3f) << c.what;
    }

    // Trailing silence is cut to 10 ms after the last sound above 0.1 % of the peak.
    std::vector<float> burst ((size_t) 24000, 0.0f);
    for (int i = 0; i < 2400; ++i)
        burst[(size_t) i] = 0.8f;
    WaveCache::Overview o;
    WaveCache::finishSynth (o, burst.data(), (int) burst.size(), 0.0f, 5000.0f, true, 100.0f);
    EXPECT_NEAR (o.seconds, (2400 + 240) / 24000.0, 1e-9);

    std::vector<float> silence (1000, 0.0f);
    WaveCache::Overview quiet;
    WaveCache::finishSynth (quiet, silence.data(), 1000, 0.0f, 0.0f, false, 100.0f);
    EXPECT_FALSE (quiet.valid);
}

TEST_F (WaveCacheTest, LayersRenderOnItsThreadAndOnlyTheNewestIsTaken)
{
    makeLayersPad (44);
    cache.update (44, state, model);  // queued
    EXPECT_TRUE (cache.hasRenderThread());

    // Quick edits: each queues a render; only the last edit's may be taken.
    bool taken = false;
    for (float tune : { 1.0f, 2.0f, 3.0f })
    {
        setPad (44, PadParam::tune, tune);
        taken = cache.update (44, state, model);
    }
    if (! taken)
        ASSERT_TRUE (waitForRender (44));
    EXPECT_EQ (cache.entry (44).hash, WaveCache::hashInputs (44, state, model));
    const auto& o = cache.overview (44);
    ASSERT_TRUE (o.valid);
    EXPECT_TRUE (o.synth);
    EXPECT_EQ (o.fineMin.size(), 640u);

    // Nothing else arrives for the pad afterwards.
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE (cache.update (44, state, model));

    // A new render keeps the old outline on show until it is taken.
    setPad (44, PadParam::tune, -5.0f);
    if (! cache.update (44, state, model))
    {
        EXPECT_TRUE (cache.overview (44).valid);
        EXPECT_TRUE (waitForRender (44));
    }

    // Leaving the "Layers" model mid-render shows the new outline at once; coming back
    // to the same inputs renders them again and takes that render.
    setPad (44, PadParam::tune, 7.0f);
    cache.update (44, state, model);
    setPad (44, PadParam::synthModel, 0.0f);
    EXPECT_TRUE (cache.update (44, state, model));
    EXPECT_FALSE (cache.overview (44).valid);
    setPad (44, PadParam::synthModel, 9.0f);
    ASSERT_TRUE (renderAfterEdit (44));
    EXPECT_TRUE (cache.overview (44).valid);

    // Without a patch nothing is queued and the outline stays.
    model.patches[44] = nullptr;
    setPad (44, PadParam::tune, 0.0f);
    EXPECT_FALSE (cache.update (44, state, model));
    EXPECT_TRUE (cache.overview (44).valid);
}

TEST_F (WaveCacheTest, SilentLayersRenderIsInvalid)
{
    makeLayersPad (45);
    auto data = model.patches[45]->data;
    for (auto& slot : data.slots)
        slot.mute = true;
    model.patches[45] = new LayerPatch (data);

    // The silent render is handed over like any other, as an empty outline.
    ASSERT_TRUE (renderAfterEdit (45));
    EXPECT_FALSE (cache.overview (45).valid);
}

TEST_F (WaveCacheTest, DestroyingTheCacheDuringRendersStopsThem)
{
    for (int round = 0; round < 5; ++round)
    {
        auto own = std::make_unique<WaveCache>();
        for (int pad = 60; pad < 76; ++pad)
        {
            makeLayersPad (pad, 8000.0f);
            own->update (pad, state, model);
        }
        own.reset();  // returns once the running render saw the exit request
    }
    SUCCEED();
}
}
}
