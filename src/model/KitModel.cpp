/*
 * Stores a kit's texts, pads, layers, macros and patches, and tells listeners about each change
 * after it has been written. Setters check their indices first, and all changes are announced
 * through notify, which tolerates listeners being added or removed during a call. Copying a whole
 * kit clears this one first and then reports only what the other kit fills in. FileRef's lookup
 * stands apart from this and touches only the file system.
 */
#include "model/KitModel.h"

#include <algorithm>

namespace rmx
{

juce::File FileRef::existingFile (const juce::File& kitFile) const
{
    // Only paths that start with "/" or "~" are tried directly; anything else goes straight to the
    // relative path.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
    {
        // For "~/Kits/a.wav" this removes the "~" and then the slash, leaving "Kits/a.wav". With
        // the slash kept, getChildFile would take it as an absolute path and ignore the home
        // folder.
        const juce::File f = path.startsWithChar ('~')
            ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                  .getChildFile (path.substring (1).trimCharactersAtStart ("/"))
            : juce::File (path);

        if (f.existsAsFile())
            return f;
    }

    if (relativePath.isNotEmpty() && kitFile != juce::File())
    {
        const auto f = kitFile.getParentDirectory().getChildFile (relativePath);
        if (f.existsAsFile())
            return f;
    }

    return {};
}

void KitModel::addListener (Listener* l)
{
    // Refusing duplicates means that one removeListener call is enough to end all calls to a
    // listener.
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void KitModel::removeListener (Listener* l)
{
    auto it = std::find (listeners.begin(), listeners.end(), l);

    if (it == listeners.end())
        return;

    // With listeners A, B and C, the index is already 2 while B runs. If B removes itself, its
    // position 1 is below 2, the index drops to 1 and C is called next.
    const auto index = (size_t) (it - listeners.begin());
    listeners.erase (it);

    // A call in progress has already passed the listeners before its index:
    // shift it back so that the one after the removed listener is not skipped.
    for (auto* iteration = activeIterations; iteration != nullptr; iteration = iteration->outer)
        if (index < iteration->index)
            --iteration->index;
}

void KitModel::notify (Change change, int a, int b)
{
    if (listeners.empty())
        return;

    // The record lives on the stack and links to the one outside it, so a change made inside a
    // callback starts a nested round and removeListener can still correct every round in progress.
    Iteration iteration;
    iteration.outer = activeIterations;
    activeIterations = &iteration;

    while (iteration.index < listeners.size())
    {
        // The index moves on before the call, because removeListener relies on it pointing past
        // the running listener. Indexing instead of iterators also survives a listener being
        // added, which may reallocate the vector.
        auto* l = listeners[iteration.index++];
        l->kitModelChanged (*this, change, a, b);
    }

    activeIterations = iteration.outer;
}

void KitModel::clear()
{
    name.clear();
    description.clear();
    sourceFolder.clear();
    libraryBank.clear();
    kitFile = juce::File();

    for (auto& p : pads)
        p = PadMeta();

    for (auto& pad : layers)
        for (auto& l : pad)
            l = LayerMeta();

    for (auto& m : macros)
        m = MacroInfo();

    for (auto& p : patches)
        p = nullptr;

    // One message covers the whole reset and is sent last, so listeners find an empty kit. The
    // listeners themselves stay registered.
    notify (Change::cleared, -1, -1);
}

void KitModel::setPad (int pad, const PadMeta& meta)
{
    if (! isValidPad (pad) || pads[pad] == meta)
        return;

    pads[pad] = meta;
    notify (Change::padMeta, pad, -1);
}

void KitModel::setLayer (int pad, int layer, const FileRef& file, SampleData::Ptr sample, bool missing, bool unreadable)
{
    if (! isValidPad (pad) || ! isValidLayer (layer))
        return;

    auto& l = layers[pad][layer];
    l.file = file;
    l.sample = std::move (sample);
    l.missing = missing;
    l.unreadable = unreadable;
    // Unlike setPad, this reports even when nothing differs.
    notify (Change::layer, pad, layer);
}

void KitModel::setLayerSample (int pad, int layer, SampleData::Ptr sample, const FileRef& file)
{
    setLayer (pad, layer, file, std::move (sample), false, false);
}

void KitModel::setLayerSample (int pad, int layer, SampleData::Ptr sample)
{
    FileRef file;

    // The reference has to be filled before the sample is moved from below. A null sample leaves
    // it empty.
    if (sample != nullptr)
    {
        file.path = sample->path;
        file.size = sample->fileSize;
        file.hash = sample->hash;
    }

    setLayerSample (pad, layer, std::move (sample), file);
}

void KitModel::setLayerFile (int pad, int layer, const FileRef& file, bool missing)
{
    setLayer (pad, layer, file, nullptr, missing, false);
}

void KitModel::setLayerUnreadable (int pad, int layer, const FileRef& file)
{
    setLayer (pad, layer, file, nullptr, false, true);
}

void KitModel::clearLayer (int pad, int layer)
{
    if (! isValidPad (pad) || ! isValidLayer (layer))
        return;

    auto& l = layers[pad][layer];

    // An already empty layer causes no message.
    if (l.file.path.isEmpty() && l.file.relativePath.isEmpty() && l.sample == nullptr && ! l.missing && ! l.unreadable)
        return;

    l = LayerMeta();
    notify (Change::layer, pad, layer);
}

int KitModel::getNumUsedLayers (int pad) const
{
    if (! isValidPad (pad))
        return 0;

    int n = 0;

    for (auto& l : layers[pad])
        if (l.isUsed())
            ++n;

    return n;
}

int KitModel::addMacroTarget (int macro, const MacroTarget& target)
{
    if (! isValidMacro (macro) || ! target.isUsed())
        return -1;

    auto& slots = macros[macro].targets;
    int slot = -1;

    // A control this macro already holds keeps its slot, so adding it again replaces its range
    // instead of using a second slot.
    for (int s = 0; s < numMacroSlots && slot < 0; ++s)
        if (slots[s].sameControl (target))
            slot = s;

    for (int s = 0; s < numMacroSlots && slot < 0; ++s)
        if (! slots[s].isUsed())
            slot = s;

    // Giving up here, before other macros are touched, means a full macro leaves everything as it
    // was.
    if (slot < 0)
        return -1;

    // A pad control belongs to one macro at most.
    for (int m = 0; m < numMacros; ++m)
    {
        if (m == macro)
            continue;

        for (auto& t : macros[m].targets)
        {
            if (t.sameControl (target))
            {
                t = MacroTarget();
                notify (Change::macro, m, -1);
            }
        }
    }

    slots[slot] = target;
    notify (Change::macro, macro, -1);
    return slot;
}

void KitModel::removeMacroTargetsFor (int pad, int param)
{
    for (int m = 0; m < numMacros; ++m)
    {
        for (auto& t : macros[m].targets)
        {
            if (t.pad == pad && t.param == param)
            {
                t = MacroTarget();
                notify (Change::macro, m, -1);
            }
        }
    }
}

void KitModel::assignFrom (const KitModel& other)
{
    if (&other == this)
        return;

    // Everything below can compare against empty values, so empty parts of the other kit need no
    // message.
    clear();

    auto copyText = [this] (juce::String& mine, const juce::String& theirs)
    {
        if (mine != theirs)
        {
            mine = theirs;
            notify (Change::kitInfo, -1, -1);
        }
    };

    copyText (name, other.name);
    copyText (description, other.description);
    copyText (sourceFolder, other.sourceFolder);

    if (! kitFile.getFullPathName().equalsIgnoreCase (other.kitFile.getFullPathName()))
    {
        kitFile = other.kitFile;
        notify (Change::kitInfo, -1, -1);
    }

    copyText (libraryBank, other.libraryBank);

    for (int p = 0; p < numPads; ++p)
    {
        if (! other.pads[p].isEmpty())
            setPad (p, other.pads[p]);

        for (int l = 0; l < numLayers; ++l)
        {
            const auto& theirs = other.layers[p][l];
            auto& mine = layers[p][l];

            // A loaded sample overrides the other layer's marks: missing and unreadable are both
            // reset.
            if (theirs.sample != nullptr)
            {
                mine.file = theirs.file;
                mine.sample = theirs.sample;
                mine.missing = false;
                mine.unreadable = false;
                notify (Change::layer, p, l);
            }
            else if (theirs.file.hasPath())
            {
                mine.file = theirs.file;
                mine.sample = nullptr;
                mine.missing = theirs.missing;
                mine.unreadable = theirs.unreadable;
                notify (Change::layer, p, l);
            }
        }

        if (other.patches[p] != nullptr && other.patches[p] != patches[p])
        {
            // Only the pointer is copied, so both models refer to the same patch object.
            patches[p] = other.patches[p];
            notify (Change::layerPatch, p, -1);
        }
    }

    for (int m = 0; m < numMacros; ++m)
    {
        const auto& theirs = other.macros[m];
        auto& mine = macros[m];

        if (theirs.name.isNotEmpty() && theirs.name != mine.name)
        {
            mine.name = theirs.name;
            notify (Change::macro, m, -1);
        }

        for (int s = 0; s < numMacroSlots; ++s)
        {
            if (theirs.targets[s].isUsed())
            {
                // Writing directly keeps each target in its slot number, which addMacroTarget
                // would not guarantee. Each used target sends its own message.
                mine.targets[s] = theirs.targets[s];
                notify (Change::macro, m, -1);
            }
        }
    }
}

} // namespace rmx
