// The offline render of one pad hit: capture, content key, render through a private
// engine (checked against the live processor) and the dithered 24-bit conversion.

#include "app/sampletools/ExportFixtures.h"

#include "processor/PluginProcessor.h"
#include "processor/ProcessorPadExport.h"
#include "model/BaseSounds.h"
#include "common/TempEnvironment.h"

#include <juce_events/juce_events.h>

namespace rmx::test
{
namespace
{
    // The render asks the cancel callback once before each block, so answering false and counting
    // the calls gives the number of blocks rendered.
    int countBlocks (const PadExport::Input& input, PadExport::Audio& audio)
    {
        int polls = 0;
        audio = PadExport::render (input, [&polls] { ++polls; return false; });
        return polls;
    }
}

TEST (PadExportRender, SilentPadStopsAfterFourBlocksWithNothing)
{
    ExportKit kit;   // pad 40: sample source without samples
    PadExport::Audio audio;
    // Four blocks of 512 frames. Without this early stop a silent pad would be rendered up to the
    // ten-second limit.
    EXPECT_EQ (countBlocks (kit.capture (40), audio), 4);   // 2048 frames
    EXPECT_TRUE (audio.silent);
    EXPECT_FALSE (audio.cut);
    EXPECT_TRUE (audio.left.empty());
    EXPECT_TRUE (audio.right.empty());
}

TEST (PadExportRender, DecayingHitEndsAtItsLastAudibleFrameWithoutFade)
{
    ExportKit kit;
    kit.setSample (40, 0, decayingSine (1.0));
    // An empty function is allowed as the cancel callback and means that the render runs to its
    // end.
    const auto audio = PadExport::render (kit.capture (40), {});

    ASSERT_FALSE (audio.silent);
    EXPECT_FALSE (audio.cut);
    EXPECT_EQ (audio.left.size(), audio.right.size());
    // 60000 frames are 1.25 s at 48 kHz, so a one-second sound must stop well before the limit of
    // 480000.
    EXPECT_LT (audio.left.size(), (size_t) 60000);
    // The louder channel decides: trimming stops at the last frame where either side is audible. A
    // fade would have brought this frame down to zero.
    const float last = std::max (std::abs (audio.left.back()), std::abs (audio.right.back()));
    EXPECT_GE (last, PadExport::audibleLevel);
}

TEST (PadExportRender, SoundLongerThanTenSecondsIsCutWithARaisedCosineFade)
{
    ExportKit kit;
    kit.setSample (40, 0, steadySine (12.0));
    PadExport::Audio audio;
    // 937 x 512 = 479744, which leaves 256 frames to reach 480000; the last block has to be
    // shortened so that the result does not run over.
    EXPECT_EQ (countBlocks (kit.capture (40), audio), 938);   // 937 full blocks and one of 256

    ASSERT_EQ (audio.left.size(), (size_t) 480000);
    ASSERT_EQ (audio.right.size(), (size_t) 480000);
    EXPECT_TRUE (audio.cut);
    EXPECT_EQ (audio.left.back(), 0.0f);
    EXPECT_EQ (audio.right.back(), 0.0f);

    // The steady sine keeps its level up to the fade; inside the fade the i-th of the
    // last 240 frames stays within 0.5 (1 + cos (pi i / 240)) of that level.
    float level = 0.0f;
    // These are the 760 frames just before the fade, which starts at 480000 - 240 = 479760. Their
    // maximum serves as the level of the sine.
    for (size_t i = 479000; i < 479760; ++i)
        level = std::max (level, std::abs (audio.left[i]));
    // Makes sure there is a real signal to fade.
    EXPECT_GT (level, 0.1f);

    for (int k = 1; k <= 240; ++k)
    {
        // k = 1 is frame 479760, the first of the fade, and k = 240 is the last frame, 479999,
        // where the gain is 0. Halfway, at k = 120, it is 0.5.
        const auto i = (size_t) (479759 + k);
        const double gain = 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * k / 240.0));
        // An upper bound, since a sine is below its peak at most frames. The small factor absorbs
        // float rounding, and the added constant covers the end, where the bound itself is
        // practically zero.
        EXPECT_LE (std::abs ((double) audio.left[i]), gain * level * 1.0001 + 1.0e-9) << k;
    }
}

