// Note-on: velocity response, choke groups, polyphony in hits, layer choice, Both
// pads, voice stealing into the tail pool, Gate releases and controller fades.

#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <set>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

namespace
{
    // The layer a pad's newest voice plays, or -2 when none sounds.
    int newestLayer (const Engine& e, int pad)
    {
        int layer = -2;
        std::uint32_t serial = 0;
        for (int i = 0; i < Engine::numMainVoices; ++i)
        {
            const auto& v = e.getMainVoice (i);
            // The first match is taken whatever its serial, later ones only with an equal or
            // higher serial. When a hit started several voices with one serial, the highest voice
            // index wins, so callers use this where a hit plays a single layer.
            if (v.isActive() && v.getPad() == pad && (layer == -2 || v.getSerial() >= serial))
            {
                layer = v.getLayer();
                serial = v.getSerial();
            }
        }
        return layer;
    }

    // A voice in a kill fade stays active until the fade ends, so the plain count still holds it
    // and `onlyUnfaded` leaves it out. Tail voices are in neither count: a stolen voice drops out
    // of the result at once although it still sounds.
    int activeMainVoices (const Engine& e, int pad, bool onlyUnfaded = false)
    {
        int n = 0;
        for (int i = 0; i < Engine::numMainVoices; ++i)
        {
            const auto& v = e.getMainVoice (i);
            n += (v.isActive() && v.getPad() == pad && ! (onlyUnfaded && v.isKillFading())) ? 1 : 0;
        }
        return n;
    }
}

TEST (EngineNotes, VelocityCurveShapesTheGain)
{
    struct Case { float curve; int velocity; double exponent; };
    // The exponent is 2^(1 - curve) with the curve held at 1 at most: 0 gives 2, -1 gives 4, 0.5
    // gives sqrt 2, and 5 gives 1 just as 1 does.
    const Case cases[] = { { 0.0f, 64, 2.0 }, { -1.0f, 64, 4.0 }, { 1.0f, 64, 1.0 }, { 5.0f, 32, 1.0 }, { 0.5f, 100, std::sqrt (2.0) } };

    for (const auto& c : cases)
    {
        EngineHarness h;
        auto s = h.makeFlat (2000);
        h.setSample (36, 0, s.get());
        h.host.velocityCurve = c.curve;
        auto out = h.render (64, 64, { noteOnAt (10, 36, c.velocity) });

        // The flat sample is 0.5 and the velocity moves only 0.8 of the gain above a floor of 0.2.
        // At curve 0, velocity 64: (64/127)^2 is 0.254, times 0.8 plus 0.2 is 0.403, so the output
        // is about 0.2016.
        const double expected = 0.5 * (std::pow (c.velocity / 127.0, c.exponent) * 0.8 + 0.2);
        EXPECT_NEAR (out.left[0][(size_t) (20 + h.latency())], expected, 1e-5) << "curve " << c.curve;
    }
}

TEST (EngineNotes, NothingForVelocityZeroOrBadPadButCountedHitsStillChoke)
{
    EngineHarness h;
    auto s = h.makeFlat (48000);
    h.setSample (42, 0, s.get());
    h.kit.setPadValue (42, PadParam::chokeGroup, 1);
    h.kit.setPadValue (46, PadParam::chokeGroup, 1);   // pad 46 has no sample at all
    h.render (16, 256, { noteOnAt (0, 42) });

    // These calls go straight to the engine, past the MIDI handling. The count must stay at the
    // one hit rendered above; the pads -1 and 128 are the first values outside the range on either
    // side.
    h.engine->noteOn (42, 0);
    h.engine->noteOn (-1, 100);
    h.engine->noteOn (128, 100);
    EXPECT_EQ (h.engine->getHitCount (42), 1);

    // The empty pad's hit is counted, cuts its group once the victim is 25 ms old,
    // and uses no serial.
    h.render (2000);
    // The victim is now 16 + 2000 samples old, 42 ms at 48 kHz. The block is only 64 samples so
    // that the 5 ms choke fade (240 samples) is still running when the voice is looked at.
    h.render (64, 64, { noteOnAt (0, 46) });
    EXPECT_EQ (h.engine->getHitCount (46), 1);
    EXPECT_TRUE (h.engine->getMainVoice (0).isKillFading());
    EXPECT_EQ (activeMainVoices (*h.engine, 46), 0);
}

