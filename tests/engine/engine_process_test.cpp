// Block processing and chunk rendering: the kit copy and its sanitising, macros,
// quality, routing to the host's buses, the bus delays, output safety, the guards
// against non-finite voices, and what the editor reads.

#include "engine/EngineHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace rmx;
using namespace rmx::test;
using namespace rmx::test::enginerig;

TEST (EngineProcess, PrepareTakesRatesAndDerivesLatencies)
{
    struct Case { double rate; double expectedRate; };
    for (const Case& c : { Case { 0.0, 48000.0 }, Case { -5.0, 48000.0 },
                           Case { std::numeric_limits<double>::quiet_NaN(), 48000.0 }, Case { 44100.0, 44100.0 } })
    {
        KitState kit;
        Engine engine (kit);
        engine.prepare (c.rate);
        EXPECT_EQ (engine.getSampleRate(), c.expectedRate);
        EXPECT_EQ (engine.getDrumModelLatency(), 0);
        EXPECT_EQ (engine.getLayersLatency (1), 0);
        EXPECT_GT (engine.getLayersLatency (2), 0);
        EXPECT_GE (engine.getLayersLatency (4), engine.getLayersLatency (2));
        EXPECT_EQ (engine.getLevelInUse(), (int) QualityLevel::Standard);
    }

    // The drum models upsample above 87759 Hz: a latency appears, growing with the divisor.
    KitState kit;
    Engine engine (kit);
    int last = 0;
    for (double rate : { 88200.0, 192000.0, 384000.0 })
    {
        engine.prepare (rate);
        EXPECT_GT (engine.getDrumModelLatency(), last) << rate;
        last = engine.getDrumModelLatency();
    }
    engine.prepare (87758.0);
    EXPECT_EQ (engine.getDrumModelLatency(), 0);
}

TEST (EngineProcess, PreparingAgainSilencesVoicesAndRecopiesTheKit)
{
    EngineHarness h;
    auto s = h.makeFlat (48000);
    h.setSample (36, 0, s.get());
    h.render (64, 64, { noteOnAt (0, 36) });
    ASSERT_EQ (h.engine->getNumSoundingVoices(), 1);

    // A value written straight into the kit without a revision bump is picked up
    // after prepare, which copies every pad afresh.
    h.kit.padValues[36][PadParam::volume].store (-6.0f);
    h.render (16);
    EXPECT_EQ (h.engine->getLiveValues (36).pad (PadParam::volume), 0.0f);

    h.engine->prepare (48000.0);
    h.engine->prepare (48000.0);
    auto out = h.render (64);
    EXPECT_EQ (out.maxAbs (0), 0.0f);
    EXPECT_EQ (h.engine->getLiveValues (36).pad (PadParam::volume), -6.0f);
    EXPECT_EQ (h.engine->getLayerSample (36, 0), s.get());   // samples are kept
    EXPECT_EQ (h.engine->getSampleClock(), 64);
}

TEST (EngineProcess, KitValuesAreSanitisedOnTheWayIn)
{
    EngineHarness h;
    auto& pad = h.kit.padValues[7];
    auto& layer = h.kit.layerValues[7][2];

    // Written directly, as a damaged writer might: the engine must still be safe.
    pad[PadParam::volume].store (std::numeric_limits<float>::quiet_NaN());
    pad[PadParam::pan].store (1.0e9f);
    pad[PadParam::tune].store (2.5f);
    pad[PadParam::chokeGroup].store (-2.5f);
    pad[PadParam::cutoff].store (-std::numeric_limits<float>::infinity());
    layer[LayerParam::start].store (1.0f);
    layer[LayerParam::end].store (0.0f);
    layer[LayerParam::velLo].store (100.0f);
    layer[LayerParam::velHi].store (20.0f);
    layer[LayerParam::tune].store (-2.5f);
    h.kit.bumpPadRevision (7);
    h.render (1);

    const auto& v = h.engine->getLiveValues (7);
    EXPECT_EQ (v.pad (PadParam::volume), padParamInfo (PadParam::volume).defaultValue);
    EXPECT_EQ (v.pad (PadParam::pan), 1.0f);
    EXPECT_EQ (v.pad (PadParam::tune), 3.0f);
    EXPECT_EQ (v.pad (PadParam::chokeGroup), 0.0f);   // -3 clamped to the minimum
    EXPECT_EQ (v.pad (PadParam::cutoff), padParamInfo (PadParam::cutoff).defaultValue);
    EXPECT_FLOAT_EQ (v.layer (2, LayerParam::start), 0.99999f);
    EXPECT_EQ (v.layer (2, LayerParam::end), 1.0f);
    EXPECT_EQ (v.layer (2, LayerParam::velLo), 20.0f);
    EXPECT_EQ (v.layer (2, LayerParam::velHi), 100.0f);
    EXPECT_EQ (v.layer (2, LayerParam::tune), -3.0f);
}