TEST (PadExportRender, CancelBeforeTheFirstBlockRendersNothing)
{
    ExportKit kit;
    kit.setSample (40, 0, decayingSine (1.0));
    int polls = 0;
    // The callback is asked before any audio is made, so one answer of true is enough to stop. The
    // result is marked cancelled and not silent, which lets a caller tell the two empty results
    // apart.
    const auto audio = PadExport::render (kit.capture (40), [&polls] { ++polls; return true; });
    EXPECT_EQ (polls, 1);
    EXPECT_TRUE (audio.cancelled);
    EXPECT_TRUE (audio.left.empty());
    EXPECT_FALSE (audio.silent);
}

TEST (PadExportRender, EqualInputsRenderIdenticalAudio)
{
    ExportKit kit;
    kit.state.setPadValue (38, PadParam::source, 1.0f);
    // Noise would differ between renders if the random source carried on from the previous one.
    // Equal output shows that each render starts it from the same state and leaves the input
    // unchanged.
    kit.state.setSynthModel (38, 2);   // Snare: noise from the engine's random source
    const auto input = kit.capture (38);
    const auto a = PadExport::render (input, {});
    const auto b = PadExport::render (input, {});
    ASSERT_FALSE (a.silent);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

//==============================================================================
TEST (PadExportCapture, OutOfRangePadIsTakenAs127AndRoutingIsForced)
{
    ExportKit kit;
    // Mute, solo and output are set to values that differ from the forced ones, so the checks
    // below cannot pass by reading the stored state.
    kit.state.setPadValue (127, PadParam::mute, 1.0f);
    kit.state.setPadValue (127, PadParam::solo, 1.0f);
    kit.state.setPadValue (127, PadParam::output, 4.0f);

    // Both out-of-range sides end at 127, including -1, which does not become pad 0.
    for (int pad : { -1, 128, 127 })
    {
        // A NaN sample rate must fall back to 48000; carried on, it would spoil every later
        // calculation that uses it.
        const auto input = PadExport::capture (kit.state, kit.model, std::nan (""), kit.host, pad);
        EXPECT_EQ (input.pad, 127);
        EXPECT_EQ (input.sampleRate, 48000.0);
        EXPECT_EQ (input.quality, 2);
        EXPECT_EQ (input.padValues[PadParam::mute], 0.0f);
        EXPECT_EQ (input.padValues[PadParam::solo], 0.0f);
        // Output 1 is "Out 2", which lets the processor tests compare the export with that bus.
        EXPECT_EQ (input.padValues[PadParam::output], 1.0f);
    }
}

// The key has to change with whatever alters the exported sound and stay equal otherwise, since
// equal keys stand for the same audio.
TEST (PadExportCapture, KeyFollowsTheSoundOfThePadOnly)
{
    ExportKit kit;
    kit.setSample (40, 0, decayingSine (0.2));
    // Macro 3 acts on the pad under test and macro 4 on its neighbour. The capture keeps only the
    // first, hence one macro below.
    kit.model.macros[3].targets[2] = { 40, PadParam::cutoff, 0.2f, 0.8f };
    kit.model.macros[4].targets[0] = { 41, PadParam::cutoff, 0.2f, 0.8f };   // another pad

    const auto base = kit.capture (40).key();
    EXPECT_EQ (kit.capture (40).key(), base);
    EXPECT_EQ (kit.capture (40).macros.size(), (size_t) 1);

    // Each entry alters one thing that reaches the sound of pad 40. "other sample" calls the
    // generator with the same length again, and a new sample object must still give a new key.
    const std::vector<std::pair<const char*, std::function<void (ExportKit&)>>> changes {
        { "pad value", [] (ExportKit& k) { k.state.setPadValue (40, PadParam::tune, 3.0f); } },
        { "layer value", [] (ExportKit& k) { k.state.setLayerValue (40, 2, LayerParam::gain, -6.0f); } },
        { "other sample", [] (ExportKit& k) { k.setSample (40, 0, decayingSine (0.2)); } },
        { "patch", [] (ExportKit& k) { k.model.patches[40] = new LayerPatch (layerBaseSound (0)); } },
        { "velocity curve", [] (ExportKit& k) { k.host.velocityCurve = 0.5f; } },
        { "macro assignment", [] (ExportKit& k) { k.model.macros[3].targets[2].max = 0.9f; } },
        { "macro host value", [] (ExportKit& k) { k.host.macros[3] = 0.7f; } },
        { "normalize", [] (ExportKit& k) { k.state.setNormalize (false); } },
    };

    for (const auto& [what, change] : changes)
    {
        ExportKit changed;
        // Shares the original sample object instead of making another one. A new sample alone
        // would change the key and hide whether the change under test did.
        changed.setSample (40, 0, kit.model.layers[40][0].sample);
        changed.model.macros[3].targets[2] = kit.model.macros[3].targets[2];
        change (changed);
        EXPECT_NE (changed.capture (40).key(), base) << what;
    }

    // Each entry alters something outside the pad's own sound: the master section, another pad, or
    // routing that the capture overrides.
    const std::vector<std::pair<const char*, std::function<void (ExportKit&)>>> unrelated {
        { "master volume", [] (ExportKit& k) { k.host.masterVolume = -12.0f; } },
        { "reverb", [] (ExportKit& k) { k.host.revSize = 0.9f; k.host.revReturn = 0.0f; } },
        { "other macro", [] (ExportKit& k) { k.host.macros[4] = 0.7f; } },
        { "other pad", [] (ExportKit& k) { k.state.setPadValue (41, PadParam::tune, 3.0f); } },
        { "mute and output", [] (ExportKit& k) { k.state.setPadValue (40, PadParam::mute, 1.0f);
                                                 k.state.setPadValue (40, PadParam::output, 4.0f); } },
    };

    for (const auto& [what, change] : unrelated)
    {
        ExportKit changed;
        changed.setSample (40, 0, kit.model.layers[40][0].sample);
        changed.model.macros[3].targets[2] = kit.model.macros[3].targets[2];
        // Macro 4 needs its target here, so that moving it really affects pad 41 and the key of
        // pad 40 is shown to ignore it.
        changed.model.macros[4].targets[0] = kit.model.macros[4].targets[0];
        change (changed);
        EXPECT_EQ (changed.capture (40).key(), base) << what;
    }
}

//==============================================================================
TEST (PadExportPcm, DitherIsFixedAndFullScaleClipsAreCounted)
{
    PadExport::Audio audio;
    audio.sampleRate = 44100.0;
    for (int i = 0; i < 4000; ++i)
    {
        // Left alternates between both ends of the scale to test clipping; right stays at a
        // quarter of full scale, where only rounding and dither matter.
        audio.left.push_back (i % 2 == 0 ? 1.0f : -1.0f);
        audio.right.push_back (0.25f * (float) std::sin (i * 0.01));
    }

    const auto a = PadExport::toPcm24 (audio);
    const auto b = PadExport::toPcm24 (audio);
    // Equal results from two calls mean that the dither restarts with each conversion and does not
    // continue a shared sequence.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
    EXPECT_EQ (a.sampleRate, 44100.0);
    EXPECT_NEAR (a.peakDb, 0.0, 1.0e-9);

    // +1.0 lands on 8388608 (+ dither) and clips about half the time; -1.0 never does.
    int expected = 0;
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        EXPECT_GE (a.left[i], -8388608);
        EXPECT_LE (a.left[i], 8388607);
        // The dither may move a sample by at most one step from its plainly rounded value.
        EXPECT_LE (std::abs (a.right[i] - (int) std::lround (audio.right[i] * 8388608.0)), 1);
    }
    // Even frames hold +1.0. A value of 8388607 is either clipped or was dithered down to it
    // without clipping, so this count is an upper limit for the number of clips.
    for (size_t i = 0; i < a.left.size(); i += 2)
        expected += a.left[i] == 8388607 ? 1 : 0;
    EXPECT_GT (a.clipped, 1000);
    EXPECT_LE (a.clipped, expected);

    // The dither sequence itself, worked out independently: xorshift32 from 0x2417D17E,
    // two draws per sample, left before right.
    PadExport::Audio known;
    // 0.25 is exactly 2097152 in 24 bits, so the dither shows as a step down or none. The right
    // value lies halfway between -1 and 0, where the dither alone decides which one results.
    known.left.assign (3, 0.25f);
    known.right.assign (3, -0.5f / 8388608.0f);
    const auto k = PadExport::toPcm24 (known);
    EXPECT_EQ (k.left, (std::vector<std::int32_t> { 2097151, 2097152, 2097152 }));
    EXPECT_EQ (k.right, (std::vector<std::int32_t> { -1, 0, -1 }));

    PadExport::Audio quiet;
    // The channels differ in length on purpose: the conversion keeps the shorter one, 7 frames.
    // Silence reports a peak of -200 dB and not minus infinity.
    quiet.left.assign (10, 0.0f);
    quiet.right.assign (7, 0.0f);
    const auto q = PadExport::toPcm24 (quiet);
    EXPECT_EQ (q.left.size(), (size_t) 7);
    EXPECT_EQ (q.peakDb, -200.0);
    EXPECT_EQ (q.clipped, 0);
}

