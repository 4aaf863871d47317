#pragma once

#include "app/controller/KitHost.h"
#include "engine/Engine.h"
#include "engine/HostValues.h"
#include "engine/QualityLevel.h"
#include "dsp/ZeroedArray.h"
#include "samples/SamplePool.h"
#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "processor/MessageTick.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace rmx
{

class KitController;

/** What the processor last posted to the engine: one plain pointer per layer sample
    and pad patch, and a copy of every macro target. The pointers hold no reference;
    they are only compared with the kit model's. */
struct EngineMirror
{
    const SampleData* samples[numPads][numLayers] {};
    MacroTarget targets[numMacros][KitModel::numMacroSlots] {};
    const LayerPatch* patches[numPads] {};
};

/** The object the host creates for each instance of the instrument. It owns the whole
    instance: the live kit (numbers and model), the sample pool, the engine, the 50 host
    parameters and the editor's persisted view state.

    Threads: the host constructs it on the message thread and may destroy it on any
    thread (the destructor waits for a callback of the instance that is running, except
    one stuck in a call into the host or the editor: see the destructor);
    processBlock runs on the audio thread and takes no lock; the state calls may come
    on any thread.
    The live KitModel and the "UiState" tree belong to the message thread.

    Locks, never taken by the audio thread: prepareLock (engine preparation and quality),
    restoreLock (one host restore at a time, taken before the others), stateLock
    (pending host state, state snapshot and every push to the engine). prepareLock and
    stateLock are never held together.
*/
class RuskarProcessor : public juce::AudioProcessor,
                        public KitModel::Listener,
                        public juce::ValueTree::Listener,
                        public juce::AsyncUpdater,
                        public KitHost,
                        public dsp::PagesInOnNew
{
public:
    /** A restored host state waiting for the message thread. */
    struct PendingHostState
    {
        std::unique_ptr<KitState> state;
        std::unique_ptr<KitModel> model;
        juce::File kitFile;
        std::unique_ptr<juce::XmlElement> uiStateXml;
        juce::StringArray messages;
        /** Whether the restored kit differs from its kit file (or, without one, from the
            initial kit): decided on the restore's thread, which reads the file. */
        bool modified = true;
    };


    static constexpr int timerPeriodMs = 33;
    static constexpr double snapshotIntervalMs = 100.0;
    static constexpr juce::int64 poolBudgetBytes = 67108864;  // 64 MiB
    static constexpr int maxLibraryBankLength = 200;

    RuskarProcessor();

    /** Stops the tick and the async update, waiting for one that runs, and frees the
        instance. The waits for the message thread last as long as it runs the instances'
        own code; they give up after messageThreadWaitMs spent anywhere else, such as in a
        call of the tick into the host or the editor, which may be waiting for the very
        thread that destroys the instance. Such a callback then goes on inside a freed
        instance once that call returns. Any thread. */
    ~RuskarProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return JucePlugin_Name; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** Takes note of the output buses' channel counts. Whichever thread changes the
        layout, with no audio running. */
    void processorLayoutsChanged() override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    /** Replaces the kit by the initial kit ("Init Kit"). Message thread. */
    void loadInitKit() override;

    /** The current kit as a kit document, sample paths relative to kitFile. Message thread. */
    std::unique_ptr<juce::XmlElement> createKitXml (const juce::File& kitFile) const override;

    /** Sets the quality level in force (under prepareLock), then the latency. Any thread. */
    void applyQuality (QualityLevel level) override;

    /** Reports the latency of the quality level and rate in force. Any thread. */
    void updateLatency();

    /** The latency in samples for a quality level at a rate: 1.5 ms, at least 36, at Studio. */
    static int latencyFor (int qualityLevel, double sampleRate) noexcept;

    /** Host parameter `index` as a plain value (its table default before the
        parameters exist). Any thread, no lock. */
    float hostParamValue (int index) const noexcept
    {
        const auto* raw = rawParamValues[index];
        return raw != nullptr ? raw->load (std::memory_order_relaxed) : hostParamInfo (index).defaultValue;
    }

    /** The host parameters as the engine takes them (tempo 120). Any thread, no lock. */
    HostValues readHostValues() const noexcept;

    /** Host parameters 0..33 by id, plain values. Any thread, no lock. */
    juce::NamedValueSet collectFxValues() const;


    /** The file a sample reference points at, or an empty file. Any thread. */
    juce::File resolveFile (const FileRef& ref, const juce::File& kitFile) const override;

    /** Calls visit (pad, layer, ref, file) for every layer of model that names a sample
        file, with the file it resolves to (an empty file when it cannot be found); visit
        may change the layer it is given. On the thread that owns model. */
    void forEachLayerFile (const KitModel& model, const juce::File& kitFile,
                           const std::function<void (int, int, const FileRef&, const juce::File&)>& visit) const;

    /** Loads the samples of the kit just placed in kitModel. Message thread. */
    void resolveAndLoadLayers() override;

    /** Posts what differs between model and the mirror to the engine. Caller holds stateLock. */
    void pushToEngineLocked (const KitModel& model);

    /** Applies a restored host state on the message thread (nothing elsewhere or when
        none waits). */
    void applyPendingHostState() override;

    /** Rebuilds the state snapshot when the kit changed. Message thread. */
    void refreshStateCache (bool force);

    /** Adds "Params" to a copy of document and writes the state block. */
    void writeStateBlock (const juce::XmlElement& document, juce::MemoryBlock& destData) const;

    /** A "UiState" element with only the known keys, clamped. */
    static std::unique_ptr<juce::XmlElement> sanitiseUiState (const juce::XmlElement* stored);

    /** Whether a restored state waits for the message thread. Any thread. */
    bool hasPendingHostState() const;

    /** Sets host parameter index (0..49) to a plain value made valid by its row and tells
        the host. Message thread, or the thread of a host restore. */
    void setHostParameter (int index, float plainValue) override;

    //==============================================================================
    // The kit controller's view of the instance (message thread unless said otherwise).
    KitState& getKitState() override { return kitState; }
    KitModel& getKitModel() override { return kitModel; }
    SamplePool& getSamplePool() override { return samplePool; }
    Engine& getEngine() override { return engine; }
    float getHostValue (int index) const override;
    int getReportedLatency() const override { return getLatencySamples(); }
    bool setRenderInStudio (bool on) override;
    void markSamplesChanged() override { samplesChanged = true; }
    void setFileResolver (FileResolver resolver) override { fileResolver = std::move (resolver); }
    void dropPendingKitLoads() override { ++kitLoadGeneration; }
    void holdEnginePushes (bool hold) override { holdPushes = hold; }
    void pushKitToEngine() override;
    PadExport::Input capturePadForExport (int pad) override;

    //==============================================================================
    // Members used directly by the editor and the state code.
    KitState kitState;
    KitModel kitModel;
    SamplePool samplePool;
    Engine engine;
    /** The host parameter tree. Its own timer writes the parameters into its tree on the
        message thread, so the destructor deletes it while that thread is held. */
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;
    std::atomic<float>* rawParamValues[numHostParams] {};
    juce::RangedAudioParameter* hostParams[numHostParams] {};
    juce::ValueTree uiState { "UiState" };
    EngineMirror mirror;
    std::atomic<int> qualityLevel { (int) QualityLevel::Standard };
    juce::CriticalSection prepareLock;
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<bool> renderInStudio { true };
    bool holdPushes = false;
    std::atomic<int> kitLoadGeneration { 0 };
    FileResolver fileResolver;
    juce::CriticalSection restoreLock;
    juce::CriticalSection stateLock;
    std::unique_ptr<PendingHostState> pendingHostState;

    // State snapshot, guarded by stateLock.
    std::shared_ptr<const juce::XmlElement> stateCache;
    std::uint64_t stateSignature = 0;
    double stateBuiltAt = 0.0;
    /** The millisecond clock the snapshot interval is measured with; tests replace it. */
    double (*stateClockMs)() = &juce::Time::getMillisecondCounterHiRes;
    std::uint64_t stateGeneration = 0;

    std::atomic<int> kitModelChanges { 0 };
    std::atomic<int> uiStateChanges { 0 };
    std::atomic<bool> samplesChanged { false };
    double lastPoolTrimMs = 0.0;

    std::unique_ptr<KitController> controller;

    std::function<void()> editorTick;

    /** Runs timerCallback every timerPeriodMs, from the end of construction to the start
        of destruction, and the async update under the same lock. */
    MessageTick tick { [this] { timerCallback(); } };

    /** How long the destructor, on another thread than the message thread, waits for
        that thread while it runs no code of the instances (for the tick or the async
        update inside a call into the host or the editor, and for the thread to come
        between two messages) before it goes on without it; tests change it. */
    int messageThreadWaitMs = 1000;

    /** Channels of each output bus (0 when disabled), kept by processorLayoutsChanged
        so that no block asks the buses. */
    std::atomic<int> busChannelCounts[OutputBuses::numBuses] {};

    //==============================================================================
    void kitModelChanged (KitModel& model, KitModel::Change change, int a, int b) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void handleAsyncUpdate() override;
    /** The 33 ms tick: what other threads left for the message thread. Message thread. */
    void timerCallback();

    /** The open editor's refresh, run at the end of each tick of this processor's timer,
        after its own work: one timer wakes for both. Empty (the default) when no editor
        is open. Message thread. */
    void setEditorTick (std::function<void()> tick);

private:
    static BusesProperties makeBuses();
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    std::uint64_t currentSignature() const noexcept;
    std::unique_ptr<juce::XmlElement> buildStateDocument (const KitState& state, const KitModel& model,
                                                          const juce::NamedValueSet& fx,
                                                          const juce::File& kitFile, int quality,
                                                          bool renderStudio,
                                                          const juce::XmlElement* uiXml) const;
    void restoreFromDocument (const juce::XmlElement& root);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RuskarProcessor)
};

} // namespace rmx
