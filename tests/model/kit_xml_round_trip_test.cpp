/*
 * Writes kits to XML text with KitSerializer::toXml, reads the text back through ReadKit and
 * expects the same kit. fillRandom fills a RandomKit from a seeded generator; expectSameState and
 * expectSameModel then compare what went in with what came back, parameter values bit by bit. The
 * first test also writes the kit it has read a second time and expects the very same text, the
 * second looks at relative paths, the third at float values that are hard to write exactly.
 */
#include "model/KitXmlFixtures.h"
#include "model/RandomLayerPatch.h"

#include "model/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace rmx
{
namespace
{

using namespace rmx::testing;

struct RandomKit
{
    std::unique_ptr<KitState> state = makeState();
    KitModel model;
    juce::NamedValueSet fx;
};

// The result is not rounded for whole-number rows, so a caller that keeps it unchecked, as
// fillRandom does for effects, has to expect the sanitised value back.
float randomIn (std::mt19937& rng, const ParamInfo& row)
{
    // Mostly anywhere in the range with full float precision, sometimes an end or the default.
    switch (rng() % 8)
    {
        case 0: return row.minValue;
        case 1: return row.maxValue;
        case 2: return row.defaultValue;
        default: break;
    }
    // Worked out in double and cast once at the end, so the result uses the float's full precision
    // instead of a coarser grid.
    const double x = std::uniform_real_distribution<double> (0.0, 1.0) (rng);
    return (float) (row.minValue + x * ((double) row.maxValue - row.minValue));
}

juce::String randomText (std::mt19937& rng)
{
    // Pieces that need escaping in XML or could be unescaped twice (&amp;), the end mark of a
    // CDATA section, text beyond ASCII, and tabs and line breaks, which a parser may turn into
    // spaces unless they are written as references.
    static const char* const pieces[] = { "Kick", " \"Deep\" ", "&", "<tag>", "'", "Grüße", "鼓", "ß", "\xc3\xa9t\xc3\xa9",
                                          " ", "a\tb", "line\nbreak", "]]>", "&amp;", "x", "100%", "\\back\\slash" };
    juce::String s;
    const int n = (int) (rng() % 5);
    for (int i = 0; i < n; ++i)
        s << juce::String::fromUTF8 (pieces[rng() % (sizeof (pieces) / sizeof (pieces[0]))]);
    return s;
}

LayerPatch::Ptr randomPatch (std::mt19937& rng)
{
    // The numbers may lie far outside a field's range: the LayerPatch constructor repairs the
    // data, so the repaired values are what gets written and compared.
    std::uniform_real_distribution<float> u (-100.0f, 10000.0f);
    LayerPatchData data;
    for (auto& s : data.slots)
        fillRandomSlot (s, rng,
                        [] (std::mt19937& r) { return (int) (r() % 7); },
                        [] (std::mt19937& r) { return (int) (r() % 5); },
                        [&u] (std::mt19937& r) { return u (r) / std::uniform_real_distribution<float> (1.0f, 1000.0f) (r); });
    return new LayerPatch (data);
}

void fillRandom (RandomKit& kit, std::mt19937& rng)
{
    auto& state = *kit.state;
    auto& model = kit.model;
    model.name = randomText (rng);
    model.description = randomText (rng);
    model.sourceFolder = randomText (rng);
    state.setNormalize (rng() & 1);

    for (int p = 0; p < numPads; ++p)
    {
        if (rng() % 3 == 0)
            continue; // leave some pads at their defaults

        // Set first and left out of the loop below, so the local value still tells the pad's model
        // when the patch is chosen further down.
        const int synthModel = (int) (rng() % 10);
        state.setSynthModel (p, synthModel);
        for (int i = 0; i < numPadParams; ++i)
            if (i != PadParam::synthModel && rng() % 2 == 0)
                state.setPadValue (p, i, randomIn (rng, padParamInfo (i)));

        for (int l = 0; l < numLayers; ++l)
        {
            if (rng() % 2 == 0)
                for (int i = 0; i < numLayerParams; ++i)
                    if (rng() % 3 == 0)
                        state.setLayerValue (p, l, i, randomIn (rng, layerParamInfo (i)));

            if (rng() % 3 == 0)
            {
                FileRef f;
                if (rng() % 4 != 0)
                    f.path = "/Samples/" + randomText (rng) + juce::String (p) + "_" + juce::String (l) + ".wav";
                if (rng() % 2 == 0)
                    f.relativePath = "Samples/" + randomText (rng) + ".wav";
                // A file with two empty paths doesn't make a used layer when read, so such a
                // reference would not come back.
                if (f.path.isEmpty() && f.relativePath.isEmpty())
                    f.relativePath = "r.wav";
                // Reaches up to about 1.8e13, so sizes that don't fit 32 bits are covered, while 0
                // covers the case without a size.
                f.size = (rng() % 2 == 0) ? (juce::int64) rng() * 4099 : 0;
                // toHexString drops leading zeros; the padding brings the text back to 16 digits.
                if (rng() % 2 == 0)
                    f.hash = juce::String::toHexString ((juce::int64) rng() << 32 | rng()).paddedLeft ('0', 16);
                model.setLayerFile (p, l, f, false);
            }
        }

        PadMeta meta;
        meta.name = randomText (rng);
        meta.colour = (rng() % 2 == 0) ? (juce::uint32) rng() : 0u;
        meta.category = (Category) ((int) (rng() % 25) - 1);
        meta.folder = randomText (rng);
        meta.candidate = (int) (rng() % 20) - 1;
        model.setPad (p, meta);

        if (synthModel == 9 || rng() % 6 == 0)
            model.patches[p] = randomPatch (rng);
    }

    // Each pad control on one macro at most, in random slots.
    for (int m = 0; m < numMacros; ++m)
    {
        if (rng() % 2 == 0)
            model.macros[m].name = randomText (rng);
        for (int s = 0; s < KitModel::numMacroSlots; ++s)
        {
            if (rng() % 3 != 0)
                continue;
            // The two limits are drawn apart, so min may be above max and has to come back that
            // way round.
            MacroTarget t { (int) (rng() % 128), (int) (rng() % 52),
                            std::uniform_real_distribution<float> (0.0f, 1.0f) (rng),
                            std::uniform_real_distribution<float> (0.0f, 1.0f) (rng) };
            // Looks through the targets of every macro, this one too. A control that is taken
            // leaves the slot empty, so used slots have gaps and must come back under the same
            // slot number.
            bool taken = false;
            for (auto& other : model.macros)
                for (auto& o : other.targets)
                    taken = taken || o.sameControl (t);
            if (! taken)
                model.macros[m].targets[s] = t;
        }
    }

    for (int h = 0; h < KitSerializer::numFxParams; ++h)
        if (rng() % 2 == 0)
            kit.fx.set (hostParamInfo (h).id, (double) randomIn (rng, hostParamInfo (h)));
}

// Bit for bit, except that -0 and 0 are one value: files write both as "0"
// (and a sparse writer leaves either out where 0 is the default).
bool sameBits (float a, float b)
{
    // -0 + 0 is +0 and other numbers stay as they are; after that memcmp sees even a difference in
    // the last bit, which a tolerance would hide.
    a += 0.0f;
    b += 0.0f;
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

void expectSameState (const KitState& a, const KitState& b)
{
    EXPECT_EQ (a.getNormalize(), b.getNormalize());
    for (int p = 0; p < numPads; ++p)
    {
        for (int i = 0; i < numPadParams; ++i)
            ASSERT_TRUE (sameBits (a.getPadValue (p, i), b.getPadValue (p, i)))
                << "pad " << p << " " << padParamInfo (i).id << ": " << a.getPadValue (p, i) << " vs " << b.getPadValue (p, i);
        for (int l = 0; l < numLayers; ++l)
            for (int i = 0; i < numLayerParams; ++i)
                ASSERT_TRUE (sameBits (a.getLayerValue (p, l, i), b.getLayerValue (p, l, i)))
                    << "pad " << p << " layer " << l << " " << layerParamInfo (i).id;
    }
}

// compareRelative is false when a target file was given to toXml, because relativePath then comes
// from the writer and not from the model.
void expectSameModel (const KitModel& a, const KitModel& b, bool compareRelative = true)
{
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.description, b.description);
    EXPECT_EQ (a.sourceFolder, b.sourceFolder);
    for (int p = 0; p < numPads; ++p)
    {
        ASSERT_TRUE (a.pads[p] == b.pads[p]) << "pad " << p << " meta: " << a.pads[p].name << " vs " << b.pads[p].name;
        for (int l = 0; l < numLayers; ++l)
        {
            auto fa = a.layers[p][l].file, fb = b.layers[p][l].file;
            if (! compareRelative)
                fa.relativePath = fb.relativePath = {};
            ASSERT_TRUE (fa == fb) << "pad " << p << " layer " << l << ": " << fa.path << " vs " << fb.path;
            // The random paths need not exist on disk; reading alone must not mark a layer as
            // missing.
            EXPECT_FALSE (b.layers[p][l].missing);
        }
        // Both null or both set: this makes the two dereferences below valid.
        ASSERT_EQ (a.patches[p] == nullptr, b.patches[p] == nullptr) << "pad " << p;
        if (a.patches[p] != nullptr)
            ASSERT_TRUE (LayerPatch::equal (a.patches[p]->data, b.patches[p]->data)) << "pad " << p;
    }
    for (int m = 0; m < numMacros; ++m)
    {
        EXPECT_EQ (a.macros[m].name, b.macros[m].name);
        for (int s = 0; s < KitModel::numMacroSlots; ++s)
        {
            const auto& ta = a.macros[m].targets[s];
            const auto& tb = b.macros[m].targets[s];
            ASSERT_EQ (ta.isUsed(), tb.isUsed()) << m << "/" << s;
            if (ta.isUsed())
            {
                EXPECT_TRUE (ta.sameControl (tb));
                EXPECT_TRUE (sameBits (ta.min, tb.min));
                EXPECT_TRUE (sameBits (ta.max, tb.max));
            }
        }
    }
}

TEST (KitXmlRoundTrip, RandomKitsReadBackExactly)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        std::mt19937 rng (seed);
        RandomKit kit;
        fillRandom (kit, rng);

        const auto text = KitSerializer::toXml (*kit.state, kit.model, kit.fx, {})->toString();
        ReadKit back (text);
        ASSERT_TRUE (back.result.ok);
        EXPECT_EQ (back.result.formatVersion, 1);
        EXPECT_TRUE (back.result.messages.isEmpty()) << back.result.messages.joinIntoString ("\n");

        expectSameState (*kit.state, *back.state);
        expectSameModel (kit.model, back.model);

        // Effect values come back sanitised, the ones at their defaults absent.
        for (int h = 0; h < KitSerializer::numFxParams; ++h)
        {
            const auto& row = hostParamInfo (h);
            const auto* v = kit.fx.getVarPointer (row.id);
            // fx holds raw values, so the reference is the sanitised one; an effect that was not
            // set counts as its default, and the sparse writer leaves defaults out.
            const float expected = v != nullptr ? row.sanitise ((float) (double) *v) : row.defaultValue;
            if (expected == row.defaultValue)
                EXPECT_FALSE (back.result.fx.contains (row.id)) << row.id;
            else
                EXPECT_EQ ((double) back.result.fx[row.id], (double) expected) << row.id;
        }

        // Written again, the document is the same text.
        EXPECT_EQ (KitSerializer::toXml (*back.state, back.model, back.result.fx, {})->toString(), text);
    }
}

