/*
 * Checks the XML tree that KitSerializer::toXml builds from a KitState, a KitModel and a set of
 * effect values. The fixture owns those three inputs; a test changes a few of them, calls write()
 * and inspects the resulting tree in memory. The recurring rule is sparseness: a value equal to
 * its default leaves no attribute, and a pad, macro or effect block with nothing to say leaves no
 * element. Attribute lists are compared as ordered arrays, so both an extra attribute and a
 * changed order fail a test.
 */
#include "model/KitXmlFixtures.h"

#include "model/LayerPatchXml.h"
#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

namespace rmx
{
namespace
{

using namespace rmx::testing;

// GoogleTest constructs a new fixture for each test, so edits to the state, model or effect values
// don't carry over from one test to the next.
struct KitWriteTest : ::testing::Test
{
    std::unique_ptr<KitState> state = makeState();
    KitModel model;
    juce::NamedValueSet fx;

    // Calling this without a target passes an empty juce::File, which makes the serializer keep
    // stored relative paths instead of computing them. The returned tree doesn't follow later
    // edits, so tests call this again after changing an input.
    std::unique_ptr<juce::XmlElement> write (const juce::File& target = {})
    {
        return KitSerializer::toXml (*state, model, fx, target);
    }

    // Returns the first Pad element with that note, or nullptr when the pad was left out. The
    // fallback of -1 keeps a Pad without a note attribute from being taken for note 0. The pointer
    // belongs to the tree, so it dangles once that tree is destroyed or replaced by another
    // write().
    static const juce::XmlElement* pad (const juce::XmlElement& root, int note)
    {
        for (auto* c : root.getChildWithTagNameIterator ("Pad"))
            if (c->getIntAttribute ("note", -1) == note)
                return c;
        return nullptr;
    }
};

TEST_F (KitWriteTest, DefaultKitIsRootOnly)
{
    // Setting each host parameter explicitly to its default shows that the comparison is by value:
    // being present in the set isn't enough to be written.
    for (int h = 0; h < numHostParams; ++h)
        fx.set (hostParamInfo (h).id, (double) hostParamInfo (h).defaultValue);
    fx.set ("macro_1", 0.7); // macros never travel in a kit

    auto xml = write();
    EXPECT_EQ (xml->getTagName(), "RuskarMaxKit");
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({ "formatVersion", "name" }));
    EXPECT_EQ (xml->getStringAttribute ("formatVersion"), "1");
    EXPECT_EQ (xml->getStringAttribute ("name"), "");
    // The root keeps formatVersion and name even when the name is empty, but no Pad, Macros or Fx
    // element appears.
    EXPECT_EQ (xml->getNumChildElements(), 0);
}

TEST_F (KitWriteTest, RootAttributesInOrder)
{
    // The name holds quotes, an ampersand and angle brackets. The tree must hold the raw text,
    // since escaping belongs to the step that turns the tree into text.
    model.name = "My \"Kit\" & <Co>";
    model.description = "desc";
    model.sourceFolder = "/Users/x/Drums";
    model.libraryBank = "Bank";            // not part of the document
    model.kitFile = juce::File ("/k/a.rmkit"); // neither
    state->setNormalize (false);

    auto xml = write();
    EXPECT_EQ (attributeNames (*xml),
               juce::StringArray ({ "formatVersion", "name", "description", "sourceFolder", "normalize" }));
    EXPECT_EQ (xml->getStringAttribute ("name"), model.name);
    EXPECT_EQ (xml->getStringAttribute ("normalize"), "0");
}

TEST_F (KitWriteTest, SynthKnobsComparedWithTheirModelsDefaults)
{
    // setSynthModel also loads the knob values that belong to the model, so the pad differs from a
    // default one by its model number alone.
    state->setSynthModel (36, 1); // Kick at its own knob defaults
    auto xml = write();
    ASSERT_NE (pad (*xml, 36), nullptr);
    EXPECT_EQ (attributeNames (*pad (*xml, 36)), juce::StringArray ({ "note", "synthModel" }));
    EXPECT_EQ (pad (*xml, 36)->getStringAttribute ("synthModel"), "1");

    // The same knob values under model Off differ from Off's defaults.
    state->setPadValue (36, PadParam::synthModel, 0.0f);
    xml = write();
    ASSERT_NE (pad (*xml, 36), nullptr);
    int knobs = 0;
    for (int k = 0; k < 8; ++k)
        if (pad (*xml, 36)->hasAttribute (padParamInfo (PadParam::synP1 + k).id))
            ++knobs;
    // The expected count comes from the parameter tables, not from a literal, so retuning a
    // model's defaults doesn't break the test. A knob that has the same default under both models
    // must be absent.
    int expected = 0;
    for (int k = 0; k < 8; ++k)
        if (padParamDefault (PadParam::synP1 + k, 1) != padParamDefault (PadParam::synP1 + k, 0))
            ++expected;
    // Guards against an empty check: if both models had equal defaults, zero knobs would match
    // zero expected.
    EXPECT_GT (expected, 0);
    EXPECT_EQ (knobs, expected);
    EXPECT_FALSE (pad (*xml, 36)->hasAttribute ("synthModel"));
}

TEST_F (KitWriteTest, PadWithOnlyALayerValue)
{
    // A single changed layer value must bring in its parent Pad, which carries just its note, and
    // one Layer with its index and that value. The seven untouched layers leave no element.
    state->setLayerValue (5, 3, LayerParam::gain, -6.0f);
    auto xml = write();
    ASSERT_EQ (xml->getNumChildElements(), 1);
    auto* p = pad (*xml, 5);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (attributeNames (*p), juce::StringArray ({ "note" }));
    ASSERT_EQ (p->getNumChildElements(), 1);
    auto* l = p->getChildElement (0);
    EXPECT_EQ (l->getTagName(), "Layer");
    EXPECT_EQ (attributeNames (*l), juce::StringArray ({ "index", "gain" }));
    EXPECT_EQ (l->getStringAttribute ("index"), "3");
    EXPECT_EQ (l->getStringAttribute ("gain"), "-6");
    EXPECT_EQ (l->getNumChildElements(), 0);
}

TEST_F (KitWriteTest, PadMetaAttributes)
{
    PadMeta meta;
    meta.name = "Hat";
    // The leading zeros matter here: the colour must come out as eight hex digits, not as 123456.
    meta.colour = 0x00123456;
    meta.category = Category::HatClosed;
    meta.folder = "/f";
    // Zero is a real candidate index, so it must be written and not be mistaken for an unset one.
    meta.candidate = 0;
    model.setPad (42, meta);
    state->setPadValue (42, PadParam::volume, -3.5f);

    auto xml = write();
    auto* p = pad (*xml, 42);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (attributeNames (*p),
               juce::StringArray ({ "note", "name", "colour", "category", "folder", "candidate", "volume" }));
    EXPECT_EQ (p->getStringAttribute ("colour"), "00123456");
    EXPECT_EQ (p->getStringAttribute ("category"), "HatClosed");
    EXPECT_EQ (p->getStringAttribute ("candidate"), "0");
    EXPECT_EQ (p->getStringAttribute ("volume"), "-3.5");

    meta.colour = 0xffe5484d;
    model.setPad (42, meta);
    // The temporary tree lives until the end of this full expression, which is long enough for the
    // lookup and the string comparison.
    EXPECT_EQ (pad (*write(), 42)->getStringAttribute ("colour"), "ffe5484d");
}

TEST_F (KitWriteTest, SourceBothIsANameOthersAreNumbers)
{
    // The value 2 is spelled as a word, while 1 for the same parameter stays a number. A reader of
    // the format therefore has to accept both forms in this attribute.
    state->setPadValue (1, PadParam::source, 2.0f);
    state->setPadValue (2, PadParam::source, 1.0f);
    state->setPadValue (3, PadParam::output, 5.0f);
    state->setPadValue (4, PadParam::volume, 0.0f); // default: pad not written
    auto xml = write();
    EXPECT_EQ (pad (*xml, 1)->getStringAttribute ("source"), "Both");
    EXPECT_EQ (pad (*xml, 2)->getStringAttribute ("source"), "1");
    EXPECT_EQ (pad (*xml, 3)->getStringAttribute ("output"), "5");
    EXPECT_EQ (pad (*xml, 4), nullptr);
}

TEST_F (KitWriteTest, NonFiniteValuesCountAsChanged)
{
    // The store goes straight to the atomics because the setters replace a NaN with a valid value.
    // NaN is unequal to everything, its default included, so both values must be written.
    state->padValues[7][PadParam::pan].store (std::numeric_limits<float>::quiet_NaN());
    state->layerValues[7][2][LayerParam::fine].store (std::numeric_limits<float>::quiet_NaN());
    auto xml = write();
    auto* p = pad (*xml, 7);
    ASSERT_NE (p, nullptr);
    // Compared as text, because two NaN floats would never compare equal.
    EXPECT_EQ (p->getStringAttribute ("pan"), floatToExactString (std::numeric_limits<float>::quiet_NaN()));
    ASSERT_NE (p->getChildByName ("Layer"), nullptr);
    EXPECT_TRUE (p->getChildByName ("Layer")->hasAttribute ("fine"));
}

TEST_F (KitWriteTest, FileReferences)
{
    FileRef a;
    a.path = "/base/kits/Samples/a.wav";
    // Deliberately wrong: with a target file the relative path must be recomputed from the
    // absolute one, and without a target this text must come back as it is.
    a.relativePath = "stale/a.wav";
    // Larger than a 32-bit integer can hold, so a narrowing conversion on the way to the attribute
    // would show.
    a.size = 1234567890123;
    a.hash = "0123456789abcdef";
    model.setLayerFile (1, 0, a, false);

    FileRef b;
    b.path = "/base/other/b.wav";
    model.setLayerFile (1, 1, b, false);

    FileRef c; // relative only: never recomputed
    c.relativePath = "Samples/c.wav";
    // A negative size is not a usable one and must leave no size attribute.
    c.size = -5;
    model.setLayerFile (1, 2, c, false);

    // With a target file, relative paths are computed against its folder.
    auto xml = write (juce::File ("/base/kits/kit.rmkit"));
    auto* p = pad (*xml, 1);
    ASSERT_NE (p, nullptr);
    juce::Array<const juce::XmlElement*> files;
    for (auto* l : p->getChildWithTagNameIterator ("Layer"))
        files.add (l->getChildByName ("File"));
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (attributeNames (*files[0]), juce::StringArray ({ "path", "relative", "size", "hash" }));
    // Seen from /base/kits, the folder of the target, /base/kits/Samples/a.wav becomes
    // Samples/a.wav, and /base/other/b.wav needs one step up and becomes ../other/b.wav.
    EXPECT_EQ (files[0]->getStringAttribute ("relative"), "Samples/a.wav");
    EXPECT_EQ (files[0]->getStringAttribute ("size"), "1234567890123");
    EXPECT_EQ (files[1]->getStringAttribute ("relative"), "../other/b.wav");
    EXPECT_EQ (attributeNames (*files[2]), juce::StringArray ({ "path", "relative" }));
    // The path attribute is written even when empty, while an empty hash is dropped.
    EXPECT_EQ (files[2]->getStringAttribute ("path"), "");
    EXPECT_EQ (files[2]->getStringAttribute ("relative"), "Samples/c.wav");

    // Without one, the stored relative paths are written unchanged.
    xml = write();
    auto* l0 = pad (*xml, 1)->getChildByName ("Layer")->getChildByName ("File");
    EXPECT_EQ (l0->getStringAttribute ("relative"), "stale/a.wav");
    // Layer 1 has no stored relative path and there is no target folder to compute one from, so
    // the attribute is missing.
    EXPECT_FALSE (pad (*xml, 1)->getChildElement (1)->getChildByName ("File")->hasAttribute ("relative"));
}

TEST_F (KitWriteTest, PathNotAbsoluteKeepsStoredRelative)
{
    // A path that only means something against the working folder or a home
    // folder is not resolved; its stored relative path is kept.
    FileRef f;
    f.path = "~/x.wav";
    f.relativePath = "keep/x.wav";
    model.setLayerFile (2, 0, f, false);
    f.path = "plain/y.wav";
    // Clearing the stored path leaves nothing to fall back on, so layer 1 must have no relative
    // attribute, while layer 0 keeps its stored one.
    f.relativePath = {};
    model.setLayerFile (2, 1, f, false);
    auto xml = write (juce::File ("/base/k.rmkit"));
    auto* p = pad (*xml, 2);
    EXPECT_EQ (p->getChildElement (0)->getChildByName ("File")->getStringAttribute ("relative"), "keep/x.wav");
    EXPECT_FALSE (p->getChildElement (1)->getChildByName ("File")->hasAttribute ("relative"));
}

TEST_F (KitWriteTest, LoadedSampleWithoutPathWritesOnlyThePad)
{
    SampleData::Ptr s (new SampleData());
    // A sample without a file path can't be referenced from the document, yet it still makes the
    // pad count as used. The result is a Pad with its note and no Layer child.
    model.setLayerSample (9, 0, s);
    auto xml = write();
    auto* p = pad (*xml, 9);
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getNumChildElements(), 0);
    EXPECT_EQ (attributeNames (*p), juce::StringArray ({ "note" }));
}

