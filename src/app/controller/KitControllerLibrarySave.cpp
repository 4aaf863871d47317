// Saving into the kit library: in place for a kit that lives there (a kit folder gathers
// its samples first), or as a new kit of a chosen bank. The file work runs on the
// Library Worker; the kit counts as saved only when nothing was edited meanwhile.

#include "app/controller/KitController.h"

#include "app/DiagnosticLog.h"
#include "app/library/KitFile.h"
#include "app/library/KitLibrary.h"
#include "app/library/LibraryPaths.h"

namespace rmx
{
namespace
{
    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }
}

//==============================================================================
bool KitController::saveCurrentKit()
{
    const auto kitFile = model.kitFile;

    // A kit that belongs to a bank but whose file is not there now. If the library cannot be
    // written to, that reason is shown and true is returned, as the save has been dealt with;
    // otherwise the check below returns false.
    if (kitFile != juce::File() && model.libraryBank.isNotEmpty() && ! kitFile.existsAsFile())
    {
        const auto problem = libraryWriteProblem();

        if (problem.isNotEmpty())
        {
            setStatus (StatusMessage::Error, problem);
            return true;
        }
    }

    juce::String bank;
    bool isFolder = false;

    // False means that nothing was saved or reported here: the kit has no file, the file is gone,
    // or it lies outside the library.
    if (kitFile == juce::File() || ! kitFile.existsAsFile()
        || ! KitLibrary::locate (getLibraryRoot(), kitFile, bank, isFolder))
        return false;

    if (const auto problem = libraryWriteProblem(); problem.isNotEmpty())
    {
        setStatus (StatusMessage::Error, problem);
        return true;
    }

    // A single kit file gathers no samples, so it is saved directly, without a plan or the Library
    // Worker.
    if (! isFolder)
    {
        const bool saved = saveKitAs (kitFile);
        refreshLibrary();
        return saved;
    }

    // Host state still pending, a running operation and open gestures are brought to an end first,
    // so that the document and the serial taken below describe the same finished state.
    host.applyPendingHostState();
    finishOperation();
    while (gestureDepth > 0)
        closeGesture();
    clearStatusQueue();

    std::shared_ptr<juce::XmlElement> document (host.createKitXml (kitFile));
    const auto playing = playingSamples();
    auto plan = std::make_shared<KitLibrary::ResavePlan> (
        KitLibrary::planResave (*document, kitFile, getLibraryRoot(), &playing));

    // Space matters only when samples are to be copied in. The refusal comes before any file is
    // touched.
    if (! plan->copies.empty())
        if (const auto refusal = KitLibrary::checkSpace (kitFile.getParentDirectory(), plan->bytes); refusal.isNotEmpty())
        {
            setStatus (StatusMessage::Error, refusal);
            return true;
        }

    // Marks the state that the document holds. The completion compares it with the serial of that
    // moment to find edits made while the job ran.
    const int serial = history.serial;
    busyText = "Saving " + quoted (model.name);

    struct Outcome
    {
        bool ok = false;
        juce::String error;
        int trashed = 0;
    };

    auto outcome = std::make_shared<Outcome>();

    auto finished = whileAlive ([this, plan, outcome, serial]
    {
        if (! outcome->ok)
        {
            setStatus (StatusMessage::Error, "Not saved: " + outcome->error);
            return;
        }

        // The live model gets the new paths and is not replaced by the saved document, so edits
        // made during the save survive.
        remapReferences (plan->remap, plan->kitFile);

        // If the document was made at serial 41 and the history stands at 42 now, savedSerial
        // stays as it was and the kit still counts as modified, although the file was written.
        if (history.serial == serial)
            savedSerial = serial;

        notifyHistory();
        listeners.call ([] (Listener& l) { l.kitFileChanged(); });

        // Gathers just what really happened, as in "(2 new samples copied in, 1 unused copy moved
        // to the Trash)". With neither, the brackets are left out.
        juce::StringArray parts;
        if (! plan->copies.empty())
            parts.add (plural ((int) plan->copies.size(), "new sample", "new samples") + " copied in");
        if (outcome->trashed > 0)
            parts.add (plural (outcome->trashed, "unused copy", "unused copies") + " moved to the Trash");

        setStatus (StatusMessage::Info, "Saved " + quoted (plan->kitFile.getFileNameWithoutExtension())
                                            + (parts.isEmpty() ? juce::String() : " (" + parts.joinIntoString (", ") + ")"));
        DiagnosticLog::write ("Kit saved: " + plan->kitFile.getFullPathName());
        refreshLibrary();
    });

    libraryWorker->post ([plan, document, outcome, finished] (Worker& worker)
    {
        outcome->ok = KitLibrary::resave (*plan, *document, outcome->error, worker.cancelFlag(), &worker.done,
                                          &worker.total, outcome->trashed);
        worker.complete (finished);
    });

    // The save has only been started. Its success or failure is reported by the completion.
    return true;
}

