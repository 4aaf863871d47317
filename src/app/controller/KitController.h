#pragma once

#include "app/AppSettings.h"
#include "app/controller/EditHistory.h"
#include "app/controller/KitHost.h"
#include "app/controller/LayerValues.h"
#include "app/controller/LibraryWatch.h"
#include "app/library/LibraryListing.h"
#include "app/library/LibraryLocation.h"
#include "app/sampletools/PadExporter.h"
#include "app/sampletools/FolderScanner.h"
#include "app/sampletools/KitImport.h"
#include "app/sampletools/SampleLocator.h"
#include "engine/QualityLevel.h"
#include "model/KitModel.h"
#include "model/KitState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace rmx
{


/** The one place where user operations on the kit are carried out: single edits with
    undo and redo, operations that wait for sample loads, background workers, status
    messages and the shared settings. One per processor, built at the end of the
    processor's construction and destroyed first at its shutdown.

    Threads: every member function runs on the message thread unless its comment says
    otherwise. Work that touches the disk for longer than a moment runs on the four
    workers; their results come back as completions that pump() runs.
*/
class KitController
{
public:
    //==============================================================================
    // Records and interfaces

    /** One sentence for the help line. */
    struct StatusMessage
    {
        enum Kind : int
        {
            Info = 0,
            Warning = 1,
            Error = 2
        };

        Kind kind = Info;
        juce::String text;
    };

    /** The editor's main view; called on the message thread only. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void statusChanged (const StatusMessage&) = 0;
        virtual void busyChanged (bool busy, const juce::String& text) = 0;
        virtual void historyChanged() = 0;
        virtual void candidatesChanged() = 0;
        virtual void kitFileChanged() = 0;
        virtual void libraryChanged() = 0;
    };

    /** A background thread with a FIFO of jobs, each with its own cancel flag. The
        thread starts with the first job posted and lives until shutdown().

        A job may belong to a flow (a short name such as "import"): stopping that flow
        drops and cancels only its own jobs, so one flow's stop never ends another's save
        or copy. Untagged jobs belong to no flow and stop only with cancelAll(). */
    class Worker : public juce::Thread
    {
    public:
        using JobFunction = std::function<void (Worker&)>;
        using Completion = std::function<void()>;
        using CancelFlag = std::shared_ptr<std::atomic<bool>>;

        struct Job
        {
            JobFunction run;
            CancelFlag cancel;
            juce::String flow;     // empty: no flow
            Completion dropped;    // handed back when the job is dropped before it ran
        };

        explicit Worker (const juce::String& threadName);

        /** Shuts down (waiting up to 10 s) when the owner has not. */
        ~Worker() override;

        /** Queues a job with a new cancel flag and wakes the thread, starting it (at low
            priority) the first time. `flow` tags the job (empty: none); `dropped`, when
            given, is handed back as a completion if a cancel drops the job before it ran,
            so that its flow can report it. Any thread. */
        void post (JobFunction job, const juce::String& flow = {}, Completion dropped = {});

        /** Hands a result back to the message thread. Called by the running job. */
        void complete (Completion completion);

        /** Drops the queued jobs and sets the running job's cancel flag. Any thread. */
        void cancelAll();

        /** Drops the queued jobs of one flow and sets the running job's cancel flag when
            the job belongs to it; jobs of other flows and untagged jobs go on. Any thread. */
        void cancelFlow (const juce::String& flow);

        /** Whether a job of the flow waits or runs. Any thread. */
        bool hasFlow (const juce::String& flow) const;

        /** Whether jobs wait, one runs or completions wait for the pump. Any thread. */
        bool isActive() const;

        /** Moves the waiting completions out, in the order they were handed back. Any thread. */
        std::vector<Completion> takeCompletions();

        /** The running job's cancel flag is set, or the thread must exit. Worker thread. */
        bool shouldStop() const;

        /** The running job's cancel flag, for calls that poll one. Worker thread. */
        const std::atomic<bool>* cancelFlag() const noexcept { return jobCancel.get(); }

        /** Drops the queue, cancels the running job, tells the thread to exit and waits
            up to timeoutMs. False when the thread still runs: it is never killed, as it
            may hold a lock; the caller then keeps this object alive. Message thread. */
        bool shutdown (int timeoutMs);

        static constexpr int stopTimeoutMs = 10000;

        std::atomic<int> done { 0 }, total { 0 };

    private:
        void run() override;

        /** Takes the jobs the test picks out of the queue, hands back their `dropped`
            completions and sets the running job's flag when it matches. Under the lock. */
        void dropJobs (const std::function<bool (const juce::String& flow)>& matches);

        juce::CriticalSection lock;
        std::deque<Job> queue;
        CancelFlag runningCancel;
        juce::String runningFlow;
        CancelFlag jobCancel;
        std::vector<Completion> completions;
        juce::WaitableEvent wake;
        bool started = false;

        JUCE_DECLARE_NON_COPYABLE (Worker)
    };

    /** The undo scope of one edit: opens a gesture unless a snapshot is being restored,
        and closes it at its end. */
    class ScopedStep
    {
    public:
        ScopedStep (KitController& controller, const juce::String& name);
        ~ScopedStep();

    private:
        KitController& owner;
        bool opened = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedStep)
    };

    /** The one open command that waits for its sample loads. */
    struct Operation
    {
        int id = 0;
        bool active = false;
        bool withUndo = true;
        int pendingLoads = 0;
        juce::String name;
        std::function<StatusMessage()> summary;
        juce::StringArray problems;
    };

    /** What the pump needs of one finished pad export. */
    struct ExportOutcome
    {
        bool forDrag = false;
        bool cancelled = false;
        bool failed = false;
        bool clipped = false;
        juce::String message;
    };

    /** What the start-up needs of the migration from the former name: whether the old
        library stays in its folder because the new one was already in use. */
    struct MigrationOutcome
    {
        bool oldLibraryStays = false;
        juce::File oldFolder, newFolder;
    };

    //==============================================================================
    // Core: construction, workers and pump

    explicit KitController (KitHost& host);
    ~KitController();

    /** The periodic pass of the processor's 33 ms timer. */
    void pump();

    /** Stops all work at the user's request (not the library listing) and says so. */
    void cancelAllWork();

    /** Once per process: tells that the old library stays where it is, unless the
        setting "oldLibraryNotice" already names that folder, and records it there. */
    void noticeOldLibrary (const MigrationOutcome& migration);

    /** Shows what one finished pad export means for the user (nothing for a drag render). */
    void relayExportOutcome (const ExportOutcome& outcome);

    /** Wraps a completion so that it does nothing once this controller is gone. Any thread. */
    std::function<void()> whileAlive (std::function<void()> completion) const;

    KitHost& host;
    KitState& state;
    KitModel& model;

    //==============================================================================
    // Status messages and busy state

    /** Shows a message now, or queues it behind a held warning or error. */
    void setStatus (StatusMessage::Kind kind, const juce::String& text);

    /** Shows a message now and tells the listeners. */
    void showStatus (const StatusMessage& message);

    /** Empties the queue of waiting messages and lifts the hold. */
    void clearStatusQueue();

    /** "1 sample", "0 samples", "-2 pads". Any thread. */
    static juce::String plural (int count, const juce::String& singular, const juce::String& pluralText);

    /** Names for a message, each in double quotes: all of them with "and" before the
        last ('"a.wav", "b.wav" and "c.wav"'), or, when there are more than `shown`, the
        first `shown` and how many more ('"a.wav", "b.wav", "c.wav" and 2 more'). Any
        thread. */
    static juce::String quotedList (const juce::StringArray& names, int shown);

    /** Files told in a status message and in its log line: `lead`, then in the first
        text the first three by file name, in the second all of them by full path (a
        quotedList each). Any thread. */
    static std::pair<juce::String, juce::String> mentionFiles (const juce::String& lead,
                                                               const std::vector<juce::File>& files);

    /** A worker other than the Library Reader has work, an operation is open or an
        opened kit is still loading. */
    bool isBusyWithOtherWork() const;

    /** The kind and text of the message on show; the text may be read on any thread. */
    StatusMessage::Kind getShownKind() const noexcept { return (StatusMessage::Kind) shownKind.load(); }
    juce::String getShownText() const;

    /** Whether a warning or error holds the line now. */
    bool isHoldInForce() const;

    /** The messages waiting behind the one on show, oldest first. */
    const std::deque<StatusMessage>& getStatusQueue() const noexcept { return statusQueue; }

    /** Milliseconds of a monotonic clock for the hold; tests may replace it. */
    std::function<double()> clock;
    /** The millisecond counter the audition note-offs are due by; tests may replace it. */
    std::function<juce::uint32()> noteClock;

    static constexpr int holdMs = 6000;
    static constexpr int maxQueuedMessages = 8;

    juce::String busyText;
    bool busy = false;
    bool kitLoading = false;
    juce::String openedKitName;

    struct NoteOff
    {
        int pad = 0;
        int due = 0;
    };
    std::vector<NoteOff> pendingNoteOffs;

    //==============================================================================
    // Settings, quality and UI settings

    /** Reads the settings file into the controller's copy unless it was read already. */
    void ensureSettingsRead();

    /** Changes the controller's copy of the settings at once and hands the change to the
        settings writer thread (AppSettings::post), so the editor never waits for the disk.
        A failed write is logged by the writer and shown as a warning by the pump. */
    void updateSettings (const std::function<void (AppSettings&)>& change);

    /** Shows the failed settings writes of this instance's changes. Message thread (pump). */
    void showSettingsFailures();

    juce::File getKitDirectory() const;
    void setAutoAudition (bool on);
    juce::File getLastFolder();
    QualityLevel getDefaultQuality();
    void setDefaultQuality (QualityLevel level);
    juce::var getUiSetting (const juce::String& key, const juce::var& fallback);
    void setUiSetting (const juce::String& key, const juce::var& value);
    void setQualityLevel (QualityLevel level);
    void setRenderInStudio (bool on);

    /** The kit's one-knob bus compressor, 0..1; one undo step "Glue". */
    void setGlue (float amount);

    AppSettings settings;
    std::shared_ptr<AppSettings::Failures> settingsFailures = std::make_shared<AppSettings::Failures>();

    // The last instance to go waits here, after its workers have stopped, until every
    // posted settings change is on disk.
    AppSettings::WriterUse settingsWriterUse;

    //==============================================================================
    // Pad, layer, host and macro edits: each one undo step

    void renamePad (int pad, const juce::String& name);
    void setPadColour (int pad, juce::uint32 argb);
    void setPadCategory (int pad, int category);
    void setPadSource (int pad, int source);
    void selectSynthModel (int pad, int model);
    void setPadParam (int pad, int index, float value);
    void setLayerParam (int pad, int layer, int index, float value);
    void setHostParam (int index, float value);
    void assignToMacro (int macro, int pad, int param, float lower, float upper);
    void removeFromMacro (int pad, int param);
    void renameMacro (int macro, const juce::String& name);
    void renameKit (const juce::String& name);
    void setNormalize (bool on);
    void normalizeKit();
    void setLayerValue (int pad, int slot, LayerValue value, float v);
    void editLayerPatch (int pad, const juce::String& name, const std::function<void (LayerPatchData&)>& edit);

    /** Gives a "Layers" pad without a patch the base sound of its category. No step of its own. */
    void ensureLayerPatch (int pad);

    /** Start, end, fades and norm gain of a layer back to their defaults. No step of its own. */
    void resetSampleRegion (int pad, int layer);

    /** The pad has sample layers in use and every one plays reversed. */
    bool isReversed (int pad) const;

    /** The pad's category, or that of its slot in the default layout when it has none. */
    int effectiveCategory (int pad) const;

    /** The automatic colour of a category's group (grey for "other" and out of range). */
    static juce::uint32 groupColourOf (int category) noexcept;

    /** The drum synth model a category gets, 1..8. */
    static int synthModelFor (int category) noexcept;

    /** The base sound row of a category for a new "Layers" patch. */
    static int baseSoundFor (int category) noexcept;

    //==============================================================================
    // "Layers" patch edits: slot values and curves read back, curve nodes added, moved,
    // bent and deleted, BODY tuned to a note, and one slot copied and pasted through
    // the clipboard that every controller of the process shares. Message thread.

    /** The level (0) or pitch (1) curve of a slot. */
    enum class CurveKind : juce::int32
    {
        level = 0,
        pitch = 1
    };

    /** The slot's value as a float (switches 1 or 0); the table default when the pad is
        outside 0..127, has no patch, or the slot is outside 0..3; 0 for an index above 21. */
    float getLayerValue (int pad, int slot, LayerValue value) const;

    /** A copy of the slot's curve; the default slot's curve when the pad has no patch or
        the slot is outside 0..3. */
    LayerCurve getLayerCurve (int pad, int slot, CurveKind kind) const;

    /** Replaces a whole curve (repaired when it breaks the rules): "Level Curve" / "Pitch Curve". */
    void setLayerCurve (int pad, int slot, CurveKind kind, const LayerCurve& curve);

    /** Inserts a node at time (clamped to 0..1) with value (clamped to 0..1) and the bend
        of the node before it: "Add Level Node" / "Add Pitch Node". The new node's index,
        or -1 when the curve has 16 nodes, the time lies within 1e-4 of a neighbour, an
        input is not finite or the slot is outside 0..3. */
    int addCurveNode (int pad, int slot, CurveKind kind, float time, float value);

    /** Moves a node, never past its neighbours (1e-4 short of them); the first node stays
        at time 0, the last at time 1, and the last level node at value 0. */
    void moveCurveNode (int pad, int slot, CurveKind kind, int node, float time, float value);

    /** Sets the bend (clamped to -1..1) of the segment that starts at node `segment`. */
    void bendCurveSegment (int pad, int slot, CurveKind kind, int segment, float bend);

    /** Removes an inner node; the first and last nodes always stay. */
    void deleteCurveNode (int pad, int slot, CurveKind kind, int node);

    /** Copies one slot (the default slot when the pad has no patch) into the process-wide
        clipboard and says so. No undo step. */
    void copyLayer (int pad, int slot);

    /** Whether any controller of the process copied a slot. */
    static bool hasCopiedLayer();

    /** Replaces one slot with the copied one: "Paste Layer". Nothing before a copy. */
    void pasteLayer (int pad, int slot);

    /** Puts BODY's pitch on pitch class note (0 = C .. 11) in the octave nearest to it,
        kept within 20..20000 Hz: "Tune". */
    void tuneBodyToNote (int pad, int note);

    //==============================================================================
    // Undo history and edit gestures

    std::shared_ptr<const KitSnapshot> capture() const;
    void applyPadSnapshot (int pad, const PadSnapshot& snapshot);
    void restore (const KitSnapshot& snapshot, const std::vector<int>& hostParams);
    void openGesture (const juce::String& name);
    void closeGesture();
    void beginGesture (const juce::String& name);
    bool undo();
    bool redo();
    void notifyHistory();

    bool isModified() const noexcept { return history.serial != savedSerial; }

    EditHistory history;
    int savedSerial = 0;
    int gestureDepth = 0;
    juce::String gestureName;
    std::shared_ptr<const KitSnapshot> gestureBefore;
    bool restoring = false;

    /** Host parameters 0..33 are part of undo; the macro knobs are not. */
    static constexpr int numUndoableHostParams = 34;

    //==============================================================================
    // Operations

    void beginOperation (const juce::String& name, bool withUndo);
    void finishOperation();

    /** Counts one more load toward the open operation; the id to hand back on arrival,
        0 when no operation is open. */
    int countOperationLoad();

    /** The arrival of a load counted toward operation operationId, with its error text
        (empty on success). A failure outside its operation is shown at once. */
    void operationLoadArrived (int operationId, const juce::String& error);

    Operation operation;
    int operationCounter = 0;

    //==============================================================================
    // Host restore

    /** The controller's part of applying a restored host state; messages are the
        reader's and the loader's texts, restoredModified whether the restored kit differs
        from its kit file (RestoredKitCheck). Called only by the processor. */
    void kitReplacedByHost (const juce::StringArray& messages, bool restoredModified);

    int hostReplaceCount = 0;

    //==============================================================================
    // Candidate lists

    struct PadCandidates
    {
        juce::String folder;
        juce::Array<juce::File> files;
    };

    std::array<juce::Array<juce::File>, numCategories> kitCandidates;
    juce::String kitCandidateFolder;
    std::map<int, PadCandidates> padCandidates;
    bool candidatesStale = false;
    int linkGeneration = 0;

    //==============================================================================
    // Linking folders, candidate lists, layer loads, drops and missing samples

    /** How a load puts its sample on the layer; {} is all off. */
    struct LoadOptions
    {
        bool normalise;          // level it when the kit levels on load
        bool audition;           // play the pad once the sample is on the layer
        bool countsForOperation; // the open operation waits for it
    };

    /** How files dropped on a pad are used. */
    enum DropMode : int
    {
        place = 0,       // one file replaces layer 0; several go on the pads from the target up
        addAsLayers = 1  // into the pad's free layers (Alt held at the drop)
    };

    /** Where a pad's present sample stands in its candidate list. */
    struct CandidateInfo
    {
        int index = -1;     // position of layer 0's sample, -1 none
        int count = 0;      // length of the list, 0 without one
        juce::String text;  // "3/12", "-/12"; empty without a list
        juce::File file;    // the entry at index
        int category = -1;  // the pad's category when it has a list
    };

    /** Scans the folder on the Kit Worker (through the process-wide cache) and places its
        samples on the pads as one undo step "Link Folder". */
    void linkFolder (const juce::File& folder);

    /** Links the kit's source folder again. */
    void redistribute();

    /** Gives one pad the folder's samples of its category as its own candidates and
        places the first one ("Link Folder to Pad"). */
    void linkFolderToPad (int pad, const juce::File& folder);

    /** Rebuilds the 24 kit candidate lists from a scan. */
    void setKitCandidates (const ScanResult& result);

    /** Builds a pad's own candidate list from a scan; with link, places its first entry. */
    void setPadCandidates (int pad, const ScanResult& result, bool link);

    /** Brings the kit's and the pads' lists in line with their folders (rescans run on
        the Kit Worker). */
    void syncCandidateLists();

    /** The pad's candidates, or null; rebuilds stale lists first. */
    const juce::Array<juce::File>* getCandidateList (int pad);

    CandidateInfo getCandidateInfo (int pad);

    /** Loads the previous (delta -1) or next (+1) candidate into layer 0: "Change Sample". */
    void stepCandidate (int pad, int delta);

    /** Puts a file on a layer: a pooled sample at once, else the reference now and the
        sample when the pool's loader has decoded it. */
    void loadIntoLayer (int pad, int layer, const juce::File& file, LoadOptions options = {});

    /** Plays a pad through the engine's editor notes; its note-off follows after
        lengthMs (none below 1). */
    void playPad (int pad, float velocity, int lengthMs);

    /** Name, category, colour, candidate and (for an empty pad, or with reset) the
        category's defaults for a file about to be placed on the pad. */
    void preparePadForFile (int pad, const juce::File& file, bool reset);

    /** Files and folders dropped on a pad: replace layer 0, spread over the pads, add as
        layers, or link a dropped folder to the pad. */
    void dropFiles (int pad, const juce::Array<juce::File>& items, DropMode mode);

    /** One file onto one layer: "Replace Sample". */
    void replaceLayer (int pad, int layer, const juce::File& file);

    /** Files into the pad's free layers: "Add Layer" / "Add Layers". */
    void addLayers (int pad, const juce::Array<juce::File>& files);

    /** Searches the folders on the Kit Worker for the kit's missing samples and loads what
        it finds; userRequest reports "No missing samples" and records one undo step. */
    void resolveMissing (const juce::Array<juce::File>& folders, bool userRequest, const juce::String& busyText);

    /** Auto-audition setting of the controller's settings copy (on until it was read). */
    bool isAutoAuditionOn() const { return ! settings.loaded || settings.autoAudition; }

    /** "C1" for pad 36, "C-2" for 0, "G8" for 127. */
    static juce::String noteName (int pad);

    /** The pad clipboard shared by every instance of the process. Message thread. */
    static bool hasPadClipboard();
    static void setPadClipboard (std::unique_ptr<PadSnapshot> snapshot);
    static std::unique_ptr<PadSnapshot> copyPadClipboard();

    /** The classifier of this controller's scans; immutable, any thread. */
    const SampleClassifier& getClassifier() const noexcept { return *classifier; }

    /** Index of the last automatic missing-sample search; guarded by lock. */
    std::shared_ptr<const LocatorIndex> locatorIndex;
    int kitScanGeneration = 0;

    //==============================================================================
    // Library and kit loading

    int openGeneration = 0;
    juce::File loadingLibraryKit;

    //==============================================================================
    // Kit files: open, save, step, new kit and export with samples

    /** What saveKitTo did. targetExists: the chosen file's name with ".rmkit" names
        another item that already exists; nothing was written, the editor asks first. */
    enum class SaveOutcome
    {
        saved,
        failed,
        targetExists
    };

    /** Replaces the kit by the content of a kit file: one push to the engine, samples
        loaded in the background, no undo step, history cleared. */
    void openKit (const juce::File& file);

    /** Saves to the kit's file; false at once when it has none (the caller asks where). */
    bool saveKit();

    /** Saves to the chosen file with ".rmkit" in place of its extension; true when saved.
        Another existing item under that name is not replaced (see saveKitTo). */
    bool saveKitAs (const juce::File& file);

    /** saveKitAs that tells why it did not save; replaceTarget lets it replace an existing
        item under the adjusted name after the user agreed. */
    SaveOutcome saveKitTo (const juce::File& file, bool replaceTarget);

    /** The file a save to `chosen` writes: its extension replaced by ".rmkit". Any thread. */
    static juce::File saveTargetFor (const juce::File& chosen);

    /** Opens the previous (-1) or next (+1) kit of the current kit's bank or folder,
        wrapping around; unreadable kit files on the way are passed over with their messages. */
    void stepKit (int delta);

    /** Replaces the kit by the initial kit without a file; empty history, not modified. */
    void newKit();

    /** Writes the kit and copies of its samples into a new kit folder inside `folder`,
        named after `name`; the copies run on the Kit Worker. */
    void exportKitWithSamples (const juce::File& folder, const juce::String& name);

    /** Whether a kit file named by a restored host project may be saved to: an existing
        regular file (not a link) with the extension ".rmkit". Any thread. */
    static bool isAdoptableKitFile (const juce::File& file);

    /** Set when a host restore named a kit file that is not an existing kit file: Save
        then asks where, as for a kit without a file. Cleared by open, save and new kit. */
    bool hostKitFileRefused = false;

    //==============================================================================
    // Pad grid and pad editor edits: moving pads, reversing, removing sample layers,
    // velocity zones and the "Layers" base sounds. Each call is one undo step.

    /** Exchanges two pads whole (values, meta, layers, patch); macro targets follow their
        pads: "Swap Pads". */
    void swapPads (int from, int to);

    /** Copies pad `from` whole onto pad `to`; macro targets stay: "Copy Pad". */
    void copyPad (int from, int to);

    /** Sets every used sample layer of the pads to reversed, or back to forward when the
        current pad plays reversed now: "Reverse". */
    void toggleReverse (const juce::Array<int>& pads, int current);

    /** Removes a sample layer; the layers below it move up and layer 7 is emptied:
        "Remove Layer". */
    void removeLayer (int pad, int layer);

    /** The layer plays for every velocity 1..127: "Velocity Range". */
    void setFullVelocityRange (int pad, int layer);

    /** Loads base sound row 0..7 into the pads as their "Layers" synth (Sample pads
        switch to Synth): "Load <label>". Auditions the current pad when auto-audition is on. */
    void loadBaseSound (const juce::Array<int>& pads, int row, int current);

    //==============================================================================
    // Pad WAV export: the save dialog's file export and the drag of a pad's hit

    /** The last WAV written for a drag; a later drag of the same pad with the same key
        hands over the same file while it lies unchanged in the export folder. */
    struct LastDrag
    {
        bool valid = false;
        PadExport::Input input;
        std::uint64_t key = 0;
        juce::File file;
        juce::int64 fileSize = 0;   // right after writing; 0 when it could not be read
    };

    /** The proposed file name of the pad's hit, without extension: "Kit - Pad", the
        one part that is not empty, or "Hit". */
    juce::String suggestExportName (int pad) const;

    /** Asks the exporter to render the pad's current sound ahead of a drag; nothing
        when an equal render is prepared or running. */
    void prepareWavDrag (int pad);

    /** The file to hand to an external drag of the pad's hit, written now from the
        prepared render (or the file of the previous drag when nothing changed); else
        no file and the sentence to show in `message`. */
    juce::File fileForWavDrag (int pad, juce::String& message);

    /** Starts the export chosen in the save dialog; the file gets the extension ".wav"
        unless it has "wav" or "wave", and a taken name is never overwritten. */
    void startWavExport (int pad, const juce::File& chosen);

    std::unique_ptr<PadExporter> padExporter = std::make_unique<PadExporter>();
    LastDrag lastDrag;

    //==============================================================================
    // The kit library: its location and reachability, the listing and the factory
    // bank, opening and saving library kits, saving to a bank, kit and bank operations.
    // Message thread unless a member says otherwise.

    /** The library root: the "libraryRoot" setting when it holds an absolute path ("~"
        for the home folder), else the default kit folder. The setting is read once;
        later changes arrive through the poll and setRootSetting. While the root is not
        known (isLibraryRootKnown) this is the default kit folder, which nothing may then
        touch. Any thread. */
    juce::File getLibraryRoot() const;

    /** The default kit folder (AppPaths::kitDirectory): RMX_KIT_DIR, else the folder under
        Documents that the first call found and the poll looks for again each second, so
        that asking touches no disk. Any thread. */
    juce::File defaultLibraryRoot() const;

    /** False while the settings could not be read for a cause that may pass (no
        permission, too many open files, an I/O error) and no read or choice of this
        instance has given the root since: the root may be anywhere, so the library counts
        as unreachable and nothing is installed, listed, saved, imported or moved. The
        poll reads again; the root it then finds is taken as a changed root. Any thread. */
    bool isLibraryRootKnown() const;

    /** The root is known and is the default kit folder (paths compared ignoring case).
        Any thread. */
    bool isLibraryRootDefault() const;

    /** Whether the library can be used now, from the kept listing or the last poll. */
    bool isLibraryReachable() const;

    /** Empty when the library can be written now, else the reason as one sentence. */
    juce::String libraryWriteProblem();

    /** Follows a root chosen by another instance and notices the library going away or
        coming back. It never touches the disk itself: it takes what the library watch
        found since the last call and asks it for the next look, once a second (at once
        with `force`, and for the root setting alone when this process wrote settings).
        While a look hangs the library counts as not reachable. */
    void pollLibraryLocation (bool force);

    /** Takes in one finding of the library watch. */
    void takeLocationFinding (const LibraryWatch::Finding& found);

    /** Takes a root setting just read: a changed root is followed, one that became known
        is learned; a read that failed for a cause that may pass changes nothing. */
    void takeRootSetting (const juce::String& text, bool readFailed);

    /** The poll's verdict on the root in force: stored, and every change after the first
        told (log line, listing, listeners, message). `hung`: no look answered, so the
        listing is set to an unreachable one without reading the disk. */
    void libraryReachabilityFound (bool reachable, bool hung);

    /** Brings the open kit, the listing and the factory bank in line with a new root. */
    void libraryRootChanged (const juce::File& oldRoot, const juce::File& newRoot);

    /** Stores a root in the settings (the default folder as the empty text) and applies it. */
    void setRootSetting (const juce::String& path);

    /** Applies a root setting already stored (`rootSettingValue` form) to this instance. */
    void adoptRootSetting (const juce::String& value);

    /** The root became known: what waited for it runs, then the root is taken as a new one
        (or, when it is the folder that stood in for it, as one that came back). */
    void libraryRootLearned (const juce::File& oldRoot, const juce::File& newRoot);

    /** Why the library cannot be used while its root is not known: the settings reader's
        sentence. */
    juce::String unknownRootProblem() const;

    /** The setting that names a root: the path, or the empty text for the default folder. Any thread. */
    static juce::String rootSettingValue (const juce::String& path);

    /** Stores a moved library's new root in "Settings.xml" at once, under the settings
        locks, synced to disk: a move calls it before any old item goes, so a move cut off
        by closing the instance still leaves the setting naming the library. Library Worker. */
    static bool recordMovedRoot (const juce::File& root, juce::String& error);

    /** Finishes or puts back a library move that a kill cut off (LibraryMoveJournal.h).
        Message thread, at construction, or once the root is known when it was not then. */
    void finishInterruptedMove();

    /** Makes the folder the root without moving anything; true when it is (now) the root. */
    bool useLibraryLocationAsIs (const juce::File& folder);

    /** Makes the default kit folder the root again. */
    void resetLibraryLocation();

    /** A library move is under way (read under the move state's lock). Any thread. */
    bool isLibraryMoving() const;

    /** What every library write answers while the library is being moved. */
    static constexpr const char* libraryMovingText = "The kit library is being moved: wait until it is done (or stop it)";

    /** Starts a background read of the library; only the newest read lands in `library`. */
    void refreshLibrary();

    /** Sets the kit's library bank from its file's place in the library; a kit outside the
        library loses its bank unless `keep` is set. */
    void updateKitBank (bool keep);

    /** A listing row for any kit file, from its path alone. Any thread. */
    LibraryKit describeKitFile (const juce::File& kitFile) const;

    /** Writes the missing factory kits on the Library Worker; `restore` also writes kits
        the user deleted from a current bank and reports the result. */
    void installFactory (bool restore);

    /** The user's command to put back the factory kits. */
    void restoreFactoryBank();

    /** Opens a kit of the library: its samples are preloaded on the Kit Loader, then the
        kit opens here. A newer open or any other replacement of the kit voids it. */
    void openLibraryKit (const juce::File& kitFile);

    /** Save in place of a kit that lives in the library (a kit folder gathers its samples
        on the Library Worker). False when the kit has no file in the library. */
    bool saveCurrentKit();

    /** Points the open kit's loaded layers whose file is a source of `mapping` at its
        destination, with paths relative to kitFile's folder. */
    void remapReferences (const std::vector<std::pair<juce::File, juce::File>>& mapping, const juce::File& kitFile);

    /** The full paths of the samples that layers of the kit play now: they decoded when
        they loaded, so the plans of saves and exports ask no decoder about them. Message
        thread. */
    std::set<juce::String> playingSamples() const;

    /** What saveToBank does when the bank already holds a kit of that name. */
    enum class IfExists : int
    {
        ask = 0,
        replace = 1,
        keepBoth = 2
    };

    /** Writes the kit as a new kit of the bank (a kit file, or a kit folder with copies
        of its samples). True when the save was started. */
    bool saveToBank (const juce::String& name, const juce::String& bank, bool copySamples, IfExists ifExists);

    /** Stores the "Copy samples into the bank" switch in the settings. */
    void setCopySamplesSetting (bool copySamples);

    /** Keeps the open kit pointing at its files after its file or folder moved. */
    void kitFileMoved (const juce::File& oldFolder, const juce::File& newFolder, const juce::File& newKitFile);

    /** Makes an empty bank folder in the library; true when it was made. */
    bool createBank (const juce::String& name);

    /** Renames a library kit (its file, or its kit folder and the file inside) in its bank. */
    void renameLibraryKit (const juce::File& kitFile, const juce::String& newName);

    /** Renames a bank folder and points its kits' sample paths into the new folder; true
        when the folder was renamed (kits that could not be updated are reported). */
    bool renameBank (const juce::String& bankName, const juce::String& newName);

    /** Copies a library kit under the next free name of its bank (Library Worker). */
    void duplicateLibraryKit (const juce::File& kitFile);

    /** Moves a library kit to another bank, under a free name there. */
    void moveLibraryKit (const juce::File& kitFile, const juce::String& bankName);

    /** Moves a library kit (a kit folder with its samples) to the Trash. */
    void trashLibraryKit (const juce::File& kitFile);

    /** Moves a bank folder of the library root to the Trash. */
    void trashBank (const juce::String& bankName);

    /** The move state of the library, shared with the move job. Everything but
        `progress` is guarded by `lock`; the job raises `progress` as it goes and any
        thread reads it without the lock. */
    struct MoveShared
    {
        juce::CriticalSection lock;
        bool running = false;
        bool done = false;                  // a move ended and its report is kept
        bool ok = false;
        bool cancelled = false;
        juce::int32 filesCopied = 0;        // final progress of the last move
        juce::int32 totalFiles = 0;
        juce::int64 bytesCopied = 0;
        juce::int64 totalBytes = 0;
        bool copying = false;               // across volumes, by copy
        juce::String source, target;
        juce::String message;
        juce::StringArray details;
        LibraryLocation::Progress progress;

        /** Back to nothing moved: flags false, counts 0, texts empty. Under `lock`. */
        void reset();
    };

    std::shared_ptr<MoveShared> moveShared = std::make_shared<MoveShared>();

    /** The newest complete listing; null until the first read landed or after a root change. */
    std::shared_ptr<const LibraryListing> library;
    int libraryGeneration = 0;

    /** Empty after a factory install that succeeded, else its error. */
    juce::String factoryProblem;

    mutable juce::CriticalSection rootSettingLock;
    mutable bool rootSettingRead = false;
    mutable juce::String rootSetting;
    mutable bool rootSettingUnsure = false;   // its read failed for a cause that may pass: read again
    mutable bool rootSettingUnknown = false;  // no read or choice has given the root yet
    bool moveRecoveryHeldBack = false;        // an interrupted move waits for the root to be known
    mutable bool documentsKitsFound = false;  // under rootSettingLock
    mutable juce::File documentsKits;         // under rootSettingLock: AppPaths::documentsKitDirectory()
    int seenWriteGeneration = -1;
    juce::int64 settingsFileTime = 0;
    double lastLocationPoll = -1.0e12;
    int libraryReachableState = -1;
    int locationEpoch = 0;                    // raised by every root this instance sets itself

    /** The poll's disk work. */
    std::unique_ptr<LibraryWatch> libraryWatch = std::make_unique<LibraryWatch>();


    //==============================================================================
    // Library move: the preview that plans a move to a chosen folder, the move job on
    // the Library Worker, its progress, stop and report. Message thread unless a
    // member says otherwise.

    /** A plain copy of the move state for the location panel. */
    struct LocationMove
    {
        bool running = false, done = false, ok = false, cancelled = false;
        juce::int32 filesDone = 0;          // live while running, else the final number
        juce::int32 totalFiles = 0;
        juce::int64 bytesDone = 0;
        juce::int64 totalBytes = 0;
        bool copying = false;
        juce::String source, target, message;
        juce::StringArray details;
    };

    /** Plans a move of the library to the folder the user chose, on the Library Worker. */
    void previewLibraryLocation (const juce::File& folder);

    /** Carries out the planned move on the Library Worker; refusals change nothing. */
    void moveLibrary();

    /** The move state, copied under its lock, with live progress while a move runs. Any thread. */
    LocationMove getLocationMove() const;

    /** Stops a running move or preview; other work of the Library Worker goes on. */
    void cancelLibraryMove();

    /** Forgets plan, choice and report unless a move runs. */
    void clearLocationFlow();

    std::shared_ptr<const LibraryLocation::Plan> locationPlan;
    LibraryLocation::Resolved locationChoice;
    int locationPreviewGeneration = 0;
    int locationPreviewPending = 0;

    //==============================================================================
    // Import of a folder of sample folders as a bank

    /** What the import panel asks for. */
    struct ImportOptions
    {
        juce::String bank;          // as typed, trimmed; empty: the preview's name
        bool copySamples = true;    // kits in the folder form with copies of their samples
        int mode = importPerSubfolder;
    };

    /** The result of the last import, a plain copy. */
    struct ImportSummary
    {
        bool done = false;
        bool cancelled = false;
        juce::String bank;
        int kits = 0;               // kits written
        int samples = 0;            // samples placed on pads of the written kits
        int notFit = 0;             // files that found no free pad
        juce::int64 bytes = 0;      // samples copied or referenced
        juce::StringArray kitNames, leftOut, problems;

        /** The one-line report. Any thread. */
        juce::String text() const;
    };

    /** The import state shared with the import job. The counters are atomics that the
        editor may read on any tick without the lock; the texts and the summary are
        guarded by `lock`. */
    struct ImportShared
    {
        juce::CriticalSection lock;
        std::atomic<bool> running { false };
        std::atomic<int> kitsDone { 0 };        // kits attempted (written or failed)
        std::atomic<int> kitsTotal { 0 };
        std::atomic<int> currentIndex { 0 };
        juce::String currentKit;                // empty when none
        ImportSummary summary;
    };

    /** Reads the folder on the Library Worker and keeps what importing it would give. */
    void previewImport (const juce::File& folder);

    /** Builds and writes the previewed kits into a bank on the Library Worker. */
    void startImport (const ImportOptions& options);

    /** A copy of the summary, taken under the import lock. Any thread. */
    ImportSummary getImportSummary() const;

    /** The name of the kit being built, empty when none. Any thread. */
    juce::String getImportCurrentKit() const;

    /** Stops the running preview or import; other work of the Library Worker goes on. */
    void cancelImport();

    /** Forgets preview and summary unless an import runs. */
    void clearImport();

    std::shared_ptr<const ImportPreview> importPreview;
    int importPreviewGeneration = 0;
    int importPreviewPending = 0;
    const std::shared_ptr<ImportShared> importShared = std::make_shared<ImportShared>();

    //==============================================================================
    // Retrying missing samples

    /** Looks again, quietly on the Kit Worker, for the samples of layers marked missing
        and loads those found; one message says how many came back, none when nothing did. */
    void retryMissingSamples();

    //==============================================================================
    // Listeners and workers

    juce::ListenerList<Listener> listeners;

    std::unique_ptr<Worker> kitWorker, libraryWorker, libraryReader, kitLoader;

    /** Guards what other threads read of the controller. */
    juce::CriticalSection lock;

private:
    //==============================================================================
    // Services of neighbouring parts of the program.
    void joinSharedCaches();
    void leaveSharedCaches();
    MigrationOutcome runNameMigration();
    void buildClassifier();
    juce::File resolveFromLibrary (const FileRef& ref, const juce::File& kitFile);
    std::vector<ExportOutcome> takeExportOutcomes();
    bool isExportingFile() const;
    void cancelExports();
    void releaseExporter();
    juce::File findMovedKitFile (const juce::File& kitFile, const juce::String& bank);
    float synthLevelFor (int model, int category);
    int normalisePad (int pad);

    //==============================================================================
    void writeStartLine();
    void sendDueNoteOffs();
    void reportKitLoaded();
    void showNextQueuedStatus();
    void updateBusyState();

    bool moveThroughHistory (std::vector<EditHistory::Entry>& from, std::vector<EditHistory::Entry>& to,
                             const juce::String& verb);
    void setHostValue (int index, float value);
    bool editPad (int pad) const noexcept { return KitModel::isValidPad (pad); }
    void giveSynthOfCategory (int pad);
    void keepCandidatesOrDrop();
    void stopLibraryKitLoad();
    void closeAllGestures();
    void dropCandidateLists();

    void applyLink (const ScanResult& result);
    void spreadFiles (int pad, const juce::Array<juce::File>& files);
    void levelLayer (int pad, int layer, const SampleData& sample);
    void rescanPadFolder (int pad, const juce::String& folder);

    /** The colour of a pad given a file of category: its group colour, unless the user
        chose a colour other than the automatic one. */
    static juce::uint32 placedColour (const PadMeta& meta, int category) noexcept;

    std::unique_ptr<const SampleClassifier> classifier;

    std::shared_ptr<int> lifeToken;
    std::atomic<int> shownKind { 0 };
    std::shared_ptr<const juce::String> shownText;
    double shownAt = -1.0e12;
    std::deque<StatusMessage> statusQueue;

    JUCE_DECLARE_NON_COPYABLE (KitController)
};

} // namespace rmx