TEST (EngineNotes, ChokeGroupsFollowModesAndMinimumAge)
{
    enum { closedHat = 42, openHat = 46, sender = 44, otherGroup = 49 };
    auto setUp = [] (EngineHarness& h, SampleData* s)
    {
        for (int pad : { closedHat, openHat, sender, otherGroup })
        {
            h.setSample (pad, 0, s);
            // Group 0 means no group, so this pad neither cuts nor is cut and serves as the
            // control in the last case.
            h.kit.setPadValue (pad, PadParam::chokeGroup, pad == otherGroup ? 0 : 1);
        }
        h.kit.setPadValue (closedHat, PadParam::chokeMode, 0);   // Both
        h.kit.setPadValue (openHat, PadParam::chokeMode, 2);     // Receive
        h.kit.setPadValue (sender, PadParam::chokeMode, 1);      // Send
    };

    // Just over the 25 ms (1200 samples) a voice must have lived before a choke may cut it.
    const int ms30 = 1440;   // 30 ms at 48 kHz

    {
        SCOPED_TRACE ("closed 30 ms after open cuts the open hat in 5 ms");
        EngineHarness h;
        auto s = h.makeFlat (96000);
        setUp (h, s.get());
        // The 300 samples after the closed hit cover the 240 of the 5 ms fade, so the open hat's
        // voice has ended and is not merely fading.
        h.render (ms30 + 300, 256, { noteOnAt (0, openHat), noteOnAt (ms30, closedHat) });
        EXPECT_EQ (activeMainVoices (*h.engine, openHat), 0);
        EXPECT_EQ (activeMainVoices (*h.engine, closedHat), 1);
    }
    {
        SCOPED_TRACE ("hits on the same sample all sound");
        EngineHarness h;
        auto s = h.makeFlat (96000);
        setUp (h, s.get());
        // Both pads may cut each other here by mode, and only the minimum age stops it. 600
        // samples is long enough for a wrong choke to have finished and show in the counts.
        h.render (600, 256, { noteOnAt (0, openHat), noteOnAt (0, closedHat) });
        EXPECT_EQ (activeMainVoices (*h.engine, openHat), 1);
        EXPECT_EQ (activeMainVoices (*h.engine, closedHat), 1);
    }
    {
        SCOPED_TRACE ("a Receive pad never cuts; Send cuts but is never cut; group 0 is free");
        EngineHarness h;
        auto s = h.makeFlat (96000);
        setUp (h, s.get());
        // The open hat strikes at 1440, when the closed hat is old enough to be cut, yet cuts
        // nothing because it only receives. The closed hit at 2880 finds the open hat 1440 samples
        // old and cuts it, and the fade is over by the end at 4620.
        h.render (3 * ms30 + 300, 256, { noteOnAt (0, closedHat), noteOnAt (0, sender), noteOnAt (0, otherGroup),
                                         noteOnAt (ms30, openHat), noteOnAt (2 * ms30, closedHat) });
        EXPECT_EQ (activeMainVoices (*h.engine, sender), 1);      // not cut by the closed hat
        EXPECT_EQ (activeMainVoices (*h.engine, otherGroup), 1);
        EXPECT_EQ (activeMainVoices (*h.engine, openHat), 0);     // cut by the second closed hit

        // The closed hat's last hit is 4620 - 2880 = 1740 samples old (36 ms) at this strike, so
        // it is past the minimum age.
        h.render (ms30 + 300, 256, { noteOnAt (0, sender) });
        EXPECT_EQ (activeMainVoices (*h.engine, closedHat), 0);   // Send cuts Both
        EXPECT_EQ (activeMainVoices (*h.engine, otherGroup), 1);
    }
}