TEST (EngineProcess, AChangedPadAnywhereInTheKitReachesItsLiveValuesAfterRest)
{
    // The engine passes over the macro work while no pad is marked changed; the mark
    // of each pad must be seen, first and last of every group of flags read at once.
    for (const int pad : { 0, 7, 8, 63, 64, 120, 127 })
    {
        EngineHarness h;
        h.render (8);   // at rest, nothing marked

        h.kit.padValues[pad][PadParam::volume].store (-9.0f);
        h.kit.bumpPadRevision (pad);
        h.render (1);
        EXPECT_EQ (h.engine->getLiveValues (pad).pad (PadParam::volume), -9.0f) << "pad " << pad;
    }
}

TEST (EngineProcess, MacrosMoveOnlyTheirTargetsAndTheLaterMacroWins)
{
    EngineHarness h;
    const auto& volumeRow = padParamInfo (PadParam::volume);

    h.setMacroTarget (2, 0, 10, PadParam::volume, 0.0f, 1.0f);
    h.setMacroTarget (5, 3, 10, PadParam::volume, 1.0f, 0.0f);   // later macro, inverted
    h.setMacroTarget (0, 0, 11, PadParam::pan, 0.0f, 1.0f);
    h.host.macros[2] = 0.25f;
    h.host.macros[5] = 0.25f;
    h.host.macros[0] = 2.0f;                                      // clamped to 1
    h.render (1);

    EXPECT_FLOAT_EQ (h.engine->getLiveValues (10).pad (PadParam::volume), volumeRow.fromNormalised (0.75f));
    EXPECT_FLOAT_EQ (h.engine->getLiveValues (11).pad (PadParam::pan), 1.0f);

    // A pad without targets is not copied again when a macro turns: a value written
    // without a revision bump stays unseen.
    h.kit.padValues[12][PadParam::volume].store (-12.0f);
    h.kit.padValues[11][PadParam::volume].store (-12.0f);
    h.host.macros[0] = 0.5f;
    h.render (1);
    EXPECT_EQ (h.engine->getLiveValues (12).pad (PadParam::volume), 0.0f);
    EXPECT_EQ (h.engine->getLiveValues (11).pad (PadParam::volume), 0.0f);   // the kit copy is not reread
    EXPECT_FLOAT_EQ (h.engine->getLiveValues (11).pad (PadParam::pan), padParamInfo (PadParam::pan).fromNormalised (0.5f));

    // Emptying a slot gives the pad back its own value.
    h.setMacroTarget (0, 0, -1, 0, 0.0f, 1.0f);
    h.render (1);
    EXPECT_EQ (h.engine->getLiveValues (11).pad (PadParam::pan), 0.0f);
    EXPECT_EQ (h.engine->getMacroTargetCount (11), 0);

    Engine::Command clear;
    clear.kind = Engine::Command::ClearMacroTargets;
    h.engine->postCommand (clear);
    h.render (1);
    EXPECT_EQ (h.engine->getLiveValues (10).pad (PadParam::volume), 0.0f);
    EXPECT_EQ (h.engine->getMacroTargetCount (10), 0);
}