//==============================================================================
class PadExportProcessorTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the temporary environment is in
    // place before JUCE starts and outlives it.
    TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;

    /** A processor rendering offline ("Render in Studio Quality" on) with "Out 2" enabled. */
    static std::unique_ptr<RuskarProcessor> makeProcessor (QualityLevel level = QualityLevel::Standard)
    {
        auto p = std::make_unique<RuskarProcessor>();
        // Quality, bus layout and offline mode are all set before prepareToPlay, so that the
        // processor is prepared for the state it will render in.
        p->applyQuality (level);
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        for (int i = 1; i < 16; ++i)
            layout.outputBuses.add (i == 1 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
        // A non-fatal check, because the fatal form of googletest cannot be used in a function
        // that returns a value.
        EXPECT_TRUE (p->setBusesLayout (layout));
        p->setNonRealtime (true);
        p->prepareToPlay (48000.0, 512);
        return p;
    }

    /** "Out 2" of the processor for one hit of the pad, 512-frame blocks. */
    static std::pair<std::vector<float>, std::vector<float>> playThroughProcessor (RuskarProcessor& p, int pad,
                                                                                     size_t frames)
    {
        std::vector<float> left, right;
        // Two stereo buses are enabled, so the buffer has four channels: 0 and 1 are the main
        // output, 2 and 3 are "Out 2".
        juce::AudioBuffer<float> block (p.getTotalNumOutputChannels(), 512);
        for (int b = 0; left.size() < frames; ++b)
        {
            // A fresh buffer per block keeps the note to a single hit at frame 0 of the first
            // block. No note-off follows.
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, pad, (juce::uint8) 127), 0);
            p.processBlock (block, midi);
            // The last block is read only as far as needed, so the result has exactly the
            // requested number of frames.
            for (int i = 0; i < 512 && left.size() < frames; ++i)
            {
                left.push_back (block.getSample (2, i));
                right.push_back (block.getSample (3, i));
            }
        }
        return { left, right };
    }
};