TEST (EngineNotes, PolyphonyCountsHitsNotVoices)
{
    EngineHarness h;
    auto s = h.makeFlat (96000);
    for (int layer = 0; layer < 4; ++layer)
        h.setSample (38, layer, s.get());

    // Polyphony 1: each hit of four layers fades the previous hit in 3 ms.
    h.render (400, 256, { noteOnAt (0, 38), noteOnAt (200, 38) });
    EXPECT_EQ (activeMainVoices (*h.engine, 38), 4);
    EXPECT_EQ (activeMainVoices (*h.engine, 38, true), 4);

    // Polyphony 16: the 17th hit fades only the first.
    h.kit.setPadValue (38, PadParam::polyphony, 16);
    // Controller 120 fades what is left of the first part, and the next 512 samples let it end, so
    // the counts below start from an empty pool.
    h.render (64, 64, { controllerAt (0, 120) });
    h.render (512);
    std::vector<TimedEvent> hits;
    for (int i = 0; i < 16; ++i)
        hits.push_back (noteOnAt (i, 38));
    // 16 hits of four layers make 64 voices, far below the 192 main voices, so stealing plays no
    // part and a fade can only come from the polyphony limit.
    h.render (64, 64, hits);
    EXPECT_EQ (activeMainVoices (*h.engine, 38, true), 64);
    // 64 samples is less than the 144-sample fade: the first hit is still fading here, and only
    // the unfaded count shows the 16 hits that remain.
    h.render (64, 64, { noteOnAt (0, 38) });
    EXPECT_EQ (activeMainVoices (*h.engine, 38, true), 64);
    h.render (256);
    // With the fade over, the count without the filter agrees: hits 2 to 17, four voices each.
    EXPECT_EQ (activeMainVoices (*h.engine, 38), 64);
}

TEST (EngineNotes, LayersChosenByVelocityZones)
{
    EngineHarness h;
    auto s = h.makeFlat (4000);
    // Zones 1 and 2 meet without overlap at 40/41, while zones 2 and 3 share 90 to 100. Velocity
    // 41 therefore tests an inclusive lower bound and 95 plays two layers at once.
    const int zones[3][2] = { { 1, 40 }, { 41, 100 }, { 90, 127 } };
    for (int layer = 0; layer < 3; ++layer)
    {
        h.setSample (36, layer, s.get());
        h.kit.setLayerValue (36, layer, LayerParam::velLo, (float) zones[layer][0]);
        h.kit.setLayerValue (36, layer, LayerParam::velHi, (float) zones[layer][1]);
    }
    h.setSample (36, 3, s.get());
    h.kit.setLayerValue (36, 3, LayerParam::enabled, 0.0f);   // switched off: never plays
    h.kit.setPadValue (36, PadParam::polyphony, 16);

    struct Case { int velocity; std::set<int> layers; };
    for (const Case& c : { Case { 20, { 0 } }, Case { 41, { 1 } }, Case { 95, { 1, 2 } }, Case { 127, { 2 } } })
    {
        // The loop below gathers the layer of every active voice, whichever hit started it, so the
        // previous case's voices must have ended before the next strike.
        h.render (64, 64, { controllerAt (0, 123) });
        h.render (512);
        h.render (16, 16, { noteOnAt (0, 36, c.velocity) });

        std::set<int> playing;
        for (int i = 0; i < Engine::numMainVoices; ++i)
            if (h.engine->getMainVoice (i).isActive())
                playing.insert (h.engine->getMainVoice (i).getLayer());
        EXPECT_EQ (playing, c.layers) << "velocity " << c.velocity;
    }
}

