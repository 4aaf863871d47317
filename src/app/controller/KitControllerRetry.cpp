// Missing samples looked for again when their reason may have gone (the library back,
// a new library root): no question, no undo step, one message when some came back.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"

namespace rmx
{

namespace
{
    struct MissingLayer
    {
        int pad = 0, layer = 0;
        FileRef ref;
    };
}

void KitController::retryMissingSamples()
{
    auto missing = std::make_shared<std::vector<MissingLayer>>();
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
            if (model.layers[p][l].missing)
                missing->push_back ({ p, l, model.layers[p][l].file });

    if (missing->empty())
        return;

    // Written by the job, read by its completion: the worker's lock orders the two.
    auto found = std::make_shared<std::vector<juce::File>>();

    auto arrived = whileAlive ([this, missing, found]
    {
        int loaded = 0;

        for (size_t i = 0; i < missing->size() && i < found->size(); ++i)
        {
            const auto& entry = (*missing)[i];
            const auto& file = (*found)[i];
            if (file == juce::File())
                continue;

            // The kit may have changed meanwhile: only a layer still waiting for this very file.
            const int pad = juce::jlimit (0, numPads - 1, entry.pad);
            const int layer = juce::jlimit (0, numLayers - 1, entry.layer);
            const auto& now = model.layers[pad][layer];
            if (! now.missing || now.file != entry.ref)
                continue;

            if (loaded == 0)
                beginOperation ("Samples back", false);

            loadIntoLayer (pad, layer, file, { false, false, true });
            ++loaded;
        }

        if (loaded == 0)
            return;

        operation.summary = [this, loaded]
        {
            int still = 0;
            for (int p = 0; p < numPads; ++p)
                for (int l = 0; l < numLayers; ++l)
                    if (model.layers[p][l].missing)
                        ++still;

            auto text = plural (loaded, "missing sample is", "missing samples are") + " back";
            if (still > 0)
                text << " (" << still << " still missing)";

            return StatusMessage { still > 0 ? StatusMessage::Warning : StatusMessage::Info, text };
        };

        DiagnosticLog::write ("Missing samples back: " + juce::String (loaded));

        if (operation.active && operation.pendingLoads == 0)
            finishOperation();
    });

    busyText = "Looking for missing samples";

    kitWorker->post ([missing, found, kitFile = model.kitFile, resolver = &host, arrived] (Worker& w)
    {
        for (const auto& entry : *missing)
            found->push_back (w.shouldStop() ? juce::File() : resolver->resolveFile (entry.ref, kitFile));

        w.complete (arrived);
    }, "missing samples");
}

} // namespace rmx
