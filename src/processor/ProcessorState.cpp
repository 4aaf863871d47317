// The instance's state in the host's project: the snapshot kept on the message
// thread, saving it as the toolkit's XML block, restoring a block on any thread and
// applying the restored state on the message thread.

#include "processor/PluginProcessor.h"

#include "app/controller/KitController.h"
#include "app/controller/RestoredKitCheck.h"
#include "model/KitSerializer.h"
#include "model/NumberText.h"
#include "model/XmlText.h"

#include <cmath>
#include <limits>

namespace rmx
{

namespace
{
    // Reading compares these tags without regard to case, so a block whose tags differ only in
    // case is still accepted.
    constexpr const char* stateTag = "RuskarMaxState";
    constexpr const char* kitTag = "RuskarMaxKit";
    constexpr const char* uiTag = "UiState";
    constexpr const char* paramsTag = "Params";

    bool isMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    // Looks at direct children only, in document order. The result still belongs to the parent,
    // and is null when no child matches.
    const juce::XmlElement* firstChildIgnoringCase (const juce::XmlElement& parent, const char* tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;
        return nullptr;
    }

    // The array must be indexed by host parameter. Only the entries before macro_1 are effect
    // values, so the macros stay out of the kit's set.
    juce::NamedValueSet fxFrom (const float* values)
    {
        juce::NamedValueSet fx;
        for (int i = 0; i < HostParam::macro_1; ++i)
            fx.set (juce::Identifier (hostParamInfo (i).id), (double) values[i]);
        return fx;
    }

