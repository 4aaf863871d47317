#pragma once

#include "dsp/ObjectBlock.h"
#include "dsp/ZeroedArray.h"
#include "engine/fx/DelayFx.h"
#include "engine/EngineMutex.h"
#include "engine/HostValues.h"
#include "engine/PadSet.h"
#include "engine/layers/LayerSynthVoice.h"
#include "engine/master/LoudnessMeter.h"
#include "engine/master/MasterFx.h"
#include "engine/channel/PadChannel.h"
#include "engine/QualityLevel.h"
#include "engine/fx/ReverbFx.h"
#include "samples/SampleData.h"
#include "engine/SpscRing.h"
#include "engine/voice/Voice.h"
#include "model/KitState.h"
#include "model/LayerPatch.h"
#include "model/PadValues.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <deque>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace rmx
{

/** The real-time renderer of one instance: MIDI and editor notes in, sample-accurate
    drums out, on the host's audio thread, never locking, allocating or releasing the
    last reference of a sample or patch there.

    Threads: the "control side" is whichever thread posts commands (message thread,
    a host thread restoring state, an export job); it serialises itself on the
    engine's own mutex. process() runs on the audio thread (or the export job's
    thread for an offline engine). Construction, prepare() and destruction run with
    no audio running. Each function says which thread may call it.
*/
class Engine
{
public:
    static constexpr int numMainVoices = 192;
    static constexpr int numTailVoices = 32;
    static constexpr int maxChunk = 256;
    static constexpr int scratchSize = 1280;
    static constexpr int commandRingSize = 4096;
    static constexpr int uiNoteRingSize = 512;
    static constexpr int sampleReturnRingSize = 1024;
    static constexpr int patchReturnRingSize = 512;
    static constexpr int maxRetiredSamples = 512;
    static constexpr int maxRetiredPatches = 256;

    /** A command from the control side, copied by value through the command ring. */
    struct Command
    {
        enum Kind : std::uint8_t
        {
            SetLayerSample = 0,
            SetMacroTarget = 1,
            ClearMacroTargets = 2,
            AllNotesOff = 3,
            SetSeed = 4,
            SetPadPatch = 5
        };

        std::uint8_t kind = SetLayerSample;
        std::int32_t pad = 0;
        std::int32_t layer = 0;
        SampleData* sample = nullptr;   // carries one reference (SetLayerSample)
        LayerPatch* patch = nullptr;    // carries one reference (SetPadPatch)
        std::int32_t macro = 0;
        std::int32_t slot = 0;
        std::int32_t targetPad = -1;    // below 0 empties the slot
        std::int32_t param = 0;
        float value0 = 0.0f;
        float value1 = 1.0f;
        std::uint32_t seed = 0;
    };

    /** A note played from the editor. */
    struct UiNote
    {
        std::int32_t note = 0;
        std::int32_t velocity = 0;
        bool on = false;
    };

    /** One macro target slot. */
    struct MacroSlot
    {
        bool active = false;
        std::int32_t pad = 0;
        std::int32_t param = 0;
        float value0 = 0.0f;
        float value1 = 1.0f;
    };

    /** The delay of one output bus that keeps it aligned with "Main" while the master
        bus looks ahead. */
    struct BusDelay
    {
        dsp::ZeroedArray<float> left, right;
        bool cleared = true;
        /** Samples of +0 written in a row, up to the line length: once it reaches the
            length, both lines hold nothing but +0. */
        int zeroRun = 0;
    };

    //==============================================================================
    /** Control side. Builds every voice, buffer and ring (a pad's channel comes from
        the one the first prepare() makes for its rate, where the pad first sounds);
        makes sure the process-wide tables exist so no audio thread ever builds them. */
    explicit Engine (KitState& state);

    /** Control side, no audio running. Releases everything the hand-over holds. */
    ~Engine();

    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    /** Control side, no audio running. Makes the engine ready for a rate (0, negative
        or NaN mean 48000); stops every voice and keeps kit, samples, patches and
        macro targets. */
    void prepare (double sampleRate);

    /** Audio thread. Renders one host block; does nothing before prepare(). */
    void process (OutputBuses& buses, const juce::MidiBuffer& midi, const HostValues& host) noexcept;

    //==============================================================================
    /** Control side. Queues a command; the sample or patch reference it carries passes
        to the engine. Never fails (a full ring spills into the overflow list). */
    void postCommand (const Command& command);

    /** Control side. Moves overflow commands into the ring and releases the samples and
        patches the audio thread handed back. Returns the number of samples released. */
    int serviceMessageThread();

    /** Message thread, no lock. Queues an editor note (dropped when the note is outside
        0..127 or the ring is full). */
    void postUiNote (int note, int velocity, bool on) noexcept;

    //==============================================================================
    // Quality. Written by the control side (set level) and by the processor before
    // each block (forced Studio); read by the audio thread once per block.
    void setQualityLevel (QualityLevel level) noexcept { setLevel.store ((int) level, std::memory_order_relaxed); }
    QualityLevel getQualityLevel() const noexcept { return clampQuality (setLevel.load (std::memory_order_relaxed)); }
    void setForceStudio (bool on) noexcept { forceStudio.store (on, std::memory_order_relaxed); }
    bool getForceStudio() const noexcept { return forceStudio.load (std::memory_order_relaxed); }

    /** Any thread: the level the renderers use now (-1 before the first prepare). */
    int getLevelInUse() const noexcept { return levelInUse.load (std::memory_order_relaxed); }

    /** Any thread after prepare(). */
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }

    /** Synth latencies in samples at the engine's rate (set by prepare()). */
    int getDrumModelLatency() const noexcept { return drumLatency; }
    int getLayersLatency (int factor) const noexcept { return layersLatency[factor >= 4 ? 2 : (factor >= 2 ? 1 : 0)]; }

    //==============================================================================
    // Values published for the editor: each one aligned word, written by the audio
    // thread only and read without locks. Hit counts are only ever raised; the editor
    // takes the peaks (resetting them) and keeps its own falling display of them.
    float getPadPeak (int pad) const noexcept { return padPeak[pad].load (std::memory_order_relaxed); }
    int getHitCount (int pad) const noexcept { return hitCount[pad].load (std::memory_order_relaxed); }
    float getPlayheadPosition (int pad) const noexcept { return playheadPosition[pad].load (std::memory_order_relaxed); }
    int getPlayheadLayer (int pad) const noexcept { return playheadLayer[pad].load (std::memory_order_relaxed); }
    float getMasterPeak (int channel) const noexcept { return masterPeak[channel & 1].load (std::memory_order_relaxed); }
    int getNumSoundingVoices() const noexcept { return soundingVoices.load (std::memory_order_relaxed); }

    /** The master bus's meters (gain reduction) and the loudness meter's readings, for
        the editor. Their getters are lock-free reads of published values. */
    const MasterFx& getMasterFx() const noexcept { return masterFx; }
    const LoudnessMeter& getLoudnessMeter() const noexcept { return loudnessMeter; }

    /** On (the default), stages whose input and whole state are what silence leaves
        are passed over, and outputs the engine has not written are not scanned (the
        caller has cleared them); off, every stage runs and every output is scanned in
        full, for comparison. Audio thread (or control side while no audio runs). */
    void setRestSkips (bool on) noexcept;

    /** Audio thread, after process(): the buses (bit k = bus k) the last block may
        have written; all of them unless the caller cleared them and rest skips are on. */
    std::uint32_t getBusesWritten() const noexcept { return busesKnownClear ? busesWritten : ~0u; }

    /** Editor: asks for a reset of the loudness meter at the next block. */
    void requestLoudnessReset() noexcept { loudnessResetRequest.fetch_add (1, std::memory_order_relaxed); }

    /** Editor: a reset asked for that the audio thread has not done yet. */
    bool isLoudnessResetPending() const noexcept
    {
        return loudnessResetRequest.load (std::memory_order_relaxed) != loudnessResetDone.load (std::memory_order_acquire);
    }

    /** Editor: the peak of a pad or of a main-output channel since the last take, reset
        to 0 in the same atomic exchange so that each block's peak is seen once. */
    float takePadPeak (int pad) noexcept { return padPeak[pad].exchange (0.0f, std::memory_order_relaxed); }
    float takeMasterPeak (int channel) noexcept { return masterPeak[channel & 1].exchange (0.0f, std::memory_order_relaxed); }

    //==============================================================================
    // Audio-thread state, public for the engine's tests and the offline renderers
    // that inspect it between blocks (never from another thread while audio runs).
    const PadValues& getLiveValues (int pad) const noexcept { return liveValues[pad]; }
    const Voice& getMainVoice (int index) const noexcept { return mainVoices[index]; }
    const Voice& getTailVoice (int index) const noexcept { return tailVoices[index]; }
    int getPadVoiceCount (int pad) const noexcept { return padVoiceCount[pad]; }
    bool isChannelActive (int pad) const noexcept { return activeChannels.contains (pad); }
    int getNumRetiredSamples() const noexcept { return numRetiredSamples; }
    int getNumRetiredPatches() const noexcept { return numRetiredPatches; }
    int getSampleGeneration (int pad, int layer) const noexcept { return sampleGeneration[pad][layer]; }
    const SampleData* getLayerSample (int pad, int layer) const noexcept { return layerSamples[pad][layer]; }
    const LayerPatch& getDefaultPatch() const noexcept { return *defaultPatch; }
    const MacroSlot& getMacroSlot (int macro, int slot) const noexcept { return macroSlots[macro][slot]; }
    int getMacroTargetCount (int pad) const noexcept { return macroTargetCount[pad]; }
    std::uint32_t getRandomState() const noexcept { return randomState; }
    std::int64_t getSampleClock() const noexcept { return sampleClock; }
    int getNumCommandsQueued() const noexcept { return commandRing.numReady(); }
    int getNumOverflowCommands();

    /** Audio thread: one hit of a pad (MIDI note-on or editor note). */
    void noteOn (int pad, int velocity) noexcept;

private:
    //==============================================================================
    // Hand-over (audio thread side)
    void applyCommands() noexcept;
    bool applyCommand (const Command& command) noexcept;
    void handBackRetired() noexcept;
    void flushOverflow();

    // Kit copy, macros and host values
    void refreshPads() noexcept;
    void applyMacros (const HostValues& host) noexcept;
    void takeHostValues (const HostValues& host) noexcept;
    void updateQuality() noexcept;
    void updateLimiterPath() noexcept;
    void playUiNotes() noexcept;
    void applyMidi (const juce::MidiMessageMetadata& event) noexcept;
    void renderRange (OutputBuses& buses, int from, int to) noexcept;
    static void sanitiseOutput (OutputBuses& buses, int numSamples, std::uint32_t busMask) noexcept;

    // Voices
    int allocateVoice (std::uint32_t serial) noexcept;
    void killFade (Voice& voice, double seconds) noexcept;
    void releasePad (int pad) noexcept;
    void fadeAllVoices() noexcept;
    bool isLayerSampleInUse (int pad, int layer, int generation) const noexcept;
    bool isPatchInUse (const LayerPatch* patch) const noexcept;
    std::uint32_t nextRandom() noexcept;
    int startDelayFor (int pad, const LayerPatch* patch) const noexcept;

    // Chunk rendering
    void renderChunk (OutputBuses& buses, int start, int n) noexcept;
    void renderVoice (Voice& voice, int n, bool offerPlayhead) noexcept;
    void guardPad (int pad, int n) noexcept;
    void runPadChannel (OutputBuses& buses, int pad, int start, int n) noexcept;
    void followRestingShapers (int n) noexcept;
    void stopPadVoices (int pad) noexcept;
    void mixSendReturns (int n) noexcept;
    /** Audio thread: tells the control side, once per prepare(), that a send (bit 1
        reverb, 2 delay) woke, so that it brings the send's rings in. */
    void noteSendAwake (int send, bool asleep) noexcept;

    /** Control side, controlMutex held: the bits (1 reverb, 2 delay) of the sends that
        some pad of the kit feeds. */
    int sendsFedByKit() const noexcept;

    /** Control side, controlMutex held: has the rings of the sends in `sends` (bits as
        above) brought in, each once per prepare(). */
    void bringSendLinesIn (int sends);

    /** Control side, controlMutex held: brings in the buffer of a pad that can sound,
        once: before a sample or patch reaches it, or once the kit gives it a drum synth. */
    void bringPadBufferIn (int pad) noexcept;
    /** Control side, controlMutex held: brings in the buffers of the pads with a drum
        synth, and the voices' "Layers" synths once a pad uses that model. */
    void bringSynthPadBuffersIn();
    /** Control side, controlMutex held: brings the voices' "Layers" synths in, once. */
    void bringLayerSynthsIn();
    void delayBuses (OutputBuses& buses, int start, int n) noexcept;
    float padGate (int pad) const noexcept;

    //==============================================================================
    KitState& kit;
    double sampleRate = 48000.0;
    bool prepared = false;

    // Hand-over
    EngineMutex controlMutex;
    SpscRing<Command> commandRing { commandRingSize, true };   // filled by the control side
    std::deque<Command> overflowCommands;
    SpscRing<UiNote> uiNoteRing { uiNoteRingSize, true };
    SpscRing<SampleData*> sampleReturnRing { sampleReturnRingSize };
    SpscRing<LayerPatch*> patchReturnRing { patchReturnRingSize };

    SampleData* layerSamples[numPads][numLayers] {};
    std::int32_t sampleGeneration[numPads][numLayers] {};
    LayerPatch* padPatches[numPads] {};

    struct RetiredSample
    {
        SampleData* sample = nullptr;
        std::int32_t pad = 0, layer = 0, generation = 0;
    };

    RetiredSample retiredSamples[maxRetiredSamples] {};
    int numRetiredSamples = 0;
    LayerPatch* retiredPatches[maxRetiredPatches] {};
    int numRetiredPatches = 0;

    // Quality
    std::atomic<int> setLevel { (int) QualityLevel::Standard };
    std::atomic<bool> forceStudio { false };
    std::atomic<int> levelInUse { -1 };
    bool setLevelIsStudio = false;
    int drumLatency = 0;
    int layersLatency[3] {};

    // Synth templates
    LayerSynthVoice layerTemplate;
    LayerPatch::Ptr defaultPatch;

    // Pad values
    PadValues kitValues[numPads];
    PadValues liveValues[numPads];
    int revisionSeen[numPads] {};
    bool macroDirty[numPads] {};
    int macroTargetCount[numPads] {};
    MacroSlot macroSlots[numMacros][numMacroSlots] {};
    float macroValues[numMacros] {};
    bool levelling = true;
    bool anySolo = false;
    float velocityCurve = 0.0f;
    float velocityExponent = 2.0f;

    // Voices
    dsp::ObjectBlock<Voice> mainVoices, tailVoices;
    // The voices' "Layers" synths (main voices first). Their pages come in once the kit
    // uses the "Layers" model (control side, controlMutex held for the flag).
    dsp::ZeroedArray<LayerSynthVoice> layerSynthSlots;
    bool layerSynthsIn = false;
    /** No voice has been active since the end of the last chunk: the chunk skips its
        passes over the voices (every voice start clears it). */
    bool voicesAtRest = true;
    /** 1 + the highest index of a main (tail) voice that may be active: the passes
        over the voices stop there. Every voice start raises it; the render pass
        lowers it to what it found. */
    int mainVoicesInUse = 0, tailVoicesInUse = 0;
    std::uint32_t noteSerial = 0;
    std::int64_t sampleClock = 0;
    int padVoiceCount[numPads] {};
    std::uint32_t roundRobinCounter[numPads] {};
    int lastRandomLayer[numPads] {};
    std::uint32_t randomState = 0x9E3779B9u;

    // Pad channels
    PadChannel::Scratch channelScratch;     // one pad renders at a time
    // The prepared channel every pad's channel starts as (from the first prepare()). A
    // pad's own channel is made from it where the pad first sounds, in a block whose
    // pages come in once the pad can sound (most kits use few of the pads).
    std::optional<PadChannel> channelTemplate;
    dsp::ZeroedArray<unsigned char> channelMemory;
    bool channelMade[numPads] {};           // audio thread, or the control side with no audio running
    PadChannel& channel (int pad) noexcept
    {
        return *std::launder (reinterpret_cast<PadChannel*> (channelMemory.data()) + pad);
    }
    /** Audio thread: the pad's channel, made from the template on first use. */
    PadChannel& madeChannel (int pad) noexcept;
    void destroyChannels() noexcept;
    PadSet activeChannels;              // the pads whose channel runs
    bool equalPowerFlag[numPads] {};
    /** The pad whose resting shaper alone follows its envelopes beside the loudness
        meter's filters in this chunk, or -1; its levels and envelopes. */
    int alongsidePad = -1;
    float alongsideLevels[maxChunk] {};
    dsp::EnvelopeRun alongsideRun {};

    // What silence lets the engine pass over (see setRestSkips)
    bool restSkips = true;
    /** The caller cleared the block's buses, and restSkips is on: a bus the engine
        has not written holds +0. */
    bool busesKnownClear = false;
    /** Buses the engine has written in this block (bit k = bus k). */
    std::uint32_t busesWritten = 0;
    /** Buses pad channels wrote in this chunk. */
    std::uint32_t chunkBusesWritten = 0;
    /** The four send buffers hold +0: no pad channel has written them since they
        were last cleared. */
    bool sendsClear = false;
    /** The first this many samples of the main mix hold +0, as the meters' check of
        the last chunk found them (nothing writes the mix between chunks). */
    int mixClearLength = 0;
    /** The playheads last published were those of a chunk that began with every
        voice at rest: none. */
    bool playheadsPublishedAtRest = false;
    /** The kit's revision when the pads were last polled. */
    int kitRevisionSeen = 0;

    // Chunk buffers
    // numPads x (left 256, right 256). Only pads that sound write theirs, so its pages
    // come in where written; the control side brings a pad's in once the pad can sound.
    dsp::ZeroedArray<float> padBuffers;
    bool padBufferIn[numPads] {};           // control side, controlMutex held
    float* padLeft (int pad) noexcept { return padBuffers.data() + (size_t) pad * 2 * maxChunk; }
    float* padRight (int pad) noexcept { return padLeft (pad) + maxChunk; }
    std::vector<float> mixLeft, mixRight, sendALeft, sendARight, sendBLeft, sendBRight,
                       returnLeft, returnRight, scratch;

    // Playhead candidates of the chunk
    float playheadCandidate[numPads] {};
    int playheadCandidateLayer[numPads] {};
    std::uint32_t playheadCandidateSerial[numPads] {};
    /** Pads whose published playhead may be other than none (position and layer -1). */
    PadSet playheadsShown;

    // Send effects and master chain
    ReverbFx reverbFx;
    DelayFx delayFx;
    // The send rings take memory only once a send is fed: the audio thread reports the
    // first wake of each (bits 1 reverb, 2 delay), the control side brings the rings in.
    int sendsReported = 0;                  // audio thread
    std::atomic<int> sendsAwoken { 0 };     // audio thread -> control side
    int sendLinesIn = 0;                    // control side, controlMutex held
    bool sendLinesMade = false;             // control side, controlMutex held
    MasterFx masterFx;          // holds the true-peak limiter of the Studio path
    LoudnessMeter loudnessMeter;
    BusDelay busDelays[OutputBuses::numBuses];
    int busDelayMask = 0;
    std::int64_t busWritePosition = 0;

    // Published for the editor
    std::atomic<float> padPeak[numPads];
    std::atomic<int> hitCount[numPads];
    std::atomic<float> playheadPosition[numPads];
    std::atomic<int> playheadLayer[numPads];
    std::atomic<float> masterPeak[2];
    std::atomic<int> soundingVoices { 0 };
    std::atomic<int> loudnessResetRequest { 0 };
    std::atomic<int> loudnessResetDone { 0 };
};

} // namespace rmx