// The full paths of files whose sample is loaded in a layer. A file used by several layers appears
// once, and a layer without a sample in memory adds nothing.
std::set<juce::String> KitController::playingSamples() const
{
    std::set<juce::String> playing;

    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
            if (const auto& layer = model.layers[p][l]; layer.sample != nullptr && layer.file.path.isNotEmpty())
                playing.insert (juce::File (layer.file.path).getFullPathName());

    return playing;
}

void KitController::remapReferences (const std::vector<std::pair<juce::File, juce::File>>& mapping,
                                     const juce::File& kitFile)
{
    // Keyed by the full path of the source, so each layer is found by one lookup. If a source came
    // twice, the last destination would count.
    std::map<juce::String, juce::File> destinations;

    for (const auto& [source, destination] : mapping)
        destinations[source.getFullPathName()] = destination;

    const auto base = kitFile.getParentDirectory();

    for (int p = 0; p < numPads; ++p)
        for (int l = 0; l < numLayers; ++l)
        {
            const auto& layer = model.layers[p][l];

            // Without a sample in memory there is nothing to hand to setLayerSample, so such a
            // layer keeps its reference.
            if (layer.sample == nullptr)
                continue;

            // A layer that was given another file while the save ran is not found under the old
            // source, and so keeps its new file.
            const auto found = destinations.find (layer.file.path);

            if (found == destinations.end())
                continue;

            FileRef ref = layer.file;
            // Only the place changes, and the sample in memory stays. The relative path counts
            // from the kit's folder and is written with forward slashes, for example
            // Samples/kick.wav.
            ref.path = found->second.getFullPathName();
            ref.relativePath = found->second.getRelativePathFrom (base).replaceCharacter ('\\', '/');
            model.setLayerSample (p, l, layer.sample, ref);
        }
}