TEST (EngineNotes, RoundRobinCyclesCandidatesAndRandomNeverRepeats)
{
    EngineHarness h;
    auto s = h.makeFlat (4000);
    // The candidates leave gaps between their indices, so a choice that counted over layer slots
    // instead of candidates would land on an empty one.
    for (int layer : { 2, 5, 7 })
        h.setSample (36, layer, s.get());
    h.kit.setPadValue (36, PadParam::layerMode, 1);
    // Hits follow each other every 16 samples while the earlier ones still sound; newestLayer()
    // tells them apart by serial.
    h.kit.setPadValue (36, PadParam::polyphony, 16);

    std::vector<int> sequence;
    for (int hit = 0; hit < 4; ++hit)
    {
        h.render (16, 16, { noteOnAt (0, 36) });
        sequence.push_back (newestLayer (*h.engine, 36));
    }
    // The pad's counter modulo the number of candidates picks the layer: counters 0, 1, 2, 3 over
    // three candidates give positions 0, 1, 2, 0.
    EXPECT_EQ (sequence, (std::vector<int> { 2, 5, 7, 2 }));

    // A velocity that excludes layer 5 changes the candidates, not the counter:
    // counter 4 of {2, 7} plays 2, counter 5 plays 7.
    h.kit.setLayerValue (36, 5, LayerParam::velHi, 50.0f);
    h.render (16, 16, { noteOnAt (0, 36, 100) });
    EXPECT_EQ (newestLayer (*h.engine, 36), 2);
    h.render (16, 16, { noteOnAt (0, 36, 100) });
    EXPECT_EQ (newestLayer (*h.engine, 36), 7);

    // Random: never the same layer twice in a row, and every candidate comes up.
    h.kit.setPadValue (36, PadParam::layerMode, 2);
    h.kit.setLayerValue (36, 5, LayerParam::velHi, 127.0f);
    std::set<int> seen;
    // No layer has index -1, so the first random hit may play any candidate.
    int last = -1;
    for (int hit = 0; hit < 200; ++hit)
    {
        h.render (16, 16, { noteOnAt (0, 36) });
        const int layer = newestLayer (*h.engine, 36);
        EXPECT_NE (layer, last);
        last = layer;
        seen.insert (layer);
    }
    // As no layer repeats, missing one would take a strict alternation between the other two
    // through all 200 hits.
    EXPECT_EQ (seen, (std::set<int> { 2, 5, 7 }));

    // One candidate always plays.
    h.kit.setLayerValue (36, 2, LayerParam::enabled, 0.0f);
    h.kit.setLayerValue (36, 5, LayerParam::enabled, 0.0f);
    for (int hit = 0; hit < 3; ++hit)
    {
        h.render (16, 16, { noteOnAt (0, 36) });
        EXPECT_EQ (newestLayer (*h.engine, 36), 7);
    }
}

TEST (EngineNotes, BothPadDelaysItsSamplesByTheSynthLatency)
{
    struct Case { double rate; int model; QualityLevel level; };
    // At 48 kHz the drum models have no latency, so the first case checks that the samples are not
    // delayed needlessly; at 96 and 192 kHz they have one. Model 9 takes its latency from the
    // layers' oversampling instead.
    for (const Case& c : { Case { 48000.0, 1, QualityLevel::Standard }, Case { 96000.0, 1, QualityLevel::Standard },
                           Case { 192000.0, 3, QualityLevel::Eco }, Case { 48000.0, 9, QualityLevel::Studio },
                           Case { 96000.0, 9, QualityLevel::Studio } })
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + " model " + std::to_string (c.model));
        EngineHarness h (c.rate, c.level);
        auto s = h.makeFlat (20000);
        h.setSample (36, 0, s.get());
        h.kit.setSynthModel (36, c.model);
        h.kit.setPadValue (36, PadParam::source, 2);
        h.kit.setPadValue (36, PadParam::synthLevel, -60.0f);   // silent synth: hear the samples only
        // The engine must take the kit's values in before the latency is worked out, since
        // getLiveValues() below reads the engine's own copy.
        h.render (16);

        int expected = h.engine->getDrumModelLatency();
        if (c.model == 9)
        {
            // The play settings are read from the pad's values starting at synP1, in the copy the
            // engine uses itself, so the test and the engine arrive at the same oversampling.
            const auto play = layerPlayFromKnobs (&h.engine->getLiveValues (36).padValues[PadParam::synP1]);
            expected = h.engine->getLayersLatency (LayerSynthVoice::oversamplingFor (h.engine->getDefaultPatch(), c.level, play));
            EXPECT_GT (expected, 0);
        }
        if (c.rate > 90000.0)
            EXPECT_GT (expected, 0);

        // At Studio "Main" is also delayed by the master limiter's look-ahead.
        const int lookAhead = c.level == QualityLevel::Studio ? TruePeakLimiter::lookAheadFor (c.rate) : 0;
        auto out = h.render (2048, 256, { noteOnAt (100, 36) });
        // The flat sample starts at full level, so the first sample above zero marks the onset
        // exactly. For model 1 at 48 kHz Standard both extra delays are 0.
        EXPECT_EQ (out.firstAbove (0), 100 + expected + lookAhead + h.latency());
        EXPECT_EQ (activeMainVoices (*h.engine, 36), 2);   // sample and synth, one hit
    }
}