TEST (EngineProcess, MacroValueThatIsNotANumberCountsAsTheDefault)
{
    EngineHarness h;
    const auto& volumeRow = padParamInfo (PadParam::volume);
    const float atDefault = volumeRow.fromNormalised (0.3f);   // the macro's default is 0
    ASSERT_EQ (hostParamInfo (HostParam::macro_3).defaultValue, 0.0f);
    ASSERT_NE (atDefault, volumeRow.minValue);

    h.setMacroTarget (2, 0, 10, PadParam::volume, 0.3f, 0.9f);
    for (float value : { std::numeric_limits<float>::quiet_NaN(), 0.75f, std::numeric_limits<float>::quiet_NaN() })
    {
        h.host.macros[2] = value;
        h.render (1);
        EXPECT_FLOAT_EQ (h.engine->getLiveValues (10).pad (PadParam::volume),
                         std::isnan (value) ? atDefault : volumeRow.fromNormalised (0.3f + 0.6f * value)) << value;
    }
}

TEST (EngineProcess, MacroTargetsWithBadIndicesWriteNothing)
{
    EngineHarness h;
    h.setMacroTarget (0, 0, 4, -1, 0.0f, 1.0f);      // negative parameter
    h.setMacroTarget (0, 1, 4, 52, 0.0f, 1.0f);      // past the pad table
    h.setMacroTarget (0, 2, 4, -100000, 0.0f, 1.0f);
    h.setMacroTarget (0, 3, 128, 0, 0.0f, 1.0f);     // past the last pad
    h.setMacroTarget (0, 4, 100000, 0, 0.0f, 1.0f);
    h.host.macros[0] = 1.0f;
    h.render (1);
    h.host.macros[0] = 0.0f;
    h.render (1);

    PadValues defaults;
    defaults.setDefaults();
    const auto& v = h.engine->getLiveValues (4);
    EXPECT_EQ (std::memcmp (&v, &defaults, sizeof (PadValues)), 0);
    EXPECT_EQ (h.engine->getMacroTargetCount (4), 3);

    // Emptying and clearing slots with bad pads touches no array either.
    h.setMacroTarget (0, 3, -1, 0, 0.0f, 1.0f);
    Engine::Command clear;
    clear.kind = Engine::Command::ClearMacroTargets;
    h.engine->postCommand (clear);
    h.render (1);
    EXPECT_EQ (h.engine->getMacroTargetCount (4), 0);
}

TEST (EngineProcess, PadsPlayThroughMainWhenTheirBusIsDisabled)
{
    EngineHarness h;
    auto s = h.makeFlat (48000);
    h.setSample (36, 0, s.get());
    h.kit.setPadValue (36, PadParam::output, 5);   // "Out 6"

    auto off = h.render (256, 256, { noteOnAt (0, 36) }, 1u);
    EXPECT_FLOAT_EQ (off.left[0][100], 0.5f);

    auto on = h.render (256, 256, {}, 1u | (1u << 5));
    EXPECT_EQ (on.maxAbs (0), 0.0f);
    EXPECT_FLOAT_EQ (on.left[5][100], 0.5f);
    EXPECT_FLOAT_EQ (on.right[5][100], 0.5f);
}

TEST (EngineProcess, OtherBusesFollowTheLimiterLookAheadAtStudio)
{
    struct Case { QualityLevel level; int delay; };
    for (const Case& c : { Case { QualityLevel::Eco, 0 }, Case { QualityLevel::Standard, 0 }, Case { QualityLevel::Studio, 72 } })
    {
        EngineHarness h (48000.0, c.level);
        auto s = h.makeFlat (48000);
        h.setSample (36, 0, s.get());
        h.setSample (38, 0, s.get());
        h.kit.setPadValue (38, PadParam::output, 1);   // "Out 2"

        auto out = h.render (1024, 256, { noteOnAt (300, 36), noteOnAt (300, 38) }, 0b11u);
        EXPECT_EQ (out.firstAbove (0), 300 + c.delay);
        EXPECT_EQ (out.firstAbove (1), 300 + c.delay);
    }

    // Switching the set level to Studio crossfades both over 10 ms into the delayed signal.
    EngineHarness h (48000.0, QualityLevel::Standard);
    auto s = h.makeSample (1, 48000, 48000.0, [] (int i, int) { return i % 200 < 100 ? 0.5f : -0.5f; });
    h.setSample (38, 0, s.get());
    h.kit.setPadValue (38, PadParam::output, 1);
    h.render (512, 256, { noteOnAt (0, 38) }, 0b11u);
    h.engine->setQualityLevel (QualityLevel::Studio);
    auto out = h.render (1024, 256, {}, 0b11u);
    EXPECT_NE (out.left[1][100], out.left[1][101]);   // in the middle of the fade
    const int p = 512 + 600 - 72;          // after the fade: exactly the delayed signal
    EXPECT_FLOAT_EQ (out.left[1][600], (p % 200 < 100) ? 0.5f : -0.5f);
}

