#pragma once

#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "model/SynthModels.h"
#include "engine/synth/SynthVoiceModel.h"
#include "model/ParamInfo.h"

namespace rmx::test
{

// A note of model m with the model's default knobs.
inline SynthNoteParams defaultNote (int m, float velocity = 1.0f, uint32_t seed = 12345)
{
    SynthNoteParams p;
    p.model = m;
    p.velocity = velocity;
    p.seed = seed;
    for (int k = 0; k < numSynthKnobs; ++k)
        p.knobs[k] = padParamDefault (PadParam::synP1 + k, m);
    return p;
}

// Renders a note with a constant pitch ratio in blocks of blockSize until it
// ends or maxSamples are written; the result holds every sample written.
inline std::vector<float> renderNote (const SynthNoteParams& note, double rate, int maxSamples,
                                      float ratio = 1.0f, int blockSize = 256)
{
    const juce::ScopedNoDenormals noDenormals; // as in the engine
    SynthVoiceModel voice;
    voice.setRate (rate);
    voice.start (note);
    std::vector<float> ratios ((size_t) blockSize, ratio);
    std::vector<float> out;
    std::vector<float> block ((size_t) blockSize);
    while ((int) out.size() < maxSamples)
    {
        const bool sounding = voice.render (block.data(), ratios.data(), blockSize);
        out.insert (out.end(), block.begin(), block.end());
        if (! sounding)
            break;
    }
    return out;
}

inline constexpr int firstDrumModel = SynthModel::kick;
inline constexpr int lastDrumModel = SynthModel::noise;

} // namespace rmx::test