    // An attribute read as a whole number, limited to 32 bits, then to 0..maximum.
    int clampedInteger (const juce::String& text, int maximum)
    {
        auto v = parseInt64 (text, 0);
        // With a maximum of 127, "5000000000" becomes 2147483647 and then 127, while "-5" becomes
        // 0.
        v = juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
        return (int) juce::jlimit<int64_t> (0, maximum, v);
    }
}

//==============================================================================
bool RuskarProcessor::hasPendingHostState() const
{
    // A restore on another thread may replace the pointer at any moment, so even the null test
    // needs the lock.
    const juce::ScopedLock sl (stateLock);
    return pendingHostState != nullptr;
}

// Folds three change counters into one number that tells whether the snapshot is still current.
// Parameter changes are not counted; writeStateBlock brings those in when saving.
std::uint64_t RuskarProcessor::currentSignature() const noexcept
{
    // Going through 32 bits first keeps a negative counter from filling the upper half with ones.
    // A kit revision of 1 with the other counters at 0 gives 4294967296.
    const auto kitRevision = (std::uint64_t) (std::uint32_t) kitState.getKitRevision();
    const auto modelChanges = (std::uint64_t) (std::uint32_t) kitModelChanges.load();
    const auto uiChanges = (std::uint64_t) (std::uint32_t) uiStateChanges.load();
    return (kitRevision << 32) ^ (modelChanges * 2654435761ull) ^ (uiChanges * 40503ull);
}

// Builds from its arguments rather than the live kit, so the periodic snapshot and a restore,
// which passes its own scratch kit, produce the same layout. The host parameters are missing here
// on purpose: writeStateBlock adds them at the moment of saving.
std::unique_ptr<juce::XmlElement> RuskarProcessor::buildStateDocument (const KitState& state, const KitModel& model,
                                                                       const juce::NamedValueSet& fx,
                                                                       const juce::File& kitFile, int quality,
                                                                       bool renderStudio,
                                                                       const juce::XmlElement* uiXml) const
{
    auto doc = std::make_unique<juce::XmlElement> (stateTag);
    doc->setAttribute ("version", TAMBERLO_VERSION_STRING);
    doc->setAttribute ("quality", qualityName (quality));
    doc->setAttribute ("renderStudio", renderStudio ? "1" : "0");

    const bool hasFile = kitFile != juce::File();
    if (hasFile)
        doc->setAttribute ("kitFile", kitFile.getFullPathName());
    if (model.libraryBank.isNotEmpty())
        doc->setAttribute ("libraryBank", model.libraryBank);
    // For a kit file "/kits/Deep.xml" this stores "Deep". Without a kit file both attributes are
    // absent.
    if (hasFile)
        doc->setAttribute ("libraryKit", kitFile.getFileNameWithoutExtension());

    doc->addChildElement (KitSerializer::toXml (state, model, fx, kitFile).release());

    // Copied because the caller keeps its element: a restore still needs it later to rebuild the
    // UI tree.
    if (uiXml != nullptr)
        doc->addChildElement (new juce::XmlElement (*uiXml));

    return doc;
}

// Rebuilds the snapshot in two locked steps with the slow building between them, so other threads
// are not held up by it. Forcing skips only the waiting interval; an unchanged signature still
// returns early.
void RuskarProcessor::refreshStateCache (bool force)
{
    // While a restore waits to be applied, the cache already holds the restored document and the
    // live model is still the old one, so building now would save the wrong kit.
    if (hasPendingHostState())
        return;

    const auto signature = currentSignature();
    const double now = stateClockMs();
    std::uint64_t generation = 0;

    {
        const juce::ScopedLock sl (stateLock);
        if (stateCache != nullptr && stateSignature == signature)
            return;
        // The timer does not force, so a stream of edits costs at most one build per interval.
        if (! force && now - stateBuiltAt < snapshotIntervalMs)
            return;
        generation = stateGeneration;
    }

    // The live kit is read without a lock: its model belongs to this (the message)
    // thread and its numbers are atomics. A restore meanwhile raises the generation.
    std::unique_ptr<juce::XmlElement> ui;
    if (uiState.isValid())
        ui = uiState.createXml();

    std::shared_ptr<const juce::XmlElement> doc (buildStateDocument (kitState, kitModel, collectFxValues(),
                                                                     kitModel.kitFile, qualityLevel.load(),
                                                                     renderInStudio.load(), ui.get()));

    const juce::ScopedLock sl (stateLock);
    // If a restore came in during the build, this document describes the kit before it and is
    // dropped.
    if (stateGeneration != generation || pendingHostState != nullptr)
        return;

    stateCache = std::move (doc);
    // This signature was taken before the build, so a change made during it leaves a mismatch and
    // a later refresh builds again.
    stateSignature = signature;
    stateBuiltAt = now;
}

//==============================================================================
void RuskarProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Only the message thread may read the live model. A call from another thread saves the last
    // snapshot as it stands.
    if (isMessageThread())
    {
        applyPendingHostState();
        refreshStateCache (true);
    }

    std::shared_ptr<const juce::XmlElement> doc;
    {
        const juce::ScopedLock sl (stateLock);
        // The shared pointer keeps this document alive while it is written outside the lock, even
        // if a refresh or a restore swaps the cache meanwhile.
        doc = stateCache;
    }

    // Before the first snapshot exists, the block holds an empty state element, which still
    // receives the host parameters.
    if (doc != nullptr)
        writeStateBlock (*doc, destData);
    else
        writeStateBlock (juce::XmlElement (stateTag), destData);
}

