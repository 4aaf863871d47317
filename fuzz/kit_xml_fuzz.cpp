// Reads arbitrary text as a kit document: parsing, then the lenient reader.
// Whatever the input, reading must neither crash nor leave a value that the
// engine could not store.

#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"
#include "model/ParamInfo.h"
#include "model/XmlText.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

bool storable (const rmx::ParamInfo& row, float v)
{
    return std::isfinite (v) && v >= row.minValue && v <= row.maxValue && (! row.isWhole() || v == std::round (v));
}

void check (const rmx::KitState& state, const rmx::KitModel& model)
{
    for (int p = 0; p < rmx::numPads; ++p)
    {
        for (int i = 0; i < rmx::numPadParams; ++i)
            if (! storable (rmx::padParamInfo (i), state.getPadValue (p, i)))
                std::abort();

        for (int l = 0; l < rmx::numLayers; ++l)
            for (int i = 0; i < rmx::numLayerParams; ++i)
                if (! storable (rmx::layerParamInfo (i), state.getLayerValue (p, l, i)))
                    std::abort();

        if (model.patches[p] != nullptr && ! rmx::LayerPatch::isValid (model.patches[p]->data, nullptr))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The state is large (about 130 kB); keep it off the stack and reuse it.
    static auto* state = new rmx::KitState();
    static auto* model = new rmx::KitModel();

    // Outside bytes go through the guarded parse, as every reader of kit
    // files and saved states must do.
    auto xml = rmx::parseXmlBytes (data, size);

    if (xml == nullptr)
        return 0;

    const auto result = rmx::KitSerializer::fromXml (*xml, *state, *model);

    if (result.ok)
        check (*state, *model);

    // Writing what was read must work too.
    auto written = rmx::KitSerializer::toXml (*state, *model, result.fx, juce::File ("/kits/fuzz.rmkit"));
    (void) written->toString();
    return 0;
}
