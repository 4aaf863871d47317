// The main view's 33 ms timer and refreshAll against a real processor: when a full
// refresh runs, pad meters and flashes, busy texts and progress, hover help, voices,
// loudness, and what the refresh works out for the header, the pad grid and the views.

#include "app/controller/KitController.h"
#include "common/RealtimeChecks.h"
#include "common/MemorySample.h"
#include "common/TempEnvironment.h"
#include "model/BaseSounds.h"
#include "model/LayerPatch.h"
#include "processor/PluginProcessor.h"
#include "ui/main/MainView.h"
#include "ui/pads/PadInfo.h"
#include "ui/widgets/HelpProvider.h"

#include <gtest/gtest.h>

namespace rmx::ui
{
namespace
{
struct RefreshTimerTest : ::testing::Test
{
    test::TempEnvironment env;
    juce::ScopedJuceInitialiser_GUI gui;
    RuskarProcessor processor;
    RmxLookAndFeel lf;
    std::unique_ptr<MainView> view;

    RefreshTimerTest()
    {
        processor.prepareToPlay (48000.0, 512);
        view = std::make_unique<MainView> (processor, lf);
        view->timerCallback();
    }

    ~RefreshTimerTest() override
    {
        view.reset();
        processor.releaseResources();
    }

    void playBlock (int note = -1)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumOutputChannels(), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        if (note >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
        processor.processBlock (buffer, midi);
    }

    int runsAfterTick()
    {
        const int before = view->refreshRuns;
        view->timerCallback();
        return view->refreshRuns - before;
    }

    void setLayerFile (int pad, int layer) { processor.kitModel.setLayerFile (pad, layer, { "/nowhere/a.wav", {}, 0, {} }, false); }

    /** A loud mono sample of the given length at 48 kHz on layer 0 of a sample pad. */
    void giveSample (int pad, int frames)
    {
        const auto s = test::makeMonoSample (frames, [] (int i) { return (i / 100) % 2 == 0 ? 0.5f : -0.5f; });
        processor.kitState.setPadValue (pad, PadParam::source, 0.0f);
        processor.kitState.setPadValue (pad, PadParam::synthModel, 0.0f);
        processor.kitModel.setLayerSample (pad, 0, s);
    }

    /** Turns the pad into a "Layers" synth pad of the first base sound. */
    void makeLayersPad (int pad)
    {
        processor.kitModel.patches[pad] = new LayerPatch (layerBaseSound (0));
        processor.kitState.setPadValue (pad, PadParam::source, 1.0f);
        processor.kitState.setPadValue (pad, PadParam::synthModel, 9.0f);
    }

    /** Ticks until the condition holds (or 20 s pass); only quiet ticks when nothing else changes. */
    bool tickUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            view->timerCallback();
        }
        return condition();
    }
};

TEST_F (RefreshTimerTest, FullRefreshOnlyWhenOneOfTheFourValuesMoved)
{
    EXPECT_EQ (runsAfterTick(), 0);

    processor.hostParams[HostParam::master_volume]->setValueNotifyingHost (0.3f);  // automation
    EXPECT_EQ (runsAfterTick(), 1);
    EXPECT_EQ (runsAfterTick(), 0);

    processor.kitState.setPadValue (40, PadParam::tune, 3.0f);
    EXPECT_EQ (runsAfterTick(), 1);

    processor.controller->setStatus (KitController::StatusMessage::Warning, "Disk full");
    EXPECT_EQ (runsAfterTick(), 1);
    EXPECT_EQ (view->helpLine.statusText, "Disk full");
    EXPECT_TRUE (view->helpLine.statusWarning);

    ++view->ctx.generation;
    EXPECT_EQ (runsAfterTick(), 1);
    EXPECT_EQ (runsAfterTick(), 0);
}

TEST_F (RefreshTimerTest, IdleTickAllocatesNothing)
{
    // Start-up work (factory bank, listing) comes to its end first.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (processor.controller->isBusyWithOtherWork() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    for (int i = 0; i < 40; ++i)  // past the pad flashes and meter falls of start-up
        view->timerCallback();

    test::ScopedAudioCallback counting;  // counts this thread's allocations
    for (int i = 0; i < 30; ++i)
        view->timerCallback();
    EXPECT_EQ (counting.counts().allocations, 0);
}

