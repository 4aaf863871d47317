// The processor's side of the live kit: listening to the kit model, keeping the
// engine in step with it, finding sample files, the initial kit and the 33 ms timer.

#include "processor/PluginProcessor.h"

#include "app/InitKit.h"
#include "app/controller/KitController.h"
#include "model/KitSerializer.h"
#include "platform/ProcessExit.h"
#include "processor/MessageThreadHold.h"

#include <cmath>

namespace rmx
{

namespace
{
    bool isMessageThread()
    {
        auto* mm = juce::MessageManager::getInstanceWithoutCreating();
        return mm != nullptr && mm->isThisTheMessageThread();
    }

    float unitValue (float v, float ifNotFinite) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : ifNotFinite;
    }

    // Whether the model's object differs from the one last handed to the engine.
    // If so it becomes the mirrored one and gains the reference that the command
    // carries (the engine takes that reference over).
    template <typename Object>
    bool handOverIfChanged (Object* current, const Object*& mirrored) noexcept
    {
        if (current == mirrored)
            return false;

        mirrored = current;
        if (current != nullptr)
            current->incReferenceCount();
        return true;
    }
}

//==============================================================================
void RuskarProcessor::kitModelChanged (KitModel&, KitModel::Change change, int, int)
{
    ++kitModelChanges;

    if (change == KitModel::Change::cleared || change == KitModel::Change::layer)
        samplesChanged = true;

    if (holdPushes)
        return;

    const juce::ScopedLock sl (stateLock);
    if (pendingHostState == nullptr)
        pushToEngineLocked (kitModel);
}

void RuskarProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) { ++uiStateChanges; }
void RuskarProcessor::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { ++uiStateChanges; }
void RuskarProcessor::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { ++uiStateChanges; }
void RuskarProcessor::valueTreeRedirected (juce::ValueTree&) { ++uiStateChanges; }

void RuskarProcessor::handleAsyncUpdate()
{
    const platform::ProcessExit::Scope exitScope;
    if (exitScope.isOpen())
        tick.runIfRunning ([this] { applyPendingHostState(); });
}

//==============================================================================
void RuskarProcessor::pushToEngineLocked (const KitModel& model)
{
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            SampleData* sample = model.layers[p][l].sample.get();
            if (! handOverIfChanged (sample, mirror.samples[p][l]))
                continue;

            Engine::Command c;
            c.kind = Engine::Command::SetLayerSample;
            c.pad = p;
            c.layer = l;
            c.sample = sample;
            engine.postCommand (c);
        }

    for (int p = 0; p < numPads; ++p)
    {
        LayerPatch* patch = model.patches[p].get();
        if (! handOverIfChanged (patch, mirror.patches[p]))
            continue;

        Engine::Command c;
        c.kind = Engine::Command::SetPadPatch;
        c.pad = p;
        c.patch = patch;
        engine.postCommand (c);
    }

    for (int m = 0; m < numMacros; ++m)
        for (int s = 0; s < KitModel::numMacroSlots; ++s)
        {
            const MacroTarget& t = model.macros[m].targets[s];
            if (t.sameAs (mirror.targets[m][s]))
                continue;

            mirror.targets[m][s] = t;

            Engine::Command c;
            c.kind = Engine::Command::SetMacroTarget;
            c.macro = m;
            c.slot = s;
            c.targetPad = ((unsigned) t.pad < (unsigned) numPads && (unsigned) t.param < (unsigned) numPadParams) ? t.pad : -1;
            c.param = t.param;
            c.value0 = unitValue (t.min, 0.0f);
            c.value1 = unitValue (t.max, 1.0f);
            engine.postCommand (c);
        }
}

void RuskarProcessor::pushKitToEngine()
{
    const juce::ScopedLock sl (stateLock);
    if (pendingHostState == nullptr)
        pushToEngineLocked (kitModel);
}

//==============================================================================
juce::File RuskarProcessor::resolveFile (const FileRef& ref, const juce::File& kitFile) const
{
    if (const auto f = ref.existingFile (kitFile); f != juce::File())
        return f;

    if (fileResolver)
        return fileResolver (ref, kitFile);

    return {};
}

