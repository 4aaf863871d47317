// Opening a kit of the library without blocking the editor: the Kit Loader reads the
// kit and preloads its samples into the pool, then the kit opens on the message thread
// and finds them there.

#include "app/controller/KitController.h"

#include "app/library/KitFile.h"

namespace rmx
{
namespace
{
    /** The sample files a kit document names that exist: "path" when absolute, else
        "relative" beside the kit file. */
    juce::Array<juce::File> findSamples (juce::XmlElement& document, const juce::File& kitFile)
    {
        juce::Array<juce::File> found;

        for (auto* element : KitFile::fileElements (document))
        {
            const auto path = element->getStringAttribute ("path");

            if (path.startsWithChar ('/') || path.startsWithChar ('~'))
            {
                const juce::File file (path);

                if (file.existsAsFile())
                {
                    found.add (file);
                    continue;
                }
            }

            const auto relative = element->getStringAttribute ("relative");

            if (relative.isNotEmpty())
            {
                const auto file = kitFile.getParentDirectory().getChildFile (relative);

                if (file.existsAsFile())
                    found.add (file);
            }
        }

        return found;
    }
}

void KitController::openLibraryKit (const juce::File& kitFile)
{
    clearStatusQueue();

    if (! kitFile.existsAsFile())
    {
        setStatus (StatusMessage::Error, "Kit file not found: " + kitFile.getFullPathName());
        refreshLibrary();
        return;
    }

    const int generation = ++openGeneration;
    kitLoader->cancelAll();
    loadingLibraryKit = kitFile;
    busyText = "Loading \"" + kitFile.getFileNameWithoutExtension() + "\"";

    // The job and then its completion hold the preloaded samples, so they stay in the
    // pool until the kit has opened.
    auto preloaded = std::make_shared<std::vector<SampleData::Ptr>>();

    auto open = whileAlive ([this, kitFile, generation, preloaded]
    {
        if (generation != openGeneration)
            return;

        loadingLibraryKit = juce::File();
        openKit (kitFile);
    });

    kitLoader->post ([kitFile, preloaded, open, &pool = host.getSamplePool()] (Worker& worker)
    {
        juce::String error;
        juce::Array<juce::File> files;

        // An unreadable kit preloads nothing; opening it reports the reader's error.
        if (auto document = KitFile::read (kitFile, error))
            files = findSamples (*document, kitFile);

        worker.total = files.size();

        for (const auto& file : files)
        {
            if (worker.shouldStop())
                return;

            if (auto sample = pool.loadSync (file, error))
                preloaded->push_back (sample);

            ++worker.done;
        }

        worker.complete (open);
    });
}

} // namespace rmx