TEST (KitXmlRoundTrip, RelativePathsFollowTheTargetFile)
{
    // The random part makes it practically certain that no such folder exists, which the last
    // check of this test depends on.
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("rmx-kitxml-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    std::mt19937 rng (99);
    RandomKit kit;
    fillRandom (kit, rng);

    FileRef f;
    // Kit.rmkit will lie in Bank/Kit, so this sample must come out as Samples/kick.wav although
    // the model holds no relativePath for it.
    f.path = base.getChildFile ("Bank/Kit/Samples/kick.wav").getFullPathName();
    kit.model.setLayerFile (36, 0, f, false);

    const auto target = base.getChildFile ("Bank/Kit/Kit.rmkit");
    ReadKit back (KitSerializer::toXml (*kit.state, kit.model, kit.fx, target)->toString());
    expectSameState (*kit.state, *back.state);
    expectSameModel (kit.model, back.model, false);
    EXPECT_EQ (back.model.layers[36][0].file.relativePath, "Samples/kick.wav");
    EXPECT_FALSE (base.exists()); // nothing was written anywhere
}

TEST (KitXmlRoundTrip, NumbersAtTheEdgesOfFloat)
{
    // Values that need each text form survive exactly: integers, six digits,
    // 8 and 16 exponent decimals.
    std::mt19937 rng (7);
    auto state = makeState();
    KitModel model;
    int p = 0;
    for (float v : { 0.1f, 1.0f / 3.0f, 16777216.0f, 0.000001f, 1.0e-30f, 2.5e-5f, 0.590286136f,
                     std::nextafter (1.0f, 0.0f), std::nextafter (0.0f, 1.0f), -0.0f, 19999.998f })
    {
        model.macros[0].name = "m";
        // Eight targets fill a macro, so the ninth value (p = 8) goes to macro 1, slot 0. Clamping
        // turns 16777216 and 19999.998 into 1.
        model.macros[p / 8].targets[p % 8] = { p, PadParam::pan, juce::jlimit (0.0f, 1.0f, v), 1.0f };
        // The arrays are written directly, so no setter stands between the value and the file.
        state->layerValues[p][0][LayerParam::start].store (juce::jlimit (0.0f, 1.0f, v));
        // Scaled by 1000 to reach the cutoff range: 0.1 gives 100, while 1e-30 ends at the lower
        // limit of 20.
        state->padValues[p][PadParam::cutoff].store (juce::jlimit (20.0f, 20000.0f, v * 1000.0f));
        ++p;
    }
    ReadKit back (KitSerializer::toXml (*state, model, {}, {})->toString());
    expectSameState (*state, *back.state);
    expectSameModel (model, back.model);
}

} // namespace
} // namespace rmx