TEST (EngineNotes, StealingTakesOldestFadingFirstAndKeepsTheTailSounding)
{
    EngineHarness h;
    auto s = h.makeFlat (96000);
    // 96 pads of two layers fill the 192 main voices exactly, so each further voice has to steal
    // one.
    for (int pad = 0; pad < 96; ++pad)
    {
        h.setSample (pad, 0, s.get());
        h.setSample (pad, 1, s.get());
        h.kit.setPadValue (pad, PadParam::playMode, 1);   // Gate: hold until released
    }

    std::vector<TimedEvent> hits;
    for (int pad = 0; pad < 96; ++pad)
        hits.push_back (noteOnAt (pad, pad));   // 192 voices, pad p started at sample p
    h.render (128, 128, hits);
    ASSERT_EQ (h.engine->getNumSoundingVoices(), 192);

    for (int pad = 100; pad < 103; ++pad)
        h.setSample (pad, 0, s.get());

    // Release pad 50: its voices decay and are stolen first, though not the oldest.
    h.render (16, 16, { noteOffAt (0, 50), noteOnAt (1, 100) });
    EXPECT_EQ (activeMainVoices (*h.engine, 50), 1);
    // The pad's count covers both pools: one voice left in the main pool and one in the tail pool.
    EXPECT_EQ (h.engine->getPadVoiceCount (50), 2);   // the stolen voice fades in the tail pool

    int tails = 0;
    for (int i = 0; i < Engine::numTailVoices; ++i)
        if (h.engine->getTailVoice (i).isActive())
        {
            ++tails;
            EXPECT_EQ (h.engine->getTailVoice (i).getPad(), 50);
            EXPECT_TRUE (h.engine->getTailVoice (i).isKillFading());
        }
    EXPECT_EQ (tails, 1);

    // Then the other decaying voice, then the oldest hit (pad 0).
    h.render (16, 16, { noteOnAt (0, 101), noteOnAt (1, 102) });
    EXPECT_EQ (activeMainVoices (*h.engine, 50), 0);
    // Pad 101 takes pad 50's second voice; nothing else is decaying, so pad 102 takes one of pad
    // 0's two, and pad 1 stays whole.
    EXPECT_EQ (activeMainVoices (*h.engine, 0), 1);
    EXPECT_EQ (activeMainVoices (*h.engine, 1), 2);

    // With 32 tail voices busy, the quietest tail voice is overwritten; counts stay true.
    std::vector<TimedEvent> more;
    // The 40 hits fall within 40 samples, while a tail fade lasts 144. All their victims would be
    // fading at once, more than the 32 tail voices can hold. Each of the 20 pads is struck twice,
    // hence the higher polyphony.
    for (int i = 0; i < 40; ++i)
        more.push_back (noteOnAt (i, 101 + (i % 20)));
    for (int pad = 101; pad < 121; ++pad)
    {
        h.setSample (pad, 0, s.get());
        h.kit.setPadValue (pad, PadParam::polyphony, 16);
    }
    // One sample lets the engine take in the new samples and polyphony before the first of the
    // hits.
    h.render (1, 1);
    h.render (64, 64, more);

    int sounding = 0, counted = 0;
    for (int i = 0; i < Engine::numMainVoices; ++i)
        sounding += h.engine->getMainVoice (i).isActive() ? 1 : 0;
    for (int i = 0; i < Engine::numTailVoices; ++i)
        sounding += h.engine->getTailVoice (i).isActive() ? 1 : 0;
    for (int pad = 0; pad < numPads; ++pad)
        counted += h.engine->getPadVoiceCount (pad);
    // An overwritten tail voice must also leave its pad's count. If it did not, the sum over the
    // pads would exceed the voices that really sound.
    EXPECT_EQ (counted, sounding);

    // Tail voices fade out within 3 ms.
    h.render (160);
    for (int i = 0; i < Engine::numTailVoices; ++i)
        EXPECT_FALSE (h.engine->getTailVoice (i).isActive());
}

