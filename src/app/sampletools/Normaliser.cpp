/*
 * Brings samples and synth models to the loudness of a pad category. For samples, valuesFor
 * derives gain, start and fade-out from the stored analysis, apply writes them into the KitState,
 * and normalisePad does both for each loaded layer of a pad. For synth models, synthLevelFor
 * renders a default note on first request and keeps its loudness and peak in a cache shared by all
 * threads under a mutex. Both ways take the smaller of two gains: the one that reaches the target
 * loudness and the one that puts the peak at -1 dB.
 */
#include "app/sampletools/Normaliser.h"

#include "model/SynthModels.h"
#include "engine/synth/SynthVoiceModel.h"
#include "model/ParamInfo.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace rmx
{

namespace
{
    // 10 x log10 (2), the level of a doubling in power.
    constexpr float stereoCorrectionDb = 3.0103f;
    constexpr float peakCeilingDb = -1.0f;
    constexpr float maxGainDb = 24.0f;
    constexpr float fadeOutMs = 8.0f;

    constexpr double measureRate = 48000.0;
    constexpr int measureLength = 480000; // 10 s
    // A fixed seed, so that the measurement does not depend on chance.
    constexpr uint32_t measureSeed = 12345;

    float targetLoudness (int category) noexcept
    {
        // The range is checked here because synthLevelFor passes its category on as it came.
        const int c = category >= 0 && category <= 22 ? category : (int) Category::Unknown;
        return categoryInfo (c).targetDb;
    }

    struct SynthMeasurement
    {
        bool valid = false;
        float loudness = -200.0f;
        float peak = -200.0f;
    };

    struct SynthCache
    {
        std::mutex lock;
        SynthMeasurement entries[numSynthModels];
        int renders = 0;
    };

    SynthCache& synthCache()
    {
        // Created at the first call; the language makes this initialisation safe between threads.
        static SynthCache cache;
        return cache;
    }

    /** Renders the model's default note for 10 s and measures it. */
    SynthMeasurement measure (int model)
    {
        SynthNoteParams note;
        note.model = model;
        // The knobs are at the model's defaults, so the cached result holds for the model and not
        // for a pad's own settings.
        for (int k = 0; k < numSynthKnobs; ++k)
            note.knobs[k] = padParamDefault (firstSynthKnobParam + k, model);
        note.velocity = 1.0f;
        note.seed = measureSeed;

        std::vector<float> rendered ((size_t) measureLength, 0.0f);
        // At least one frame is analysed, even if the preview reports a length of 0.
        const int length = juce::jmax (1, renderSynthPreview (note, measureRate, rendered.data(), measureLength, 0.0f));

        std::vector<float> channel[1];
        // The audio sits between two runs of guardSamples zeros, and length counts the frames
        // without them.
        channel[0].assign ((size_t) length + 2 * SampleData::guardSamples, 0.0f);
        std::copy (rendered.begin(), rendered.begin() + length, channel[0].begin() + SampleData::guardSamples);

        const auto a = SampleData::analyse (channel, 1, length, measureRate);
        return { true, a.loudness, a.peakDb };
    }
} // namespace

NormValues Normaliser::valuesFor (const SampleData& sample, Category category)
{
    NormValues v;
    const auto& a = sample.analysis;

    // Stereo loudness of -12 dB becomes about -15 dB. Values at or below -150 dB are left alone,
    // as they stand for silence.
    float loudness = a.loudness;
    if (loudness > -150.0f && sample.numChannels == 2)
        loudness -= stereoCorrectionDb;
    v.loudness = loudness;

    const float peak = a.peakDb;
    // Leaving here keeps gain at 0 and start and fade-out at -1, so apply writes the gain and
    // leaves the other two as they are.
    if (peak < -90.0f || loudness < -150.0f)
    {
        v.silent = true;
        return v;
    }

    // With a target of -14 dB, a loudness of -20 dB and a peak of -3 dB, the target asks for +6 dB
    // but the ceiling allows +2 dB: the gain is 2 and limited is set.
    const float toTarget = targetLoudness ((int) category) - loudness;
    const float toCeiling = peakCeilingDb - peak;
    float gain = juce::jmin (toTarget, toCeiling);
    v.limited = toTarget > toCeiling;
    if (std::abs (gain) > maxGainDb)
    {
        gain = juce::jlimit (-maxGainDb, maxGainDb, gain);
        v.limited = true;
    }
    v.normGain = gain;

    const double rate = sample.sampleRate;
    // An onset later than 1 ms moves the start to 0.5 ms before it. At 48000 Hz, an onset at frame
    // 480 of 48000 gives frame 456, a start of 0.0095. An empty sample is kept out of the
    // division.
    if (sample.numFrames >= 1 && (double) a.onset > rate * 0.001)
        v.start = (float) (std::floor (juce::jmax ((double) a.onset - rate * 0.0005, 0.0)) / (double) sample.numFrames);

    // With a peak of -3 dB, a tail louder than -53 dB gets the fade.
    if (a.tailDb > peak - 50.0f)
        v.fadeOut = fadeOutMs;

    return v;
}

void Normaliser::apply (KitState& state, int pad, int layer, const NormValues& values)
{
    if (pad < 0 || pad >= numPads || layer < 0 || layer >= numLayers)
        return;

    // setLayerValue sanitises through the layer table and bumps both revisions.
    state.setLayerValue (pad, layer, LayerParam::normGain, values.normGain);

    if (values.start >= 0.0f)
        state.setLayerValue (pad, layer, LayerParam::start, values.start);

    if (values.fadeOut >= 0.0f && values.fadeOut > state.getLayerValue (pad, layer, LayerParam::fadeOut))
        state.setLayerValue (pad, layer, LayerParam::fadeOut, values.fadeOut);
}

int Normaliser::normalisePad (KitState& state, const KitModel& model, int pad)
{
    // A pad outside the range is counted by the layers of the nearest valid pad, but nothing is
    // written for it.
    const int p = juce::jlimit (0, numPads - 1, pad);
    const auto category = model.pads[p].category;
    int count = 0;

    for (int layer = 0; layer < numLayers; ++layer)
    {
        const SampleData::Ptr sample = model.layers[p][layer].sample;
        if (sample == nullptr)
            continue;

        ++count;
        if (pad == p)
            apply (state, pad, layer, valuesFor (*sample, category));
    }

    return count;
}

void Normaliser::resetPad (KitState& state, int pad)
{
    if (pad < 0 || pad >= numPads)
        return;

    for (int layer = 0; layer < numLayers; ++layer)
        for (int index : { LayerParam::normGain, LayerParam::start, LayerParam::fadeOut })
            state.setLayerValue (pad, layer, index, layerParamInfo (index).defaultValue);
}

float Normaliser::synthLevelFor (int model, int category)
{
    const int m = juce::jlimit (0, numSynthModels - 1, model);
    if (m < 1 || m == SynthModel::layers)
        return 0.0f;

    SynthMeasurement entry;
    {
        // The entry is copied out under the lock, so the arithmetic below needs no lock.
        auto& cache = synthCache();
        const std::lock_guard<std::mutex> hold (cache.lock);
        if (! cache.entries[m].valid)
        {
            cache.entries[m] = measure (m);
            ++cache.renders;
        }
        entry = cache.entries[m];
    }

    const float level = juce::jmin (peakCeilingDb - entry.peak, targetLoudness (category) - entry.loudness);
    return padParamInfo (PadParam::synthLevel).sanitise (level);
}

int Normaliser::synthMeasurementCount()
{
    auto& cache = synthCache();
    // The same lock as for rendering, so this call waits while a model is being measured.
    const std::lock_guard<std::mutex> hold (cache.lock);
    return cache.renders;
}

} // namespace rmx