TEST (EngineProcess, DelayedBusesPlayEveryHitInFullAfterLongSilences)
{
    // A short burst on "Out 2" at Studio leaves the bus silent while its delayed copy is
    // still to come, and the bus rests silent for long stretches between hits: each hit
    // comes out whole, exactly the look-ahead late, and nothing else.
    EngineHarness h (48000.0, QualityLevel::Studio);
    auto s = h.makeFlat (100);
    h.setSample (38, 0, s.get());
    h.kit.setPadValue (38, PadParam::output, 1);

    for (int start : { 200, 255, 180 + 256 * 7 })
    {
        auto out = h.render (4096, 256, { noteOnAt (start, 38) }, 0b11u);
        const int first = out.firstAbove (1);
        EXPECT_EQ (first, start + 72) << start;
        EXPECT_FLOAT_EQ (out.left[1][(size_t) first + 50], 0.5f) << start;
        EXPECT_EQ (out.maxAbs (1, 0, first), 0.0f) << start;
        EXPECT_EQ (out.maxAbs (1, first + 200), 0.0f) << start;
    }
}

TEST (EngineProcess, ForcedStudioChangesVoicesButNotTheLimiterPath)
{
    EngineHarness h (48000.0, QualityLevel::Eco);
    auto s = h.makeFlat (48000);
    h.setSample (36, 0, s.get());
    h.engine->setForceStudio (true);
    auto out = h.render (512, 256, { noteOnAt (10, 36) });

    EXPECT_EQ (h.engine->getLevelInUse(), (int) QualityLevel::Studio);
    EXPECT_EQ (h.engine->getMainVoice (0).getQuality(), QualityLevel::Studio);
    EXPECT_EQ (out.firstAbove (0), 10);   // no look-ahead: the latency of the set level holds
}

TEST (EngineProcess, QualitySwitchesWithoutClicks)
{
    EngineHarness h (48000.0, QualityLevel::Eco);
    // A slow sine read at a fractional speed, so every quality interpolates.
    auto s = h.makeSample (1, 96000, 44100.0, [] (int i, int) { return 0.5f * (float) std::sin (i * 0.01); });
    h.setSample (36, 0, s.get());

    std::vector<float> all;
    auto append = [&] (const Rendered& r) { all.insert (all.end(), r.left[0].begin(), r.left[0].end()); };
    append (h.render (1000, 256, { noteOnAt (0, 36) }));
    for (auto level : { QualityLevel::Standard, QualityLevel::Eco, QualityLevel::Standard })
    {
        h.engine->setQualityLevel (level);
        append (h.render (1000, 256));
        EXPECT_EQ (h.engine->getLevelInUse(), (int) level);
        EXPECT_EQ (h.engine->getMainVoice (0).getQuality(), level);
    }

    // The largest step between neighbours stays that of the sine itself (about 0.005).
    float largest = 0.0f;
    for (size_t i = 1; i < all.size(); ++i)
        largest = std::max (largest, std::abs (all[i] - all[i - 1]));
    EXPECT_LT (largest, 0.0075f);
}

TEST (EngineProcess, OutputIsMadeFiniteAndLimited)
{
    EngineHarness h;
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> l { inf, -1.0e30f, std::numeric_limits<float>::quiet_NaN(), 15.9f, -16.5f, 0.25f };
    std::vector<float> r { -inf, 1.0e30f, 3.0f, 16.0f, 17.0f, -0.25f };
    std::vector<float> bus3 (6, std::numeric_limits<float>::quiet_NaN());

    OutputBuses buses;
    buses.left[0] = l.data();
    buses.right[0] = r.data();
    buses.left[3] = bus3.data();   // half a pair: still sanitised, never written
    buses.numSamples = 6;
    h.processBlock (buses);

    EXPECT_EQ (l, (std::vector<float> { 16.0f, -16.0f, 0.0f, 15.9f, -16.0f, 0.25f }));
    EXPECT_EQ (r, (std::vector<float> { -16.0f, 16.0f, 3.0f, 16.0f, 16.0f, -0.25f }));
    EXPECT_EQ (bus3, std::vector<float> (6, 0.0f));
}

