/*
 * Converts Layers patches to XML elements and reads single slots back. toXml writes one Slot
 * element per slot through slotToXml, with floats passed through floatToExactString, types as
 * names and each curve as a child element of Node entries. slotFromXml starts from the slot's
 * defaults and replaces what the element supplies, matching child tags and type names without
 * regard to case. It does not clamp or sort what it reads, so the result needs
 * LayerPatch::sanitise before it counts as playable. basePatch builds a patch from the defaults
 * without any XML.
 */
#include "model/LayerPatchXml.h"

#include "model/NumberText.h"

namespace rmx
{
namespace
{

// The position in each table is the enum value, so the order must follow LayerType and
// LayerFilterType; the counts below also bound the numbers readNamed accepts.
const char* const typeNames[] = { "Off", "Sine", "Wave", "FM", "Noise", "Metal", "Click" };
const char* const filterNames[] = { "Off", "LP12", "LP24", "HP12", "BP12" };
constexpr int numTypeNames = (int) (sizeof (typeNames) / sizeof (typeNames[0]));
constexpr int numFilterNames = (int) (sizeof (filterNames) / sizeof (filterNames[0]));

// The float fields of a slot in attribute order, split where "filterType",
// "invert" and the switches sit between them.
struct FloatField
{
    const char* name;
    float LayerSlotData::*member;
};

// The three tables serve both writing and reading, so a float added to one of them is saved and
// loaded without further code.
const FloatField floatsBeforeFilter[] = {
    { "shape", &LayerSlotData::shape },   { "colour", &LayerSlotData::colour },
    { "spread", &LayerSlotData::spread }, { "level", &LayerSlotData::level },
    { "pan", &LayerSlotData::pan },       { "freq", &LayerSlotData::freq },
    { "pitchAmt", &LayerSlotData::pitchAmt }, { "length", &LayerSlotData::length }
};

const FloatField floatsAfterFilter[] = {
    { "cutoff", &LayerSlotData::cutoff },       { "reso", &LayerSlotData::reso },
    { "filterEnv", &LayerSlotData::filterEnv }, { "filterDecay", &LayerSlotData::filterDecay },
    { "drive", &LayerSlotData::drive },         { "delay", &LayerSlotData::delay },
    { "phase", &LayerSlotData::phase }
};

const FloatField floatsAfterInvert[] = {
    { "velLevel", &LayerSlotData::velLevel }, { "velPitch", &LayerSlotData::velPitch }
};

juce::String nameOf (const char* const* names, int count, int value)
{
    // Anything outside the table is written as Off, so an invalid value such as 9 does not survive
    // saving.
    return (value >= 1 && value < count) ? names[value] : names[0];
}

// A name (trimmed, any case) or a whole number in range; otherwise the fallback.
int readNamed (const juce::XmlElement& e, const char* attribute, const char* const* names, int count, int fallback)
{
    if (! e.hasAttribute (attribute))
        return fallback;

    const auto text = e.getStringAttribute (attribute).trim();

    for (int i = 0; i < count; ++i)
        if (text.equalsIgnoreCase (names[i]))
            return i;

    // Text that matches no name may still be an index: for type, 3 gives FM, while 7 is past the
    // end and gives the fallback. The -1 handed to parseInt64 lies outside the range, so it leads
    // to the fallback as well.
    const auto n = parseInt64 (text, -1);
    return (n >= 0 && n < count) ? (int) n : fallback;
}

float readFloat (const juce::XmlElement& e, const char* attribute, float fallback)
{
    return e.hasAttribute (attribute) ? parseFloat (e.getStringAttribute (attribute), fallback) : fallback;
}

bool readBool (const juce::XmlElement& e, const char* attribute, bool fallback)
{
    if (! e.hasAttribute (attribute))
        return fallback;

    const auto text = e.getStringAttribute (attribute).trim();

    if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("on"))
        return true;

    if (text.equalsIgnoreCase ("false") || text.equalsIgnoreCase ("off"))
        return false;

    // The fallback goes in as 1 or 0 so that it comes out of the 0.5 test below unchanged. A
    // number such as 0.4 reads as false and 2 as true.
    const float v = parseFloat (text, fallback ? 1.0f : 0.0f);

    if (! std::isfinite (v))
        return fallback;

