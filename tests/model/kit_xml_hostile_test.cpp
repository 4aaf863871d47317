/*
 * Feeds cut, mutated, contradictory and very large kit documents to KitSerializer::fromXml and
 * checks that what it leaves in the state and model can still be stored and played. richKit builds
 * one well-formed document, which the truncation, mutation and attribute-order tests then damage
 * or rearrange; the other tests write their XML by hand. Each read goes into a state and model of
 * its own, so no case sees leftovers of another. Random choices come from generators with fixed
 * seeds, so a failing seed can be run again.
 */
#include "model/KitXmlFixtures.h"

#include "model/LayerPatchXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>

namespace rmx
{
namespace
{

using namespace rmx::testing;

// What every reader must leave behind, whatever it was given: storable values
// only, playable patches, macro targets that name real controls.
void expectStorableKit (const KitState& state, const KitModel& model)
{
    // NaN and infinities fail here, and so does a fraction on a whole-number row: 2.5 is refused,
    // while 3.0 passes if it lies within the bounds, which are inclusive.
    auto storable = [] (const ParamInfo& row, float v)
    {
        return std::isfinite (v) && v >= row.minValue && v <= row.maxValue
            && (! row.isWhole() || v == std::round (v));
    };

    // ASSERT in a helper leaves only this helper, not the test that called it, so a bad pad value
    // ends these checks while the caller goes on to its next document.
    for (int p = 0; p < numPads; ++p)
    {
        for (int i = 0; i < numPadParams; ++i)
            ASSERT_TRUE (storable (padParamInfo (i), state.getPadValue (p, i)))
                << "pad " << p << " " << padParamInfo (i).id << " = " << state.getPadValue (p, i);
        for (int l = 0; l < numLayers; ++l)
            for (int i = 0; i < numLayerParams; ++i)
                ASSERT_TRUE (storable (layerParamInfo (i), state.getLayerValue (p, l, i)))
                    << "pad " << p << " layer " << l << " " << layerParamInfo (i).id;
        if (model.patches[p] != nullptr)
            ASSERT_TRUE (LayerPatch::isValid (model.patches[p]->data, nullptr)) << "pad " << p;
        ASSERT_GE (model.layers[p][0].file.size, 0);
    }
    for (auto& m : model.macros)
        for (auto& t : m.targets)
            if (t.pad != -1 || t.param != -1)
            {
                // The condition above uses || so that a half-filled target, say pad 5 with param
                // -1, is checked too instead of passing for an empty slot.
                ASSERT_TRUE (t.isUsed());
                ASSERT_TRUE (t.min >= 0.0f && t.min <= 1.0f && t.max >= 0.0f && t.max <= 1.0f);
            }
}

// A document that uses every element and many attributes.
juce::String richKit()
{
    auto state = makeState();
    KitModel model;
    model.name = "Rich & \"full\"";
    model.description = "Everything";
    for (int p = 30; p < 40; ++p)
    {
        // Pads 30 to 39 get the models 0 to 9, one each; the loop below skips that parameter so as
        // not to overwrite it.
        state->setSynthModel (p, p % 10);
        for (int i = 0; i < numPadParams; ++i)
            if (i != PadParam::synthModel)
                state->setPadValue (p, i, padParamInfo (i).fromNormalised ((float) ((p * 7 + i) % 11) / 10.0f));
        for (int l = 0; l < 3; ++l)
        {
            for (int i = 0; i < numLayerParams; ++i)
                state->setLayerValue (p, l, i, layerParamInfo (i).fromNormalised ((float) ((p + l + i) % 5) / 4.0f));
            FileRef f;
            f.path = "/s/" + juce::String (p) + "-" + juce::String (l) + ".wav";
            f.relativePath = "s/x.wav";
            f.size = 1000 + p;
            f.hash = "00112233445566ff";
            model.setLayerFile (p, l, f, false);
        }
        PadMeta meta;
        meta.name = "Pad " + juce::String (p);
        meta.colour = 0xff000000u + (juce::uint32) p;
        meta.category = (Category) (p % 24);
        meta.folder = "/s";
        meta.candidate = p % 3;
        model.setPad (p, meta);
        if (p % 2 == 0)
            model.patches[p] = new LayerPatch (LayerPatchXml::basePatch());
    }
    model.macros[0].name = "Tone";
    model.addMacroTarget (0, { 30, PadParam::tone, 0.1f, 0.9f });
    model.addMacroTarget (4, { 31, PadParam::synP2, 0.0f, 1.0f });
    juce::NamedValueSet fx;
    fx.set ("comp_on", 1.0);
    fx.set ("rev_decay", 3.3);
    return KitSerializer::toXml (*state, model, fx, {})->toString();
}

TEST (KitXmlHostile, TruncatedTexts)
{
    const auto text = richKit();
    // Every cut that still parses, as documents, and the unparsable rest skipped.
    for (int cut = 0; cut < text.length(); cut += 5)
    {
        // A cut can split a tag, an attribute value or an entity; parseXML answers null where no
        // document comes of it, as for cut 0, the empty text.
        auto xml = juce::parseXML (text.substring (0, cut));
        if (xml == nullptr)
            continue;
        auto state = makeState();
        KitModel model;
        // The result is left unread: whether the reader accepts or refuses the cut document, the
        // state and model must be storable afterwards.
        KitSerializer::fromXml (*xml, *state, model);
        expectStorableKit (*state, model);
    }
}

// Mixes text that is no number, numbers just past the int limits (2147483648), numbers too large
// for a float (1e39) or even a double (1e99999), lone signs, blanks and a four-byte UTF-8
// character with plain numbers such as 128, one past the last note.
const char* const junk[] = { "NaN", "nan", "inf", "-inf", "Infinity", "1e300", "-1e300", "1e-300", "-0", "", " ",
                             "abc", "99999999999999999999", "-2147483649", "2147483648", "0x10", " 5 ", "Both",
                             "1e99999", "-1e-99999", ".", "-", "+", "1.5.5", "#ffffff", "\xf0\x9f\x98\x80",
                             "128", "-1", "9999", "99", "8", "16", "4", "52", "1e39", "0.5" };

// Damages the element in place and then walks down its children. Both loops run backwards, so
// removing or inserting at i doesn't move the entries still to be visited.
void mutate (juce::XmlElement& e, std::mt19937& rng)
{
    // Change, drop or add attributes.
    for (int i = e.getNumAttributes(); --i >= 0;)
    {
        switch (rng() % 6)
        {
            case 0: e.setAttribute (e.getAttributeName (i), juce::String::fromUTF8 (junk[rng() % std::size (junk)])); break;
            case 1: e.removeAttribute (e.getAttributeName (i)); break;
            default: break;
        }
    }
    if (rng() % 4 == 0)
    {
        static const char* const names[] = { "note", "index", "slot", "param", "synthModel", "source", "size",
                                              "type", "filterType", "min", "max", "colour", "time", "bend" };
        e.setAttribute (names[rng() % std::size (names)], juce::String::fromUTF8 (junk[rng() % std::size (junk)]));
    }
    if (rng() % 8 == 0)
        e.setTagName (e.getTagName().toUpperCase());

    // Drop, duplicate or recurse into children.
    for (int i = e.getNumChildElements(); --i >= 0;)
    {
        auto* child = e.getChildElement (i);
        switch (rng() % 8)
        {
            case 0: e.removeChildElement (child, true); break;
            // The copy goes in at i and pushes the original to i + 1, which the loop has passed,
            // so neither of the two is mutated further and they stay identical twins. The parent
            // owns the new element.
            case 1: e.insertChildElement (new juce::XmlElement (*child), i); break;
            default: mutate (*child, rng); break;
        }
    }
}

TEST (KitXmlHostile, MutatedDocuments)
{
    auto original = juce::parseXML (richKit());
    ASSERT_NE (original, nullptr);
    for (unsigned seed = 0; seed < 300; ++seed)
    {
        std::mt19937 rng (seed);
        juce::XmlElement doc (*original);
        mutate (doc, rng);
        // mutate may have put the root's tag in upper case; restoring it lets each seed get to the
        // reader's handling of the content.
        doc.setTagName ("RuskarMaxKit");
        auto state = makeState();
        KitModel model;
        const auto result = KitSerializer::fromXml (doc, *state, model);
        // Damage below the root or in its attributes must not make the read fail; it may only lead
        // to messages and replaced values.
        ASSERT_TRUE (result.ok);
        expectStorableKit (*state, model);
        for (auto& m : result.messages)
            ASSERT_LE (m.length(), 320);
    }
}

TEST (KitXmlHostile, WrongTypesAndAbsurdNumbers)
{
    ReadKit r ("<RuskarMaxKit formatVersion=\"-99999999999999999999\" normalize=\"NaN\" name=\"\">"
               "<Pad note=\"NaN\"/><Pad note=\"inf\"/><Pad note=\"1e300\"/><Pad note=\"-5\"/><Pad note=\"9999\"/>"
               "<Pad note=\"5\" volume=\"NaN\" pan=\"inf\" tune=\"1e300\" polyphony=\"-1e300\" cutoff=\"1e-300\""
               " synthModel=\"-7\" candidate=\"1e300\" colour=\"\" category=\"\">"
               "<Layer index=\"99\"/><Layer index=\"-1\"/><Layer index=\"NaN\"/>"
               "<Layer index=\"7\" velLo=\"inf\" velHi=\"-inf\" end=\"NaN\"><File path=\"\" relative=\"\" size=\"abc\"/></Layer>"
               "<Layers><Slot index=\"0\" level=\"NaN\" freq=\"1e300\" type=\"9\" filterType=\"-1\">"
               "<Amp><Node time=\"NaN\" value=\"inf\"/><Node time=\"-1e300\" bend=\"1e300\"/></Amp></Slot></Layers>"
               "</Pad>"
               "<Macros><Macro index=\"1e300\"/><Macro index=\"0\"><Target note=\"NaN\" param=\"pan\"/>"
               "<Target note=\"5\" param=\"pan\" slot=\"-1\" min=\"NaN\" max=\"inf\"/></Macro></Macros>"
               "<Fx master_volume=\"NaN\" comp_ratio=\"-1e300\" rev_decay=\"inf\"/>"
               "</RuskarMaxKit>");
    ASSERT_TRUE (r.result.ok);
    // The huge negative version ends at the lowest int. It is spelled as a difference because the
    // literal 2147483648 does not fit an int before the minus is applied.
    EXPECT_EQ (r.result.formatVersion, -2147483647 - 1);
    EXPECT_TRUE (r.state->getNormalize());
    expectStorableKit (*r.state, r.model);
    EXPECT_EQ (r.model.pads[5].candidate, 1); // the digits up to the first other character
    EXPECT_EQ (r.state->getPadValue (5, PadParam::synthModel), 0.0f);
    EXPECT_EQ (r.model.getNumUsedLayers (5), 0);
    ASSERT_EQ (r.result.messages.size(), 1);
    // A type of 9 or text that is no number keeps the starting value; only numbers are validated.
    EXPECT_EQ (r.result.messages[0], "Pad 5: Layers: slot TONE missing, default used; Layers: slot CLICK missing, "
                                     "default used; Layers: slot NOISE missing, default used; BODY: freq; "
                                     "BODY: amp curve: node 1 out of range");
    // The Target with note NaN takes no slot, so the second one, which asks for slot -1, lands in
    // slot 0.
    EXPECT_EQ (r.model.macros[0].targets[0].pad, 5);
    EXPECT_EQ (r.model.macros[0].targets[0].max, 1.0f);
    // A missing entry would read as a void var, that is 0.0, so wherever the default is not 0 this
    // also shows that the entry is there.
    EXPECT_EQ ((double) r.result.fx["comp_ratio"], (double) hostParamInfo (HostParam::comp_ratio).defaultValue);
    EXPECT_EQ ((double) r.result.fx["rev_decay"], (double) hostParamInfo (HostParam::rev_decay).defaultValue);
}

TEST (KitXmlHostile, DuplicatedElementsFirstWins)
{
    // The first wins for repeated Layers, File, Macros and Fx elements; repeated Pad elements go
    // the other way, as the test with 100000 pads shows.
    ReadKit r ("<RuskarMaxKit><Pad note=\"1\"><Layers><Slot index=\"0\" level=\"-1\"/></Layers>"
               "<Layers><Slot index=\"0\" level=\"-2\"/></Layers>"
               "<Layer index=\"0\"><File path=\"/first.wav\"/><File path=\"/second.wav\"/></Layer></Pad>"
               "<Macros><Macro index=\"0\" name=\"one\"/></Macros><Macros><Macro index=\"1\" name=\"two\"/></Macros>"
               "<Fx comp_on=\"1\"/><Fx comp_mix=\"0.5\"/></RuskarMaxKit>");
    EXPECT_EQ (r.model.patches[1]->data.slots[0].level, -1.0f);
    EXPECT_EQ (r.model.layers[1][0].file.path, "/first.wav");
    EXPECT_EQ (r.model.macros[0].name, "one");
    // The second Macros block is skipped whole, not merged: macro 1 appears there alone and still
    // stays unnamed.
    EXPECT_TRUE (r.model.macros[1].name.isEmpty());
    EXPECT_TRUE (r.result.fx.contains ("comp_on"));
    EXPECT_FALSE (r.result.fx.contains ("comp_mix"));
}

TEST (KitXmlHostile, HundredThousandPads)
{
    juce::MemoryOutputStream text;
    text << "<RuskarMaxKit>";
    // i % 130 - 1 runs from -1 to 128, so two in 130 pads lie just outside the valid notes 0 to
    // 127.
    for (int i = 0; i < 100000; ++i)
        text << "<Pad note=\"" << (i % 130 - 1) << "\" name=\"" << i << "\" synthModel=\"" << (i % 10)
             << "\" volume=\"" << -(i % 60) << "\"><Layer index=\"" << (i % 9) << "\"/></Pad>";
    text << "</RuskarMaxKit>";
    auto xml = juce::parseXML (text.toString());
    ASSERT_NE (xml, nullptr);
    auto& root = *xml;
    auto state = makeState();
    KitModel model;
    const auto result = KitSerializer::fromXml (root, *state, model);
    ASSERT_TRUE (result.ok);
    // Pads with note -1 or 128 are dropped without a message.
    EXPECT_TRUE (result.messages.isEmpty());
    expectStorableKit (*state, model);
    // The last element of each note wins.
    for (int note = 0; note < 128; ++note)
    {
        // Steps back from the last index to the nearest i with i % 130 == note + 1. For note 0:
        // 99998 % 130 = 28, and 99999 - 28 = 99971, which leaves 1 when divided by 130.
        const int last = 99999 - (99999 - (note + 1)) % 130;
        ASSERT_EQ (model.pads[note].name, juce::String (last)) << note;
    }
}

TEST (KitXmlHostile, AttributeOrderDoesNotMatter)
{
    auto original = juce::parseXML (richKit());
    ReadKit expected (richKit());

    std::mt19937 rng (5);
    std::function<std::unique_ptr<juce::XmlElement> (const juce::XmlElement&)> shuffled =
        [&] (const juce::XmlElement& e)
    {
        // Tag, attributes and the order of children are carried over; just the attribute order
        // changes, since the order of elements can decide which one wins.
        auto copy = std::make_unique<juce::XmlElement> (e.getTagName());
        std::vector<int> order ((size_t) e.getNumAttributes());
        std::iota (order.begin(), order.end(), 0);
        std::shuffle (order.begin(), order.end(), rng);
        for (int i : order)
            copy->setAttribute (e.getAttributeName (i), e.getAttributeValue (i));
        for (auto* child : e.getChildIterator())
            copy->addChildElement (shuffled (*child).release());
        return copy;
    };

    auto doc = shuffled (*original);
    auto state = makeState();
    KitModel model;
    KitSerializer::fromXml (*doc, *state, model);
    for (int p = 0; p < numPads; ++p)
    {
        for (int i = 0; i < numPadParams; ++i)
            ASSERT_EQ (state->getPadValue (p, i), expected.state->getPadValue (p, i));
        for (int l = 0; l < numLayers; ++l)
        {
            for (int i = 0; i < numLayerParams; ++i)
                ASSERT_EQ (state->getLayerValue (p, l, i), expected.state->getLayerValue (p, l, i));
            ASSERT_TRUE (model.layers[p][l].file == expected.model.layers[p][l].file);
        }
        ASSERT_TRUE (model.pads[p] == expected.model.pads[p]);
    }
}

} // namespace
} // namespace rmx
