// The initial kit, the push of kit model changes to the engine, sample file
// resolution and loads delivered by the timer.

#include "plugin/ProcessorFixture.h"

#include "app/InitKit.h"
#include "model/SynthModels.h"
#include "model/Category.h"

#include <cmath>

namespace rmx::test
{

TEST_F (ProcessorTest, InitKitHasSixteenSynthPads)
{
    auto p = makeProcessor();
    const auto& s = p->kitState;
    const auto& m = p->kitModel;

    EXPECT_EQ (m.name, "Init Kit");
    EXPECT_EQ (m.kitFile, juce::File());

    // Pads 36 to 51 are the sixteen of the kit; pad - 36 is the row in InitKit::pads.
    for (int pad = 0; pad < numPads; ++pad)
    {
        const bool inKit = pad >= 36 && pad <= 51;
        SCOPED_TRACE (pad);
        EXPECT_EQ (s.getPadValue (pad, PadParam::source), inKit ? 1.0f : 0.0f);
        EXPECT_EQ (m.pads[pad].isEmpty(), ! inKit);
        if (inKit)
            EXPECT_EQ (m.pads[pad].name, juce::String (InitKit::pads[pad - 36].name));
    }

    // Hats choke each other: closed sends, open receives.
    EXPECT_EQ (s.getPadValue (46, PadParam::synthModel), (float) SynthModel::hat);
    EXPECT_EQ (s.getPadValue (46, PadParam::chokeGroup), 1.0f);
    EXPECT_EQ (s.getPadValue (46, PadParam::chokeMode), 2.0f);
    EXPECT_EQ (s.getPadValue (42, PadParam::chokeMode), 1.0f);
    EXPECT_EQ (s.getPadValue (38, PadParam::chokeMode), 0.0f);
    EXPECT_EQ (s.getPadValue (49, PadParam::polyphony), 4.0f);
    // A knob value is stored as its position from 0 to 1: 52 on a logarithmic 30 to 120 gives
    // ln(52/30) / ln(4), about 0.397, and valueAt turns that back into 52.
    EXPECT_FLOAT_EQ (s.getPadValue (36, PadParam::synP1), std::log (52.0f / 30.0f) / std::log (120.0f / 30.0f));
    EXPECT_FLOAT_EQ (synthKnobInfo (SynthModel::kick, 0).valueAt (s.getPadValue (36, PadParam::synP1)), 52.0f);
    EXPECT_NEAR (s.getPadValue (36, PadParam::synthLevel), -8.8f, 1.0e-6f);
    // The crash's decay is in seconds on a 0.2..8 s logarithmic knob.
    EXPECT_NEAR (synthKnobInfo (SynthModel::cymbal, 1).valueAt (s.getPadValue (49, PadParam::synP2)), 3.5f, 1.0e-4f);

    EXPECT_EQ (m.pads[36].colour, 0xffe5484du);
    for (int pad : { 44, 48, 50 })
        EXPECT_EQ (m.pads[pad].colour, 0xffa66be8u);
    EXPECT_EQ (m.pads[36].category, Category::Kick);
    EXPECT_EQ (m.pads[44].category, Category::Shaker);
}

TEST_F (ProcessorTest, InitKitRowsAreClamped)
{
    KitState state;
    KitModel model;
    // The row is clamped to 0..15, so -1 fills pad 36 and 99 fills pad 51. Pad 37 stays unnamed,
    // which shows that the row next to the first was not applied.
    applyInitKitPad (state, model, -1);
    applyInitKitPad (state, model, 99);
    EXPECT_EQ (model.pads[36].name, "Kick");
    EXPECT_EQ (model.pads[51].name, "Ride");
    EXPECT_EQ (model.pads[37].name, "");
}

TEST_F (ProcessorTest, LoadInitKitAnnouncesNoNameChangeWhenAlreadyNamed)
{
    auto p = makeProcessor();

    struct Counter : KitModel::Listener
    {
        int kitInfo = 0;
        void kitModelChanged (KitModel&, KitModel::Change c, int, int) override { kitInfo += c == KitModel::Change::kitInfo; }
    } counter;

    // clear() empties the name, so naming happens again; a kit file is dropped.
    p->kitModel.kitFile = juce::File ("/kits/a.rmkit");
    p->kitModel.addListener (&counter);
    p->loadInitKit();
    EXPECT_EQ (counter.kitInfo, 1);
    EXPECT_EQ (p->kitModel.kitFile, juce::File());
    EXPECT_EQ (p->kitModel.name, "Init Kit");
    // counter is destroyed before p, so it has to leave the model's list first; otherwise the
    // model would keep a pointer to a dead listener.
    p->kitModel.removeListener (&counter);
}

TEST_F (ProcessorTest, ModelChangesPushOnlyWhatDiffers)
{
    auto p = makeProcessor();
    auto& engine = p->engine;
    juce::String error;
    auto sample = p->samplePool.loadSync (writeWav (tmp ("a.wav")), error);
    ASSERT_NE (sample, nullptr) << error;

    // The counts are compared with what construction left behind. No block is rendered until the
    // end of the test, so nothing drains the queue and each expected command adds one.
    const int changesBefore = p->kitModelChanges.load();
    const int queued = engine.getNumCommandsQueued();

    // A pad name is not the engine's business.
    auto meta = p->kitModel.pads[36];
    meta.name = "Boom";
    p->kitModel.setPad (36, meta);
    EXPECT_EQ (engine.getNumCommandsQueued(), queued);
    // The change count still goes up, since it covers edits of the model and not just those the
    // engine hears about.
    EXPECT_EQ (p->kitModelChanges.load(), changesBefore + 1);

    p->kitModel.setLayerSample (36, 0, sample);
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 1);
    p->kitModel.setLayerSample (36, 0, sample);     // same sample again: nothing
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 1);
    EXPECT_TRUE (p->samplesChanged.load());

    p->timerCallback();
    EXPECT_FALSE (p->samplesChanged.load());
    p->kitModel.clearLayer (36, 0);                 // one command without a sample
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 2);
    EXPECT_TRUE (p->samplesChanged.load());         // the next tick trims the pool's cache

    // A target beyond the pad values goes out as an empty slot, once.
    MacroTarget target;
    target.pad = 36;
    target.param = 52;
    // The limits lie outside 0..1 and are clamped on the way to the engine: -1 arrives as 0 and 2
    // as 1.
    target.min = -1.0f;
    target.max = 2.0f;
    p->kitModel.macros[3].targets[5] = target;
    p->kitModel.notify (KitModel::Change::macro, 3, -1);
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 3);
    p->kitModel.notify (KitModel::Change::macro, 3, -1);
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 3);
    // The mirror keeps the target as the model has it, with param 52, and not the empty slot that
    // was sent. The second notify therefore finds no difference and queues nothing.
    EXPECT_EQ (p->mirror.targets[3][5].param, 52);

    target.param = PadParam::cutoff;
    p->kitModel.macros[3].targets[5] = target;
    p->kitModel.notify (KitModel::Change::macro, 3, -1);
    EXPECT_EQ (engine.getNumCommandsQueued(), queued + 4);

    // The engine takes them at its next block.
    p->prepareToPlay (48000.0, 64);
    render (*p, 1, {}, 64);
    EXPECT_EQ (engine.getNumCommandsQueued(), 0);
    // The command that clears the layer was queued after the one that set the sample, and they
    // take effect in order, so no sample remains.
    EXPECT_EQ (engine.getLayerSample (36, 0), nullptr);
    EXPECT_TRUE (engine.getMacroSlot (3, 5).active);
    EXPECT_EQ (engine.getMacroSlot (3, 5).value0, 0.0f);
    EXPECT_EQ (engine.getMacroSlot (3, 5).value1, 1.0f);
}

