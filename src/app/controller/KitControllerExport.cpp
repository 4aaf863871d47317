// Exporting a pad's hit as a WAV file: the names proposed for it, the render made
// ahead of a drag and the file handed to that drag, the file export chosen in the save
// dialog, and the exporter's results on their way to the help line.

#include "app/controller/KitController.h"

#include "app/AppPaths.h"
#include "app/sampletools/WavFileWriter.h"
#include "model/Category.h"

namespace rmx
{

juce::String KitController::suggestExportName (int pad) const
{
    if (! KitModel::isValidPad (pad))
        return "Hit";

    auto padPart = model.pads[pad].name.trim();
    if (padPart.isEmpty())
        padPart = juce::String (categoryInfo (juce::jlimit (0, numCategories - 1, effectiveCategory (pad))).displayName).trim();

    const auto kitPart = model.name.trim();
    const auto joined = kitPart.isNotEmpty() && padPart.isNotEmpty() ? kitPart + " - " + padPart
                                                                       : kitPart + padPart;

    const auto legal = juce::File::createLegalFileName (joined).trim();
    return legal.isNotEmpty() ? legal : juce::String ("Hit");
}

void KitController::prepareWavDrag (int pad)
{
    if (KitModel::isValidPad (pad))
        padExporter->prepare (host.capturePadForExport (pad));
}

juce::File KitController::fileForWavDrag (int pad, juce::String& message)
{
    message.clear();

    if (! KitModel::isValidPad (pad))
        return {};

    auto input = host.capturePadForExport (pad);
    const auto key = input.key();
    const auto folder = AppPaths::exportDirectory();

    if (lastDrag.valid && lastDrag.input.pad == pad && lastDrag.key == key
        && lastDrag.file.existsAsFile() && lastDrag.file.getSize() == lastDrag.fileSize
        && lastDrag.file.getParentDirectory().getFullPathName().equalsIgnoreCase (folder.getFullPathName()))
    {
        setStatus (StatusMessage::Info, "Dragged \"" + lastDrag.file.getFileName() + "\" again (same sound, same file)");
        return lastDrag.file;
    }

    const auto pcm = padExporter->findPrepared (pad, key);

    if (pcm == nullptr)
    {
        message = "The WAV is still being computed - drag again in a moment";
        padExporter->prepare (input);
        return {};
    }

    if (pcm->left.empty())
    {
        message = "The pad makes no sound: nothing to export";
        return {};
    }

    // The drag needs the file now, so it is written here; one retry under a fresh name
    // covers a name taken meanwhile.
    juce::String error;
    auto target = PadExport::freeFile (folder, suggestExportName (pad));

    if (! PadExport::writeWav (target, *pcm, error, nullptr))
    {
        target = PadExport::freeFile (folder, suggestExportName (pad));

        if (! PadExport::writeWav (target, *pcm, error, nullptr))
        {
            message = "Export failed: " + error;
            setStatus (StatusMessage::Error, message);
            return {};
        }
    }

    lastDrag = LastDrag { true, std::move (input), key, target, target.getSize() };

    auto text = "Dragged \"" + target.getFileName() + "\" (in " + target.getParentDirectory().getFullPathName() + ")";
    if (pcm->clipped > 0)
        text << " - clipped (" << pcm->clipped << " samples)";

    setStatus (pcm->clipped > 0 ? StatusMessage::Warning : StatusMessage::Info, text);
    return target;
}

void KitController::startWavExport (int pad, const juce::File& chosen)
{
    if (! KitModel::isValidPad (pad) || chosen.getFullPathName().isEmpty())
        return;

    clearStatusQueue();

    const auto extension = chosen.getFileExtension();
    const auto target = extension.equalsIgnoreCase (".wav") || extension.equalsIgnoreCase (".wave")
                          ? chosen : chosen.withFileExtension (".wav");

    padExporter->startFileExport (host.capturePadForExport (pad), target);

    if (! isBusyWithOtherWork())
        busyText = "Exporting WAV";

    setStatus (StatusMessage::Info, "Exporting \"" + target.getFileName() + "\" ...");

    // At once, so that the text set above is the one announced, even when the export
    // ends before the next pump.
    updateBusyState();
}

//==============================================================================
std::vector<KitController::ExportOutcome> KitController::takeExportOutcomes()
{
    std::vector<ExportOutcome> outcomes;

    if (padExporter == nullptr)
        return outcomes;

    for (auto& result : padExporter->takeResults())
        outcomes.push_back ({ result.kind == PadExporter::Result::Kind::dragRender, result.cancelled,
                              ! result.ok, result.clipped, std::move (result.message) });

    return outcomes;
}

bool KitController::isExportingFile() const
{
    return padExporter != nullptr && padExporter->isExporting();
}

void KitController::cancelExports()
{
    if (padExporter != nullptr)
        padExporter->cancelAll();
}

void KitController::releaseExporter()
{
    // The exporter's destructor stops its thread and waits for it.
    padExporter.reset();
    lastDrag = LastDrag();
}

} // namespace rmx
