#include "app/controller/RestoredKitCheck.h"

#include "app/InitKit.h"
#include "app/controller/KitController.h"
#include "app/library/KitFile.h"
#include "model/KitComparison.h"
#include "model/KitSerializer.h"

#include <memory>

namespace rmx
{
namespace
{
void defaultHostValues (float* values)
{
    for (int h = 0; h < KitComparison::numComparedHostValues; ++h)
        values[h] = hostParamInfo (h).defaultValue;
}

} // namespace

//==============================================================================
bool RestoredKitCheck::isUnchangedInitKit (const KitState& state, const KitModel& model, const float* hostValues)
{
    auto initState = std::make_unique<KitState>();
    auto initModel = std::make_unique<KitModel>();

    for (int p = 0; p < numPads; ++p)
        initState->resetPad (p);
    initState->setNormalize (true);
    initModel->name = "Init Kit";

    for (int row = 0; row < InitKit::numRows; ++row)
        applyInitKitPad (*initState, *initModel, row);

    float defaults[KitComparison::numComparedHostValues];
    defaultHostValues (defaults);

    return KitComparison::sameContent ({ state, model, hostValues }, { *initState, *initModel, defaults }, nullptr);
}

bool RestoredKitCheck::isModified (const KitState& state, const KitModel& model, const float* hostValues,
                                   const juce::File& kitFile)
{
    if (kitFile == juce::File())
        return ! isUnchangedInitKit (state, model, hostValues);

    // Only a file that Save would write to counts as the kit's saved form.
    if (! KitController::isAdoptableKitFile (kitFile))
        return true;

    juce::String error;
    const auto document = KitFile::read (kitFile, error);
    if (document == nullptr)
        return true;

    auto savedState = std::make_unique<KitState>();
    auto savedModel = std::make_unique<KitModel>();
    const auto result = KitSerializer::fromXml (*document, *savedState, *savedModel);
    if (! result.ok)
        return true;

    float savedValues[KitComparison::numComparedHostValues];
    defaultHostValues (savedValues);
    for (int h = 0; h < KitComparison::numComparedHostValues; ++h)
        if (const auto* v = result.fx.getVarPointer (juce::Identifier (hostParamInfo (h).id)))
            savedValues[h] = (float) (double) *v;

    // The restore replaces the path of every sample it found by the file's full path, and
    // the file may name it by its old absolute path or only beside itself: the same
    // sample is the same size and hash at the same place.
    const auto sameFile = [&kitFile] (const FileRef& restored, const FileRef& saved)
    {
        if (restored.size != saved.size || restored.hash != saved.hash)
            return false;

        const auto place = restored.existingFile (kitFile);
        return place != juce::File() && place == saved.existingFile (kitFile);
    };

    return ! KitComparison::sameContent ({ state, model, hostValues }, { *savedState, *savedModel, savedValues },
                                         sameFile);
}

} // namespace rmx
