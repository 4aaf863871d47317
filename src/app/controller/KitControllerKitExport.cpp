// Export of the kit as a self-contained folder anywhere on disk: the kit file and a
// "Samples" folder with one copy of every sample the kit plays. The kit document is made
// on the message thread; the plan and the copies are the Kit Worker's.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"

#include <set>

namespace rmx
{

void KitController::exportKitWithSamples (const juce::File& folder, const juce::String& name)
{
    host.applyPendingHostState();
    finishOperation();
    closeAllGestures();

    juce::String error;
    if (! AppPaths::ensureDirectory (folder, error))
    {
        setStatus (StatusMessage::Error, error);
        return;
    }

    std::shared_ptr<juce::XmlElement> document (host.createKitXml ({}).release());
    if (document == nullptr)
        return;

    auto displayName = name.trim();
    if (displayName.isEmpty())
        displayName = model.name.trim();
    if (displayName.isEmpty())
        displayName = "Kit";

    auto folderName = juce::File::createLegalFileName (displayName.trim()).trim();
    if (folderName.isEmpty())
        folderName = "Kit";

    // The plan is made on the Kit Worker: a decoder is asked there about every sample no
    // layer plays now, so that a file which only looks like a sample never travels with
    // the kit, and the editor never waits for a decoder.
    auto playing = std::make_shared<const std::set<juce::String>> (playingSamples());
    document->setAttribute ("name", name.trim().isNotEmpty() ? name.trim() : folderName);

    busyText = "Exporting kit";

    kitWorker->post ([folder, folderName, document, playing, life = std::weak_ptr<int> (lifeToken), this] (Worker& worker)
    {
        auto plan = KitLibrary::planExport (*document, folder, folderName, playing.get());
        worker.total = (int) plan.copies.size();

        juce::String failure;
        const bool ok = KitLibrary::exportKit (plan, *document, failure, worker.cancelFlag(), &worker.done);

        worker.complete ([this, life, ok, failure, plan]
        {
            if (life.expired())
                return;

            if (! ok)
            {
                setStatus (StatusMessage::Error, failure);
                DiagnosticLog::write ("Export failed: " + failure);
                return;
            }

            auto text = "Exported to \"" + plan.kitFolder.getFullPathName() + "\": "
                        + plural ((int) plan.copies.size(), "sample", "samples") + " copied";
            if (plan.missing > 0)
                text << ", " << plural (plan.missing, "missing sample", "missing samples") << " not included";

            auto line = "Kit exported: " + plan.kitFile.getFullPathName();

            if (! plan.notAudio.empty())
            {
                const auto [shown, logged] = mentionFiles (plural ((int) plan.notAudio.size(), "not-audio file", "not-audio files")
                                                               + " not included: ", plan.notAudio);
                text << ", " << shown;
                line << "; " << logged;
            }

            setStatus (plan.missing > 0 || ! plan.notAudio.empty() ? StatusMessage::Warning : StatusMessage::Info, text);
            DiagnosticLog::write (line);
        });
    });
}

} // namespace rmx
