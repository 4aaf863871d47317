// The "Cymbal" renders its bell with a vector sine instead of std::sin, which may
// round a partial's value one float step away from it. Everything else it computes
// must stay as it was. The reference below is the model written one oscillator at a
// time with std::sin, as it was before; the two must agree to -120 dB of the render's
// peak over whole notes (every sample to the end), at both common rates, across the
// knobs, velocities and pitch ratios, and end on the same sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/synth/SynthTestNotes.h"

namespace rmx
{
namespace
{

/** The model as it rendered with std::sin and one oscillator at a time. */
class ScalarCymbal
{
public:
    ScalarCymbal (const SynthNoteParams& note, double sampleRate)
        : rate (sampleRate), invRate ((float) (1.0 / sampleRate))
    {
        for (int k = 0; k < numSynthKnobs; ++k)
            knobs[k] = std::isfinite (note.knobs[k]) ? std::clamp (note.knobs[k], 0.0f, 1.0f) : 0.0f;
        const float vel = note.velocity >= 0.0f ? std::min (note.velocity, 1.0f) : 0.0f;
        noise.reseed (note.seed);

        const float t = std::exp2 (knob (0) / 12.0f);
        for (int i = 0; i < 12; ++i)
        {
            oscFrequency[i] = t * frequencies[i];
            squarePhase[i] = (double) noise.uniform();
            modPhase[i] = (double) noise.uniform();
        }

        const double d = knob (1) * 1000.0;
        env[0].startDecay (0.45 * d, rate);
        env[1].startDecay (d, rate);
        env[2].startDecay (0.8 * d, rate);
        env[3].startDecay (0.4 * d, rate);
        env[4].set (0.9f * vel, synth::smoothingFactor (25.0, rate));
        attack.start (synth::nearestInt (std::fmax (knob (6), 0.3) * rate / 1000.0));

        const float metalAmount = knob (3);
        const float shimmer = knob (5);
        const float o = std::clamp ((vel - 0.5f) * 0.15f + knob (2), 0.0f, 1.0f);
        brightness = std::exp2 ((o - 0.5f) * 1.2f);
        lowMetalGain = metalAmount * (1.0f - 0.6f * o) * 1.3f;
        highMetalGain = metalAmount * (0.6f + 0.6f * o) * 1.3f;
        noiseGain = (1.0f - 0.5f * metalAmount) * knob (4) * 0.9f;
        bellLevel = 0.3f * knob (7);
        bellFrequency = 650.0f * t;
        modDepth = 0.006f * shimmer;
        modRate = shimmer + 0.5f;
        endScale = (bellLevel * 2.6f + lowMetalGain * 1.5f + highMetalGain + noiseGain) * 2.0f;
    }

    /** Renders the note as the engine's render loop does; ratios holds one pitch
        ratio per sample and sets the length at most. */
    std::vector<float> render (const std::vector<float>& ratios)
    {
        std::vector<float> out;
        for (size_t i = 0; i < ratios.size(); ++i)
        {
            if (countdown == 0)
            {
                control (ratios[i]);
                if (count > 0 && ended())
                    break;
                countdown = 16;
            }
            --countdown;
            out.push_back (sample (ratios[i]));
            ++count;
        }
        return out;
    }

private:
    static constexpr float frequencies[12] = { 205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f,
                                               307.601f, 456.0825f, 553.7717f, 783.1614f, 809.082f, 1198.64f };
    static constexpr float bellRatios[5] = { 1.0f, 2.04f, 2.97f, 4.08f, 5.2f };
    static constexpr float bellLevels[5] = { 1.0f, 0.6f, 0.45f, 0.3f, 0.2f };

    float knob (int index) const { return synthKnobInfo (SynthModel::cymbal, index).valueAt (knobs[index]); }

