/*
 * Turns a kit into an XML tree and back, with numbers held in KitState, texts, files, patches and
 * macros in KitModel, and effect values in a NamedValueSet. Writing goes pads, macros, effects and
 * leaves out what stands at its default; reading first resets both targets and then lays the
 * stored attributes over them, so both directions must agree on every default. They share the
 * parameter tables for attribute names and defaults. A pad's defaults depend on its synth model,
 * so each side settles the model before any other pad value.
 */
#include "model/KitSerializer.h"

#include "model/SynthModels.h"
#include "model/Category.h"
#include "model/LayerPatchXml.h"
#include "model/NumberText.h"
#include "model/ParamInfo.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace rmx
{
namespace
{

const char* const rootTag = "RuskarMaxKit";
constexpr int currentFormatVersion = 1;
// The source value stored as the word "Both" instead of a number.
constexpr int sourceBoth = 2;
constexpr int layersModel = SynthModel::layers;

//==============================================================================
// Numbers

int clampToInt (int64_t v) noexcept
{
    // Clamping comes before the cast: 4294967296 becomes 2147483647 and fails the index checks of
    // the callers, where a bare cast would wrap it to 0, a valid index.
    return (int) juce::jlimit<int64_t> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v);
}

// A whole number attribute, clamped to 32 bits; fallback when absent or not a number.
int readWhole (const juce::XmlElement& e, const char* attribute, int fallback)
{
    return clampToInt (parseInt64 (e.getStringAttribute (attribute), fallback));
}

// A double that may lie beyond the float range, as a float (an infinity then).
float toFloat (double d) noexcept
{
    // NaN answers false to both range tests below, so it is handled first.
    if (std::isnan (d))
        return std::numeric_limits<float>::quiet_NaN();

    // Casting a double beyond the float range is undefined in C++, so 1e300 is turned into
    // infinity by hand.
    if (d > (double) std::numeric_limits<float>::max())
        return std::numeric_limits<float>::infinity();

    if (d < -(double) std::numeric_limits<float>::max())
        return -std::numeric_limits<float>::infinity();

    return (float) d;
}

// The synth model a stored value stands for, truncated toward zero.
int modelOf (float v) noexcept
{
    // NaN and infinity have no int value; they count as model 0.
    if (! std::isfinite (v))
        return 0;

    // The limit is applied while the value is still a float, so the cast cannot overflow: -3 gives
    // 0, and 0.9 is cut to 0.
    return (int) juce::jlimit (0.0f, (float) layersModel, v);
}

// Every hex digit of the text counts, in order; other characters are skipped.
juce::uint32 parseColour (const juce::String& text) noexcept
{
    // "#FF8040" gives 0x00FF8040, with alpha 0. Beyond eight digits the earliest ones are shifted
    // out. Text without hex digits gives 0, which stands for the colour of the pad's category.
    juce::uint32 colour = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue (*p);

        if (digit >= 0)
            colour = (colour << 4) | (juce::uint32) digit;
    }

    return colour;
}

// The match is case-sensitive. An unknown key is no error: the pad simply has no category.
Category categoryFromKey (const juce::String& key) noexcept
{
    for (int c = 0; c < numCategories; ++c)
        if (key == categoryInfo (c).key)
            return (Category) c;

    return noCategory;
}

// Returns -1 for an unknown id, which makes MacroTarget::isUsed() false, so readMacro drops that
// target.
int padParamIndexOf (const juce::String& id) noexcept
{
    for (int i = 0; i < numPadParams; ++i)
        if (id == padParamInfo (i).id)
            return i;

    return -1;
}