void RuskarProcessor::writeStateBlock (const juce::XmlElement& document, juce::MemoryBlock& destData) const
{
    // Read once, so that the kit's effect values and the parameter list in one block agree even
    // while automation is running.
    float values[numHostParams];
    for (int i = 0; i < numHostParams; ++i)
        values[i] = hostParamValue (i);

    // The snapshot is shared and const, so the changes go into a copy.
    juce::XmlElement copy (document);

    // Automation alone never rebuilds the snapshot, so the kit's effect values in it
    // may be older than the parameters: bring them to the moment of saving as well,
    // so that the block restores and saves again to the very same document.
    for (auto* kit : copy.getChildIterator())
    {
        if (! kit->getTagName().equalsIgnoreCase (kitTag))
            continue;

        while (auto* old = kit->getChildByName ("Fx"))
            kit->removeChildElement (old, true);

        // Created at the first value that differs from its default. With all effects at their
        // defaults the kit has no such element, and a restore starts from the defaults anyway.
        juce::XmlElement* fx = nullptr;
        for (int i = 0; i < HostParam::macro_1; ++i)
        {
            const auto& row = hostParamInfo (i);
            const float v = row.sanitise (values[i]);
            if (v == row.defaultValue)
                continue;
            if (fx == nullptr)
                fx = kit->createNewChildElement ("Fx");
            fx->setAttribute (row.id, floatToExactString (v));
        }
        // Only the first kit element is brought up to date, as it is the one a restore reads.
        break;
    }

    // Holds every host parameter, macros included, as read and without sanitising; a restore
    // sanitises them.
    auto* params = copy.createNewChildElement (paramsTag);
    for (int i = 0; i < numHostParams; ++i)
        params->setAttribute (juce::Identifier (hostParamInfo (i).id), floatToExactString (values[i]));

    // "VC2!", a 32-bit length, the single-line text and a zero byte.
    copyXmlToBinary (copy, destData);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> RuskarProcessor::sanitiseUiState (const juce::XmlElement* stored)
{
    // The result is never null, and only the attributes handled below get through. One that is
    // absent from the stored element stays absent.
    auto ui = std::make_unique<juce::XmlElement> (uiTag);
    if (stored == nullptr)
        return ui;

    if (stored->hasAttribute ("scale"))
    {
        const auto scaleText = stored->getStringAttribute ("scale");
        // A scale that is no finite number is left out, while a finite one is limited: 3.5 becomes
        // 2.0.
        if (canonicalNumber (scaleText).isNotEmpty())
        {
            const float f = parseFloat (scaleText, std::numeric_limits<float>::quiet_NaN());
            if (std::isfinite (f))
                ui->setAttribute ("scale", (double) juce::jlimit (0.7f, 2.0f, f));
        }
    }

    if (stored->hasAttribute ("view"))
        ui->setAttribute ("view", stored->getStringAttribute ("view") == "pro" ? "pro" : "easy");

    // The maxima are inclusive and the minimum is 0, so a "proTab" of "9" is stored as 2.
    static constexpr struct { const char* key; int maximum; } integers[] = {
        { "bank", 7 }, { "pad", 127 }, { "group", 7 }, { "proTab", 2 }, { "keys", 1 },
        { "layer", 7 }, { "macro", 15 }, { "audition", 1 }
    };

    for (const auto& k : integers)
        if (stored->hasAttribute (k.key))
            ui->setAttribute (k.key, clampedInteger (stored->getStringAttribute (k.key), k.maximum));

    return ui;
}

//==============================================================================
void RuskarProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The smallest usable block has a 4-byte mark, a 4-byte length and one byte of text. Each
    // early return here leaves the current state untouched.
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const char*> (data);
    // The bytes "VC2!" read as a little-endian number.
    if (juce::ByteOrder::littleEndianInt (bytes) != (juce::uint32) 0x21324356)
        return;

    // Read as signed, so a length with its top bit set counts as negative and is refused.
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return;

    // The guarded parser: the bytes may be damaged or hostile.
    std::unique_ptr<juce::XmlElement> root;
    // The stored length is not relied on beyond the block's end: a 58-byte block that claims 100
    // bytes of text is read for 50. A zero first byte means there is no text.
    if (bytes[8] != 0)
        root = parseXmlBytes (bytes + 8, (size_t) juce::jmin ((juce::int64) length, (juce::int64) sizeInBytes - 8));

    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (stateTag))
        return;

    // Runs one restore at a time, since each sets parameters, quality and kit in several steps.
    // The lock is separate from stateLock, which is held only for the short exchange at the end.
    const juce::ScopedLock restoring (restoreLock);
    restoreFromDocument (*root);
}