TEST_F (KitWriteTest, LayersModelWithoutPatchWritesBasePatch)
{
    // Choosing this model without setting a patch makes the serializer write the base patch. Slots
    // of type Off are written too, so there are four children and a slot keeps its position.
    state->setSynthModel (50, 9);
    auto xml = write();
    auto* layers = pad (*xml, 50)->getChildByName ("Layers");
    ASSERT_NE (layers, nullptr);
    ASSERT_EQ (layers->getNumChildElements(), 4);
    EXPECT_EQ (layers->getChildElement (0)->getStringAttribute ("type"), "Sine");
    EXPECT_EQ (layers->getChildElement (1)->getStringAttribute ("type"), "Off");
    EXPECT_EQ (layers->getChildElement (2)->getStringAttribute ("type"), "Click");
    EXPECT_EQ (layers->getChildElement (3)->getStringAttribute ("type"), "Off");

    // Any other model without a patch writes none; a patch is written whatever the model.
    state->setSynthModel (50, 2);
    EXPECT_EQ (pad (*write(), 50)->getChildByName ("Layers"), nullptr);
    // The synth model is still 2 here, so the patch alone is what brings the Layers element back.
    model.patches[50] = new LayerPatch (LayerPatchXml::basePatch());
    EXPECT_NE (pad (*write(), 50)->getChildByName ("Layers"), nullptr);
}

