// Building one imported kit: placement, levelling and the kit document, all on the
// worker that imports, with a kit state and model of its own.

#include "app/sampletools/KitImport.h"

#include "app/sampletools/KitBuilder.h"
#include "app/sampletools/Normaliser.h"
#include "model/Category.h"
#include "model/KitModel.h"
#include "model/KitSerializer.h"
#include "model/KitState.h"

namespace rmx
{

namespace
{
    bool isSet (const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

    /** The reference of a file that did not decode: whatever the file system still tells. */
    FileRef referenceOf (const juce::File& file)
    {
        return { file.getFullPathName(), {}, file.existsAsFile() ? file.getSize() : 0,
                 SampleData::computeFastHash (file) };
    }
}

KitImport::BuildResult KitImport::build (const ImportKitPlan& plan, const juce::File& kitFile,
                                         juce::AudioFormatManager& formats, const std::atomic<bool>* cancel)
{
    BuildResult result;

    const auto distribution = KitBuilder::distribute (plan.files);
    result.notFit = distribution.unplaced;

    // Large enough that the stack is the wrong place for it.
    auto state = std::make_unique<KitState>();
    // Pads that receive no placement stay in this reset state.
    for (int p = 0; p < KitModel::numPads; ++p)
        state->resetPad (p);

    auto model = std::make_unique<KitModel>();
    model->name = plan.name;
    model->sourceFolder = plan.folder.getFullPathName();

    for (const auto& placement : distribution.placements)
    {
        if (isSet (cancel))
        {
            // xml is still null here; count and problems cover just the files handled so far.
            result.cancelled = true;
            return result;
        }

        const auto& scanned = distribution.files[(size_t) placement.fileIndex];
        const int pad = placement.pad;

        // This resets the pad, so it has to come before the levelling below writes into layer 0.
        KitBuilder::applyCategoryDefaults (*state, pad, placement.category);

        PadMeta meta;
        meta.name = scanned.displayName;
        // The clamp protects the colour lookup alone; the pad's category is stored as placed.
        meta.colour = categoryColour (juce::jlimit (0, numCategories - 1, placement.category));
        meta.category = (Category) placement.category;
        meta.candidate = placement.indexInCategory;
        model->setPad (pad, meta);

        juce::String error;
        const auto sample = SampleData::loadFromFile (scanned.file, formats, error, cancel);

        if (sample != nullptr)
        {
            // Size and hash come from the decoded sample. The last argument marks a layer as
            // missing: false here, true for a file that did not decode.
            model->setLayerFile (pad, 0, { scanned.file.getFullPathName(), {}, sample->fileSize, sample->hash }, false);
            Normaliser::apply (*state, pad, 0, Normaliser::valuesFor (*sample, (Category) placement.category));
        }
        else if (! isSet (cancel))
        {
            // The loader is given the cancel flag too, so a load that yields nothing after a
            // cancel request is not held against the file.
            model->setLayerFile (pad, 0, referenceOf (scanned.file), true);
            result.problems.add (error.isNotEmpty() ? error : "Cannot load " + scanned.file.getFullPathName());
        }

        // Files that failed to decode count as well, because their pad still carries a layer that
        // refers to them.
        ++result.count;
    }

    // Catches a request made during the last file, after the loop's own check. Without it, a kit
    // whose last sample was never loaded could be returned as finished.
    if (isSet (cancel))
    {
        result.cancelled = true;
        return result;
    }

    result.xml = KitSerializer::toXml (*state, *model, {}, kitFile);
    return result;
}

} // namespace rmx
