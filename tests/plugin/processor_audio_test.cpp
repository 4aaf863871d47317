// The audio side: latency, the initial kit from MIDI, bus mapping, tail length and a
// real-time clean callback.

#include "plugin/ProcessorFixture.h"

#include "app/AppSettings.h"
#include "common/RealtimeChecks.h"
#include "engine/fx/SendTail.h"

namespace rmx::test
{

namespace
{
    // The tests drive a real processor and measure what a host would see: reported latency and
    // tail, peaks for each output channel, and the allocations and locks of the callback. A
    // processor takes its default quality from the settings when it is made, so this helper has to
    // run before makeProcessor. Sound needs prepareToPlay first, then render with a note in the
    // first block. Parameters go in through setParam in plain units and are read back through the
    // processor's own collectors.
    void storeDefaultQuality (const char* name)
    {
        AppSettings settings;
        juce::String error;
        ASSERT_TRUE (settings.update ([name] (AppSettings& s) { s.ui.set ("defaultQuality", name); }, error)) << error;
    }
}

TEST_F (ProcessorTest, LatencyFollowsTheDefaultQualityAndTheRate)
{
    {
        auto p = makeProcessor();   // no settings file: Studio
        EXPECT_EQ (p->qualityLevel.load(), (int) QualityLevel::Studio);
        // The latency is already reported before prepareToPlay. It is a fixed time, 72 / 48000 =
        // 1.5 ms, so it scales with the rate: 66.15 samples at 44.1 kHz are reported as 66, and 24
        // kHz gives 36.
        EXPECT_EQ (p->getLatencySamples(), 72);
        p->prepareToPlay (44100.0, 512);
        EXPECT_EQ (p->getLatencySamples(), 66);
        p->prepareToPlay (24000.0, 512);
        EXPECT_EQ (p->getLatencySamples(), 36);
        p->prepareToPlay (0.0, 512);                // counts as 48 kHz
        EXPECT_EQ (p->getLatencySamples(), 72);
        // A change of quality updates the latency at once, without another prepareToPlay.
        p->applyQuality (QualityLevel::Eco);
        EXPECT_EQ (p->getLatencySamples(), 0);
    }

    // Spaces around a name and its case are ignored. An unknown name means Standard, while an
    // empty one counts as not set and gives Studio.
    const struct { const char* stored; QualityLevel expected; int latency; } cases[] = {
        { "Standard", QualityLevel::Standard, 0 },
        { " eco ", QualityLevel::Eco, 0 },
        { "Fast", QualityLevel::Standard, 0 },
        { "", QualityLevel::Studio, 72 },
        { "STUDIO", QualityLevel::Studio, 72 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        storeDefaultQuality (c.stored);
        // Each case needs a new processor, because the stored name is read while one is made.
        auto p = makeProcessor();
        EXPECT_EQ (p->qualityLevel.load(), (int) c.expected);
        EXPECT_EQ (p->getLatencySamples(), c.latency);
    }
}

TEST_F (ProcessorTest, QualityNames)
{
    EXPECT_EQ (qualityFromName ("  studio "), QualityLevel::Studio);
    EXPECT_EQ (qualityFromName ("Eco"), QualityLevel::Eco);
    // Here an empty name is simply unknown and gives Standard. The Studio default for an empty
    // setting, tested above, must therefore be decided before this function is used.
    EXPECT_EQ (qualityFromName (""), QualityLevel::Standard);
    EXPECT_EQ (qualityFromName ("Studio Max"), QualityLevel::Standard);
}

TEST_F (ProcessorTest, NoteThirtySixPlaysTheKickOnlyAfterPrepare)
{
    auto p = makeProcessor();

    auto before = render (*p, 8, noteOn (36));
    // Exactly zero, not merely quiet: an unprepared processor gives no sound at all.
    EXPECT_EQ (peak (before, 0), 0.0f);
    EXPECT_EQ (peak (before, 1), 0.0f);

    p->prepareToPlay (48000.0, 512);
    auto after = render (*p, 16, noteOn (36));
    EXPECT_GT (peak (after, 0), 0.05f);
    EXPECT_GT (peak (after, 1), 0.05f);

    // A note with no pad behind it stays silent.
    p->releaseResources();
    auto empty = render (*p, 8, noteOn (60));
    EXPECT_LT (peak (empty, 0), 1.0e-6f);
}

TEST_F (ProcessorTest, ReleaseResourcesSilencesRunningVoices)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 512);
    render (*p, 1, noteOn (49));   // the crash rings for seconds
    p->releaseResources();
    // No new note and no new prepareToPlay: anything heard here would be the rest of the crash.
    auto after = render (*p, 4, {});
    EXPECT_LT (peak (after, 0), 1.0e-6f);
}