TEST_F (RefreshTimerTest, HitFlashesAndPadLevelsFall)
{
    playBlock (36);  // slot 0 of bank A
    view->timerCallback();
    EXPECT_EQ (view->padMeters[0].flash, 1.0f);
    EXPECT_GT (view->ctx.padLevels[0], 0.0f);
    EXPECT_EQ (view->padMeters[1].flash, 0.0f);

    for (int tick = 1; tick <= 14; ++tick)
    {
        view->timerCallback();
        if (tick < 14)
            EXPECT_GT (view->padMeters[0].flash, 0.0f) << tick;
    }
    EXPECT_EQ (view->padMeters[0].flash, 0.0f);
    EXPECT_EQ (view->ctx.padLevels[0], view->padMeters[0].level);

    // Bank H shows notes 20 to 35: a hit on 20 flashes its first cell.
    view->ctx.bank = 7;
    view->timerCallback();
    playBlock (20);
    view->timerCallback();
    EXPECT_EQ (view->padMeters[0].flash, 1.0f);
}

TEST_F (RefreshTimerTest, VoicesAndLoudnessFollowTheEngine)
{
    for (int i = 0; i < 20; ++i)
        playBlock (i == 0 ? 36 : -1);
    view->timerCallback();
    EXPECT_EQ (view->helpLine.voiceCount, processor.engine.getNumSoundingVoices());
    EXPECT_NE (view->helpLine.readout.truePeakText, "--");

    // After a click the readout shows "--" until the engine has reset the meter.
    processor.engine.requestLoudnessReset();
    view->timerCallback();
    EXPECT_EQ (view->helpLine.readout.truePeakText, "--");
    EXPECT_EQ (view->helpLine.readout.integratedText, "--");
    playBlock();
    EXPECT_FALSE (processor.engine.isLoudnessResetPending());
}

