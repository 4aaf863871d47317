// Undo on whole-kit snapshots: gestures bracket edits, the outermost one records a step
// when the kit changed, and undo and redo write a snapshot back field by field.

#include "app/controller/KitController.h"


namespace rmx
{

namespace
{
    // The pointer test settles the usual case of a shared patch, and two nulls, without comparing
    // contents. Null never equals an existing patch.
    bool samePatch (const KitModel::PatchPtr& a, const KitModel::PatchPtr& b)
    {
        if (a == b)
            return true;
        return a != nullptr && b != nullptr && LayerPatch::equal (a->data, b->data);
    }

    // True for paths from the root or the home folder. applyPadSnapshot looks up the sample pool
    // for these alone.
    bool isAbsolute (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }
}

//==============================================================================
KitController::ScopedStep::ScopedStep (KitController& controller, const juce::String& name)
    : owner (controller)
{
    // Host state still waiting is applied before the snapshot is taken. Otherwise it would arrive
    // during the step and be undone with it.
    owner.host.applyPendingHostState();
    // While restore writes a snapshot back, the setters it calls may open steps; these must not
    // record.
    if (owner.restoring)
        return;

    owner.finishOperation();
    owner.clearStatusQueue();
    owner.openGesture (name);
    opened = true;
}

KitController::ScopedStep::~ScopedStep()
{
    // Without this test, a scope that opened nothing would close a gesture belonging to someone
    // else.
    if (opened)
        owner.closeGesture();
}

//==============================================================================
std::shared_ptr<const KitSnapshot> KitController::capture() const
{
    auto s = std::make_shared<KitSnapshot>();

    for (int p = 0; p < numPads; ++p)
        s->pads[p] = PadSnapshot::capture (state, model, p);

    for (int m = 0; m < numMacros; ++m)
        s->macros[m] = model.macros[m];

    s->name = model.name;
    s->description = model.description;
    s->sourceFolder = model.sourceFolder;
    s->normalize = state.getNormalize();

    // All host values are captured, though closeGesture compares just the first
    // numUndoableHostParams of them.
    for (int i = 0; i < numHostParams; ++i)
        s->hostValues[i] = host.getHostValue (i);
    return s;
}

void KitController::openGesture (const juce::String& name)
{
    // Only the outermost gesture takes the snapshot and gives the name. A Rename Pad inside an
    // open gesture raises the depth from 1 to 2 and is recorded under the outer name.
    if (gestureDepth++ > 0)
        return;

    gestureBefore = capture();
    gestureName = name;
}

void KitController::closeGesture()
{
    // moveThroughHistory closes gestures that others opened, so their own closing call can arrive
    // at depth 0 and must do nothing.
    if (gestureDepth == 0)
        return;

    if (--gestureDepth > 0)
        return;

    const auto after = capture();
    auto before = std::move (gestureBefore);

    std::vector<int> changed;
    // The indices are kept with the step so that undo writes back these host parameters alone and
    // leaves the others where they have moved since.
    for (int i = 0; i < numUndoableHostParams; ++i)
        if (! (before->hostValues[i] == after->hostValues[i]))
            changed.push_back (i);

    if (changed.empty() && before->sameKitAs (*after))
        return;

    // The entry holds the kit before the edit together with the serial of that state, which
    // moveThroughHistory makes current again on undo.
    history.record ({ gestureName, std::move (before), std::move (changed), history.serial });
    notifyHistory();
}

// Prepares like ScopedStep, but leaves the gesture open until closeGesture is called, so many
// edits can form one step.
void KitController::beginGesture (const juce::String& name)
{
    host.applyPendingHostState();
    finishOperation();
    clearStatusQueue();
    openGesture (name);
}

void KitController::notifyHistory()
{
    listeners.call ([] (Listener& l) { l.historyChanged(); });
}

//==============================================================================
bool KitController::undo()
{
    return moveThroughHistory (history.undoSteps, history.redoSteps, "Undo ");
}

bool KitController::redo()
{
    return moveThroughHistory (history.redoSteps, history.undoSteps, "Redo ");
}

bool KitController::moveThroughHistory (std::vector<EditHistory::Entry>& from, std::vector<EditHistory::Entry>& to,
                                        const juce::String& verb)
{
    host.applyPendingHostState();
    finishOperation();
    // Edits of an open gesture become a step of their own first. This has to come before the test
    // for an empty list, since that step may be the only one to undo.
    while (gestureDepth > 0)
        closeGesture();

    clearStatusQueue();

    if (from.empty())
        return false;

    // The present kit goes onto the other list (redo only gives back what undo took,
    // so that list needs no limit), then the entry's kit is written back.
    auto now = capture();
    auto entry = std::move (from.back());
    from.pop_back();

    // The two lists swap states. With serial 5 now and 4 in the undo entry, the present kit goes
    // to the redo list with 5 and the serial becomes 4; redo brings 5 back.
    to.push_back ({ entry.name, std::move (now), entry.changedHostParams, history.serial });
    history.serial = entry.serial;
    restore (*entry.snapshot, entry.changedHostParams);

    setStatus (StatusMessage::Info, verb + entry.name);
    notifyHistory();
    return true;
}

//==============================================================================
void KitController::restore (const KitSnapshot& s, const std::vector<int>& hostParams)
{
    // Keeps ScopedStep from recording during the restore, and puts the old value back on every way
    // out.
    const juce::ScopedValueSetter<bool> restoringNow (restoring, true);

    for (auto [mine, theirs] : { std::pair (&model.name, &s.name), std::pair (&model.description, &s.description),
                                 std::pair (&model.sourceFolder, &s.sourceFolder) })
    {
        if (*mine != *theirs)
        {
            *mine = *theirs;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }
    }

    // Set before the pads, so the snapshot's pad values are written last and stand.
    if (state.getNormalize() != s.normalize)
        state.setNormalize (s.normalize);

    for (int p = 0; p < numPads; ++p)
        applyPadSnapshot (p, s.pads[p]);

    for (int m = 0; m < numMacros; ++m)
    {
        auto& macro = model.macros[m];
        if (macro.name != s.macros[m].name)
        {
            macro.name = s.macros[m].name;
            model.notify (KitModel::Change::macro, m, -1);
        }

        for (int slot = 0; slot < KitModel::numMacroSlots; ++slot)
        {
            const auto& wanted = s.macros[m].targets[slot];
            if (macro.targets[slot].sameAs (wanted))
                continue;

            // An unused slot is reset to a fresh target, so no old pad or range stays behind in
            // it.
            macro.targets[slot] = wanted.isUsed() ? wanted : MacroTarget();
            model.notify (KitModel::Change::macro, m, -1);
        }
    }

    for (int index : hostParams)
        if (index >= 0 && index < numHostParams)
            setHostValue (index, s.hostValues[index]);

    // Comes last, when the source folder and the pads are back in place.
    syncCandidateLists();
}

void KitController::applyPadSnapshot (int pad, const PadSnapshot& s)
{
    if (! editPad (pad))
        return;

    // Only values that differ are written, so an undo of one knob does not set every parameter of
    // the kit again.
    for (int i = 0; i < numPadParams; ++i)
        if (! (state.getPadValue (pad, i) == s.values[i]))
            state.setPadValue (pad, i, s.values[i]);

    for (int l = 0; l < numLayers; ++l)
        for (int i = 0; i < numLayerParams; ++i)
            if (! (state.getLayerValue (pad, l, i) == s.layerValues[l][i]))
                state.setLayerValue (pad, l, i, s.layerValues[l][i]);

    model.setPad (pad, s.meta);

    if (! samePatch (model.patches[pad], s.patch))
    {
        model.patches[pad] = s.patch;
        model.notify (KitModel::Change::layerPatch, pad, -1);
    }

    for (int l = 0; l < numLayers; ++l)
    {
        const auto& layer = model.layers[pad][l];
        const auto& ref = s.files[l];

        // A snapshot without a sample pointer still matches if the file and both flags agree, so
        // the layer is not loaded again.
        if (layer.file == ref && layer.missing == s.missing[l] && layer.unreadable == s.unreadable[l]
            && (s.samples[l] == nullptr || s.samples[l] == layer.sample))
            continue;

        // A sample held by the snapshot goes back without reading the disk. Otherwise the recorded
        // missing or unreadable mark is restored as it was, then the pool is asked, and loading
        // the file is the last resort.
        if (s.samples[l] != nullptr)
        {
            model.setLayerSample (pad, l, s.samples[l], ref);
        }
        else if (ref.hasPath())
        {
            if (s.missing[l])
                model.setLayerFile (pad, l, ref, true);
            else if (s.unreadable[l])
                model.setLayerUnreadable (pad, l, ref);
            else if (auto pooled = isAbsolute (ref.path) ? host.getSamplePool().getIfLoaded (juce::File (ref.path)) : SampleData::Ptr())
                model.setLayerSample (pad, l, pooled, ref);
            else
                loadIntoLayer (pad, l, juce::File (ref.path));
        }
        else
        {
            model.clearLayer (pad, l);
        }
    }
}

} // namespace rmx