    void control (float r)
    {
        const double rateStep = 16.0 / rate * (double) modRate;
        for (int i = 0; i < 12; ++i)
        {
            modPhase[i] += rateStep * (0.23 + 0.17 * i);
            synth::wrapPhase (modPhase[i]);
            modFactor[i] = 1.0f + modDepth * std::sin (synth::twoPiF * (float) modPhase[i]);
        }
        const float w = 1.0f + 8.0f * modDepth * std::sin (synth::twoPiF * (float) modPhase[0]);

        svf[0].setup<synth::LibraryMaths> (3400.0f * r * w, 0.71428573f, rate);
        svf[1].setup<synth::LibraryMaths> (8500.0f * brightness * r / w, 1.1111112f, rate);
        svf[2].setup<synth::LibraryMaths> (6000.0f * brightness * r, 1.4285715f, rate);
        svf[3].setup<synth::LibraryMaths> (12500.0f * brightness * r, 1.6666666f, rate);
    }

    bool ended() const
    {
        return attack.done()
               && (env[4].level + 1.0f) * (env[0].level + env[1].level + env[2].level + env[3].level) * endScale
                      < synth::endThreshold;
    }

    float sample (float r)
    {
        const float scale = r * invRate;
        float metal = 0.0f;
        for (int i = 0; i < 12; ++i)
            metal += synth::squareWave (squarePhase[i], (double) (oscFrequency[i] * modFactor[i] * scale));
        metal *= 1.0f / 12.0f;

        const float x = svf[0].bandpassNormalised (metal) * env[0].next() * lowMetalGain
                        + svf[1].bandpassNormalised (metal) * env[1].next() * highMetalGain
                        + svf[2].highpass (noise.white()) * env[2].next() * noiseGain;

        const float bellStep = bellFrequency * scale;
        float bell = 0.0f;
        for (int i = 0; i < 5; ++i)
            bell += bellLevels[i] * synth::sinePartial<synth::LibraryMaths> (sinePhase[i], (double) (bellRatios[i] * bellStep));

        const float accent = 1.0f + env[4].next();
        const float body = svf[3].lowpass (x) + env[3].next() * bellLevel * bell;
        return accent * body * 0.785f * attack.next();
    }

    double rate;
    float invRate;
    float knobs[numSynthKnobs] {};
    XorShift noise;
    int count = 0, countdown = 0;

    synth::Envelope env[5];
    synth::Ramp attack;
    double squarePhase[12] {}, modPhase[12] {}, sinePhase[5] {};
    float oscFrequency[12] {}, modFactor[12] { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    synth::Svf svf[4];

    float brightness, lowMetalGain, highMetalGain, noiseGain, bellLevel, bellFrequency, modDepth, modRate, endScale;
};

/** The engine voice's render of the same note, block by block, stopped where it ends. */
std::vector<float> renderVoice (const SynthNoteParams& note, double rate, const std::vector<float>& ratios,
                                size_t blockSize = 256)
{
    const juce::ScopedNoDenormals noDenormals;
    SynthVoiceModel voice;
    voice.setRate (rate);
    voice.start (note);

    std::vector<float> out (ratios.size(), 1.0f);
    size_t end = ratios.size();
    for (size_t pos = 0; pos < ratios.size(); pos += blockSize)
    {
        const int n = (int) std::min (blockSize, ratios.size() - pos);
        if (! voice.render (out.data() + pos, ratios.data() + pos, n))
        {
            end = pos + (size_t) n;
            break;
        }
    }
    // The block where the note ended holds zeros after its last sample.
    for (size_t i = (size_t) voice.getSamplesRendered(); i < end; ++i)
        EXPECT_EQ (out[i], 0.0f) << "sample " << i << " after the end";
    out.resize ((size_t) voice.getSamplesRendered());
    return out;
}

TEST (Cymbal, StaysWithin120dBOfTheScalarRender)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> knobs; // changed from the defaults
        float velocity;
        float startRatio, endRatio;               // a pitch glide over the note
    };
    // Knob order: tune, decay, tone, metal, noise, shimmer, attack, bell.
    const Case cases[] = {
        { "defaults", {}, 1.0f, 1.0f, 1.0f },
        { "soft", {}, 0.3f, 1.0f, 1.0f },
        { "long bright bell", { { 1, 1.0f }, { 2, 1.0f }, { 7, 1.0f } }, 0.8f, 1.0f, 1.0f },
        { "dark full shimmer", { { 2, 0.0f }, { 5, 1.0f }, { 3, 1.0f } }, 1.0f, 1.0f, 1.0f },
        { "bell alone, tuned up", { { 0, 1.0f }, { 3, 0.0f }, { 4, 0.0f }, { 7, 1.0f } }, 1.0f, 1.0f, 1.0f },
        { "tuned down, slow attack", { { 0, 0.0f }, { 6, 1.0f }, { 7, 0.7f } }, 0.6f, 1.0f, 1.0f },
        { "pitched up and gliding", { { 7, 1.0f } }, 1.0f, 2.5f, 0.7f },
        { "pitched far up", { { 0, 1.0f }, { 7, 1.0f }, { 1, 0.3f } }, 1.0f, 6.0f, 6.0f },
        // The bell's top partials step more than a whole turn per sample from
        // some point of the glide on (their phases then wrap one step at a time).
        { "bell beyond the rate", { { 0, 1.0f }, { 7, 1.0f }, { 1, 0.3f } }, 1.0f, 6.0f, 9.0f },
    };