TEST_F (KitWriteTest, Macros)
{
    model.macros[1].name = "Named";                    // no valid target: written with its name
    // Note 200 lies beyond the last pad, 127, and parameter 52 in the next target is one past the
    // last pad parameter. With no valid target and no name, macro 2 disappears.
    model.macros[2].targets[0] = { 200, 3, 0, 1 };     // nothing valid: not written
    model.macros[2].targets[1] = { 3, 52, 0, 1 };
    // Slot 6 is filled before slot 2, yet the output must follow slot order: the first Target
    // child is slot 2 with synP2, the second is slot 6 with drive.
    model.macros[5].targets[6] = { 36, PadParam::drive, 0.25f, 0.1f };
    model.macros[5].targets[2] = { 37, PadParam::synP2, 0.0f, 1.0f };

    auto xml = write();
    auto* macros = xml->getChildByName ("Macros");
    ASSERT_NE (macros, nullptr);
    ASSERT_EQ (macros->getNumChildElements(), 2);
    auto* m1 = macros->getChildElement (0);
    EXPECT_EQ (attributeNames (*m1), juce::StringArray ({ "index", "name" }));
    EXPECT_EQ (m1->getNumChildElements(), 0);
    auto* m5 = macros->getChildElement (1);
    EXPECT_EQ (attributeNames (*m5), juce::StringArray ({ "index" }));
    ASSERT_EQ (m5->getNumChildElements(), 2);
    auto* t = m5->getChildElement (0);
    EXPECT_EQ (attributeNames (*t), juce::StringArray ({ "slot", "note", "param", "min", "max" }));
    EXPECT_EQ (t->getStringAttribute ("slot"), "2");
    EXPECT_EQ (t->getStringAttribute ("param"), "synP2");
    EXPECT_EQ (m5->getChildElement (1)->getStringAttribute ("param"), "drive");
    EXPECT_EQ (m5->getChildElement (1)->getStringAttribute ("min"), "0.25");

    // The elements come after the pads, then Fx.
    state->setPadValue (0, 0, -1.0f);
    fx.set ("comp_on", 1.0);
    xml = write();
    ASSERT_EQ (xml->getNumChildElements(), 3);
    EXPECT_EQ (xml->getChildElement (0)->getTagName(), "Pad");
    EXPECT_EQ (xml->getChildElement (1)->getTagName(), "Macros");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "Fx");
}