TEST (EngineProcess, NonFiniteVoiceSilencesOnlyItsPadFromTheBadSample)
{
    EngineHarness h;
    // The loader refuses such audio, so the damaged sample is made from a loaded one.
    auto good = h.makeFlat (1000, 0.25f);
    SampleData::Ptr bad = new SampleData();
    bad->numFrames = good->numFrames;
    bad->sampleRate = good->sampleRate;
    bad->channels[0] = good->channels[0];
    for (int i = 0; i < 1000; ++i)
        bad->channels[0][(size_t) (SampleData::guardSamples + i)] = i < 9 ? 0.5f : 1.0e10f;
    h.setSample (36, 0, bad.get());
    h.setSample (37, 0, good.get());
    h.setSample (36, 1, good.get());
    h.kit.setPadValue (37, PadParam::output, 1);

    auto out = h.render (64, 64, { noteOnAt (0, 36), noteOnAt (0, 37) }, 0b11u);
    EXPECT_FLOAT_EQ (out.left[0][8], 0.75f);   // first 9 samples of the pad kept
    EXPECT_EQ (out.maxAbs (0, 9, 64), 0.0f);   // the rest of the pad is silent
    EXPECT_FLOAT_EQ (out.left[1][40], 0.25f);  // the other pad plays on
    EXPECT_EQ (h.engine->getPadVoiceCount (36), 0);
    EXPECT_EQ (h.engine->getPadVoiceCount (37), 1);
}

TEST (EngineProcess, MuteAndSoloGateTheChannels)
{
    EngineHarness h;
    auto s = h.makeFlat (48000);
    for (int pad : { 36, 37, 38 })
        h.setSample (pad, 0, s.get());
    h.kit.setPadValue (36, PadParam::mute, 1.0f);
    h.kit.setPadValue (36, PadParam::sendA, 0.0f);

    auto muted = h.render (128, 128, { noteOnAt (0, 36) });
    EXPECT_EQ (muted.maxAbs (0), 0.0f);
    EXPECT_TRUE (h.engine->isChannelActive (36));   // runs with gate 0

    h.kit.setPadValue (37, PadParam::solo, 1.0f);
    auto solo = h.render (128, 128, { noteOnAt (0, 37), noteOnAt (0, 38) });
    EXPECT_FLOAT_EQ (solo.left[0][64], 0.5f);   // only pad 37 is heard
}

TEST (EngineProcess, PlayheadShowsTheNewestVoiceAndChannelsRestAfterSilence)
{
    EngineHarness h;
    auto s = h.makeFlat (4800);
    h.setSample (36, 0, s.get());
    h.setSample (36, 3, s.get());
    h.kit.setPadValue (36, PadParam::polyphony, 4);
    h.kit.setLayerValue (36, 0, LayerParam::velHi, 64.0f);
    h.kit.setLayerValue (36, 3, LayerParam::velLo, 65.0f);

    h.render (1200, 256, { noteOnAt (0, 36, 30) });
    EXPECT_EQ (h.engine->getPlayheadLayer (36), 0);
    h.render (240, 240, { noteOnAt (0, 36, 100) });
    EXPECT_EQ (h.engine->getPlayheadLayer (36), 3);
    EXPECT_NEAR (h.engine->getPlayheadPosition (36), 240.0f / (4800.0f + 2048.0f), 1e-4f);
    EXPECT_EQ (h.engine->getHitCount (36), 2);
    auto gain = [] (double velocity) { return (float) (0.5 * (std::pow (velocity / 127.0, 2.0) * 0.8 + 0.2)); };
    EXPECT_FLOAT_EQ (h.engine->getPadPeak (36), gain (30) + gain (100));
    EXPECT_FLOAT_EQ (h.engine->getMasterPeak (0), gain (30) + gain (100));

    // After the last voice ends the channel stays active for 256 near-silent samples.
    h.render (64, 64, { controllerAt (0, 123) });
    h.render (240);
    EXPECT_EQ (h.engine->getPadVoiceCount (36), 0);
    EXPECT_EQ (h.engine->getPlayheadLayer (36), -1);
    EXPECT_EQ (h.engine->getPlayheadPosition (36), -1.0f);

    bool sawActiveWithoutVoices = false;
    for (int i = 0; i < 16 && h.engine->isChannelActive (36); ++i)
    {
        sawActiveWithoutVoices = true;
        h.render (32, 32);
    }
    EXPECT_TRUE (sawActiveWithoutVoices);
    EXPECT_FALSE (h.engine->isChannelActive (36));
}