    double worst = 0.0;
    for (double rate : { 44100.0, 48000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + " at " + std::to_string ((int) rate));
            auto note = test::defaultNote (SynthModel::cymbal, c.velocity, 777);
            for (auto [k, value] : c.knobs)
                note.knobs[k] = value;

            const size_t maxLength = (size_t) (rate * 30);
            std::vector<float> ratios (maxLength);
            for (size_t i = 0; i < maxLength; ++i)
                ratios[i] = c.startRatio + (c.endRatio - c.startRatio) * (float) i / (float) maxLength;

            const auto expected = [&] {
                const juce::ScopedNoDenormals noDenormals;
                return ScalarCymbal (note, rate).render (ratios);
            }();
            const auto actual = renderVoice (note, rate, ratios);

            ASSERT_EQ (actual.size(), expected.size()) << "the note must end on the same sample";
            ASSERT_LT (expected.size(), maxLength) << "the note must end within the render";

            float peak = 0.0f, deviation = 0.0f;
            for (size_t i = 0; i < expected.size(); ++i)
            {
                peak = std::max (peak, std::abs (expected[i]));
                deviation = std::max (deviation, std::abs (actual[i] - expected[i]));
            }
            ASSERT_GT (peak, 0.01f);
            EXPECT_LE (deviation, 1.0e-6f * peak);
            worst = std::max (worst, (double) deviation / peak);
        }

    std::printf ("largest deviation from the scalar render: %.1f dB of the peak\n",
                 worst > 0.0 ? 20.0 * std::log10 (worst) : -999.0);
}

// The bell is computed ahead of the rest in chunks: however the host cuts its
// blocks (one sample, across a chunk's edge, many chunks in one), the render is the
// same to the bit and ends on the same sample.
TEST (Cymbal, RenderDoesNotDependOnTheBlockSize)
{
    const double rate = 44100.0;
    auto note = test::defaultNote (SynthModel::cymbal, 0.9f, 31);
    note.knobs[7] = 1.0f; // the bell up
    note.knobs[1] = 0.2f; // short enough to end within the render

    std::vector<float> ratios ((size_t) rate * 12);
    for (size_t i = 0; i < ratios.size(); ++i)
        ratios[i] = 1.0f + 0.8f * (float) (i % 3001) / 3001.0f;

    const auto reference = renderVoice (note, rate, ratios);
    ASSERT_LT (reference.size(), ratios.size());
    for (size_t blockSize : { 1, 37, 63, 65, 1000, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        const auto actual = renderVoice (note, rate, ratios, blockSize);
        ASSERT_EQ (actual.size(), reference.size());
        EXPECT_TRUE (std::equal (actual.begin(), actual.end(), reference.begin()));
    }
}

} // namespace
} // namespace rmx