void RuskarProcessor::forEachLayerFile (const KitModel& model, const juce::File& kitFile,
                                        const std::function<void (int, int, const FileRef&, const juce::File&)>& visit) const
{
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            const FileRef ref = model.layers[p][l].file;
            if (ref.hasPath())
                visit (p, l, ref, resolveFile (ref, kitFile));
        }
}

void RuskarProcessor::resolveAndLoadLayers()
{
    const int generation = kitLoadGeneration.load();

    forEachLayerFile (kitModel, kitModel.kitFile, [this, generation] (int p, int l, const FileRef& ref, const juce::File& f)
    {
        if (f == juce::File())
        {
            kitModel.setLayerFile (p, l, ref, true);
            return;
        }

        FileRef found = ref;
        found.path = f.getFullPathName();

        if (auto sample = samplePool.getIfLoaded (f))
        {
            kitModel.setLayerSample (p, l, sample, found);
            return;
        }

        samplePool.loadAsync (f, [this, p, l, ref, found, generation] (SampleData::Ptr sample, const juce::String& error)
        {
            // Runs on the message thread from the timer, which stops before the
            // processor goes away.
            const int pad = juce::jlimit (0, numPads - 1, p);
            const int layer = juce::jlimit (0, numLayers - 1, l);

            if (kitLoadGeneration.load() != generation || kitModel.layers[pad][layer].file != ref)
                return;

            // A file that was there but is no audio the engine reads is no missing
            // sample: a search would only find it again.
            if (sample != nullptr)
                kitModel.setLayerSample (pad, layer, sample, found);
            else if (SampleData::isNotFoundError (error))
                kitModel.setLayerFile (pad, layer, ref, true);
            else
                kitModel.setLayerUnreadable (pad, layer, found);
        });
    });
}

//==============================================================================
void RuskarProcessor::loadInitKit()
{
    ++kitLoadGeneration;
    holdPushes = true;

    for (int p = 0; p < numPads; ++p)
        kitState.resetPad (p);
    kitState.setNormalize (true);
    kitState.bumpKitRevision();

    kitModel.clear();
    if (kitModel.name != "Init Kit")
    {
        kitModel.name = "Init Kit";
        kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    }

    for (int row = 0; row < InitKit::numRows; ++row)
        applyInitKitPad (kitState, kitModel, row);

    if (kitModel.kitFile != juce::File())
    {
        kitModel.kitFile = juce::File();
        kitModel.notify (KitModel::Change::kitInfo, -1, -1);
    }

    holdPushes = false;
    pushKitToEngine();

    samplesChanged = true;
}

std::unique_ptr<juce::XmlElement> RuskarProcessor::createKitXml (const juce::File& kitFile) const
{
    return KitSerializer::toXml (kitState, kitModel, collectFxValues(), kitFile);
}

//==============================================================================
void RuskarProcessor::timerCallback()
{
    // The tick's lock is held while this runs, and the destructor's stop waits for it:
    // without end while this runs own code, and within its bound while a step is inside
    // a call marked as one that may wait for another thread (into the host or the
    // editor), after which this goes on inside a freed instance (see ShutdownWaits).
    const platform::ProcessExit::Scope exitScope;
    if (! exitScope.isOpen())
        return;

    if (isMessageThread())
        applyPendingHostState();

    if (engine.serviceMessageThread() > 0)
        samplesChanged = true;

    samplePool.deliverFinished();

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (samplesChanged.exchange (false) || now - lastPoolTrimMs > 1000.0)
    {
        lastPoolTrimMs = now;
        samplePool.purge (poolBudgetBytes);
    }

    if (controller != nullptr)
        controller->pump();

    refreshStateCache (false);

    // Last, and through a copy that this frame holds: after the destructor gave up on a
    // refresh stuck in a call into the host, nothing of the instance is touched again.
    if (const auto tickEditor = editorTick)
    {
        const MessageThreadHold::Mark callsEditor (MessageThreadHold::mayWait);
        tickEditor();
    }
}

void RuskarProcessor::setEditorTick (std::function<void()> tick)
{
    editorTick = std::move (tick);
}

} // namespace rmx
