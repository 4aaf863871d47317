// Export of the kit as a self-contained folder anywhere on disk: the kit file and a
// "Samples" folder with one copy of every sample the kit plays. Planned on the message
// thread, copied on the Kit Worker.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/DiagnosticLog.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>

namespace rmx
{

namespace
{
    /** What one export made on disk. Unless the export succeeded, it is removed again:
        the copies this export wrote, then its "Samples" and kit folders when they are
        empty; nothing that was there before, as the kit folder was created new. It
        also cleans up after a job that was dropped from the queue before it ran.
        Worker thread, or whichever thread drops the job. */
    struct ExportLeftovers
    {
        juce::File kitFolder;
        std::vector<juce::File> made;
        bool keep = false;

        ~ExportLeftovers() { removeUnlessKept(); }

        void removeUnlessKept()
        {
            if (keep)
                return;

            for (auto it = made.rbegin(); it != made.rend(); ++it)
                it->deleteFile();
            made.clear();

            // rmdir: a folder someone put something into meanwhile stays.
            ::rmdir (kitFolder.getChildFile ("Samples").getFullPathName().toRawUTF8());
            ::rmdir (kitFolder.getFullPathName().toRawUTF8());
        }
    };

    /** Creates folder/name, or folder/"name 2", "name 3", ...: the first that did not
        exist, created by this call alone (mkdir fails on an existing item), so two
        exports planned one after the other never share a folder. */
    bool createNewKitFolder (const juce::File& folder, const juce::String& name, juce::File& made, juce::String& error)
    {
        for (int n = 1;; ++n)
        {
            const auto candidate = folder.getChildFile (n == 1 ? name : name + " " + juce::String (n));

            if (::mkdir (candidate.getFullPathName().toRawUTF8(), 0777) == 0)
            {
                made = candidate;
                return true;
            }

            if (errno != EEXIST)
            {
                error = "Cannot create folder " + candidate.getFullPathName() + ": " + juce::String (std::strerror (errno));
                return false;
            }
        }
    }
}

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

    KitFile::ExportPlan plan;
    if (! createNewKitFolder (folder, folderName, plan.kitFolder, error))
    {
        setStatus (StatusMessage::Error, error);
        return;
    }

    auto leftovers = std::make_shared<ExportLeftovers>();
    leftovers->kitFolder = plan.kitFolder;

    plan.kitFile = plan.kitFolder.getChildFile (folderName + ".rmkit");
    const auto samplesFolder = plan.kitFolder.getChildFile ("Samples");

    // Files a layer plays now are known to decode; any other must open in a decoder, so
    // that a file which only looks like a sample never travels with the kit.
    std::set<juce::String> playing;
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
            if (model.layers[p][l].sample != nullptr && model.layers[p][l].file.path.isNotEmpty())
                playing.insert (juce::File (model.layers[p][l].file.path).getFullPathName());

    std::map<juce::String, juce::File> chosen;   // source path -> destination, empty: left out
    std::set<juce::String> taken;
    int missing = 0;

    for (auto* element : KitFile::fileElements (*document))
    {
        const auto path = element->getStringAttribute ("path");

        if (! (path.startsWithChar ('/') || path.startsWithChar ('~')))
        {
            ++missing;
            continue;
        }

        const juce::File source (path);
        const auto key = source.getFullPathName();
        auto found = chosen.find (key);

        if (found == chosen.end())
        {
            juce::File destination;

            if (KitLibrary::isSampleFile (source, playing.count (key) > 0))
            {
                destination = samplesFolder.getChildFile (KitLibrary::uniqueFileName (source.getFileName(), taken));
                plan.copies.emplace_back (source, destination);
            }

            found = chosen.emplace (key, destination).first;
        }

        if (found->second == juce::File())
        {
            ++missing;
            continue;
        }

        element->setAttribute ("path", found->second.getFullPathName());
        element->setAttribute ("relative", "Samples/" + found->second.getFileName());
    }

    document->setAttribute ("name", name.trim().isNotEmpty() ? name.trim() : folderName);

    busyText = "Exporting kit";

    kitWorker->post ([plan, missing, document, leftovers, life = std::weak_ptr<int> (lifeToken), this] (Worker& worker)
    {
        worker.total = (int) plan.copies.size();

        juce::String failure;
        bool ok = AppPaths::ensureDirectory (plan.kitFolder.getChildFile ("Samples"), failure);

        for (size_t i = 0; ok && i < plan.copies.size(); ++i)
        {
            const auto& [source, destination] = plan.copies[i];

            if (worker.shouldStop())
            {
                failure = "Export cancelled";
                ok = false;
            }
            else if (juce::String why; ! KitLibrary::copyFileNoReplace (source, destination, &why))
            {
                failure = "Cannot copy " + source.getFullPathName() + " to " + destination.getFullPathName() + ": " + why;
                ok = false;
            }
            else
            {
                leftovers->made.push_back (destination);
                ++worker.done;
            }
        }

        if (ok)
        {
            leftovers->made.push_back (plan.kitFile);
            ok = KitFile::write (*document, plan.kitFile, failure);
        }

        leftovers->keep = ok;
        leftovers->removeUnlessKept();

        const auto copied = (int) plan.copies.size();

        worker.complete ([this, life, ok, failure, copied, missing, kitFolder = plan.kitFolder, kitFile = plan.kitFile]
        {
            if (life.expired())
                return;

            if (! ok)
            {
                setStatus (StatusMessage::Error, failure);
                DiagnosticLog::write ("Export failed: " + failure);
                return;
            }

            auto text = "Exported to \"" + kitFolder.getFullPathName() + "\": " + plural (copied, "sample", "samples")
                        + " copied";
            if (missing > 0)
                text << ", " << plural (missing, "missing sample", "missing samples") << " not included";

            setStatus (missing > 0 ? StatusMessage::Warning : StatusMessage::Info, text);
            DiagnosticLog::write ("Kit exported: " + kitFile.getFullPathName());
        });
    });
}

} // namespace rmx