TEST (EngineProcess, EveryPadAndVoiceInUseRendersAndShowsItsPlayhead)
{
    // Pads on both sides of every 64-pad word, and a voice started at an index above
    // voices that keep sounding after lower ones ended: each is heard once, shows its
    // playhead while it sounds and none afterwards.
    EngineHarness h;
    const int pads[] = { 0, 63, 64, 127 };
    auto shortSample = h.makeFlat (64, 0.125f);
    auto longSample = h.makeFlat (24000, 0.125f);
    h.setSample (5, 0, shortSample.get());
    for (int pad : pads)
        h.setSample (pad, 0, longSample.get());

    // Voice 0 plays pad 5 and ends first; the others keep voices 1 to 4.
    std::vector<TimedEvent> strikes { noteOnAt (0, 5) };
    for (int pad : pads)
        strikes.push_back (noteOnAt (0, pad));
    auto first = h.render (4096, 256, strikes);
    EXPECT_EQ (h.engine->getNumSoundingVoices(), 4);
    EXPECT_EQ (h.engine->getPlayheadLayer (5), -1);
    for (int pad : pads)
        EXPECT_EQ (h.engine->getPlayheadLayer (pad), 0) << pad;

    // A pad struck now takes voice 0 again, below the four still sounding; one more
    // takes voice 5, above them.
    h.setSample (100, 0, longSample.get());
    h.setSample (101, 0, longSample.get());
    auto second = h.render (256, 256, { noteOnAt (0, 100), noteOnAt (0, 101) });
    EXPECT_EQ (h.engine->getNumSoundingVoices(), 6);
    EXPECT_FLOAT_EQ (second.left[0][200] / first.left[0][4000], 6.0f / 4.0f);
    for (int pad : { 0, 63, 64, 127, 100, 101 })
        EXPECT_EQ (h.engine->getPlayheadLayer (pad), 0) << pad;

    // All end: every playhead shows none again, every channel comes to rest.
    h.render (256, 256, { controllerAt (0, 123) });
    h.render (32768);
    EXPECT_EQ (h.engine->getNumSoundingVoices(), 0);
    for (int pad : { 0, 5, 63, 64, 127, 100, 101 })
    {
        EXPECT_EQ (h.engine->getPlayheadLayer (pad), -1) << pad;
        EXPECT_EQ (h.engine->getPlayheadPosition (pad), -1.0f) << pad;
        EXPECT_FALSE (h.engine->isChannelActive (pad)) << pad;
    }
}