//==============================================================================
bool KitController::saveToBank (const juce::String& name, const juce::String& bank, bool copySamples,
                                IfExists ifExists)
{
    // As in saveCurrentKit, unfinished edits are closed before the document is made, so the file
    // cannot hold half of one.
    host.applyPendingHostState();
    finishOperation();
    while (gestureDepth > 0)
        closeGesture();
    clearStatusQueue();

    // From here on, false means that nothing was written and no job was started.
    if (const auto problem = libraryWriteProblem(); problem.isNotEmpty())
    {
        setStatus (StatusMessage::Error, problem);
        return false;
    }

    const auto bankText = bank.trim();
    juce::String bankName = bankText.isEmpty() ? juce::String ("Unsorted") : KitLibrary::legalName (bankText);

    // Any spelling such as "unsorted" is brought to the one form, because the test before the bank
    // is remembered below compares exactly.
    if (bankName.equalsIgnoreCase ("Unsorted"))
        bankName = "Unsorted";

    const auto bankFolder = KitLibrary::bankFolder (getLibraryRoot(), bankName);
    auto kitName = KitLibrary::legalName (name);
    std::vector<juce::File> replaced;

    if (KitLibrary::kitExists (bankFolder, kitName, {}))
    {
        if (ifExists == IfExists::keepBoth)
        {
            kitName = KitLibrary::uniqueKitName (bankFolder, kitName);
        }
        else if (ifExists == IfExists::replace)
        {
            // The same name can be taken by a kit folder and by a single kit file at once, so both
            // forms are looked for and both are replaced.
            for (const bool asFolder : { true, false })
                if (const auto item = KitLibrary::existingKit (bankFolder, kitName, asFolder); item != juce::File())
                    replaced.push_back (item);
        }
        else
        {
            // Without a choice from the caller nothing is overwritten. It can call again with
            // replace or keepBoth.
            setStatus (StatusMessage::Warning, "A kit named " + quoted (kitName) + " already exists in "
                                                   + quoted (bankName) + ": replace it or keep both");
            return false;
        }
    }

    // The plan made here asks no decoder (a kit of compressed samples would hold the
    // editor up): it serves the early space check. The Library Worker plans again from the
    // unplanned document, asking a decoder about each sample that no layer plays now.
    const auto kitFile = KitLibrary::kitFileFor (bankFolder, kitName, copySamples);
    std::shared_ptr<juce::XmlElement> document (host.createKitXml (kitFile));
    if (document == nullptr)
        return false;

    // Copied before planWrite is given the document, so that the worker starts from the kit as it
    // was made. The copy and the set of playing samples are shared because the job reads them
    // after this method has returned.
    auto unplanned = std::make_shared<const juce::XmlElement> (*document);
    auto playing = std::make_shared<const std::set<juce::String>> (playingSamples());
    auto plan = std::make_shared<KitLibrary::WritePlan> (
        KitLibrary::planWrite (*document, bankFolder, kitName, copySamples, playing.get(), false));
    // Kept in the plan for the job, and for the completion, which mentions the Trash when the list
    // is not empty.
    plan->replace = replaced;

    if (copySamples)
    {
        if (const auto refusal = KitLibrary::checkSpace (bankFolder, plan->bytes); refusal.isNotEmpty())
        {
            setStatus (StatusMessage::Error, refusal);
            return false;
        }
    }
    else if (! replaced.empty())
    {
        // Without copying, the new kit goes on using its samples where they are. If one lies
        // inside the kit being replaced, it would go to the Trash with that kit and the new one
        // would lose it, so the save is refused.
        for (auto* element : KitFile::fileElements (*document))
        {
            const auto path = element->getStringAttribute ("path");

            if (! path.startsWithChar ('/') && ! path.startsWithChar ('~'))
                continue;

            for (const auto& item : replaced)
                if (LibraryPaths::samePath (juce::File (path), item) || LibraryPaths::isInside (juce::File (path), item))
                {
                    setStatus (StatusMessage::Warning, "The kit uses samples inside the kit " + quoted (kitName)
                                                           + " it would replace: switch on "
                                                           + quoted ("Copy samples into the bank"));
                    return false;
                }
        }
    }

    const int serial = history.serial;

    // Stored only now, after the last refusal, so an attempt that was turned down changes no
    // setting. "Unsorted" is not remembered as the last bank.
    ensureSettingsRead();
    setCopySamplesSetting (copySamples);
    if (bankName != "Unsorted")
        updateSettings ([bankName] (AppSettings& s) { s.lastBank = bankName; });

    busyText = "Saving " + quoted (kitName);
    setStatus (StatusMessage::Info, "Saving " + quoted (kitName) + " to " + quoted (bankName) + "...");

    struct Outcome
    {
        bool ok = false;
        juce::String error;
    };

    auto outcome = std::make_shared<Outcome>();

    auto finished = whileAlive ([this, plan, outcome, serial, bankName]
    {
        if (! outcome->ok)
        {
            setStatus (StatusMessage::Error, "Not saved: " + outcome->error);
            DiagnosticLog::write ("Save to bank failed: " + outcome->error);
            refreshLibrary();
            return;
        }

        // Only a folder kit has copies of its samples, so only then do the layers get new paths.
        if (plan->asFolder)
            remapReferences (plan->copies, plan->kitFile);

        // The name is read from the plan and not from kitName: with keepBoth the worker may have
        // had to choose another one.
        if (model.name != plan->name)
        {
            model.name = plan->name;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }

        if (! LibraryPaths::samePath (model.kitFile, plan->kitFile))
        {
            model.kitFile = plan->kitFile;
            model.notify (KitModel::Change::kitInfo, -1, -1);
        }

        // Reads model.kitFile, so it must come after the file was set above.
        updateKitBank (false);

        // Edits made while the job ran are not in the file, so the kit counts as saved only when
        // the serial is unchanged.
        if (history.serial == serial)
            savedSerial = serial;

        notifyHistory();
        listeners.call ([] (Listener& l) { l.kitFileChanged(); });

        auto text = "Saved " + quoted (plan->name) + " to " + quoted (bankName);

        if (plan->asFolder)
            text << " with " << plural ((int) plan->copies.size(), "sample", "samples") << " ("
                 << KitLibrary::sizeText (plan->bytes) << ")";
        else
            text << " (kit file only: the samples stay where they are)";

        if (plan->missing > 0)
            text << "; " << plural (plan->missing, "missing sample", "missing samples") << " not included";

        auto line = "Kit saved to bank: " + plan->kitFile.getFullPathName();

        if (! plan->notAudio.empty())
        {
            const auto [shown, logged] = mentionFiles (plural ((int) plan->notAudio.size(), "not-audio file", "not-audio files")
                                                           + " not included: ", plan->notAudio);
            text << "; " << shown;
            line << "; " << logged;
        }

        if (! plan->replace.empty())
            text << "; the old kit is in the Trash";

        // The kit was saved either way, but samples or files left out of it make the message a
        // warning.
        setStatus (plan->missing > 0 || ! plan->notAudio.empty() ? StatusMessage::Warning : StatusMessage::Info, text);
        DiagnosticLog::write (line);
        refreshLibrary();
    });

    const bool keepBoth = ifExists == IfExists::keepBoth;

    // The job owns the plan until its completion reads it: a name taken meanwhile by
    // another writer (keep both) comes back in it with the name the kit got instead.
    libraryWorker->post ([plan, unplanned, playing, keepBoth, outcome, finished] (Worker& worker)
    {
        outcome->ok = KitLibrary::planAndWriteKit (*plan, *unplanned, playing.get(), keepBoth, outcome->error,
                                                   worker.cancelFlag(), &worker.done, &worker.total);
        worker.complete (finished);
    });

    // True means that the job was posted, not that the kit is on disk yet. A later failure is
    // shown by the completion.
    return true;
}

void KitController::setCopySamplesSetting (bool copySamples)
{
    // The stored value must be read before it is compared. The settings are then written only when
    // the choice really differs.
    ensureSettingsRead();

    if (copySamples != settings.libraryCopySamples)
        updateSettings ([copySamples] (AppSettings& s) { s.libraryCopySamples = copySamples; });
}

} // namespace rmx
