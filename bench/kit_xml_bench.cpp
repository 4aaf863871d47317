// Writing and reading kit documents: a full kit (what every host save and
// kit open costs) and a hostile document of 100,000 pads (bounded, linear).

#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"
#include "model/LayerPatchXml.h"
#include "model/ParamInfo.h"
#include "model/XmlText.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

using namespace rmx;

// Every value is computed from the pad, layer and parameter indices, without randomness, so two
// instances are equal and a kit read back can be compared with the one written.
struct FullKit
{
    std::unique_ptr<KitState> state = std::make_unique<KitState>();
    KitModel model;

    FullKit()
    {
        model.name = "Benchmark Kit";
        for (int p = 0; p < numPads; ++p)
        {
            state->resetPad (p);
            // The model is set first and the loop below leaves its parameter out, otherwise the
            // spread of values would overwrite it. The other parameters step through 0 to 1 in
            // sixteenths: pad 2, parameter 5 gives 31 % 17 = 14, so 14 / 16 = 0.875 of the range.
            state->setSynthModel (p, p % 10);
            for (int i = 0; i < numPadParams; ++i)
                if (i != PadParam::synthModel)
                    state->setPadValue (p, i, padParamInfo (i).fromNormalised ((float) ((p * 13 + i) % 17) / 16.0f));
            for (int l = 0; l < numLayers; ++l)
            {
                // Layer values move in sixths of the range, shifted by three steps per layer: pad
                // 1, layer 2, parameter 4 gives 11 % 7 = 4, so 4 / 6.
                for (int i = 0; i < numLayerParams; ++i)
                    state->setLayerValue (p, l, i, layerParamInfo (i).fromNormalised ((float) ((p + l * 3 + i) % 7) / 6.0f));
                FileRef f;
                // The path names both pad and layer, so a file that lands on the wrong layer shows
                // up in the comparison in BM_ReadFullKit. Size and hash do not tell the layers of
                // a pad apart.
                f.path = "/Users/someone/Music/Samples/Bank/Kit/Samples/pad" + juce::String (p) + "_" + juce::String (l) + ".wav";
                f.size = 123456 + p;
                f.hash = "0123456789abcdef";
                model.setLayerFile (p, l, f, false);
            }
            PadMeta meta;
            meta.name = "Pad " + juce::String (p);
            // The remainder keeps the cast between 0 and 23 for every pad; pad 30 gets category 6.
            meta.category = (Category) (p % 24);
            model.setPad (p, meta);
            // Each pad gets a patch object of its own, copied from the base patch, so that no two
            // pads share one.
            model.patches[p] = new LayerPatch (LayerPatchXml::basePatch());
        }
        // All eight targets of every macro are filled. The first field does not repeat across the
        // macros: macro 2, slot 3 gets 2 * 8 + 3 = 19.
        for (int m = 0; m < numMacros; ++m)
            for (int s = 0; s < 8; ++s)
                model.macros[m].targets[s] = { m * 8 + s, s, 0.25f, 0.75f };
    }
};

void BM_WriteFullKit (benchmark::State& st)
{
    FullKit kit;
    juce::NamedValueSet fx;
    const juce::File target ("/Users/someone/Music/Kits/Bank/Kit/Kit.rmkit");
    juce::String text;
    for (auto _ : st)
    {
        // Both halves of a save in memory are timed, building the element tree and turning it into
        // text. Nothing is written to disk here.
        text = KitSerializer::toXml (*kit.state, kit.model, fx, target)->toString();
        benchmark::DoNotOptimize (text);
    }

    // Every pad written with its eight layer files.
    const auto document = parseXmlText (text);
    // The counts stay zero when the text did not parse, so the check below reports that case too.
    // A layer without a File element is not counted.
    int pads = 0, files = 0;
    if (document != nullptr)
        for (auto* pad : document->getChildWithTagNameIterator ("Pad"))
        {
            ++pads;
            for (auto* layer : pad->getChildWithTagNameIterator ("Layer"))
                files += layer->getChildByName ("File") != nullptr ? 1 : 0;
        }
    if (pads != numPads || files != numPads * numLayers)
        st.SkipWithError (("the document holds " + std::to_string (pads) + " of the 128 pads and "
                           + std::to_string (files) + " of the 1024 layer files").c_str());
}
BENCHMARK (BM_WriteFullKit)->Unit (benchmark::kMillisecond);

void BM_ReadFullKit (benchmark::State& st)
{
    FullKit kit;
    const auto text = KitSerializer::toXml (*kit.state, kit.model, {}, {})->toString();
    // State and model are made once and reused, so from the second iteration on the kit is read
    // over one that is already full.
    auto state = std::make_unique<KitState>();
    KitModel model;
    bool ok = false;
    for (auto _ : st)
    {
        auto xml = parseXmlText (text);
        const auto result = KitSerializer::fromXml (*xml, *state, model);
        ok = result.ok;
        benchmark::DoNotOptimize (result);
    }

    // The last pad came back with its name, its last layer's file and its values.
    const int p = numPads - 1;
    // The contents are compared only after a successful read. The volume is compared exactly, so
    // the text has to carry the float without loss.
    if (! ok)
        st.SkipWithError ("the kit was not read");
    else if (model.name != kit.model.name || model.pads[p].name != kit.model.pads[p].name
             || model.layers[p][numLayers - 1].file.path != kit.model.layers[p][numLayers - 1].file.path
             || state->getPadValue (p, PadParam::volume) != kit.state->getPadValue (p, PadParam::volume))
        st.SkipWithError ("the kit read back differs from the kit written");
    // Counts the UTF-8 size of the text once per iteration, which makes the reported rate document
    // bytes parsed and loaded per second.
    st.SetBytesProcessed ((int64_t) st.iterations() * text.getNumBytesAsUTF8());
}
BENCHMARK (BM_ReadFullKit)->Unit (benchmark::kMillisecond);

void BM_ReadManyPads (benchmark::State& st)
{
    juce::MemoryOutputStream out;
    out << "<RuskarMaxKit>";
    // Notes run from -1 to 128 and layer indices from 0 to 8, so each goes past the 128 pads and
    // eight layers: i = 0 gives note -1, i = 129 gives 128, and i = 130 starts again at -1. Large
    // documents therefore name the same pads hundreds of times.
    for (int i = 0; i < (int) st.range (0); ++i)
        out << "<Pad note=\"" << (i % 130 - 1) << "\" synthModel=\"9\" volume=\"-3\"><Layer index=\"" << (i % 9)
            << "\"><File path=\"/a.wav\"/></Layer></Pad>";
    out << "</RuskarMaxKit>";
    const auto text = out.toString();
    auto state = std::make_unique<KitState>();
    KitModel model;
    bool ok = false;
    for (auto _ : st)
    {
        auto xml = parseXmlText (text);
        ok = xml != nullptr && KitSerializer::fromXml (*xml, *state, model).ok;
        benchmark::DoNotOptimize (ok);
    }

    // The document was parsed and read as a kit: its pads set synth model 9.
    if (! ok || state->getPadValue (0, PadParam::synthModel) != 9.0f)
        st.SkipWithError ("the document of many pads was not read as a kit");
    // Gives the pad count to the complexity fit, which sets the times for 1000, 10,000 and 100,000
    // pads against a straight line.
    st.SetComplexityN (st.range (0));
}
BENCHMARK (BM_ReadManyPads)->RangeMultiplier (10)->Range (1000, 100000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

} // namespace