TEST_F (PadExportProcessorTest, RenderEqualsWhatTheProcessorPlaysAtStudio)
{
    struct Case { const char* what; int pad; std::function<void (RuskarProcessor&)> setup; };
    const std::vector<Case> cases {
        { "snare synth", 38, [] (RuskarProcessor&) {} },
        { "sample layers", 60, [] (RuskarProcessor& p)
            {
                p.kitModel.setLayerSample (60, 0, decayingSine (0.4));
                p.kitModel.setLayerSample (60, 1, decayingSine (0.3));
                p.kitState.setLayerValue (60, 1, LayerParam::tune, 7.0f);
                p.kitState.setPadValue (60, PadParam::cutoff, 2000.0f);
            } },
        { "Layers synth", 61, [] (RuskarProcessor& p)
            {
                p.kitState.setPadValue (61, PadParam::source, 1.0f);
                p.kitState.setSynthModel (61, 9);
                p.kitModel.patches[61] = new LayerPatch (layerBaseSound (1));
                // The patch was put straight into the array, so the model has to announce the
                // change itself.
                p.kitModel.notify (KitModel::Change::layerPatch, 61, -1);
            } },
    };

    for (const auto& c : cases)
    {
        // An offline render of the host asks for Studio whatever the set level, as the
        // export does; with Studio set, "Out 2" also waits for the master's look-ahead.
        for (const auto level : { QualityLevel::Standard, QualityLevel::Studio })
        {
            // A new processor for each level, so no voice or effect tail from the previous pass
            // can reach the comparison.
            auto p = makeProcessor (level);
            c.setup (*p);
            p->kitState.setPadValue (c.pad, PadParam::output, 1.0f);   // the processor's hit goes to "Out 2" too

            const auto audio = PadExport::render (PadExport::capture (*p, c.pad), {});
            ASSERT_FALSE (audio.silent) << c.what;
            // Guards against a comparison that passes on a handful of frames; 2000 frames are
            // about 42 ms.
            ASSERT_GT (audio.left.size(), (size_t) 2000) << c.what;

            const auto delay = (size_t) p->getLatencySamples();
            EXPECT_EQ (delay, level == QualityLevel::Studio ? (size_t) 72 : (size_t) 0);
            // Plays longer by the latency, so that both sides have the same length once the
            // delayed start is dropped. With Studio set that is 72 frames.
            auto played = playThroughProcessor (*p, c.pad, audio.left.size() + delay);
            // Compared bit for bit with no tolerance, so the private engine has to follow the same
            // path as the live one.
            EXPECT_EQ (std::vector<float> (played.first.begin() + (long) delay, played.first.end()), audio.left)
                << c.what << " " << (int) level;
            EXPECT_EQ (std::vector<float> (played.second.begin() + (long) delay, played.second.end()), audio.right)
                << c.what << " " << (int) level;
        }
    }
}

