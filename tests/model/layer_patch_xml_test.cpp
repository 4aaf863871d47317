/*
 * Tests how LayerPatchXml turns layer slots into XML and back. Most cases go one way: a slot is
 * written to an element whose attributes are then examined, or a short text is built by
 * slotElement, read by readSlot and compared field by field. LayerPatch::defaultSlot is the
 * yardstick for reading, because a slot attribute with nothing usable in it takes its value from
 * the starting slot of the given index. The last test joins both directions by sending random,
 * sanitised patches through real text.
 */
#include "model/LayerPatchXml.h"

#include "model/RandomLayerPatch.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace rmx
{
namespace
{

using rmx::testing::fillRandomSlot;

// The attributes and children are pasted in as raw text, so a caller must pass well-formed XML
// with its quotes already in place. The check is an EXPECT because gtest's ASSERT macros return
// without a value and do not compile in a function that returns one.
std::unique_ptr<juce::XmlElement> slotElement (const juce::String& attributes, const juce::String& children = {})
{
    auto e = juce::parseXML ("<Slot " + attributes + ">" + children + "</Slot>");
    EXPECT_NE (e, nullptr);
    return e;
}

// The index chooses which starting slot supplies whatever the text leaves out. The element from
// slotElement is a temporary that lives until the end of the full expression, so it outlasts the
// call that reads it.
LayerSlotData readSlot (const juce::String& attributes, const juce::String& children = {}, int index = 0)
{
    return LayerPatchXml::slotFromXml (*slotElement (attributes, children), index);
}

TEST (LayerPatchXml, WritesFourSlotsWithAllAttributesInOrder)
{
    auto xml = LayerPatchXml::toXml (LayerPatchXml::basePatch());
    EXPECT_EQ (xml->getTagName(), "Layers");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    // ASSERT rather than EXPECT, because the loop below dereferences the children by position.
    ASSERT_EQ (xml->getNumChildElements(), 4);

    const juce::StringArray expected ({ "index", "type", "shape", "colour", "spread", "level", "pan", "freq",
                                        "pitchAmt", "length", "filterType", "cutoff", "reso", "filterEnv",
                                        "filterDecay", "drive", "delay", "phase", "invert", "velLevel",
                                        "velPitch", "mute", "solo" });
    for (int s = 0; s < 4; ++s)
    {
        auto* slot = xml->getChildElement (s);
        EXPECT_EQ (slot->getTagName(), "Slot");
        juce::StringArray names;
        for (int i = 0; i < slot->getNumAttributes(); ++i)
            names.add (slot->getAttributeName (i));
        // Comparing whole arrays checks the order and number of the attributes, not just their
        // presence.
        EXPECT_EQ (names, expected);
        EXPECT_EQ (slot->getStringAttribute ("index"), juce::String (s));
        ASSERT_EQ (slot->getNumChildElements(), 2);
        EXPECT_EQ (slot->getChildElement (0)->getTagName(), "Amp");
        EXPECT_EQ (slot->getChildElement (1)->getTagName(), "Pitch");
    }

    auto* body = xml->getChildElement (0);
    EXPECT_EQ (body->getStringAttribute ("filterType"), "Off");
    EXPECT_EQ (body->getStringAttribute ("invert"), "0");
    // BODY's level curve (0, 1, 0) (0.3, 0.6, -0.3) (1, 0, 0): bends of 0 are left out.
    auto* amp = body->getChildByName ("Amp");
    ASSERT_EQ (amp->getNumChildElements(), 3);
    EXPECT_FALSE (amp->getChildElement (0)->hasAttribute ("bend"));
    // The float nearest -0.3 is about -0.30000001, so the writer must choose the short text and
    // not print those extra digits.
    EXPECT_EQ (amp->getChildElement (1)->getStringAttribute ("bend"), "-0.3");
    EXPECT_EQ (amp->getChildElement (1)->getStringAttribute ("time"), "0.3");
}

TEST (LayerPatchXml, TypeAndFilterNames)
{
    // One number is tried both as a type and as a filter, whose ranges differ: types run from 0 to
    // 6, filters from 0 to 4. So 5 is written as type Metal but as filter Off, while 7 and -1 are
    // Off for both.
    struct Case { int value; const char* type; const char* filter; };
    const Case cases[] = { { 0, "Off", "Off" }, { 1, "Sine", "LP12" }, { 2, "Wave", "LP24" }, { 3, "FM", "HP12" },
                           { 4, "Noise", "BP12" }, { 5, "Metal", "Off" }, { 6, "Click", "Off" },
                           { 7, "Off", "Off" }, { -1, "Off", "Off" } };
    for (auto& c : cases)
    {
        LayerSlotData slot;
        slot.type = c.value;
        slot.filterType = c.value;
        juce::XmlElement e ("Slot");
        LayerPatchXml::slotToXml (e, slot);
        EXPECT_EQ (e.getStringAttribute ("type"), c.type) << c.value;
        EXPECT_EQ (e.getStringAttribute ("filterType"), c.filter) << c.value;

        const auto back = LayerPatchXml::slotFromXml (e, 0);
        // Values out of range were written as Off, so they come back as 0 and not as the number
        // that went in.
        EXPECT_EQ (back.type, (c.value >= 0 && c.value <= 6) ? c.value : 0);
        EXPECT_EQ (back.filterType, (c.value >= 0 && c.value <= 4) ? c.value : 0);
    }
}

TEST (LayerPatchXml, ReadingTypes)
{
    const int bodyType = LayerPatch::defaultSlot (0).type;
    struct Case { const char* text; int type; };
    // Names match without regard to case or surrounding spaces. Otherwise a leading number is
    // taken and its fraction dropped, so 2.9 gives 2 and " +4x" gives 4. A number outside 0 to 6,
    // or text that is neither, keeps the starting slot's type.
    const Case cases[] = { { "sine", 1 }, { "  Sine ", 1 }, { "METAL", 5 }, { "3", 3 }, { "2.9", 2 },
                           { " +4x", 4 }, { "0", 0 }, { "7", bodyType }, { "-1", bodyType },
                           { "Square", bodyType }, { "", bodyType }, { "99999999999999999999", bodyType } };
    for (auto& c : cases)
        EXPECT_EQ (readSlot ("type=\"" + juce::String (c.text) + "\"").type, c.type) << c.text;

    // Slot 2 is read here, so the fallback has to be that slot's filter. The text 5 falls back
    // although it is a valid type, since filters end at 4.
    const int clickFilter = LayerPatch::defaultSlot (2).filterType;
    struct FilterCase { const char* text; int filter; };
    const FilterCase filters[] = { { "lp24", 2 }, { " bp12 ", 4 }, { "4", 4 }, { "5", clickFilter },
                                   { "LP6", clickFilter }, { "off", 0 } };
    for (auto& c : filters)
        EXPECT_EQ (readSlot ("filterType=\"" + juce::String (c.text) + "\"", {}, 2).filterType, c.filter) << c.text;
}

TEST (LayerPatchXml, ReadingSwitches)
{
    // The starting slots have every switch off, so a text that is no switch
    // (a word, an infinite number) keeps it off.
    struct Case { const char* text; bool on; };
    // Besides the words, a number can decide: 0.5 and 2 turn the switch on, while 0.25 and -3
    // leave it off. 1e39 is beyond the float range and so becomes the infinite case.
    const Case cases[] = {
        { "ON", true },   { "True", true }, { "  off  ", false }, { "FALSE", false }, { "0.5", true },
        { "2", true },    { "0.25", false }, { "1", true },       { "0", false },     { "yes", false },
        { "1e39", false }, { "", false },    { "-3", false },     { " on ", true },
    };
    for (auto& c : cases)
    {
        const auto attribute = "=\"" + juce::String (c.text) + "\"";
        const auto s = readSlot ("invert" + attribute + " mute" + attribute + " solo" + attribute);
        EXPECT_EQ (s.invert, c.on) << c.text;
        EXPECT_EQ (s.mute, c.on) << c.text;
        EXPECT_EQ (s.solo, c.on) << c.text;
    }
}

TEST (LayerPatchXml, ReadingFloatsIsLenientAndUnvalidated)
{
    // Only text with no number at its start falls back to the starting slot, as abc and NaN do
    // here. A number that can be read is kept as it is: level stays 20, "0.5 %" gives 0.5, and
    // 1e39 exceeds the largest float, about 3.4e38, so it becomes infinity.
    const auto d = LayerPatch::defaultSlot (1);
    auto s = readSlot ("level=\"20\" freq=\"1e39\" pan=\"-1e39\" cutoff=\"abc\" reso=\"0.5 %\" length=\"NaN\"", {}, 1);
    EXPECT_EQ (s.level, 20.0f);
    EXPECT_EQ (s.freq, std::numeric_limits<float>::infinity());
    EXPECT_EQ (s.pan, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (s.cutoff, d.cutoff);
    EXPECT_EQ (s.reso, 0.5f);
    EXPECT_EQ (s.length, d.length);
}

TEST (LayerPatchXml, EmptySlotElementIsTheDefaultSlot)
{
    for (int i = 0; i < 4; ++i)
    {
        juce::XmlElement e ("Slot");
        EXPECT_TRUE (LayerPatch::equal (LayerPatchXml::slotFromXml (e, i), LayerPatch::defaultSlot (i))) << i;
    }
}

// Spaces n nodes evenly from time 0 to 1; for n = 17 the step is 1/16. The jmax keeps n = 1 from
// dividing 0 by 0 and gives one node at time 0, and n = 0 gives an empty text.
juce::String nodes (int n, bool withBend = true)
{
    juce::String s;
    for (int i = 0; i < n; ++i)
        s << "<Node time=\"" << (double) i / juce::jmax (1, n - 1) << "\" value=\"0.5\""
          << (withBend ? " bend=\"0.25\"" : "") << "/>";
    return s;
}

TEST (LayerPatchXml, ReadingCurves)
{
    const auto d = LayerPatch::defaultSlot (0);

    // Fewer than two nodes: the starting slot's curve.
    for (int n : { 0, 1 })
    {
        auto s = readSlot ("", "<Amp>" + nodes (n) + "</Amp>");
        EXPECT_EQ (s.amp.count, d.amp.count);
        EXPECT_TRUE (LayerPatch::equal (s, d)) << n;
    }

    // 17 nodes: the first 16 are read.
    auto s = readSlot ("", "<amp>" + nodes (17) + "</amp><Pitch>" + nodes (2) + "</Pitch>");
    EXPECT_EQ (s.amp.count, 16);
    // The last node kept is the sixteenth of seventeen, so its time is 15/16 and not 1: the cut
    // does not rescale the curve. 15/16 is exact in binary, so an exact comparison holds.
    EXPECT_EQ (s.amp.nodes[15].time, 15.0f / 16.0f);
    EXPECT_EQ (s.pitch.count, 2);
    EXPECT_EQ (s.pitch.nodes[1].bend, 0.25f);

    // Missing attributes read 0; other children are skipped; only the first Amp counts.
    s = readSlot ("", "<AMP><Node value=\"1\"/><Other/><NODE time=\"1\" bend=\"x\"/></AMP><Amp>" + nodes (5) + "</Amp>");
    // Other takes up no place between the two nodes, and a count of 5 would mean that the second
    // Amp had been read.
    ASSERT_EQ (s.amp.count, 2);
    EXPECT_EQ (s.amp.nodes[0].time, 0.0f);
    EXPECT_EQ (s.amp.nodes[0].value, 1.0f);
    EXPECT_EQ (s.amp.nodes[1].time, 1.0f);
    // A bend that is no number reads 0, just as a missing one does.
    EXPECT_EQ (s.amp.nodes[1].bend, 0.0f);
    EXPECT_EQ (s.amp.nodes[2].time, 0.0f); // nodes beyond the count are zero
}

TEST (LayerPatchXml, WritingCurves)
{
    LayerSlotData slot;
    // Both counts are out of range on purpose: 20 has to be limited to the 16 nodes filled below,
    // and -3 has to give an empty Pitch element rather than none.
    slot.amp.count = 20;
    for (int i = 0; i < 16; ++i)
        slot.amp.nodes[i] = { i / 15.0f, 0.5f, i == 3 ? -0.0f : (i == 4 ? std::numeric_limits<float>::quiet_NaN() : 0.0f) };
    slot.pitch.count = -3;

    juce::XmlElement e ("Slot");
    LayerPatchXml::slotToXml (e, slot);
    auto* amp = e.getChildByName ("Amp");
    ASSERT_EQ (amp->getNumChildElements(), 16);
    EXPECT_FALSE (amp->getChildElement (3)->hasAttribute ("bend")); // -0 counts as 0
    EXPECT_TRUE (amp->getChildElement (4)->hasAttribute ("bend"));  // NaN is written
    ASSERT_NE (e.getChildByName ("Pitch"), nullptr);
    EXPECT_EQ (e.getChildByName ("Pitch")->getNumChildElements(), 0);

    // A one-node curve writes one node and reads back as the starting curve.
    LayerSlotData one = LayerPatch::defaultSlot (3);
    one.pitch.count = 1;
    juce::XmlElement e1 ("Slot");
    LayerPatchXml::slotToXml (e1, one);
    EXPECT_EQ (e1.getChildByName ("Pitch")->getNumChildElements(), 1);
    // The reader needs two nodes, so this curve cannot survive the trip and slot 3's own comes
    // back.
    EXPECT_EQ (LayerPatchXml::slotFromXml (e1, 3).pitch.count, LayerPatch::defaultSlot (3).pitch.count);
}

// Types and filters are drawn from the ranges that have names, since other values would be written
// as Off. Dividing by a second random number spreads the floats over many magnitudes, so small
// fractions are tried as well as large values.
LayerPatchData randomPatch (std::mt19937& rng)
{
    // The lambda below takes this by reference because drawing from a distribution is a non-const
    // call, which a copy held by a non-mutable lambda would not allow.
    std::uniform_real_distribution<float> u (-10000.0f, 10000.0f);
    LayerPatchData data;
    for (auto& s : data.slots)
        fillRandomSlot (s, rng,
                        [] (std::mt19937& r) { return std::uniform_int_distribution<int> (0, 6) (r); },
                        [] (std::mt19937& r) { return std::uniform_int_distribution<int> (0, 4) (r); },
                        [&u] (std::mt19937& r) { return u (r) / std::uniform_real_distribution<float> (1.0f, 10000.0f) (r); });
    return LayerPatch::sanitise (data);
}

TEST (LayerPatchXml, RoundTripThroughText)
{
    // The fixed seed repeats the same patches on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 rng (1234);
    for (int i = 0; i < 200; ++i)
    {
        const auto data = randomPatch (rng);
        ASSERT_TRUE (LayerPatch::isValid (data, nullptr));
        // Going through text, rather than handing the element tree straight to the reader, puts
        // XML printing and parsing into the loop as well.
        const auto text = LayerPatchXml::toXml (data)->toString();
        auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        LayerPatchData back;
        int s = 0;
        for (auto* slot : xml->getChildIterator())
        {
            // The running position serves as the index, so slots are matched by their order in the
            // text.
            back.slots[s] = LayerPatchXml::slotFromXml (*slot, s);
            ++s;
        }
        ASSERT_EQ (s, 4);
        EXPECT_TRUE (LayerPatch::equal (back, data)) << text;
    }
}

} // namespace
} // namespace rmx