// Later children of the same name are ignored, so a second "Layers", "File", "Macros" or "Fx" has
// no effect.
const juce::XmlElement* firstChildNamed (const juce::XmlElement& e, const char* name)
{
    for (auto* child : e.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

//==============================================================================
// Writing

// A stored path that names a place on its own: one that does not depend on the
// working folder or on a user's home.
bool isSelfContainedPath (const juce::String& path)
{
   #if JUCE_WINDOWS
    return juce::File::isAbsolutePath (path);
   #else
    // JUCE also takes a leading "~" as absolute on these platforms, but that depends on the user's
    // home, so only "/" counts here.
    return path.startsWithChar ('/');
   #endif
}

juce::String relativeTextFor (const FileRef& ref, const juce::File* base)
{
    // With the base folder /kits/a, the path /kits/samples/kick.wav gives "../samples/kick.wav".
    // Separators become "/" so that a document written on Windows has the same form as elsewhere.
    if (base != nullptr && ref.path.isNotEmpty() && isSelfContainedPath (ref.path))
        return juce::File (ref.path).getRelativePathFrom (*base).replaceCharacter ('\\', '/');

    // Without a base or a self-contained path nothing can be computed, so the text the reference
    // already holds is passed on and survives a load and save.
    return ref.relativePath;
}

bool isPadAtDefaults (const KitState& state, const KitModel& model, int p, int m)
{
    // Written as a negated equality so that a NaN value counts as changed and the pad is not
    // skipped.
    for (int i = 0; i < numPadParams; ++i)
        if (! (state.getPadValue (p, i) == padParamDefault (i, m)))
            return false;

    for (int l = 0; l < numLayers; ++l)
        if (! state.isLayerDefault (p, l))
            return false;

    return model.pads[p].isEmpty()
        && model.getNumUsedLayers (p) == 0
        && model.patches[p] == nullptr;
}

// Compares with the defaults of model m, not with one fixed set. The reader has to arrive at the
// same defaults for a value left out here, which is why it sets the synth model first.
void writePadValues (juce::XmlElement& pad, const KitState& state, int p, int m)
{
    for (int i = 0; i < numPadParams; ++i)
    {
        const float v = state.getPadValue (p, i);

        if (v == padParamDefault (i, m))
            continue;

        if (i == PadParam::source && v == (float) sourceBoth)
            pad.setAttribute (padParamInfo (i).id, "Both");
        else
            pad.setAttribute (padParamInfo (i).id, floatToExactString (v));
    }
}

void writeLayer (juce::XmlElement& pad, const KitState& state, const KitModel& model,
                 int p, int l, const juce::File* base)
{
    const auto& ref = model.layers[p][l].file;

    // A file alone or a changed value alone is enough for an element. A sample without any path
    // leaves no trace in the document.
    if (state.isLayerDefault (p, l) && ! ref.hasPath())
        return;

    auto* layer = pad.createNewChildElement ("Layer");
    layer->setAttribute ("index", l);

    for (int i = 0; i < numLayerParams; ++i)
    {
        const float v = state.getLayerValue (p, l, i);

        if (! (v == layerParamInfo (i).defaultValue))
            layer->setAttribute (layerParamInfo (i).id, floatToExactString (v));
    }

    if (! ref.hasPath())
        return;

    auto* file = layer->createNewChildElement ("File");
    // Written even when empty, as when only the relative path is known; the reader accepts either
    // one.
    file->setAttribute ("path", ref.path);

    const auto relative = relativeTextFor (ref, base);

    if (relative.isNotEmpty())
        file->setAttribute ("relative", relative);

    if (ref.size > 0)
        file->setAttribute ("size", juce::String (ref.size));

    if (ref.hash.isNotEmpty())
        file->setAttribute ("hash", ref.hash);
}

void writePad (juce::XmlElement& root, const KitState& state, const KitModel& model,
               int p, const juce::File* base)
{
    // Needed before the test for defaults, since the defaults compared there belong to this model.
    const int m = modelOf (state.getPadValue (p, PadParam::synthModel));

    if (isPadAtDefaults (state, model, p, m))
        return;

    const auto& meta = model.pads[p];
    auto* pad = root.createNewChildElement ("Pad");
    pad->setAttribute ("note", p);

    if (meta.name.isNotEmpty())
        pad->setAttribute ("name", meta.name);

    // Padded to eight digits, so 0x80FF is stored as "000080ff".
    if (meta.colour != 0)
        pad->setAttribute ("colour", juce::String::toHexString (meta.colour).paddedLeft ('0', 8));

    if ((int) meta.category >= 0)
        pad->setAttribute ("category", categoryInfo (meta.category).key);

    if (meta.folder.isNotEmpty())
        pad->setAttribute ("folder", meta.folder);

    // 0 is a real position in the candidate list; only a negative value means none.
    if (meta.candidate >= 0)
        pad->setAttribute ("candidate", meta.candidate);

    writePadValues (*pad, state, p, m);

    // A patch is stored whatever the pad's synth model is, so one kept on a pad that uses another
    // model is not lost. addChildElement takes ownership of the raw pointer, hence release(). A
    // pad on the layers model without a patch gets the base patch written out, the same one
    // readPad would fall back to.
    if (model.patches[p] != nullptr)
        pad->addChildElement (LayerPatchXml::toXml (model.patches[p]->data).release());
    else if (m == layersModel)
        pad->addChildElement (LayerPatchXml::toXml (LayerPatchXml::basePatch()).release());

    for (int l = 0; l < numLayers; ++l)
        writeLayer (*pad, state, model, p, l, base);
}

void writeMacros (juce::XmlElement& root, const KitModel& model)
{
    // Created with the first macro in use, so a kit without macros has no "Macros" element.
    juce::XmlElement* macros = nullptr;

    for (int m = 0; m < KitModel::numMacros; ++m)
    {
        const auto& info = model.macros[m];
        bool used = info.name.isNotEmpty();

        for (auto& t : info.targets)
            used = used || t.isUsed();

        if (! used)
            continue;

        if (macros == nullptr)
            macros = root.createNewChildElement ("Macros");

        auto* macro = macros->createNewChildElement ("Macro");
        macro->setAttribute ("index", m);

        if (info.name.isNotEmpty())
            macro->setAttribute ("name", info.name);

        for (int s = 0; s < KitModel::numMacroSlots; ++s)
        {
            const auto& t = info.targets[s];

            if (! t.isUsed())
                continue;

            auto* target = macro->createNewChildElement ("Target");
            // Unused slots are left out, so the slot number is stored; without it a gap between
            // two targets would close up on reading.
            target->setAttribute ("slot", s);
            target->setAttribute ("note", t.pad);
            // Stored by id rather than by index, so reordering the parameter table does not
            // redirect targets in existing documents.
            target->setAttribute ("param", padParamInfo (t.param).id);
            target->setAttribute ("min", floatToExactString (t.min));
            target->setAttribute ("max", floatToExactString (t.max));
        }
    }
}

void writeFx (juce::XmlElement& root, const juce::NamedValueSet& fx)
{
    juce::XmlElement* element = nullptr;

    for (int h = 0; h < KitSerializer::numFxParams; ++h)
    {
        const auto& row = hostParamInfo (h);
        const auto* value = fx.getVarPointer (juce::Identifier (row.id));

        if (value == nullptr)
            continue;

        // Sanitised before the comparison, so a value that is only brought to the default by its
        // range is left out too.
        const float v = row.sanitise (toFloat ((double) *value));

        if (v == row.defaultValue)
            continue;

        if (element == nullptr)
            element = root.createNewChildElement ("Fx");

        element->setAttribute (row.id, floatToExactString (v));
    }
}

//==============================================================================
// Reading

void readLayersPatch (const juce::XmlElement& layers, KitModel& model, int note, juce::StringArray& remarks)
{
    // Starting from the base patch gives each slot that is not read a usable content.
    auto data = LayerPatchXml::basePatch();
    bool read[LayerPatchData::numSlots] = {};
    int position = 0;

    for (auto* slot : layers.getChildIterator())
    {
        if (! slot->getTagName().equalsIgnoreCase ("Slot"))
            continue;

        // A slot without an index takes its place among the "Slot" elements, and those with an
        // index count as well: the second one is slot 1 whatever the first one states. An index
        // that is not a number gives -1 and is ignored.
        const int index = slot->hasAttribute ("index") ? readWhole (*slot, "index", -1) : position;
        ++position;

        // The first element for a slot wins; a repeated one is reported and skipped.
        if (index < 0 || index >= LayerPatchData::numSlots || read[index])
        {
            remarks.add ("Layers: slot " + slot->getStringAttribute ("index") + " ignored");
            continue;
        }

        data.slots[index] = LayerPatchXml::slotFromXml (*slot, index);
        read[index] = true;
    }

    for (int s = 0; s < LayerPatchData::numSlots; ++s)
        if (! read[s])
            remarks.add ("Layers: slot " + juce::String (layerSlotName (s)) + " missing, default used");

    // Called for the remarks it adds; its answer does not decide whether the patch is used.
    LayerPatch::isValid (data, &remarks);

    // The reference-counted pointer takes over the new object. The field is written directly, so
    // the notify call has to follow.
    model.patches[note] = new LayerPatch (data);
    model.notify (KitModel::Change::layerPatch, note, -1);
}

void readLayer (const juce::XmlElement& e, KitState& state, KitModel& model, int note)
{
    const int index = readWhole (e, "index", -1);

    if (index < 0 || index >= numLayers)
        return;

    for (int i = 0; i < numLayerParams; ++i)
    {
        const auto& row = layerParamInfo (i);

        // Absent attributes are not touched and keep the value left by the reset in fromXml.
        if (e.hasAttribute (row.id))
            state.setLayerValue (note, index, i, parseFloat (e.getStringAttribute (row.id), row.defaultValue));
    }

    const auto* file = firstChildNamed (e, "File");

    if (file == nullptr)
        return;

    FileRef ref;
    ref.path = file->getStringAttribute ("path");
    ref.relativePath = file->getStringAttribute ("relative");
    // A file size is 64-bit: large multichannel recordings pass 2 GB.
    ref.size = juce::jmax ((int64_t) 0, parseInt64 (file->getStringAttribute ("size"), 0));
    ref.hash = file->getStringAttribute ("hash");

    // Only the reference is stored, without checking the disk. The layer then has a path, no
    // sample and no flag set, so awaitsSample() is true for it.
    if (ref.hasPath())
        model.setLayerFile (note, index, ref, false);
}

void readPad (const juce::XmlElement& e, KitState& state, KitModel& model, juce::StringArray& messages)
{
    if (! e.hasAttribute ("note"))
        return;

    const int note = readWhole (e, "note", -1);

    if (note < 0 || note >= numPads)
        return;

    // Filled completely and stored with one setPad call, so listeners get at most one padMeta
    // change per "Pad" element. A second element for the same note replaces all five fields.
    PadMeta meta;
    meta.name = e.getStringAttribute ("name");
    meta.colour = parseColour (e.getStringAttribute ("colour"));
    meta.category = e.hasAttribute ("category") ? categoryFromKey (e.getStringAttribute ("category")) : noCategory;
    meta.folder = e.getStringAttribute ("folder");
    meta.candidate = readWhole (e, "candidate", -1);
    model.setPad (note, meta);

    const auto& modelRow = padParamInfo (PadParam::synthModel);
    // The model is read and set ahead of the loop because the fallback for each unreadable value
    // below is the default of this model.
    const int synthModel = (int) modelRow.sanitise (parseFloat (e.getStringAttribute (modelRow.id), 0.0f));
    state.setSynthModel (note, synthModel);

    for (int i = 0; i < numPadParams; ++i)
    {
        const auto& row = padParamInfo (i);

        if (i == PadParam::synthModel || ! e.hasAttribute (row.id))
            continue;

        const auto text = e.getStringAttribute (row.id);
        float v;

        // Counterpart of the word written by writePadValues; case and surrounding spaces do not
        // matter.
        if (i == PadParam::source && text.trim().equalsIgnoreCase ("Both"))
            v = (float) sourceBoth;
        else
            v = parseFloat (text, padParamDefault (i, synthModel));

        state.setPadValue (note, i, v);
    }

    juce::StringArray remarks;

    // Read whatever the synth model is, matching the writer. Only a pad on the layers model gets
    // the base patch when the element is absent; other pads stay without one.
    if (const auto* layers = firstChildNamed (e, "Layers"))
    {
        readLayersPatch (*layers, model, note, remarks);
    }
    else if (synthModel == layersModel)
    {
        model.patches[note] = new LayerPatch (LayerPatchXml::basePatch());
        model.notify (KitModel::Change::layerPatch, note, -1);
    }

    // All remarks of a pad become one message. The length limit applies to the joined remarks, not
    // to the "Pad n: " in front.
    if (! remarks.isEmpty())
        messages.add ("Pad " + juce::String (note) + ": "
                      + remarks.joinIntoString ("; ").substring (0, KitSerializer::maxPadRemarksLength));

    for (auto* child : e.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Layer"))
            readLayer (*child, state, model, note);
}

void readMacro (const juce::XmlElement& e, KitModel& model)
{
    const int index = readWhole (e, "index", -1);

    if (index < 0 || index >= KitModel::numMacros)
        return;

    auto& info = model.macros[index];
    const auto name = e.getStringAttribute ("name");

    if (name != info.name)
    {
        info.name = name;
        model.notify (KitModel::Change::macro, index, -1);
    }

    for (auto* t : e.getChildIterator())
    {
        if (! t->getTagName().equalsIgnoreCase ("Target"))
            continue;

        MacroTarget target;
        target.pad = readWhole (*t, "note", -1);
        target.param = t->hasAttribute ("param") ? padParamIndexOf (t->getStringAttribute ("param")) : -1;
        target.min = parseFloat (t->getStringAttribute ("min"), 0.0f);
        target.max = parseFloat (t->getStringAttribute ("max"), 1.0f);
        // Both ends are limited to 0..1 separately and never swapped: min 0.8 with max 0.2 stays
        // as it is, a control that falls while the macro rises.
        target.min = target.min < 0.0f ? 0.0f : juce::jmin (target.min, 1.0f);
        target.max = target.max < 0.0f ? 0.0f : juce::jmin (target.max, 1.0f);

        if (! target.isUsed())
            continue;

        const int slot = t->hasAttribute ("slot") ? readWhole (*t, "slot", -1) : -1;

        // A valid slot is overwritten in place, which keeps the stored layout and leaves other
        // slots and macros alone. Without one, addMacroTarget picks the slot and takes the control
        // off every other macro; when this macro is full, the target is dropped.
        if (slot >= 0 && slot < KitModel::numMacroSlots)
        {
            info.targets[slot] = target;
            model.notify (KitModel::Change::macro, index, -1);
        }
        else
        {
            model.addMacroTarget (index, target);
        }
    }
}

void readFx (const juce::XmlElement& e, juce::NamedValueSet& fx)
{
    // Only ids present in the document get an entry, so the caller has to treat a missing one as
    // being at its default.
    for (int h = 0; h < KitSerializer::numFxParams; ++h)
    {
        const auto& row = hostParamInfo (h);

        if (e.hasAttribute (row.id))
            fx.set (juce::Identifier (row.id),
                    (double) row.sanitise (parseFloat (e.getStringAttribute (row.id), row.defaultValue)));
    }
}

} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> KitSerializer::toXml (const KitState& state,
                                                        const KitModel& model,
                                                        const juce::NamedValueSet& fx,
                                                        const juce::File& targetFile)
{
    // The model's kitFile and libraryBank are not stored, so a caller that needs them after
    // reading has to set them itself.
    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("formatVersion", currentFormatVersion);
    root->setAttribute ("name", model.name);

    if (model.description.isNotEmpty())
        root->setAttribute ("description", model.description);

    if (model.sourceFolder.isNotEmpty())
        root->setAttribute ("sourceFolder", model.sourceFolder);

    if (! state.getNormalize())
        root->setAttribute ("normalize", "0");

    // Relative paths are computed against the folder the document is meant for, if any.
    const bool hasBase = targetFile.getFullPathName().isNotEmpty();
    // Lives until the end of the function because base points to it during the whole pad loop. A
    // null base makes relativeTextFor keep the stored relative paths.
    const juce::File baseFolder = hasBase ? targetFile.getParentDirectory() : juce::File();
    const juce::File* base = hasBase ? &baseFolder : nullptr;

    for (int p = 0; p < numPads; ++p)
        writePad (*root, state, model, p, base);

    writeMacros (*root, model);
    writeFx (*root, fx);
    return root;
}

KitSerializer::ReadResult KitSerializer::fromXml (const juce::XmlElement& root, KitState& state, KitModel& model)
{
    ReadResult result;

    // The reset comes before the root is checked, so a refused document leaves an empty kit, not
    // the previous one, and listeners still receive Change::cleared.
    for (int p = 0; p < numPads; ++p)
        state.resetPad (p);

    state.setNormalize (true);
    model.clear();

    if (! root.getTagName().equalsIgnoreCase (rootTag))
    {
        result.error = "Not a Tamberlo Max kit";
        return result;
    }

    if (root.hasAttribute ("formatVersion"))
    {
        result.formatVersion = readWhole (root, "formatVersion", 0);

        if (result.formatVersion > currentFormatVersion)
            result.messages.add ("Kit was saved by a newer version (format " + juce::String (result.formatVersion)
                                 + "); unknown parts are ignored.");
    }

    // After clear() the texts are empty, so an absent or empty attribute announces nothing.
    auto readText = [&model] (juce::String& field, const juce::String& text)
    {
        if (text != field)
        {
            field = text;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }
    };

    readText (model.name, root.getStringAttribute ("name"));
    readText (model.description, root.getStringAttribute ("description").substring (0, maxDescriptionLength));
    readText (model.sourceFolder, root.getStringAttribute ("sourceFolder"));

    // Only a number equal to 0 turns normalising off; an absent or unreadable value leaves it on.
    state.setNormalize (! root.hasAttribute ("normalize") || readWhole (root, "normalize", 1) != 0);

    for (auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("Pad"))
            readPad (*child, state, model, result.messages);

    if (const auto* macros = firstChildNamed (root, "Macros"))
        for (auto* child : macros->getChildIterator())
            if (child->getTagName().equalsIgnoreCase ("Macro"))
                readMacro (*child, model);

    if (const auto* fx = firstChildNamed (root, "Fx"))
        readFx (*fx, result.fx);

    result.ok = true;
    return result;
}

} // namespace rmx