TEST_F (PadExportProcessorTest, MutedSoloedAndRoutedPadsStillExportTheSameSound)
{
    auto p = makeProcessor();
    const auto plain = PadExport::capture (*p, 36);
    const auto reference = PadExport::render (plain, {});
    ASSERT_FALSE (reference.silent);

    // The changes add up on one processor: the pad stays muted in the later steps, and the third
    // step clears its solo before soloing pad 38.
    const std::vector<std::pair<const char*, std::function<void()>>> changes {
        { "muted", [&] { p->kitState.setPadValue (36, PadParam::mute, 1.0f); } },
        { "soloed", [&] { p->kitState.setPadValue (36, PadParam::solo, 1.0f); } },
        { "other pad soloed", [&] { p->kitState.setPadValue (36, PadParam::solo, 0.0f);
                                    p->kitState.setPadValue (38, PadParam::solo, 1.0f); } },
        { "Out 5", [&] { p->kitState.setPadValue (36, PadParam::output, 4.0f); } },
    };

    for (const auto& [what, change] : changes)
    {
        change();
        const auto input = PadExport::capture (*p, 36);
        // Equal keys show that the captures agree; the render below confirms it on the audio
        // itself.
        EXPECT_EQ (input.key(), plain.key()) << what;
        const auto audio = PadExport::render (input, {});
        EXPECT_EQ (audio.left, reference.left) << what;
    }
}

} // namespace rmx::test