    return v >= 0.5f;
}

void curveToXml (juce::XmlElement& parent, const char* name, const LayerCurve& curve)
{
    auto* e = parent.createNewChildElement (name);
    // A count above maxNodes is capped before the array is read; a negative one writes no nodes.
    const int n = juce::jmin (curve.count, LayerCurve::maxNodes);

    for (int i = 0; i < n; ++i)
    {
        const auto& node = curve.nodes[i];
        auto* ne = e->createNewChildElement ("Node");
        ne->setAttribute ("time", floatToExactString (node.time));
        ne->setAttribute ("value", floatToExactString (node.value));

        if (! (node.bend == 0.0f)) // a NaN bend is written too
            ne->setAttribute ("bend", floatToExactString (node.bend));
    }
}

LayerCurve curveFromXml (const juce::XmlElement* e, const LayerCurve& fallback)
{
    if (e == nullptr)
        return fallback;

    LayerCurve curve;
    for (auto& node : curve.nodes)
        node = {};
    curve.nodes[1].time = 1.0f;

    int n = 0;

    for (auto* child : e->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("Node"))
            continue;

        // Node entries beyond the sixteenth are dropped; other tags were skipped above and do not
        // count.
        if (n >= LayerCurve::maxNodes)
            break;

        auto& node = curve.nodes[n++];
        node.time = readFloat (*child, "time", 0.0f);
        node.value = readFloat (*child, "value", 0.0f);
        node.bend = readFloat (*child, "bend", 0.0f);
    }

    // With fewer than two nodes the whole fallback is used; nodes already read are not merged into
    // it.
    if (n < 2)
        return fallback;

    curve.count = n;
    return curve;
}

const juce::XmlElement* firstChildNamed (const juce::XmlElement& e, const char* name)
{
    for (auto* child : e.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;

    return nullptr;
}

} // namespace

std::unique_ptr<juce::XmlElement> LayerPatchXml::toXml (const LayerPatchData& data)
{
    auto layers = std::make_unique<juce::XmlElement> ("Layers");

    for (int s = 0; s < LayerPatchData::numSlots; ++s)
    {
        auto* slot = layers->createNewChildElement ("Slot");
        // slotFromXml does not read this attribute, so a loader has to settle the index itself and
        // pass it in.
        slot->setAttribute ("index", juce::String (s));
        slotToXml (*slot, data.slots[s]);
    }

    return layers;
}

void LayerPatchXml::slotToXml (juce::XmlElement& e, const LayerSlotData& slot)
{
    e.setAttribute ("type", nameOf (typeNames, numTypeNames, slot.type));

    for (auto& f : floatsBeforeFilter)
        e.setAttribute (f.name, floatToExactString (slot.*(f.member)));

    e.setAttribute ("filterType", nameOf (filterNames, numFilterNames, slot.filterType));

    for (auto& f : floatsAfterFilter)
        e.setAttribute (f.name, floatToExactString (slot.*(f.member)));

    e.setAttribute ("invert", slot.invert ? 1 : 0);

    for (auto& f : floatsAfterInvert)
        e.setAttribute (f.name, floatToExactString (slot.*(f.member)));

    e.setAttribute ("mute", slot.mute ? 1 : 0);
    e.setAttribute ("solo", slot.solo ? 1 : 0);

    curveToXml (e, "Amp", slot.amp);
    curveToXml (e, "Pitch", slot.pitch);
}

LayerSlotData LayerPatchXml::slotFromXml (const juce::XmlElement& e, int index)
{
    // start stays unchanged as the source of each fallback, so a missing attribute gives the
    // default of this slot: no freq means 50 for index 0 and 180 for index 1.
    const auto start = LayerPatch::defaultSlot (index);
    auto slot = start;

    slot.type = readNamed (e, "type", typeNames, numTypeNames, start.type);

    for (auto& f : floatsBeforeFilter)
        slot.*(f.member) = readFloat (e, f.name, start.*(f.member));

    slot.filterType = readNamed (e, "filterType", filterNames, numFilterNames, start.filterType);

    for (auto& f : floatsAfterFilter)
        slot.*(f.member) = readFloat (e, f.name, start.*(f.member));

    slot.invert = readBool (e, "invert", start.invert);

    for (auto& f : floatsAfterInvert)
        slot.*(f.member) = readFloat (e, f.name, start.*(f.member));

    slot.mute = readBool (e, "mute", start.mute);
    slot.solo = readBool (e, "solo", start.solo);

    slot.amp = curveFromXml (firstChildNamed (e, "Amp"), start.amp);
    slot.pitch = curveFromXml (firstChildNamed (e, "Pitch"), start.pitch);
    return slot;
}

LayerPatchData LayerPatchXml::basePatch()
{
    LayerPatchData data;

    for (int s = 0; s < LayerPatchData::numSlots; ++s)
        data.slots[s] = LayerPatch::defaultSlot (s);

    // Only the type changes, so TONE and NOISE keep their default frequency, length and curves;
    // BODY and CLICK stay on.
    data.slots[1].type = (int) LayerType::Off;
    data.slots[3].type = (int) LayerType::Off;
    return LayerPatch::sanitise (data);
}

} // namespace rmx