TEST (EngineNotes, BothHitsStolenWholeKeepVoiceCountsTrue)
{
    EngineHarness h;
    auto s = h.makeFlat (96000);
    for (int pad = 0; pad < 3; ++pad)
    {
        for (int layer = 0; layer < 8; ++layer)
            h.setSample (pad, layer, s.get());
        h.kit.setPadValue (pad, PadParam::source, 2);
        h.kit.setSynthModel (pad, 1);
        // Each pad gets 24 / 3 = 8 hits, just its polyphony, so the limit fades nothing and every
        // fade seen below comes from stealing.
        h.kit.setPadValue (pad, PadParam::polyphony, 8);
    }
    h.render (1);

    // 24 hits of 9 voices each = 216 > 192. Stealing one voice of a Both hit fades
    // the rest of that hit, so samples and synth end together.
    std::vector<TimedEvent> hits;
    for (int i = 0; i < 24; ++i)
        hits.push_back (noteOnAt (0, i % 3));
    h.render (16, 16, hits);

    int sounding = 0, tails = 0;
    for (int i = 0; i < Engine::numMainVoices; ++i)
        sounding += h.engine->getMainVoice (i).isActive() ? 1 : 0;
    for (int i = 0; i < Engine::numTailVoices; ++i)
        tails += h.engine->getTailVoice (i).isActive() ? 1 : 0;
    EXPECT_EQ (sounding, 192);
    // The pads' counts include the tail voices, so their sum is the full main pool plus the tails
    // still fading.
    EXPECT_EQ (h.engine->getPadVoiceCount (0) + h.engine->getPadVoiceCount (1) + h.engine->getPadVoiceCount (2),
               192 + tails);

    // 24 voices were stolen: hits 1 and 2 whole and 6 of hit 3, whose other 3 fade.
    std::set<std::uint32_t> fadingSerials;
    int fading = 0;
    for (int i = 0; i < Engine::numMainVoices; ++i)
        if (h.engine->getMainVoice (i).isKillFading())
        {
            ++fading;
            fadingSerials.insert (h.engine->getMainVoice (i).getSerial());
        }
    EXPECT_EQ (fading, 3);
    // Serials start at 1, one per hit and not per voice. Fading voices go first, so the rest of a
    // broken hit is used up before the next oldest is touched, and only the third is left half
    // stolen.
    EXPECT_EQ (fadingSerials, (std::set<std::uint32_t> { 3u }));
}

TEST (EngineNotes, GateNoteOffsMoveAttackAndHoldIntoDecay)
{
    EngineHarness h;
    auto s = h.makeFlat (96000);
    h.setSample (36, 0, s.get());
    h.setSample (37, 0, s.get());
    h.kit.setPadValue (36, PadParam::playMode, 1);   // Gate
    h.kit.setPadValue (36, PadParam::ampDecay, 10.0f);
    h.kit.setPadValue (37, PadParam::ampDecay, 10.0f);   // Trigger: note-off ignored

    h.render (1000, 256, { noteOnAt (0, 36), noteOnAt (0, 37) });

    // A 2-byte note-off works; velocity 0 counts as note-off; 2-byte note-on does nothing.
    const juce::uint8 shortOff[] = { 0x83, 36 };
    const juce::uint8 shortOn[] = { 0x93, 38 };
    h.render (16, 16, { { 0, juce::MidiMessage (shortOff, 2) }, { 1, juce::MidiMessage (shortOn, 2) },
                        noteOffAt (2, 37) });
    // Stage 2 is the decay and stage 1 the hold before it. The Gate pad has moved on; the Trigger
    // pad still holds, although it got a note-off too.
    EXPECT_EQ (h.engine->getMainVoice (0).getEnvelopeStage(), 2);
    EXPECT_EQ (h.engine->getMainVoice (1).getEnvelopeStage(), 1);
    EXPECT_EQ (h.engine->getHitCount (38), 0);

    // 100 ms, ten times the decay set above, so the released voice has ended. Voice 0 is then free
    // and the next hit on pad 36 takes it again.
    h.render (4800);
    EXPECT_FALSE (h.engine->getMainVoice (0).isActive());   // decayed after the release
    EXPECT_TRUE (h.engine->getMainVoice (1).isActive());

    h.render (16, 16, { noteOnAt (0, 36) });
    h.render (16, 16, { noteOnAt (0, 36, 0) });
    EXPECT_EQ (h.engine->getMainVoice (0).getEnvelopeStage(), 2);
}

