// Putting sample files on pad layers: pooled samples at once, others through the sample
// pool's loader with the result back on the message thread; levelling, auditions and
// the preparation of a pad for a file.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/sampletools/KitBuilder.h"
#include "app/sampletools/Normaliser.h"
#include "platform/FileStatus.h"

#include <cmath>

namespace rmx
{

// A pooled sample goes onto the layer at once and does not count for an operation. For any other
// file the layer first gets the reference alone, and the loader's callback later adds the sample
// or marks the failure.
void KitController::loadIntoLayer (int pad, int layer, const juce::File& file, LoadOptions options)
{
    auto& pool = host.getSamplePool();

    if (auto sample = pool.getIfLoaded (file))
    {
        model.setLayerSample (pad, layer, sample);
        if (options.normalise && state.getNormalize())
            levelLayer (pad, layer, *sample);
        // Played after levelling, so the audition is heard with the values just set.
        if (options.audition)
            playPad (pad, 1.0f, 400);
        return;
    }

    FileRef ref;
    ref.path = file.getFullPathName();
    // The size becomes part of the reference kept for the layer. An empty path gets 0 without
    // asking the disk.
    ref.size = ref.path.isNotEmpty() ? platform::FileStatus::of (file).size : 0;
    model.setLayerFile (pad, layer, ref, false);

    // An id of 0 stands for a load that no operation waits for; it is still handed to
    // operationLoadArrived.
    const int operationId = options.countsForOperation ? countOperationLoad() : 0;

    pool.loadAsync (file, [this, life = std::weak_ptr<int> (lifeToken), pad, layer, ref, options, operationId]
                          (SampleData::Ptr sample, const juce::String& error)
    {
        // The controller may be gone when the loader answers, so this test comes before any use of
        // its members.
        if (life.expired())
            return;

        // The limits only keep this array access in range; the model calls below get the pad and
        // layer as they were passed.
        const int p = juce::jlimit (0, numPads - 1, pad);
        const int l = juce::jlimit (0, numLayers - 1, layer);
        const auto& now = model.layers[p][l];
        juce::String problem;

        // The layer may have changed in the meantime. The result counts only while it still names
        // this file and has no sample, so a slow load cannot overwrite a later choice.
        if (now.file.path == ref.path && now.sample == nullptr)
        {
            if (sample != nullptr)
            {
                model.setLayerSample (pad, layer, sample);
                if (options.normalise && state.getNormalize())
                    levelLayer (pad, layer, *sample);
                if (options.audition)
                    playPad (pad, 1.0f, 400);
            }
            else
            {
                // A missing file and one that exists but cannot be decoded are marked differently
                // on the layer.
                if (SampleData::isNotFoundError (error))
                    model.setLayerFile (pad, layer, ref, true);
                else
                    model.setLayerUnreadable (pad, layer, ref);

                problem = error;
                DiagnosticLog::write ("Load error: " + error);
            }
        }

        // Called for outdated results as well, with an empty problem. Otherwise an operation would
        // wait forever for a load that was replaced.
        operationLoadArrived (operationId, problem);
    });
}

void KitController::levelLayer (int pad, int layer, const SampleData& sample)
{
    // An invalid pad and a pad without a category both end up as -1 and are levelled as Unknown.
    const int category = KitModel::isValidPad (pad) ? (int) model.pads[pad].category : -1;
    const auto values = Normaliser::valuesFor (sample, category >= 0 ? (Category) category : Category::Unknown);
    Normaliser::apply (state, pad, layer, values);
}

float KitController::synthLevelFor (int synthModel, int category)
{
    return Normaliser::synthLevelFor (synthModel, category);
}

int KitController::normalisePad (int pad)
{
    return Normaliser::normalisePad (state, model, pad);
}

//==============================================================================
void KitController::playPad (int pad, float velocity, int lengthMs)
{
    if (! KitModel::isValidPad (pad))
        return;

    // Half-way values go to the even neighbour (the default rounding mode).
    const int v = juce::jlimit (1, 127, (int) std::nearbyint ((double) velocity * 127.0));
    // The velocity is at least 1, because a MIDI note-on with velocity 0 means note-off. A
    // velocity of 0.5 makes 63.5 and so 64.
    host.getEngine().postUiNote (pad, v, true);

    // A length below 1 ms queues no note-off here. The sum is unsigned, so it wraps at the end of
    // the clock's range instead of overflowing.
    if (lengthMs >= 1)
        pendingNoteOffs.push_back ({ pad, (int) (noteClock() + (juce::uint32) lengthMs) });
}

//==============================================================================
juce::uint32 KitController::placedColour (const PadMeta& meta, int category) noexcept
{
    const int present = (int) meta.category;
    // A colour follows the category only if it is unset, the pad has no category or the colour is
    // that of its present group. Any other colour was chosen for the pad and stays.
    if (meta.colour == 0 || present < 0 || meta.colour == groupColourOf (present))
        return groupColourOf (category);
    return meta.colour;
}

void KitController::preparePadForFile (int pad, const juce::File& file, bool reset)
{
    if (! KitModel::isValidPad (pad))
        return;

    SampleDescription description;
    // The classifier gets the file name and the name of the folder directly above it:
    // "Kicks/01.wav" passes "01.wav" and "Kicks".
    description.fileName = file.getFileName();
    description.folders.add (file.getParentDirectory().getFileName());

    int category = classifier->classify (description).category;
    // A file that cannot be classified leaves the pad in the category it has.
    if (category == (int) Category::Unknown)
        category = effectiveCategory (pad);

    // Without reset, defaults go only onto a pad with no used layers and a source below 0.5, so
    // settings of a pad in use survive a new file. The source is set after this, so it is 0
    // whatever the defaults put there.
    if (reset || (model.getNumUsedLayers (pad) == 0 && state.getPadValue (pad, PadParam::source) < 0.5f))
        KitBuilder::applyCategoryDefaults (state, pad, category);

    state.setPadValue (pad, PadParam::source, 0.0f);

    auto meta = model.pads[pad];
    // The colour is worked out before the category is replaced, since placedColour compares it
    // with the group of the old one.
    meta.colour = placedColour (meta, category);
    meta.name = SampleClassifier::cleanName (file.getFileName());
    meta.category = (Category) category;
    meta.candidate = -1;

    // Only a pad without a folder of its own takes its candidate from the kit's lists. The search
    // runs backwards, so the last of several equal paths wins; without a match the index stays -1.
    if (meta.folder.isEmpty())
    {
        const auto& list = kitCandidates[(size_t) category];
        for (int i = list.size(); --i >= 0;)
            if (list.getReference (i).getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            {
                meta.candidate = i;
                break;
            }
    }

    model.setPad (pad, meta);
}

} // namespace rmx