// Builds the whole kit in scratch objects, then publishes its numbers, engine commands and
// snapshot together under stateLock. The live model is left alone, because it belongs to the
// message thread; applyPendingHostState copies it there.
void RuskarProcessor::restoreFromDocument (const juce::XmlElement& root)
{
    auto pending = std::make_unique<PendingHostState>();
    pending->state = std::make_unique<KitState>();
    pending->model = std::make_unique<KitModel>();

    auto& state = *pending->state;
    auto& model = *pending->model;

    for (int p = 0; p < numPads; ++p)
        state.resetPad (p);
    state.setNormalize (true);

    const auto* kitElement = firstChildIgnoringCase (root, kitTag);
    // A document without a kit element goes through the same reading with an empty one, and its
    // kit file path is ignored.
    const juce::XmlElement emptyKit (kitTag);

    if (kitElement != nullptr)
    {
        const auto path = root.getStringAttribute ("kitFile");
        // A relative path would depend on the host's working directory, so it is not taken.
        if (path.startsWithChar ('~') || path.startsWithChar ('/'))
            pending->kitFile = juce::File (path);
    }

    const auto result = KitSerializer::fromXml (kitElement != nullptr ? *kitElement : emptyKit, state, model);

    if (! model.kitFile.getFullPathName().equalsIgnoreCase (pending->kitFile.getFullPathName()))
    {
        model.kitFile = pending->kitFile;
        model.notify (KitModel::Change::kitInfo, -1, -1);
    }

    model.libraryBank = root.getStringAttribute ("libraryBank").substring (0, maxLibraryBankLength);
    pending->messages.addArray (result.messages);

    if (result.ok)
    {
        // Samples are loaded on this thread and before stateLock is taken, so the engine is handed
        // the kit together with its samples.
        forEachLayerFile (model, pending->kitFile, [&] (int p, int l, const FileRef& ref, const juce::File& file)
        {
            juce::String error;
            SampleData::Ptr sample;

            if (file != juce::File())
                sample = samplePool.loadSync (file, error);

            // Three outcomes: a loaded sample, a missing file that keeps its stored reference, or
            // a file that was found but cannot be read and keeps the path where it was found. A
            // file that could not be located leaves the error empty and so adds no message.
            if (sample != nullptr)
            {
                FileRef found = ref;
                found.path = file.getFullPathName();
                model.setLayerSample (p, l, sample, found);
            }
            else if (file == juce::File() || SampleData::isNotFoundError (error))
            {
                model.setLayerFile (p, l, ref, true);
                if (error.isNotEmpty())
                    pending->messages.add (error);
            }
            else
            {
                FileRef found = ref;
                found.path = file.getFullPathName();
                model.setLayerUnreadable (p, l, found);
                pending->messages.add (error);
            }
        });
    }

    // Host values: defaults, then the kit's effect values, then "Params".
    float values[numHostParams];
    for (int i = 0; i < numHostParams; ++i)
        values[i] = hostParamInfo (i).defaultValue;

    // The kit supplies only effect values, so a macro comes from the parameter list or stays at
    // its default.
    if (kitElement != nullptr && result.ok)
        for (int i = 0; i < HostParam::macro_1; ++i)
            if (const auto* v = result.fx.getVarPointer (juce::Identifier (hostParamInfo (i).id)))
                values[i] = (float) (double) *v;

    if (const auto* params = firstChildIgnoringCase (root, paramsTag))
        for (int i = 0; i < numHostParams; ++i)
        {
            const juce::Identifier id (hostParamInfo (i).id);
            // The value from the earlier steps is passed as the fallback for text that does not
            // parse.
            if (params->hasAttribute (id.toString()))
                values[i] = parseFloat (params->getStringAttribute (id), values[i]);
        }

    pending->uiStateXml = sanitiseUiState (firstChildIgnoringCase (root, uiTag));

    for (int i = 0; i < numHostParams; ++i)
        values[i] = hostParamInfo (i).sanitise (values[i]);

    const auto quality = qualityFromName (root.getStringAttribute ("quality"));
    const bool renderStudio = parseInt64 (root.getStringAttribute ("renderStudio"), 0) != 0;

    // Must come before the snapshot, which reads the parameters back, and is done without holding
    // stateLock.
    for (int i = 0; i < numHostParams; ++i)
        setHostParameter (i, values[i]);

    // The snapshot holds the effect values as the parameters now hold them: a host
    // parameter keeps its value as a normalised float, so -7 may come back as
    // -6.9999995, and the snapshot must not differ from what the live kit writes.
    float held[numHostParams];
    for (int i = 0; i < numHostParams; ++i)
        held[i] = hostParamValue (i);

    // Built here so that a save right after the restore, even from another thread, gets the
    // restored kit before the message thread has applied it.
    std::shared_ptr<const juce::XmlElement> snapshot (buildStateDocument (state, model, fxFrom (held),
                                                                          pending->kitFile, (int) quality,
                                                                          renderStudio, pending->uiStateXml.get()));

    // Compared on this thread, which already reads the samples: the message thread only
    // takes the answer, so an editor stays responsive while a host loads its project.
    pending->modified = RestoredKitCheck::isModified (state, model, held, pending->kitFile);

    applyQuality (quality);

    // The setting is part of the saved document but has no counter of its own, so a change raises
    // one that the signature includes.
    if (renderInStudio.exchange (renderStudio) != renderStudio)
        ++kitModelChanges;

    std::unique_ptr<PendingHostState> replaced;
    {
        const juce::ScopedLock sl (stateLock);
        // The first counter makes a snapshot build in progress discard its result; the second
        // makes sample loads begun for the previous kit drop theirs.
        ++stateGeneration;
        ++kitLoadGeneration;
        kitState.assignFrom (state);
        pushToEngineLocked (model);
        stateCache = std::move (snapshot);
        replaced = std::move (pendingHostState);
        // From here until the message thread takes it, kitModelChanged and pushKitToEngine send
        // nothing, so the old live model cannot undo what the engine was just given.
        pendingHostState = std::move (pending);
    }

    // An earlier restore that was never applied is freed outside the lock, so releasing its kit
    // holds up no other thread.
    replaced.reset();

    if (isMessageThread())
        applyPendingHostState();
    else
        triggerAsyncUpdate();
}