TEST_F (KitWriteTest, FxClampedRoundedAndSparse)
{
    // The cases follow one path: convert to float, replace a non-finite value with the default,
    // clamp or round to the parameter's kind, then drop whatever equals the default. Of the eight
    // values set here, three survive.
    fx.set ("comp_ratio", 100.0);                 // above the maximum: the maximum
    fx.set ("dly_division", 3.6);                 // choice: rounded
    fx.set ("comp_on", 0.2);                      // toggle rounds onto its default: absent
    // Floats near 12 are roughly a millionth apart, so the tiny excess is lost in the conversion
    // and the value becomes exactly -12.
    fx.set ("comp_threshold", -12.0000000001);    // as a float the default: absent
    fx.set ("rev_size", std::numeric_limits<double>::quiet_NaN()); // non-finite: the default
    fx.set ("master_volume", 1.0e300);            // beyond the float range: infinite, so the default
    fx.set ("dly_return", -3.0);
    // An id that no host parameter has must not reach the document.
    fx.set ("unknown", 5.0);

    auto xml = write();
    auto* e = xml->getChildByName ("Fx");
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (attributeNames (*e), juce::StringArray ({ "comp_ratio", "dly_division", "dly_return" }));
    EXPECT_EQ (e->getStringAttribute ("comp_ratio"), "20");
    EXPECT_EQ (e->getStringAttribute ("dly_division"), "4");
}

} // namespace
} // namespace rmx