TEST_F (ProcessorTest, PadsRoutedToAnEnabledBusPlayThere)
{
    auto p = makeProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // Only Main and the bus at index 2, Out 3, are on, so the buffer has four channels: 0 and 1
    // for Main, 2 and 3 for Out 3.
    for (int i = 1; i < 16; ++i)
        layout.outputBuses.add (i == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled());
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, 512);

    // Out 3 follows Main in the buffer (Out 2 is off and takes no channels).
    p->kitState.setPadValue (36, PadParam::output, 2.0f);
    auto out3 = render (*p, 16, noteOn (36));
    // The output parameter counts from zero with Main as 0, so the value 2 means Out 3, and its
    // left side is channel 2.
    EXPECT_GT (peak (out3, 2), 0.05f);
    EXPECT_LT (peak (out3, 0), 1.0e-4f);

    // Out 2 is not enabled: its pads play through Main.
    p->kitState.setPadValue (38, PadParam::output, 1.0f);
    auto out2 = render (*p, 16, noteOn (38));
    EXPECT_GT (peak (out2, 0), 0.05f);

    // A host buffer too small for Out 3 leaves it out: its pads play through Main.
    juce::AudioBuffer<float> small (3, 512);
    float mainPeak = 0.0f;
    // The render helper sizes its buffer by the processor's own channel count, so the short buffer
    // needs a loop of its own.
    for (int b = 0; b < 16; ++b)
    {
        auto midi = b == 0 ? noteOn (36) : juce::MidiBuffer();
        small.clear();
        p->processBlock (small, midi);
        mainPeak = juce::jmax (mainPeak, small.getMagnitude (0, 0, 512));
        // The third channel could hold only the left half of Out 3. It must stay silent, since a
        // bus plays whole or not at all.
        EXPECT_EQ (small.getMagnitude (2, 0, 512), 0.0f);
    }
    EXPECT_GT (mainPeak, 0.05f);
}

TEST_F (ProcessorTest, OfflineRendersUseStudioWithoutChangingTheLatency)
{
    auto p = makeProcessor();
    // Starting from Eco makes the switch to Studio visible, both in the level in use and in the
    // latency, which would otherwise be 72.
    p->applyQuality (QualityLevel::Eco);
    p->prepareToPlay (48000.0, 512);

    p->setNonRealtime (true);
    // The engine takes up the change with the next block, so one is rendered before each check.
    render (*p, 1, {});
    EXPECT_TRUE (p->engine.getForceStudio());
    EXPECT_EQ (p->engine.getLevelInUse(), (int) QualityLevel::Studio);
    // The host keeps the latency it was told for Eco, although Studio is now rendering.
    EXPECT_EQ (p->getLatencySamples(), 0);

    p->renderInStudio = false;
    render (*p, 1, {});
    EXPECT_FALSE (p->engine.getForceStudio());
    EXPECT_EQ (p->engine.getLevelInUse(), (int) QualityLevel::Eco);

    p->renderInStudio = true;
    p->setNonRealtime (false);
    render (*p, 1, {});
    // The option is on again but the host runs in real time: Studio is forced only when both the
    // option and an offline render ask for it.
    EXPECT_FALSE (p->engine.getForceStudio());
}