TEST_F (ProcessorTest, ResolveFileTakesFilesNotFolders)
{
    auto p = makeProcessor();
    const auto kitFile = tmp ("kits/k.rmkit");
    const auto beside = writeWav (tmp ("kits/s/kick.wav"));
    const auto folder = tmp ("folder.wav");
    folder.createDirectory();

    FileRef ref;
    // The path names an existing folder, so the lookup goes on to the relative path, taken from
    // the kit file's folder: kits/ plus s/kick.wav.
    ref.path = folder.getFullPathName();
    ref.relativePath = "s/kick.wav";
    EXPECT_EQ (p->resolveFile (ref, kitFile), beside);          // a folder is skipped
    EXPECT_EQ (p->resolveFile (ref, juce::File()), juce::File()); // no kit file: no relative path

    // A leading ~ stands for the home folder, here the one of the test environment.
    ref.path = "~/home.wav";
    const auto inHome = writeWav (env.home().getChildFile ("home.wav"));
    EXPECT_EQ (p->resolveFile (ref, {}), inHome);

    ref.path = "relative/kick.wav";                              // not absolute: ignored
    ref.relativePath = {};
    EXPECT_EQ (p->resolveFile (ref, kitFile), juce::File());

    // With a resolver set, its answer is used: the reference now has neither an absolute nor a
    // relative path, yet the file is found.
    p->fileResolver = [&] (const FileRef&, const juce::File&) { return beside; };
    EXPECT_EQ (p->resolveFile (ref, kitFile), beside);
}

TEST_F (ProcessorTest, SampleLoadsArriveThroughTheTimerUnlessTheKitWasReplaced)
{
    auto p = makeProcessor();
    const auto file = writeWav (tmp ("snare.wav"));

    FileRef ref;
    ref.path = file.getFullPathName();
    p->kitModel.setLayerFile (38, 0, ref, false);
    p->kitModel.setLayerFile (38, 1, FileRef { "/nowhere/x.wav", {}, 0, {} }, false);
    p->resolveAndLoadLayers();
    // A path that does not exist is marked missing at once, without a tick, while the existing
    // file is loaded in the background.
    EXPECT_TRUE (p->kitModel.layers[38][1].missing);

    // Loads are delivered by the tick, so the loop calls it by hand and waits for at most 200 * 5
    // ms, about a second.
    for (int i = 0; i < 200 && p->kitModel.layers[38][0].sample == nullptr; ++i)
    {
        juce::Thread::sleep (5);
        p->timerCallback();
    }
    ASSERT_NE (p->kitModel.layers[38][0].sample, nullptr);
    // The delivery also updates the mirror, which then refers to the same sample object as the
    // model's layer.
    EXPECT_EQ (p->mirror.samples[38][0], p->kitModel.layers[38][0].sample.get());

    // A load that finishes after the kit was replaced changes nothing.
    const auto other = writeWav (tmp ("other.wav"));
    ref.path = other.getFullPathName();
    p->kitModel.setLayerFile (40, 0, ref, false);
    p->resolveAndLoadLayers();
    // No tick runs between the request and the new kit, so the load cannot have been delivered
    // before the kit is replaced.
    p->loadInitKit();
    for (int i = 0; i < 400 && p->samplePool.isBusy(); ++i)
    {
        juce::Thread::sleep (5);
        p->timerCallback();
    }
    EXPECT_FALSE (p->samplePool.isBusy());
    // The pool is idle, so the load has ended; an unused layer shows that its result was dropped
    // and not placed in the new kit.
    EXPECT_FALSE (p->kitModel.layers[40][0].isUsed());
}

} // namespace rmx::test
