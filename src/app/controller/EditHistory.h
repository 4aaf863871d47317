#pragma once

#include "model/KitModel.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"

#include <memory>
#include <vector>

namespace rmx
{

/** A full copy of one pad: its numbers, meta, layer files, loaded samples, missing and
    unreadable marks and "Layers" patch. Samples and patch are held by reference, never copied. Used for
    undo and by the editor to swap, copy and paste pads. Message thread. */
struct PadSnapshot
{
    float values[numPadParams] {};
    float layerValues[numLayers][numLayerParams] {};
    PadMeta meta;
    FileRef files[numLayers];
    SampleData::Ptr samples[numLayers];
    bool missing[numLayers] {};
    bool unreadable[numLayers] {};
    KitModel::PatchPtr patch;

    /** The pad as it is now (all values 0 for a pad outside 0..127). */
    static PadSnapshot capture (const KitState& state, const KitModel& model, int pad);

    /** An empty pad: table defaults (synth model "Off"), no name, files, samples or patch. */
    static PadSnapshot empty();

    /** Equal values, files, missing and unreadable marks, patch content and meta; the loaded sample
        objects are not compared. A NaN value differs from everything. */
    bool sameAs (const PadSnapshot& other) const;
};

/** A full copy of the kit for undo: 128 pads, the 16 macros, the kit's three texts, the
    levelling switch and the 50 host parameter values. Built once, then only read. */
struct KitSnapshot
{
    PadSnapshot pads[numPads];
    KitModel::MacroInfo macros[numMacros];
    juce::String name, description, sourceFolder;
    bool normalize = true;
    float hostValues[numHostParams] {};

    /** Whether the kit parts (texts, switch, macros, pads; not the host values) are the
        same, cheapest parts first. */
    bool sameKitAs (const KitSnapshot& other) const;
};

/** The undo and redo lists with the serial numbers that tell whether the kit changed
    since it was last saved. Message thread. */
class EditHistory
{
public:
    static constexpr int maxSteps = 100;

    struct Entry
    {
        juce::String name;
        std::shared_ptr<const KitSnapshot> snapshot;
        std::vector<int> changedHostParams;
        int serial = 0;
    };

    std::vector<Entry> undoSteps;   // oldest first
    std::vector<Entry> redoSteps;   // most recently undone last
    int serial = 0;                 // serial of the present state
    int counter = 0;                // last serial handed out

    /** Appends a new step (dropping the oldest beyond 100), empties the redo list and
        gives the present state a new serial. */
    void record (Entry entry);

    /** Empties both lists and gives the present state a new serial. */
    void clear();
};

} // namespace rmx