//==============================================================================
void RuskarProcessor::applyPendingHostState()
{
    if (! isMessageThread())
        return;

    std::unique_ptr<PendingHostState> pending;
    {
        const juce::ScopedLock sl (stateLock);
        // Taking the pointer out under the lock means each restore is applied once, whether the
        // async update, the timer or a save gets here first.
        pending = std::move (pendingHostState);
    }

    if (pending == nullptr)
        return;

    // Without this, each change notified during the copy could push a half-replaced model to the
    // engine. One push follows below.
    holdPushes = true;
    kitModel.assignFrom (*pending->model);
    if (! kitModel.kitFile.getFullPathName().equalsIgnoreCase (pending->kitFile.getFullPathName()))
    {
        kitModel.kitFile = pending->kitFile;
        kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    }
    holdPushes = false;

    {
        // An edit made after the restore but before this point is overwritten: the
        // restored numbers win, as they already did on the audio thread.
        const juce::ScopedLock sl (stateLock);
        // If a newer restore has arrived, its numbers are already in kitState and must not be
        // replaced by these older ones.
        if (pendingHostState == nullptr)
            kitState.assignFrom (*pending->state);
    }

    auto tree = pending->uiStateXml != nullptr ? juce::ValueTree::fromXml (*pending->uiStateXml) : juce::ValueTree();
    // The UI state ends up as a valid tree in either case, so the next snapshot has a UI element
    // to write.
    uiState = tree.isValid() ? tree : juce::ValueTree (uiTag);

    {
        const juce::ScopedLock sl (stateLock);
        // Posts only what differs from the mirror left by the restore's own push, and is skipped
        // when a newer restore is waiting.
        if (pendingHostState == nullptr)
            pushToEngineLocked (kitModel);
    }

    // Has the next timer tick trim the sample pool, since the replaced kit may have let go of
    // samples.
    samplesChanged = true;

    // Told last and outside the locks, when model, numbers, UI state and engine have all been
    // updated.
    if (controller != nullptr)
        controller->kitReplacedByHost (pending->messages, pending->modified);
}

} // namespace rmx
