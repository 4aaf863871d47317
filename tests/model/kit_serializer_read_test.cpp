/*
 * Feeds short XML texts to the kit reader and checks where their contents arrive. Many tests wrap
 * a body with kit() and read it through ReadKit, which offers result, state and model; tests that
 * need earlier contents, a listener or a revision count call KitSerializer::fromXml() on objects
 * they prepared. Parameter values land in the state, names, files, patches and macros in the
 * model, and format version, remarks and effect values in the result. Bad input is dropped,
 * clamped or replaced by a default while reading goes on; here just a foreign root element makes
 * ok false.
 */
#include "model/KitXmlFixtures.h"

#include "model/LayerPatchXml.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace rmx
{
namespace
{

using namespace rmx::testing;

// Puts body and rootAttributes into the document unescaped, so callers must write entities such as
// &amp; themselves. Passing rootAttributes replaces the default, formatVersion included.
juce::String kit (const juce::String& body, const juce::String& rootAttributes = "formatVersion=\"1\"")
{
    return "<RuskarMaxKit " + rootAttributes + ">" + body + "</RuskarMaxKit>";
}

TEST (KitRead, EmptyRoot)
{
    ReadKit r ("<RuskarMaxKit/>");
    EXPECT_TRUE (r.result.ok);
    EXPECT_TRUE (r.result.error.isEmpty());
    // A missing version reads as 0 and is no error.
    EXPECT_EQ (r.result.formatVersion, 0);
    EXPECT_TRUE (r.result.messages.isEmpty());
    EXPECT_TRUE (r.result.fx.isEmpty());
    EXPECT_TRUE (r.state->getNormalize());
    for (int p = 0; p < numPads; ++p)
        EXPECT_TRUE (r.model.pads[p].isEmpty());
}

TEST (KitRead, RootName)
{
    EXPECT_TRUE (ReadKit ("<rUsKaRmAxKiT name=\"x\"/>").result.ok);

    // Another root resets whatever the state and model held.
    auto state = makeState();
    KitModel model;
    model.name = "old";
    state->setPadValue (3, 0, -10.0f);
    state->setNormalize (false);
    auto xml = parseXml ("<RuskarMaxState name=\"x\"><Pad note=\"3\"/></RuskarMaxState>");
    auto result = KitSerializer::fromXml (*xml, *state, model);
    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.error, "Not a Tamberlo Max kit");
    // Empty and not "x": a foreign root's attributes are not read, but the old contents are gone
    // all the same.
    EXPECT_TRUE (model.name.isEmpty());
    EXPECT_EQ (state->getPadValue (3, 0), 0.0f);
    EXPECT_TRUE (state->getNormalize());
}

TEST (KitRead, FormatVersion)
{
    struct Case { const char* text; int version; bool newer; };
    // The whole number at the front of the text counts: "1.5" gives 1, and "v2" gives 0 because no
    // digit comes first. A leading blank or minus is accepted, and a number too large for 32 bits
    // is held at 2147483647. Versions from 2 on are newer, while 0 and negative ones pass without
    // a remark.
    const Case cases[] = { { "1", 1, false }, { "1.5", 1, false }, { "2", 2, true }, { "2.5", 2, true },
                           { "v2", 0, false }, { " 3", 3, true }, { "-4", -4, false },
                           { "99999999999", 2147483647, true } };
    for (auto& c : cases)
    {
        ReadKit r (kit ("<Pad note=\"1\" name=\"p\"/>", "formatVersion=\"" + juce::String (c.text) + "\""));
        EXPECT_TRUE (r.result.ok);
        EXPECT_EQ (r.result.formatVersion, c.version) << c.text;
        if (c.newer)
        {
            ASSERT_EQ (r.result.messages.size(), 1) << c.text;
            EXPECT_EQ (r.result.messages[0], "Kit was saved by a newer version (format " + juce::String (c.version)
                                                 + "); unknown parts are ignored.");
        }
        else
        {
            EXPECT_TRUE (r.result.messages.isEmpty()) << c.text;
        }
        EXPECT_EQ (r.model.pads[1].name, "p"); // the rest is read either way
    }
}

TEST (KitRead, TextsAndNormalize)
{
    ReadKit r (kit ({}, "name=\"K &amp; &quot;Q&quot;\" description=\"" + juce::String::repeatedString ("d", 1500)
                            + "\" sourceFolder=\"/src\""));
    EXPECT_EQ (r.model.name, "K & \"Q\"");
    // 1500 characters go in, so a text that is too long is cut, not refused.
    EXPECT_EQ (r.model.description.length(), 1000);
    EXPECT_EQ (r.model.sourceFolder, "/src");

    struct Case { const char* attribute; bool on; };
    // A whole number of 0 at the front switches normalising off: "0.9" and "-0" both read as 0.
    // Text without a number, such as "false", counts as absent and leaves it on.
    const Case cases[] = { { "normalize=\"0\"", false }, { "normalize=\"0.9\"", false }, { "normalize=\"false\"", true },
                           { "", true }, { "normalize=\"1\"", true }, { "normalize=\"-0\"", false },
                           { "normalize=\"2\"", true } };
    for (auto& c : cases)
        EXPECT_EQ (ReadKit (kit ({}, c.attribute)).state->getNormalize(), c.on) << c.attribute;
}

TEST (KitRead, KitInfoAnnouncedOnlyForTextsThatChange)
{
    struct Recorder : KitModel::Listener
    {
        std::vector<std::tuple<int, int, int>> events;
        void kitModelChanged (KitModel&, KitModel::Change c, int a, int b) override { events.emplace_back ((int) c, a, b); }
    } rec;

    auto state = makeState();
    KitModel model;
    model.addListener (&rec);
    auto xml = parseXml (kit ({}, "name=\"N\" sourceFolder=\"\""));
    KitSerializer::fromXml (*xml, *state, model);
    // The clear comes first, then one event for the name. The empty sourceFolder equals the
    // cleared value and stays silent.
    EXPECT_EQ (rec.events, (std::vector<std::tuple<int, int, int>> { { 0, -1, -1 }, { 1, -1, -1 } }));
    model.removeListener (&rec);
}

TEST (KitRead, PadNotes)
{
    struct Case { const char* note; int pad; };
    // An expected -1 means that the Pad is dropped. A leading blank or plus and trailing text are
    // tolerated, but text before the number is not, and "x36" must not end up on pad 0. The
    // longest number must not wrap round into the valid range.
    const Case cases[] = { { "128", -1 }, { "-1", -1 }, { "x36", -1 }, { "36.0", 36 }, { " 7", 7 },
                           { "+12abc", 12 }, { "9999", -1 }, { "99999999999999999999999", -1 } };
    for (auto& c : cases)
    {
        ReadKit r (kit ("<Pad note=\"" + juce::String (c.note) + "\" name=\"P\"/>"));
        // Searches all pads instead of just the expected one, so a name that lands on a wrong pad
        // is noticed.
        int found = -1;
        for (int p = 0; p < numPads; ++p)
            if (r.model.pads[p].name == "P")
                found = p;
        EXPECT_EQ (found, c.pad) << c.note;
    }

    // A Pad without a note is dropped, not read as pad 0.
    ReadKit none (kit ("<Pad name=\"P\"/>"));
    for (int p = 0; p < numPads; ++p)
        EXPECT_TRUE (none.model.pads[p].isEmpty());
}

TEST (KitRead, DuplicatePadsApplyInOrder)
{
    ReadKit r (kit ("<Pad note=\"5\" name=\"first\" folder=\"f\" volume=\"-6\" pan=\"0.5\">"
                    "<Layer index=\"0\" gain=\"3\"/></Pad>"
                    "<Pad note=\"5\" name=\"second\" pan=\"-0.25\"><Layer index=\"0\" tune=\"2\"/></Pad>"));
    EXPECT_EQ (r.model.pads[5].name, "second");
    EXPECT_TRUE (r.model.pads[5].folder.isEmpty()); // the whole meta is replaced
    // Parameter values merge, in contrast to the meta: volume still comes from the first element,
    // while pan is overwritten by the second.
    EXPECT_EQ (r.state->getPadValue (5, PadParam::volume), -6.0f);
    EXPECT_EQ (r.state->getPadValue (5, PadParam::pan), -0.25f);
    // Layers merge in the same way, gain from the first element and tune from the second.
    EXPECT_EQ (r.state->getLayerValue (5, 0, LayerParam::gain), 3.0f);
    EXPECT_EQ (r.state->getLayerValue (5, 0, LayerParam::tune), 2.0f);
}

TEST (KitRead, PadMeta)
{
    ReadKit r (kit ("<Pad note=\"1\" colour=\"#FFE5484D\" category=\"kick\" candidate=\"3\"/>"
                    "<Pad note=\"2\" colour=\"0x1_2 zz 34\" category=\"HatOpen\" candidate=\"x\"/>"
                    "<Pad note=\"3\" colour=\"123456789abcdef0\" category=\"Unknown\"/>"
                    "<Pad note=\"4\" colour=\"none\"/>"));
    EXPECT_EQ (r.model.pads[1].colour, 0xffe5484du);
    // Keys must match in case, so "kick" is not Kick. The result is noCategory, which differs from
    // Unknown, a category with a key of its own, as pad 3 shows.
    EXPECT_EQ (r.model.pads[1].category, noCategory);
    EXPECT_EQ (r.model.pads[1].candidate, 3);
    EXPECT_EQ (r.model.pads[2].colour, 0x01234u); // every hex digit counts: 0, 1, 2, 3, 4
    EXPECT_EQ (r.model.pads[2].category, Category::HatOpen);
    // Text without a number gives -1.
    EXPECT_EQ (r.model.pads[2].candidate, -1);
    EXPECT_EQ (r.model.pads[3].colour, 0x9abcdef0u); // the last 32 bits
    EXPECT_EQ (r.model.pads[3].category, Category::Unknown);
    EXPECT_EQ (r.model.pads[4].colour, 0xeu); // "none" holds the hex digit e
}

TEST (KitRead, SynthModelAndKnobs)
{
    const int p3 = PadParam::synP3;
    ReadKit r (kit ("<Pad note=\"1\" synthModel=\"Layers\"/>"
                    "<Pad note=\"2\" synthModel=\"12\"><Layers/></Pad>"
                    "<Pad note=\"3\" synthModel=\"1\" synP3=\"1e99\"/>"
                    "<Pad note=\"4\" synthModel=\"1\" synP3=\"loud\"/>"
                    "<Pad note=\"5\" synthModel=\"2.7\" synP3=\"0.25\"/>"));
    // The model's name is not looked up; text that is no number leaves the model at 0.
    EXPECT_EQ (r.state->getPadValue (1, PadParam::synthModel), 0.0f);
    // 12 is held at 9, the highest model, which is the one that plays a layer patch.
    EXPECT_EQ (r.state->getPadValue (2, PadParam::synthModel), 9.0f);
    // 1e99 is a number, but too large for a float. That is why it takes another way than "loud",
    // which is treated as if the attribute were absent.
    EXPECT_EQ (r.state->getPadValue (3, p3), padParamInfo (p3).defaultValue); // infinite: the table default
    EXPECT_EQ (r.state->getPadValue (4, p3), padParamDefault (p3, 1));        // no number: the model's default
    EXPECT_EQ (r.state->getPadValue (5, PadParam::synthModel), 3.0f);          // rounded like the choice it is
    EXPECT_EQ (r.state->getPadValue (5, p3), 0.25f);
    // Untouched knobs sit at the model's defaults.
    EXPECT_EQ (r.state->getPadValue (4, PadParam::synP1), padParamDefault (PadParam::synP1, 1));
}

TEST (KitRead, SourceAndChoices)
{
    struct Case { const char* text; float source; };
    // "both" is the one word understood, whatever its case and outer blanks; other names give 0.
    // Numbers are rounded and then held within 0 to 2: "1.5" gives 2, "7" gives 2 and "-3" gives
    // 0.
    const Case cases[] = { { "both", 2 }, { " BOTH ", 2 }, { "Both", 2 }, { "Synth", 0 }, { "Sample", 0 },
                           { "1", 1 }, { "7", 2 }, { "-3", 0 }, { "1.5", 2 } };
    for (auto& c : cases)
        EXPECT_EQ (ReadKit (kit ("<Pad note=\"9\" source=\"" + juce::String (c.text) + "\"/>")).state->getPadValue (9, PadParam::source),
                   c.source) << c.text;

    // Choice names are not read for any other value.
    ReadKit r (kit ("<Pad note=\"9\" playMode=\"Gate\" output=\"Out 3\" chokeMode=\"2\"/>"));
    EXPECT_EQ (r.state->getPadValue (9, PadParam::playMode), 0.0f);
    EXPECT_EQ (r.state->getPadValue (9, PadParam::output), 0.0f);
    EXPECT_EQ (r.state->getPadValue (9, PadParam::chokeMode), 2.0f);
}

TEST (KitRead, ValuesSanitisedAndRevisionsBumped)
{
    auto state = makeState();
    KitModel model;
    auto xml = parseXml (kit ("<Pad note=\"20\" volume=\"100\" pan=\"-5\" mute=\"-inf\" tune=\"3.5\" cutoff=\"NaN\" fine=\"1e-300\">"
                              "<Layer index=\"2\" velLo=\"0\" velHi=\"500\" gain=\"1e300\" start=\"-1\"/></Pad>"));
    // Taken before reading, so that the difference at the end counts just the writes made by the
    // reader.
    const int padRevision = state->getPadRevision (20);
    KitSerializer::fromXml (*xml, *state, model);
    // Finite values outside the range go to the nearest limit: 100 to 12, and pan from -5 to -1.
    EXPECT_EQ (state->getPadValue (20, PadParam::volume), 12.0f);
    EXPECT_EQ (state->getPadValue (20, PadParam::pan), -1.0f);
    EXPECT_EQ (state->getPadValue (20, PadParam::mute), 0.0f);
    // Tune moves in whole steps, so 3.5 becomes 4.
    EXPECT_EQ (state->getPadValue (20, PadParam::tune), 4.0f);
    // NaN compares false with both limits, so simple clamping would let it through into the state.
    EXPECT_EQ (state->getPadValue (20, PadParam::cutoff), 20000.0f);
    // 1e-300 is too small for a float and becomes 0.
    EXPECT_EQ (state->getPadValue (20, PadParam::fine), 0.0f);
    EXPECT_EQ (state->getLayerValue (20, 2, LayerParam::velLo), 1.0f);
    EXPECT_EQ (state->getLayerValue (20, 2, LayerParam::velHi), 127.0f);
    EXPECT_EQ (state->getLayerValue (20, 2, LayerParam::gain), 0.0f); // infinite: the default
    EXPECT_EQ (state->getLayerValue (20, 2, LayerParam::start), 0.0f);
    // Reset, synth model, 6 pad values, 4 layer values: one bump each.
    EXPECT_EQ (state->getPadRevision (20) - padRevision, 1 + 1 + 6 + 4);
}

TEST (KitRead, LayersPatchRemarks)
{
    ReadKit empty (kit ("<Pad note=\"40\" synthModel=\"9\"><Layers/></Pad>"));
    ASSERT_EQ (empty.result.messages.size(), 1);
    // The remarks about one patch are joined into a single message behind the pad number, in slot
    // order for the missing ones.
    EXPECT_EQ (empty.result.messages[0],
               "Pad 40: Layers: slot BODY missing, default used; Layers: slot TONE missing, default used; "
               "Layers: slot CLICK missing, default used; Layers: slot NOISE missing, default used");
    ASSERT_NE (empty.model.patches[40], nullptr);
    EXPECT_TRUE (LayerPatch::equal (empty.model.patches[40]->data, LayerPatchXml::basePatch()));

    ReadKit dup (kit ("<Pad note=\"41\"><Layers><Slot index=\"0\"/><Slot index=\"1\"/><Slot index=\"1\"/>"
                      "<Slot/><Slot index=\"7\"/><Slot/></Layers></Pad>"));
    // The fourth Slot without index takes position 3; the sixth (position 5) is out of range.
    ASSERT_EQ (dup.result.messages.size(), 1);
    // A remark quotes the index attribute as written, so the last Slot, which has none, leaves two
    // blanks in a row. Position 2 was never filled because the third element repeated index 1,
    // hence the missing CLICK.
    EXPECT_EQ (dup.result.messages[0],
               "Pad 41: Layers: slot 1 ignored; Layers: slot 7 ignored; Layers: slot  ignored; "
               "Layers: slot CLICK missing, default used");
}

TEST (KitRead, LayersPatchValidatedThenRepaired)
{
    // Slots 1 and 2 are present but empty, which takes their defaults without a remark about a
    // missing slot.
    ReadKit r (kit ("<Pad note=\"10\"><Layers><Slot index=\"0\" level=\"20\"/><Slot index=\"1\"/><Slot index=\"2\"/>"
                    "<Slot index=\"3\"><Pitch><Node time=\"0\"/></Pitch><Amp><Node time=\"0\" value=\"1\"/>"
                    "<Node time=\"1\" value=\"0.5\"/></Amp></Slot></Layers></Pad>"));
    ASSERT_EQ (r.result.messages.size(), 1);
    // The remarks describe the patch as it was read, before the repair: level 20 is reported and
    // then held at 12, and the amp curve's end at 0.5 is reported and then set to 0.
    EXPECT_EQ (r.result.messages[0], "Pad 10: BODY: level; NOISE: amp curve: amp curve must end at 0");
    ASSERT_NE (r.model.patches[10], nullptr);
    EXPECT_EQ (r.model.patches[10]->data.slots[0].level, 12.0f);
    EXPECT_EQ (r.model.patches[10]->data.slots[3].amp.nodes[1].value, 0.0f);
    // A one-node pitch curve reads as the starting slot's curve: no remark.
    EXPECT_EQ (r.model.patches[10]->data.slots[3].pitch.count, LayerPatch::defaultSlot (3).pitch.count);
    // The synth model stays Off: a patch is kept whatever the model.
    EXPECT_EQ (r.state->getPadValue (10, PadParam::synthModel), 0.0f);
}

TEST (KitRead, LayersModelWithoutPatchGetsBasePatchSilently)
{
    ReadKit r (kit ("<Pad note=\"60\" synthModel=\"9\"/><Pad note=\"61\" synthModel=\"8\"/>"));
    // An absent Layers element gives no remark, whereas an empty one gets a remark for each slot.
    // Model 8 on pad 61 shows that only the layer model is supplied with a patch.
    EXPECT_TRUE (r.result.messages.isEmpty());
    ASSERT_NE (r.model.patches[60], nullptr);
    EXPECT_TRUE (LayerPatch::equal (r.model.patches[60]->data, LayerPatchXml::basePatch()));
    EXPECT_EQ (r.model.patches[61], nullptr);
}

TEST (KitRead, RemarksCutTo300Characters)
{
    juce::String slots;
    // Indexes 10 to 49 are all out of range. Forty remarks of 23 characters each come to far more
    // than 300.
    for (int i = 0; i < 40; ++i)
        slots << "<Slot index=\"" << (10 + i) << "\"/>";
    ReadKit r (kit ("<Pad note=\"0\"><Layers>" + slots + "</Layers></Pad>"));
    ASSERT_EQ (r.result.messages.size(), 1);
    const juce::String prefix = "Pad 0: ";
    EXPECT_TRUE (r.result.messages[0].startsWith (prefix));
    // The limit applies to the remarks alone; the 7 characters of the prefix come on top.
    EXPECT_EQ (r.result.messages[0].length(), prefix.length() + 300);
}

TEST (KitRead, Layers)
{
    ReadKit r (kit ("<Pad note=\"30\">"
                    "<Layer index=\"8\" gain=\"1\"/><Layer gain=\"2\"/><Layer index=\"-1\" gain=\"3\"/>"
                    "<Layer index=\"1\" gain=\"-3\"><File path=\"/a.wav\" relative=\"a.wav\" size=\"-5\" hash=\"h\"/>"
                    "<File path=\"/second.wav\"/></Layer>"
                    "<Layer index=\"2\"><File size=\"10\"/></Layer>"
                    "<Layer index=\"3\"><file relative=\"r.wav\" size=\"4294967296\"/></Layer>"
                    "<Layer index=\"1\" tune=\"1\"><File path=\"/b.wav\"/></Layer>"
                    "</Pad>"));
    // The two Layer elements with index 1 add up: gain comes from the first and tune from the
    // second.
    EXPECT_EQ (r.state->getLayerValue (30, 1, LayerParam::gain), -3.0f);
    EXPECT_EQ (r.state->getLayerValue (30, 1, LayerParam::tune), 1.0f);
    EXPECT_EQ (r.model.layers[30][1].file.path, "/b.wav"); // the later Layer's file replaces the earlier one
    EXPECT_TRUE (r.model.layers[30][1].file.relativePath.isEmpty());
    // The reader only records the reference. It loads no sample and does not mark the layer as
    // missing.
    EXPECT_FALSE (r.model.layers[30][1].missing);
    EXPECT_EQ (r.model.layers[30][1].sample, nullptr);
    EXPECT_FALSE (r.model.layers[30][2].file.hasPath()); // neither path nor relative: nothing
    EXPECT_EQ (r.model.layers[30][3].file.relativePath, "r.wav");
    EXPECT_EQ (r.model.layers[30][3].file.size, 4294967296LL); // 64-bit sizes survive
    // Covers the dropped elements. Layer 0 would show it if the Layer without an index were placed
    // by its position, as a Slot is.
    for (int l : { 0, 4, 5, 6, 7 })
        EXPECT_TRUE (r.state->isLayerDefault (30, l)) << l;

    // Read on its own, because in the document above the negative size is hidden by the later file
    // of layer 1.
    ReadKit neg (kit ("<Pad note=\"30\"><Layer index=\"0\"><File path=\"/a.wav\" size=\"-5\"/></Layer></Pad>"));
    EXPECT_EQ (neg.model.layers[30][0].file.size, 0);
}

TEST (KitRead, Macros)
{
    ReadKit r (kit ("<Pad note=\"1\"/>"
                    "<Macros>"
                    "<Macro index=\"2\" name=\"A\"><Target slot=\"4\" note=\"36\" param=\"drive\" min=\"-3\" max=\"7\"/></Macro>"
                    "<Macro index=\"3\" name=\"B\"><Target slot=\"1\" note=\"36\" param=\"drive\" min=\"0.2\" max=\"0.4\"/>"
                    "<Target note=\"37\" param=\"tune\"/><Target slot=\"9\" note=\"38\" param=\"tune\"/>"
                    "<Target slot=\"2\" note=\"128\" param=\"tune\"/><Target slot=\"2\" note=\"1\" param=\"Tune\"/>"
                    "<Target slot=\"2\" note=\"1\"/></Macro>"
                    "<Macro index=\"3\"><Target note=\"39\" param=\"pan\"/></Macro>"
                    "<Macro index=\"16\" name=\"X\"/><Macro name=\"Y\"/>"
                    "</Macros>"
                    "<Macros><Macro index=\"0\" name=\"ignored\"/></Macros>"));
    const auto& m2 = r.model.macros[2];
    EXPECT_EQ (m2.name, "A");
    EXPECT_EQ (m2.targets[4].pad, 36);
    // The reader holds the range -3 to 7 within 0 to 1 itself, since addMacroTarget() takes any
    // range.
    EXPECT_EQ (m2.targets[4].min, 0.0f);
    EXPECT_EQ (m2.targets[4].max, 1.0f);

    const auto& m3 = r.model.macros[3];
    EXPECT_TRUE (m3.name.isEmpty()); // the later element's absent name replaces "B"
    // A slot target is written as read, even when macro 2 holds the same control.
    EXPECT_EQ (m3.targets[1].pad, 36);
    EXPECT_EQ (m3.targets[1].param, PadParam::drive);
    EXPECT_EQ (m3.targets[1].min, 0.2f);
    EXPECT_TRUE (m2.targets[4].isUsed());
    // Without a usable slot, targets go to the first free slots.
    EXPECT_EQ (m3.targets[0].pad, 37);
    // Slot 1 is taken, so note 37 goes to slot 0. Note 38 asks for slot 9, which does not exist,
    // and gets slot 2; note 39 from the later element follows in slot 3. The targets with note
    // 128, with "Tune" and without a param also name slot 2 but are dropped, so 38 stays there.
    EXPECT_EQ (m3.targets[2].pad, 38);
    EXPECT_EQ (m3.targets[3].pad, 39);
    EXPECT_EQ (m3.targets[3].param, PadParam::pan);
    for (int s = 4; s < 8; ++s)
        EXPECT_FALSE (m3.targets[s].isUsed());
    // The second Macros element is not read, and neither is the Macro without an index taken for
    // macro 0.
    EXPECT_TRUE (r.model.macros[0].name.isEmpty());
}

TEST (KitRead, MacroTargetWithoutSlotTakesControlFromOtherMacros)
{
    // Elements are applied in document order. The first target is written straight into slot 5;
    // the second has no slot and so goes through the move that takes the control away from macro
    // 0.
    ReadKit r (kit ("<Macros><Macro index=\"0\"><Target slot=\"5\" note=\"1\" param=\"pan\"/></Macro>"
                    "<Macro index=\"1\"><Target note=\"1\" param=\"pan\" max=\"0.5\"/></Macro></Macros>"));
    EXPECT_FALSE (r.model.macros[0].targets[5].isUsed());
    EXPECT_EQ (r.model.macros[1].targets[0].pad, 1);
    EXPECT_EQ (r.model.macros[1].targets[0].max, 0.5f);
}

TEST (KitRead, Fx)
{
    ReadKit r (kit ("<Fx comp_ratio=\"100\" dly_division=\"3.6\" macro_1=\"0.5\" rev_size=\"abc\" comp_on=\"on\""
                    " master_volume=\"-1e400\" other=\"1\"/><Fx comp_attack=\"5\"/>"));
    const auto& fx = r.result.fx;
    // The five are comp_ratio, dly_division, rev_size, comp_on and master_volume. The macro value,
    // the unknown name and the second Fx element add nothing.
    EXPECT_EQ (fx.size(), 5);
    EXPECT_EQ ((double) fx["comp_ratio"], 20.0);
    // A choice is rounded to a whole number, so 3.6 becomes 4.
    EXPECT_EQ ((double) fx["dly_division"], 4.0);
    // Unreadable text does not drop the entry; it is stored with the parameter's default.
    EXPECT_EQ ((double) fx["rev_size"], (double) hostParamInfo (HostParam::rev_size).defaultValue);
    EXPECT_EQ ((double) fx["comp_on"], 0.0); // names are not read
    EXPECT_EQ ((double) fx["master_volume"], (double) hostParamInfo (HostParam::master_volume).defaultValue);
    EXPECT_TRUE (fx.contains ("other") == false);
    EXPECT_FALSE (fx.contains ("macro_1"));
    EXPECT_FALSE (fx.contains ("comp_attack"));
    // The casts above would also convert a text, so this makes sure that a number is stored.
    EXPECT_TRUE (fx["comp_ratio"].isDouble());
}

TEST (KitRead, NamesOfElementsIgnoreCaseAttributesDoNot)
{
    ReadKit r (kit ("<PAD note=\"3\" Name=\"no\" name=\"yes\" VOLUME=\"-10\"><layer index=\"0\" Gain=\"5\" gain=\"6\"/></PAD>"
                    "<macros><MACRO index=\"1\" name=\"m\"/></macros><fx COMP_RATIO=\"2\" comp_mix=\"0.5\"/>"));
    EXPECT_EQ (r.model.pads[3].name, "yes");
    // VOLUME is not the known attribute, so the value stays at 0 instead of -10.
    EXPECT_EQ (r.state->getPadValue (3, PadParam::volume), 0.0f);
    EXPECT_EQ (r.state->getLayerValue (3, 0, LayerParam::gain), 6.0f);
    EXPECT_EQ (r.model.macros[1].name, "m");
    // Only comp_mix is taken; COMP_RATIO counts as an unknown name.
    EXPECT_EQ (r.result.fx.size(), 1);
}

} // namespace
} // namespace rmx
