// Samples that are not where the kit says: the search below chosen folders (an index shared
// by the process for 30 s), and the resolver that finds samples of kits whose library or
// folder moved.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/controller/SharedCaches.h"
#include "app/library/LibraryLocation.h"
#include "platform/FileStatus.h"

namespace rmx
{

namespace
{
    // A layer that was missing when the search was requested. The reference is a copy, so the
    // worker does not read the model, and the completion can compare it with what the layer names
    // by then.
    struct Missing
    {
        int pad = 0, layer = 0;
        FileRef ref;
    };

    using Kind = platform::FileStatus::Kind;

    bool isRegularFile (const juce::File& f)
    {
        // Everything that exists and is not a directory passes, not only plain files.
        const auto kind = platform::FileStatus::of (f).kind;
        return kind != Kind::missing && kind != Kind::directory;
    }

    /** The reference's file below a "Samples" folder of the library root, for a library
        that moved to another root (or a kit folder that now sits at the root). */
    juce::File reRooted (const juce::File& root, const FileRef& ref)
    {
        // Backslashes are turned round so that paths written on Windows split the same way. Empty
        // parts, such as the one before a leading slash, are removed from the back so the
        // remaining indexes stay valid.
        auto parts = juce::StringArray::fromTokens (ref.path.replaceCharacter ('\\', '/'), "/", {});
        for (int i = parts.size(); --i >= 0;)
            if (parts[i].trim().isEmpty())
                parts.remove (i);

        // Finds the last "Samples" folder with a bank and a kit above it and a file below it,
        // hence at least four parts. For /Old/Kits/BankA/Kit1/Samples/Kick/a.wav there are n = 7
        // parts and the search starts at 5, finds s = 4, and gives bank "BankA", kit "Kit1" and
        // rest "Kick/a.wav". The last part is never tested, so a file called "Samples" does not
        // count.
        const int n = parts.size();
        int s = -1;
        for (int i = n - 2; i >= 2 && n >= 4; --i)
            if (parts[i].equalsIgnoreCase ("Samples"))
            {
                s = i;
                break;
            }

        if (s < 0)
            return {};

        const auto& bank = parts[s - 2];
        const auto& kit = parts[s - 1];
        juce::StringArray restParts;
        for (int i = s + 1; i < n; ++i)
            restParts.add (parts[i]);
        const auto rest = restParts.joinIntoString ("/");

        // The layout with the bank folder is tried before the one where the kit folder sits
        // directly at the root.
        for (const auto& folder : { FolderScanner::fileAt (root, bank + "/" + kit + "/Samples"),
                                    FolderScanner::fileAt (root, kit + "/Samples") })
        {
            if (platform::FileStatus::of (folder).kind != Kind::directory)
                continue;

            const auto f = FolderScanner::fileAt (folder, rest);
            const auto status = platform::FileStatus::of (f);
            // The original path is no answer, since that is the reference being replaced. A known
            // size must match; with no size recorded, any file at this place is accepted.
            if (status.exists() && status.kind != Kind::directory
                && ! f.getFullPathName().equalsIgnoreCase (ref.path)
                && (ref.size <= 0 || status.size == ref.size))
                return f;

            // A file renamed or moved within the folder can be recognised only by its content,
            // which needs both size and hash.
            if (ref.size <= 0 || ref.hash.isEmpty())
                continue;

            juce::File found;
            FolderScanner::walk (folder, nullptr, [&] (const juce::File& candidate, juce::int64 size)
            {
                // The size is compared first, so only files of equal length are read for the hash.
                if (size == ref.size && SampleData::computeFastHash (candidate) == ref.hash)
                {
                    found = candidate;
                    return false;
                }
                return true;
            });

            if (found != juce::File())
                return found;
        }

        return {};
    }
}

//==============================================================================
juce::File KitController::resolveFromLibrary (const FileRef& ref, const juce::File& kitFile)
{
    // Tries three sources in turn and returns the first hit: the folder of a kit file that moved,
    // the same place below the current library root, then the index kept by resolveMissing. An
    // empty File means that none of them had it.
    const auto root = getLibraryRoot();

    // Applies only when the kit file is no longer at its path; the relative path is then followed
    // from the folder where the kit is found now.
    if (kitFile != juce::File() && ref.relativePath.isNotEmpty() && ! isRegularFile (kitFile))
    {
        const auto k = LibraryLocation::findKitFile (root, kitFile, {});
        if (k != juce::File())
        {
            const auto f = FolderScanner::fileAt (k.getParentDirectory(), ref.relativePath.replaceCharacter ('\\', '/'));
            if (isRegularFile (f))
                return f;
        }
    }

    if (root != juce::File() && (ref.path.startsWithChar ('/') || ref.path.startsWithChar ('~')))
        if (auto f = reRooted (root, ref); f != juce::File())
            return f;

    // Only the pointer is copied under the lock. The shared ownership keeps this index alive
    // during the search even if resolveMissing puts another in its place.
    std::shared_ptr<const LocatorIndex> index;
    {
        const juce::ScopedLock sl (lock);
        index = locatorIndex;
    }

    return index != nullptr ? SampleLocator::find (*index, ref) : juce::File();
}

//==============================================================================
void KitController::resolveMissing (const juce::Array<juce::File>& folders, bool userRequest, const juce::String& text)
{
    auto missing = std::make_shared<std::vector<Missing>>();
    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
            if (model.layers[p][l].missing)
                missing->push_back ({ p, l, model.layers[p][l].file });

    if (missing->empty())
    {
        if (userRequest)
            setStatus (StatusMessage::Info, "No missing samples");
        return;
    }

    busyText = text;

    kitWorker->post ([this, folders, missing = std::shared_ptr<const std::vector<Missing>> (missing), userRequest,
                      life = std::weak_ptr<int> (lifeToken)] (Worker& w)
    {
        auto index = indexCached (folders, w.cancelFlag(), &w.done);

        // Holds one entry per missing layer in the same order, so the completion can pair them by
        // index. An empty File stands for not found or for a cancelled search.
        auto results = std::make_shared<std::vector<juce::File>>();
        for (const auto& m : *missing)
            results->push_back (index->cancelled ? juce::File() : SampleLocator::find (*index, m.ref));

        w.complete ([this, life, missing, results, userRequest, index]
        {
            if (life.expired())
                return;

            // Only a finished index from a search the user did not ask for is kept for
            // resolveFromLibrary; a cancelled one may lack files.
            if (! userRequest && ! index->cancelled)
            {
                const juce::ScopedLock sl (lock);
                locatorIndex = index;
            }

            beginOperation ("Find Missing Samples", userRequest);

            int found = 0;
            for (size_t j = 0; j < missing->size(); ++j)
            {
                const auto& m = (*missing)[j];
                const auto& layer = model.layers[m.pad][m.layer];
                // The kit may have changed while the worker searched. A layer that is no longer
                // missing, or now names another file, is left alone and is not counted as found.
                if ((*results)[j] == juce::File() || ! layer.missing || layer.file != m.ref)
                    continue;

                loadIntoLayer (m.pad, m.layer, (*results)[j], { false, false, true });
                ++found;
            }

            const int n = (int) missing->size();
            const auto summary = "Found " + juce::String (found) + " of " + plural (n, "missing sample", "missing samples");

            // The layers are counted again when the summary is asked for, not here, so the loads
            // started above are taken into account. With 5 of 5 found but one layer still marked
            // missing, the text ends in "(1 still missing)" and the message is a warning.
            operation.summary = [this, summary, found, n]
            {
                int still = 0;
                for (int p = 0; p < numPads; ++p)
                    for (int l = 0; l < numLayers; ++l)
                        if (model.layers[p][l].missing)
                            ++still;

                auto message = summary;
                if (still > 0)
                    message << " (" << still << " still missing)";
                return StatusMessage { found == n && still == 0 ? StatusMessage::Info : StatusMessage::Warning, message };
            };

            DiagnosticLog::write ("Find missing samples: " + summary);

            // When nothing was found no load was started, and the operation would otherwise stay
            // open.
            if (operation.active && operation.pendingLoads <= 0)
                finishOperation();
        });
    });
}

} // namespace rmx