TEST (EngineProcess, ALoneRestingShaperFollowsAsBesideAnotherPad)
{
    // A pad sounding alone follows its resting shaper's envelopes beside the loudness
    // meter's filters; beside another pad (on its own bus, so "Main" holds the first
    // pad alone) the two follow together. Once the shaper is set to work its gain
    // reads those envelopes: "Main" must be the same to the bit, through a meter
    // segment's end inside a chunk (4800 samples in 128-sample blocks).
    auto run = [] (bool withOther)
    {
        EngineHarness h;
        auto drum = h.makeSample (2, 48000, 48000.0, [] (int i, int c)
        {
            return (float) (std::exp (-i / 9000.0) * std::sin (0.05 * i * (c + 1)) * (i % 700 < 40 ? 1.0 : 0.3));
        });
        h.setSample (36, 0, drum.get());
        h.setSample (40, 0, drum.get());
        h.kit.setPadValue (40, PadParam::output, 1);

        std::vector<TimedEvent> strikes { noteOnAt (0, 36) };
        if (withOther)
            strikes.push_back (noteOnAt (0, 40));
        auto before = h.render (6000, 128, strikes, 0b11u);
        h.kit.setPadValue (36, PadParam::transAttack, 1.0f);
        h.kit.setPadValue (36, PadParam::transSustain, -0.5f);
        auto after = h.render (4000, 256, {}, 0b11u);
        before.left[0].insert (before.left[0].end(), after.left[0].begin(), after.left[0].end());
        before.right[0].insert (before.right[0].end(), after.right[0].begin(), after.right[0].end());
        return before;
    };

    const auto alone = run (false), together = run (true);
    ASSERT_GT (alone.maxAbs (0), 0.0f);
    ASSERT_EQ (alone.left[0].size(), together.left[0].size());
    EXPECT_EQ (std::memcmp (alone.left[0].data(), together.left[0].data(), alone.left[0].size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (alone.right[0].data(), together.right[0].data(), alone.right[0].size() * sizeof (float)), 0);
}

TEST (EngineProcess, PathCrossfadeTurnsBackFromWhereItWas)
{
    EngineHarness h (48000.0, QualityLevel::Standard);
    auto square = [] (int i) { return i % 200 < 100 ? 0.5f : -0.5f; };
    auto s = h.makeSample (1, 48000, 48000.0, [&] (int i, int) { return square (i); });
    h.setSample (38, 0, s.get());
    h.kit.setPadValue (38, PadParam::output, 1);
    h.render (500, 500, { noteOnAt (0, 38) }, 0b11u);

    // 120 samples into the 10 ms (480-sample) fade toward the delayed signal, the set
    // level goes back: the fade returns from a quarter of the way in 120 samples.
    h.engine->setQualityLevel (QualityLevel::Studio);
    auto there = h.render (120, 120, {}, 0b11u);
    h.engine->setQualityLevel (QualityLevel::Standard);
    auto back = h.render (480, 480, {}, 0b11u);

    auto undelayed = [&] (int t) { return square (t); };
    auto delayed = [&] (int t) { return square (t - 72); };

    // Continuous at the turn: the weight of the delayed signal goes on from where it
    // was, part of the way over (the signals differ at both samples).
    ASSERT_NE (delayed (619), undelayed (619));
    ASSERT_NE (delayed (620), undelayed (620));
    const float w0 = (there.left[1][119] - undelayed (619)) / (delayed (619) - undelayed (619));
    const float w1 = (back.left[1][0] - undelayed (620)) / (delayed (620) - undelayed (620));
    EXPECT_GT (w0, 0.05f);
    EXPECT_LT (w0, 0.5f);
    EXPECT_NEAR (w1, w0, 0.01f);

    for (int i = 125; i < 480; ++i)
        ASSERT_EQ (back.left[1][(size_t) i], undelayed (620 + i)) << i;
}

TEST (EngineProcess, SendsFeedTheReverbAndDelayWhoseReturnsReachMain)
{
    struct Case { const char* name; int sendParam; bool on; };
    for (const Case& c : { Case { "reverb", PadParam::sendA, true }, Case { "delay", PadParam::sendB, true },
                           Case { "no send", PadParam::sendA, false } })
    {
        EngineHarness h;
        auto click = h.makeFlat (64);
        h.setSample (36, 0, click.get());
        h.kit.setPadValue (36, c.sendParam, c.on ? 0.0f : -60.0f);
        h.host.revReturn = 0.0f;
        h.host.revDecay = 1.0f;
        h.host.dlyReturn = 0.0f;
        h.host.dlyTime = 100.0f;   // an echo 4800 samples after the hit
        h.host.dlyFeedback = 0.0f;

        auto out = h.render (9600, 256, { noteOnAt (0, 36) });
        const float after = out.maxAbs (0, 1000, 9600);   // long after the 64-frame click
        if (c.on)
            EXPECT_GT (after, 1.0e-3f) << c.name;
        else
            EXPECT_EQ (after, 0.0f) << c.name;

        if (c.sendParam == PadParam::sendB && c.on)
            EXPECT_GT (out.maxAbs (0, 4700, 5000), 10.0f * out.maxAbs (0, 1000, 4600)) << "the echo arrives after 100 ms";
    }
}