TEST_F (RefreshTimerTest, BusyTextsAndLoadingProgress)
{
    auto& controller = *processor.controller;
    controller.kitLoading = true;  // an opened kit is loading
    view->timerCallback();
    EXPECT_TRUE (view->helpLine.busy);
    EXPECT_EQ (view->helpLine.busyText, "Working");
    EXPECT_TRUE (view->helpLine.cancelButton.isVisible());

    for (int i = 0; i < 20; ++i)
        setLayerFile (36 + i / 8, i % 8);
    view->timerCallback();
    EXPECT_EQ (view->helpLine.busyText, "Loading samples (20 left)");
    EXPECT_FLOAT_EQ (view->helpLine.progress, 0.0f);

    // The run lasts to its end even when the controller is no longer busy.
    controller.kitLoading = false;
    for (int i = 0; i < 15; ++i)
        processor.kitModel.setLayerFile (36 + i / 8, i % 8, { "/nowhere/a.wav", {}, 0, {} }, true);
    view->timerCallback();
    EXPECT_TRUE (view->helpLine.busy);
    EXPECT_EQ (view->helpLine.busyText, "Loading samples (5 left)");
    EXPECT_FLOAT_EQ (view->helpLine.progress, 0.75f);

    for (int i = 15; i < 20; ++i)
        processor.kitModel.clearLayer (36 + i / 8, i % 8);
    // Let the controller's own work (started by the model changes) come to its end.
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (controller.isBusyWithOtherWork() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    view->timerCallback();
    EXPECT_FALSE (view->helpLine.busy);
    EXPECT_EQ (view->loadingPeak, 0);
    EXPECT_FALSE (view->helpLine.cancelButton.isVisible());
}

struct Providing : juce::Component, HelpProvider
{
    juce::String line;
    juce::String getHelpLine() override { return line; }
};

TEST_F (RefreshTimerTest, HoverHelpWalksUpToTheMainView)
{
    juce::Component outer, inner, plain;
    Providing provider;
    outer.setTitle ("Group");
    outer.setHelpText ("What the group does.");
    view->addAndMakeVisible (outer);
    outer.addAndMakeVisible (inner);
    outer.addAndMakeVisible (provider);
    outer.addAndMakeVisible (plain);
    inner.setHelpText ("Only help.");

    EXPECT_EQ (view->helpFor (&inner), "Only help.");
    EXPECT_EQ (view->helpFor (&plain), "GROUP  -  What the group does.");
    EXPECT_EQ (view->helpFor (&provider), "GROUP  -  What the group does.");  // empty line: up to the parent
    provider.setHelpText ("Own help.");
    EXPECT_EQ (view->helpFor (&provider), "Own help.");
    provider.line = "VALUE  -  12 dB";
    EXPECT_EQ (view->helpFor (&provider), "VALUE  -  12 dB");

    juce::Component outside;
    outside.setHelpText ("Not ours.");
    EXPECT_TRUE (view->helpFor (&outside).isEmpty());
    EXPECT_TRUE (view->helpFor (view.get()).isEmpty());
    EXPECT_TRUE (view->helpFor (nullptr).isEmpty());
    EXPECT_EQ (view->helpFor (&view->helpLine.readout), view->helpLine.readout.getHelpLine());
    view->removeChildComponent (&outer);
}

TEST_F (RefreshTimerTest, HeaderStateFollowsHistoryFileAndLoads)
{
    auto h = view->headerState();
    EXPECT_FALSE (h.undoEnabled);
    EXPECT_EQ (h.undoTooltip, "Nothing to undo");
    EXPECT_EQ (h.undoHelp, "Nothing to undo.");
    EXPECT_EQ (h.redoTooltip, "Nothing to redo");
    EXPECT_EQ (h.redoHelp, "Nothing to redo.");
    for (auto [level, text] : { std::pair { QualityLevel::Eco, "ECO" }, std::pair { QualityLevel::Standard, "STANDARD" },
                                std::pair { QualityLevel::Studio, "STUDIO" } })
    {
        processor.applyQuality (level);
        EXPECT_EQ (view->headerState().qualityText, text);
    }

    auto& controller = *processor.controller;
    controller.setPadParam (36, PadParam::tune, 2.0f);
    h = view->headerState();
    EXPECT_TRUE (h.undoEnabled);
    const auto step = controller.history.undoSteps.back().name;
    EXPECT_EQ (h.undoTooltip, "Undo " + step);
    EXPECT_EQ (h.undoHelp, "Undo: " + step + " (Ctrl+Z)");

    // The kit name text moves on saving, on a missing layer and on a kit being opened.
    auto text = h.kitText;
    controller.savedSerial = controller.history.serial;
    EXPECT_NE (view->headerState().kitText, text);
    text = view->headerState().kitText;
    processor.kitModel.setLayerFile (40, 0, { "/nowhere/gone.wav", {}, 0, {} }, true);
    EXPECT_NE (view->headerState().kitText, text);
    text = view->headerState().kitText;
    controller.loadingLibraryKit = juce::File ("/library/Bank/Kit.tmk");
    EXPECT_NE (view->headerState().kitText, text);
    controller.loadingLibraryKit = juce::File();
}

TEST_F (RefreshTimerTest, PadKindsBanksAndTheGroupCorrection)
{
    auto& state = processor.kitState;
    auto& model = processor.kitModel;
    const auto set = [&] (int pad, float source, float synthModel) {
        state.setPadValue (pad, PadParam::source, source);
        state.setPadValue (pad, PadParam::synthModel, synthModel);
    };

    set (60, 1, 0);  // synth source, no model
    set (61, 0, 5);  // samples, no layers, a model
    set (62, 1, 9);
    set (63, 1, 3);
    set (64, 0, 0);
    set (65, 0, 0);
    setLayerFile (65, 0);
    const struct { int pad, sound, editor; } kinds[] = {
        { 60, 2, 2 }, { 61, 1, 1 }, { 62, 3, 2 }, { 63, 2, 2 }, { 64, 0, 0 }, { 65, 1, 1 }, { 300, 0, 0 },
    };
    for (const auto& k : kinds)
    {
        EXPECT_EQ (soundPanelMode (state, model, k.pad), k.sound) << k.pad;
        EXPECT_EQ (padEditorMode (state, model, k.pad), k.editor) << k.pad;
    }

    // Banks F, G and H wrap around the notes: 116..127 and 0..3, 4..19, 20..35.
    for (int pad : { 2, 4, 20 })
        set (pad, 0, 0);
    EXPECT_FALSE (bankHasSound (state, model, 5));
    setLayerFile (2, 0);
    set (19, 1, 0);
    set (20, 0, 7);
    for (int bank : { 5, 6, 7 })
        EXPECT_TRUE (bankHasSound (state, model, bank)) << bank;

    // The init kit fills bank A; the refresh keeps the used flags and the bank's outlines.
    view->refreshAll (false);
    EXPECT_TRUE ((bool) view->padGrid.bankButtons[0]->getProperties()["used"]);
    EXPECT_FALSE ((bool) view->padGrid.bankButtons[2]->getProperties()["used"]);
    EXPECT_NE (view->ctx.waveCache.entry (36).hash, 0u);
    EXPECT_EQ (view->ctx.waveCache.entry (60).hash, 0u);

    // A synth pad in the pro view moves the pad editor off the sample group, silently.
    view->setView (proView);
    view->ctx.selectedPad = 62;
    view->ctx.group = 0;
    const int generation = view->ctx.generation;
    view->refreshAll (false);
    EXPECT_EQ (view->ctx.group, 2);
    EXPECT_EQ (view->ctx.generation, generation);
}
TEST_F (RefreshTimerTest, QuietTicksMoveThePlayheadOfTheShownWaveform)
{
    giveSample (36, 48000 * 4);
    view->ctx.selectedPad = 36;
    for (auto v : { easyView, proView })
    {
        view->setView (v);
        view->timerCallback();  // the full refresh of the change
        auto& waveform = v == easyView ? view->soundPanel.waveform : view->padEditor.waveform;
        ASSERT_TRUE (waveform.isVisible());

        playBlock (36);
        view->timerCallback();
        const float first = waveform.playhead;
        EXPECT_GE (first, 0.0f) << "view " << (int) v;
        for (int i = 0; i < 8; ++i)
            playBlock();
        const int runs = view->refreshRuns;
        view->timerCallback();
        EXPECT_EQ (view->refreshRuns, runs) << "a quiet tick";
        EXPECT_GT (waveform.playhead, first) << "view " << (int) v;
    }
}

TEST_F (RefreshTimerTest, ALayersRenderReachesTilesAndWaveformWithoutAnotherEdit)
{
    // Start-up work (factory bank, listing) ends first: its notices would refresh too.
    tickUntil ([&] { return ! processor.controller->isBusyWithOtherWork(); });
    for (int i = 0; i < 3; ++i)
        view->timerCallback();

    // A sample pad first, as in the sample kit opened before the "Layers" kit.
    giveSample (36, 48000);
    view->ctx.selectedPad = 36;
    view->setView (proView);
    view->timerCallback();
    auto& cache = view->ctx.waveCache;
    ASSERT_TRUE (cache.overview (36).valid);
    EXPECT_FALSE (cache.overview (36).synth);

    makeLayersPad (36);
    view->timerCallback();  // the full refresh queues the render
    EXPECT_FALSE (cache.overview (36).valid) << "the sample's shape is not the new sound's";

    const int runs = view->refreshRuns;
    ASSERT_TRUE (tickUntil ([&] { return cache.overview (36).valid; }));
    EXPECT_EQ (view->refreshRuns, runs) << "no full refresh was needed";
    EXPECT_TRUE (cache.overview (36).synth);
    EXPECT_FALSE (view->padEditor.waveform.outline.isEmpty()) << "the SYNTH LAYERS view shows the render";
    EXPECT_EQ (view->padGrid.pads[0]->lastSignature, view->padGrid.pads[0]->signature()) << "the tile drew it";
}
}
}
