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

namespace
{

using namespace rmx;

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
            state->setSynthModel (p, p % 10);
            for (int i = 0; i < numPadParams; ++i)
                if (i != PadParam::synthModel)
                    state->setPadValue (p, i, padParamInfo (i).fromNormalised ((float) ((p * 13 + i) % 17) / 16.0f));
            for (int l = 0; l < numLayers; ++l)
            {
                for (int i = 0; i < numLayerParams; ++i)
                    state->setLayerValue (p, l, i, layerParamInfo (i).fromNormalised ((float) ((p + l * 3 + i) % 7) / 6.0f));
                FileRef f;
                f.path = "/Users/someone/Music/Samples/Bank/Kit/Samples/pad" + juce::String (p) + "_" + juce::String (l) + ".wav";
                f.size = 123456 + p;
                f.hash = "0123456789abcdef";
                model.setLayerFile (p, l, f, false);
            }
            PadMeta meta;
            meta.name = "Pad " + juce::String (p);
            meta.category = (Category) (p % 24);
            model.setPad (p, meta);
            model.patches[p] = new LayerPatch (LayerPatchXml::basePatch());
        }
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
    for (auto _ : st)
        benchmark::DoNotOptimize (KitSerializer::toXml (*kit.state, kit.model, fx, target)->toString());
}
BENCHMARK (BM_WriteFullKit)->Unit (benchmark::kMillisecond);

void BM_ReadFullKit (benchmark::State& st)
{
    FullKit kit;
    const auto text = KitSerializer::toXml (*kit.state, kit.model, {}, {})->toString();
    auto state = std::make_unique<KitState>();
    KitModel model;
    for (auto _ : st)
    {
        auto xml = parseXmlText (text);
        benchmark::DoNotOptimize (KitSerializer::fromXml (*xml, *state, model));
    }
    st.SetBytesProcessed ((int64_t) st.iterations() * text.getNumBytesAsUTF8());
}
BENCHMARK (BM_ReadFullKit)->Unit (benchmark::kMillisecond);

void BM_ReadManyPads (benchmark::State& st)
{
    juce::MemoryOutputStream out;
    out << "<RuskarMaxKit>";
    for (int i = 0; i < (int) st.range (0); ++i)
        out << "<Pad note=\"" << (i % 130 - 1) << "\" synthModel=\"9\" volume=\"-3\"><Layer index=\"" << (i % 9)
            << "\"><File path=\"/a.wav\"/></Layer></Pad>";
    out << "</RuskarMaxKit>";
    const auto text = out.toString();
    auto state = std::make_unique<KitState>();
    KitModel model;
    for (auto _ : st)
    {
        auto xml = parseXmlText (text);
        benchmark::DoNotOptimize (KitSerializer::fromXml (*xml, *state, model));
    }
    st.SetComplexityN (st.range (0));
}
BENCHMARK (BM_ReadManyPads)->RangeMultiplier (10)->Range (1000, 100000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

} // namespace
