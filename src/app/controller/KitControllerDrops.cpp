// Files and folders dropped on pads and layers: replace a layer, add layers, spread over
// the pads above, or link a dropped folder to the pad. Each is one undoable operation.

#include "app/controller/KitController.h"

#include "platform/FileStatus.h"

#include <algorithm>

namespace rmx
{

namespace
{
    using Kind = platform::FileStatus::Kind;

    // An empty path counts as missing without asking the file system.
    Kind kindOf (const juce::File& f)
    {
        return f.getFullPathName().isNotEmpty() ? platform::FileStatus::of (f).kind : Kind::missing;
    }

    // A layer that still names a file is taken even when no sample is loaded, so a reference to a
    // file that can't be found isn't overwritten.
    bool isFreeLayer (const KitModel::LayerMeta& layer)
    {
        return layer.file.path.isEmpty() && layer.file.relativePath.isEmpty() && layer.sample == nullptr;
    }
}

void KitController::dropFiles (int pad, const juce::Array<juce::File>& items, DropMode mode)
{
    if (! KitModel::isValidPad (pad))
        return;

    juce::File folder;
    juce::Array<juce::File> files;

    // Only the file system's status is read here: a FIFO or a device among the items is
    // taken as a file and fails later in the loader, never blocking this thread.
    for (const auto& item : items)
    {
        const auto kind = kindOf (item);
        if (kind == Kind::directory)
        {
            // Only the first folder is kept; further ones are ignored.
            if (folder == juce::File())
                folder = item;
        }
        else if (kind != Kind::missing && FolderScanner::isAudioFile (item))
        {
            files.add (item);
        }
    }

    // Audio files win over a folder dropped with them: the folder is linked only when no file
    // qualified.
    if (! files.isEmpty())
    {
        // The order decides which layer or pad each file gets, so it follows the names rather than
        // the drop. Files with equal names keep their dropped order.
        std::stable_sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return FolderScanner::naturalLess (a.getFileName(), b.getFileName());
        });

        if (mode == addAsLayers)
            addLayers (pad, files);
        else if (files.size() == 1)
            replaceLayer (pad, 0, files.getReference (0));
        else
            spreadFiles (pad, files);
        return;
    }

    if (folder != juce::File())
        linkFolderToPad (pad, folder);
    else
        setStatus (StatusMessage::Warning, "No audio files dropped");
}

void KitController::replaceLayer (int pad, int layer, const juce::File& file)
{
    if (! KitModel::isValidPad (pad) || ! KitModel::isValidLayer (layer))
        return;

    const auto kind = kindOf (file);
    if (kind == Kind::missing || kind == Kind::directory)
        return;

    beginOperation ("Replace Sample", true);

    // Adding to a pad that already has layers only switches its source. Layer 0, or any layer of
    // an empty pad, sets up the whole pad for the file, so dropping on layer 3 of an empty pad
    // takes the second branch.
    if (layer != 0 && model.getNumUsedLayers (pad) > 0)
        state.setPadValue (pad, PadParam::source, 0.0f);
    else
        preparePadForFile (pad, file, false);

    resetSampleRegion (pad, layer);
    loadIntoLayer (pad, layer, file, { true, false, true });

    const auto text = noteName (pad) + ": " + file.getFileName();
    operation.summary = [text] { return StatusMessage { StatusMessage::Info, text }; };

    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

void KitController::addLayers (int pad, const juce::Array<juce::File>& files)
{
    if (! KitModel::isValidPad (pad) || files.isEmpty())
        return;

    beginOperation (files.size() == 1 ? "Add Layer" : "Add Layers", true);

    // Checked before the first load, while the count still shows whether the pad was empty. A pad
    // with layers keeps its setup.
    if (model.getNumUsedLayers (pad) == 0)
        preparePadForFile (pad, files.getReference (0), false);

    state.setPadValue (pad, PadParam::source, 0.0f);

    // The search moves forward only and fills gaps: with layers 0 and 2 taken, three files go to
    // 1, 3 and 4. The index isn't advanced after a load, so this depends on loadIntoLayer marking
    // the slot as taken at once.
    int added = 0, layer = 0;
    for (const auto& file : files)
    {
        while (layer < numLayers && ! isFreeLayer (model.layers[pad][layer]))
            ++layer;
        if (layer >= numLayers)
            break;

        // Resets values left by an earlier sample in this slot, so they don't carry over to the
        // new one.
        for (int i = 0; i < numLayerParams; ++i)
            state.setLayerValue (pad, layer, i, layerParamInfo (i).defaultValue);

        loadIntoLayer (pad, layer, file, { true, false, true });
        ++added;
    }

    // Counts the layers that were there before as well, so one file added to a single-layer pad
    // also switches the mode.
    if (model.getNumUsedLayers (pad) >= 2)
        state.setPadValue (pad, PadParam::layerMode, 1.0f);

    // With 6 layers taken, 4 files give 2 added and 2 left out, which turns the message into a
    // warning.
    const int leftOut = files.size() - added;
    auto text = noteName (pad) + ": " + plural (added, "layer", "layers") + " added";
    if (leftOut > 0)
        text << " (" << leftOut << " left out: 8 layers per pad)";
    const auto kind = leftOut > 0 ? StatusMessage::Warning : StatusMessage::Info;
    operation.summary = [text, kind] { return StatusMessage { kind, text }; };

    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

// Doesn't check the pad; dropFiles has done so and calls this only with two or more files.
void KitController::spreadFiles (int pad, const juce::Array<juce::File>& files)
{
    beginOperation ("Spread Samples", true);

    int placed = 0;
    // Stops at the last pad without wrapping: 5 files dropped on the third pad from the top place
    // 3 and leave out 2.
    for (int i = 0; i < files.size() && pad + i < numPads; ++i)
    {
        const int p = pad + i;
        // The pad's metadata, layers and patch are all cleared before preparePadForFile, so
        // nothing old mixes with the new sample and the clearing can't undo the preparation.
        model.setPad (p, PadMeta());
        for (int l = 0; l < numLayers; ++l)
            model.clearLayer (p, l);

        if (model.patches[p] != nullptr)
        {
            // Assigned directly, so the change has to be announced by hand; pads without a patch
            // send nothing.
            model.patches[p] = nullptr;
            model.notify (KitModel::Change::layerPatch, p, -1);
        }

        preparePadForFile (p, files.getReference (i), true);
        loadIntoLayer (p, 0, files.getReference (i), { true, false, true });
        ++placed;
    }

    auto text = plural (placed, "sample", "samples") + " placed from " + noteName (pad);
    if (const int leftOut = files.size() - placed; leftOut > 0)
        text << " (" << leftOut << " left out: no pads above " << noteName (numPads - 1) << ")";
    operation.summary = [text] { return StatusMessage { StatusMessage::Info, text }; };

    if (operation.active && operation.pendingLoads <= 0)
        finishOperation();
}

} // namespace rmx
