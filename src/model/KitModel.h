#pragma once

#include "dsp/ZeroedArray.h"
#include "samples/SampleData.h"
#include "model/Category.h"
#include "model/LayerPatch.h"
#include "model/ParamInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace rmx
{

/** The reference of one layer's sample file. */
struct FileRef
{
    juce::String path;          // absolute path of the file
    juce::String relativePath;  // relative to the kit file's folder; empty when unknown
    juce::int64 size = 0;       // bytes; 0 when unknown
    juce::String hash;          // fast content hash (16 hex digits); empty when unknown

    bool hasPath() const noexcept { return path.isNotEmpty() || relativePath.isNotEmpty(); }

    /** Where the reference leads on disk: its absolute path ("~" for the home folder)
        when a file stands there, else its relative path from the folder of `kitFile`
        when one stands there; no file otherwise. Any thread. */
    juce::File existingFile (const juce::File& kitFile) const;

    bool operator== (const FileRef& o) const noexcept
    {
        return path == o.path && relativePath == o.relativePath && size == o.size && hash == o.hash;
    }
    bool operator!= (const FileRef& o) const noexcept { return ! operator== (o); }
};

/** No category (a pad or sample that has none). */
constexpr Category noCategory = (Category) -1;

/** One pad's descriptive data. */
struct PadMeta
{
    juce::String name;
    juce::uint32 colour = 0;   // ARGB; 0 = the colour of the pad's category
    Category category = noCategory;
    juce::String folder;       // folder the pad's sample was taken from
    int candidate = -1;        // position in its category's candidate list, -1 none

    bool isEmpty() const noexcept
    {
        return name.isEmpty() && colour == 0 && (int) category < 0 && folder.isEmpty() && candidate < 0;
    }

    bool operator== (const PadMeta& o) const noexcept
    {
        return name == o.name && colour == o.colour && category == o.category
            && folder == o.folder && candidate == o.candidate;
    }
    bool operator!= (const PadMeta& o) const noexcept { return ! operator== (o); }
};

/** One pad control moved by a macro. */
struct MacroTarget
{
    int pad = -1;      // 0..127, -1 none
    int param = -1;    // pad value index 0..51, -1 none
    float min = 0.0f;  // normalised value with the macro at 0
    float max = 1.0f;  // normalised value with the macro at 1

    bool isUsed() const noexcept { return pad >= 0 && pad < numPads && param >= 0 && param < numPadParams; }
    bool sameControl (const MacroTarget& o) const noexcept { return pad == o.pad && param == o.param; }

    /** The same control with the same range. A NaN value never compares equal. */
    bool sameAs (const MacroTarget& o) const noexcept { return sameControl (o) && min == o.min && max == o.max; }
};

/** Everything about a kit that is not a number: texts, the kit file, pad
    names and categories, layer files with their loaded samples, "Layers"
    synth patches and the 16 macros.

    No lock: the live model is changed and read on the message thread only,
    and every change is announced to the listeners inside the call that made
    it. A model without listeners may be filled on another thread as long as
    one thread uses it at a time.
*/
class KitModel : public dsp::PagesInOnNew
{
public:
    static constexpr int numPads = rmx::numPads;
    static constexpr int numLayers = rmx::numLayers;
    static constexpr int numMacros = rmx::numMacros;
    static constexpr int numMacroSlots = rmx::numMacroSlots;
    static constexpr int numPadParams = rmx::numPadParams;

    enum class Change
    {
        cleared = 0,    // (-1, -1) the whole model was emptied
        kitInfo = 1,    // (-1, -1) name, description, source folder, bank or kit file
        padMeta = 2,    // (pad, -1)
        layer = 3,      // (pad, layer) file, sample, missing or unreadable flag
        macro = 4,      // (macro, -1) name or a target
        layerPatch = 5  // (pad, -1)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void kitModelChanged (KitModel& model, Change change, int a, int b) = 0;
    };

    struct LayerMeta
    {
        FileRef file;
        SampleData::Ptr sample;  // null when not loaded
        bool missing = false;    // looked for and not found
        bool unreadable = false; // found, but it cannot be read as audio (never stored in a kit)

        bool isUsed() const noexcept { return file.hasPath() || sample != nullptr; }

        /** A file whose sample is still to come: neither loaded, missing nor unreadable. */
        bool awaitsSample() const noexcept { return file.hasPath() && sample == nullptr && ! missing && ! unreadable; }
    };

    struct MacroInfo
    {
        juce::String name;
        MacroTarget targets[numMacroSlots];
    };

    using PatchPtr = juce::ReferenceCountedObjectPtr<LayerPatch>;

    KitModel() = default;
    ~KitModel() = default;

    // Kit texts and file. Writers compare, write, then notify(Change::kitInfo, -1, -1).
    juce::String name, description, sourceFolder, libraryBank;
    juce::File kitFile;

    PadMeta pads[numPads];
    LayerMeta layers[numPads][numLayers];
    PatchPtr patches[numPads];   // writers notify(Change::layerPatch, pad, -1)
    MacroInfo macros[numMacros]; // writers notify(Change::macro, macro, -1)

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Calls every listener in registration order on the calling thread. A
        listener removed during the call is not called afterwards. */
    void notify (Change change, int a, int b);

    /** Empties everything and announces Change::cleared, also when already empty. */
    void clear();

    /** Stores the meta and announces it, unless all five fields are unchanged. */
    void setPad (int pad, const PadMeta& meta);

    /** Sets a layer's sample and file (missing false) and always announces it. */
    void setLayerSample (int pad, int layer, SampleData::Ptr sample, const FileRef& file);

    /** Same, with the file reference taken from the sample (empty for null). */
    void setLayerSample (int pad, int layer, SampleData::Ptr sample);

    /** Sets a layer's file without a sample (not unreadable) and always announces it. */
    void setLayerFile (int pad, int layer, const FileRef& file, bool missing);

    /** Sets a layer's file that is there but cannot be read as audio: no sample, not
        missing. Always announces it. */
    void setLayerUnreadable (int pad, int layer, const FileRef& file);

    /** Empties a layer; announces only when it held anything. */
    void clearLayer (int pad, int layer);

    /** Layers of the pad that have a path, a relative path or a sample. */
    int getNumUsedLayers (int pad) const;

    /** Puts a pad control on a macro (updating its slot when it is there
        already) and removes it from every other macro. Returns the slot, or
        -1 when the arguments are out of range or the macro is full. */
    int addMacroTarget (int macro, const MacroTarget& target);

    /** Empties every slot of every macro that moves this pad control. */
    void removeMacroTargetsFor (int pad, int param);

    /** Replaces this model's content with a copy of other's, announcing each step. */
    void assignFrom (const KitModel& other);

    static bool isValidPad (int pad) noexcept { return pad >= 0 && pad < numPads; }
    static bool isValidLayer (int layer) noexcept { return layer >= 0 && layer < numLayers; }
    static bool isValidMacro (int macro) noexcept { return macro >= 0 && macro < numMacros; }

private:
    // Stores a layer's four parts and announces it (nothing for an index out of range).
    void setLayer (int pad, int layer, const FileRef& file, SampleData::Ptr sample, bool missing, bool unreadable);

    // juce::ListenerList in this JUCE version calls the newest listener first;
    // listeners here rely on registration order, so the list is kept by hand.
    struct Iteration
    {
        size_t index = 0;
        Iteration* outer = nullptr;
    };

    std::vector<Listener*> listeners;
    Iteration* activeIterations = nullptr;

    JUCE_DECLARE_NON_COPYABLE (KitModel)
};

} // namespace rmx