TEST (EngineNotes, ControllersFadeEveryMainVoiceWithinFiveMilliseconds)
{
    for (int controller : { 120, 123 })
        for (int channel : { 1, 16 })
        {
            EngineHarness h;
            auto s = h.makeFlat (96000);
            for (int pad = 0; pad < 5; ++pad)
                h.setSample (pad, 0, s.get());
            h.render (64, 64, { noteOnAt (0, 0), noteOnAt (0, 1), noteOnAt (0, 2), noteOnAt (0, 3), noteOnAt (0, 4) });
            auto out = h.render (512, 512, { controllerAt (10, controller, channel), noteOffAt (11, 121) });
            // Five pads of 0.5 add up to 2.5 before the controller at sample 10, which proves that
            // there was something to fade.
            EXPECT_GT (out.maxAbs (0, 0, 10), 2.0f);
            // 5 ms is 240 samples at 48 kHz; two more are allowed for the ends of the fade, and
            // from there the output must be exactly zero.
            EXPECT_EQ (out.maxAbs (0, 10 + 242 + h.latency(), 512), 0.0f);
            EXPECT_EQ (h.engine->getNumSoundingVoices(), 0);
        }

    // A controller number above 127 is read modulo 128 (248 acts as 120).
    EngineHarness h;
    auto s = h.makeFlat (96000);
    h.setSample (0, 0, s.get());
    const juce::uint8 cc[] = { 0xB0, 248, 0 };
    h.render (512, 512, { noteOnAt (0, 0), { 10, juce::MidiMessage (cc, 3) } });
    EXPECT_EQ (h.engine->getNumSoundingVoices(), 0);
}

TEST (EngineNotes, LayersPadWithoutPatchPlaysTheDefaultPatch)
{
    EngineHarness h;
    const auto& slots = h.engine->getDefaultPatch().data.slots;
    EXPECT_NE (slots[0].type, 0);   // BODY
    EXPECT_EQ (slots[1].type, 0);   // TONE off
    EXPECT_NE (slots[2].type, 0);   // CLICK
    EXPECT_EQ (slots[3].type, 0);   // NOISE off

    h.kit.setPadValue (20, PadParam::source, 1);
    h.kit.setSynthModel (20, 9);
    auto out = h.render (4096, 256, { noteOnAt (0, 20) });
    // The pointers are compared, not the contents: the voice refers to the engine's own default
    // patch, so that patch must outlive the voices playing it.
    EXPECT_EQ (h.engine->getMainVoice (0).getPatch(), &h.engine->getDefaultPatch());
    EXPECT_GT (out.maxAbs (0), 0.01f);
}

TEST (EngineNotes, PanLawFollowsTheVoicesOfThePad)
{
    // Hard left: a mono layer at its own pan 0 asks for the equal-power law (sqrt 2 on
    // the left); a stereo layer, or a mono one with its own pan, uses the balance law.
    struct Case { int channels; float layerPan; float left; };
    // The third case pans the layer itself: sqrt 2 * cos ((1 + 0.5) * pi / 4) is 0.541 on the
    // left, times 0.5 gives 0.271. The pad's balance law at hard left then leaves the left side as
    // it is and removes the right.
    for (const Case& c : { Case { 1, 0.0f, 0.5f * std::sqrt (2.0f) }, Case { 2, 0.0f, 0.5f }, Case { 1, 0.5f, 0.5f * std::sqrt (2.0f) * std::cos (1.5f * 0.78539816f) } })
    {
        EngineHarness h;
        auto s = h.makeFlat (4000, 0.5f, c.channels);
        h.setSample (36, 0, s.get());
        h.kit.setPadValue (36, PadParam::pan, -1.0f);
        h.kit.setLayerValue (36, 0, LayerParam::pan, c.layerPan);
        auto out = h.render (256, 256, { noteOnAt (0, 36) });
        const auto at = (size_t) (100 + h.latency());
        EXPECT_NEAR (out.left[0][at], c.left, 1e-5f) << c.channels << " channels, layer pan " << c.layerPan;
        // Whichever law applies, hard left leaves nothing on the right.
        EXPECT_NEAR (out.right[0][at], 0.0f, 1e-6f);
    }
}