TEST_F (ProcessorTest, TailLengthFollowsReverbAndDelay)
{
    auto p = makeProcessor();
    using namespace HostParam;

    EXPECT_NEAR (p->getTailLengthSeconds(), 2.51, 1.0e-4);

    setParam (*p, rev_return, -60.0f);
    setParam (*p, dly_return, -60.0f);
    // A return at -60 dB counts as off, so with both there no tail is left.
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);

    // Synced 1/1 dotted at 120 bpm: 3000 ms echoes without feedback.
    setParam (*p, dly_return, 0.0f);
    setParam (*p, dly_sync, 1.0f);
    setParam (*p, dly_division, 17.0f);
    setParam (*p, dly_feedback, 0.0f);
    // A 1/1 note at 120 bpm is four beats of 500 ms, 2000 ms, and the dot makes it 3000 ms.
    // Without feedback there is a single echo, so the tail is just that delay.
    EXPECT_NEAR (p->getTailLengthSeconds(), 3.0, 1.0e-6);

    // 2000 ms at feedback 0.95 rings for about 271 s: capped at 20.
    setParam (*p, dly_sync, 0.0f);
    setParam (*p, dly_time, 2000.0f);
    setParam (*p, dly_feedback, 0.95f);
    EXPECT_EQ (p->getTailLengthSeconds(), 20.0);

    // The same delay goes straight into sendTailSeconds, so that feedback outside the parameter's
    // range can be tried as well.
    HostValues h;
    h.revReturn = -60.0f;
    h.dlyReturn = 0.0f;
    h.dlyTime = 2000.0f;
    h.dlyFeedback = 0.95f;
    h.dlySync = false;
    // Checks only the arithmetic behind the cap. 6.9078 is the natural logarithm of 1000, a fall
    // of 60 dB; divided by 0.0513 per echo it gives about 134.7 repeats, and with the first echo
    // 135.7 * 2 s = 271.3 s.
    EXPECT_NEAR (2.0 * (1.0 - 6.907755278982137 / std::log (0.95)), 271.3, 0.1);
    EXPECT_EQ (sendTailSeconds (h), 20.0);
    h.dlyFeedback = 5.0f;   // beyond the range counts as 0.95
    EXPECT_EQ (sendTailSeconds (h), 20.0);
    h.dlyFeedback = -1.0f;  // below 0 counts as 0: one echo
    EXPECT_NEAR (sendTailSeconds (h), 2.0, 1.0e-9);
}

TEST_F (ProcessorTest, HostValuesComeFromTheParameters)
{
    auto p = makeProcessor();
    using namespace HostParam;
    setParam (*p, comp_on, 1.0f);
    setParam (*p, limiter_mode, 1.0f);
    setParam (*p, dly_division, 9.0f);
    setParam (*p, macro_16, 0.75f);
    setParam (*p, master_volume, -6.0f);

    const auto h = p->readHostValues();
    EXPECT_TRUE (h.compOn);
    EXPECT_EQ (h.limiterMode, 1);
    EXPECT_EQ (h.dlyDivision, 9);
    // Macro names count from 1 and the array from 0, so macro_16 is the last element, 15.
    EXPECT_FLOAT_EQ (h.macros[15], 0.75f);
    EXPECT_NEAR (h.masterVolume, -6.0f, 1.0e-4f);
    // The test gives the processor no play head, so the tempo falls back to 120.
    EXPECT_EQ (h.tempo, 120.0);

    const auto fx = p->collectFxValues();
    EXPECT_EQ (fx.size(), 34);
    // The macros are left out of the effect values, which hold plain units such as decibels rather
    // than the host's 0 to 1.
    EXPECT_FALSE (fx.contains ("macro_1"));
    EXPECT_NEAR ((double) fx["master_volume"], -6.0, 1.0e-4);
}

TEST_F (ProcessorTest, AudioCallbackNeitherLocksNorAllocatesWhileParametersMove)
{
    auto p = makeProcessor();
    p->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    // The fixed seed gives each run the same parameter movements, so a failure can be repeated.
    juce::Random random (7);

    RealtimeCounts total;
    for (int block = 0; block < 400; ++block)
    {
        // Every host parameter moves before every block, as automation would.
        for (int i = 0; i < numHostParams; ++i)
            p->hostParams[i]->setValueNotifyingHost (random.nextFloat());

        midi.clear();
        // Notes walk through pads 36 to 51, and the offset stays below 200, inside the block of
        // 256 samples.
        if (block % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + block % 16, (juce::uint8) 100), block % 200);
        if (block % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + block % 16), 10);

        // Opened only after the parameters and the MIDI are ready, so the test's own work is not
        // counted and the totals cover processBlock alone.
        ScopedAudioCallback scope;
        p->processBlock (buffer, midi);
        const auto c = scope.counts();
        total.allocations += c.allocations;
        total.frees += c.frees;
        total.locks += c.locks;
    }

    // Summed over 400 blocks, about 2.1 s of audio, so a single allocation in any one of them
    // fails the test.
    EXPECT_EQ (total.allocations, 0);
    EXPECT_EQ (total.frees, 0);
    EXPECT_EQ (total.locks, 0);
}

} // namespace rmx::test
