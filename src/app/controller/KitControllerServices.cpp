#include "app/controller/KitController.h"

#include "app/library/KitFile.h"

namespace rmx
{

void KitController::joinSharedCaches() {}
void KitController::leaveSharedCaches() {}
void KitController::buildClassifier() {}
juce::File KitController::resolveFromLibrary (const FileRef&, const juce::File&) { return {}; }
std::vector<KitController::ExportOutcome> KitController::takeExportOutcomes() { return {}; }
bool KitController::isExportingFile() const { return false; }
void KitController::cancelExports() {}
void KitController::releaseExporter() {}
void KitController::resolveMissing (const juce::Array<juce::File>&, bool, const juce::String&) {}
void KitController::syncCandidateLists() {}
void KitController::loadIntoLayer (int, int, const juce::File&) {}
float KitController::synthLevelFor (int, int) { return 0.0f; }
int KitController::normalisePad (int) { return 0; }
void KitController::retryMissingSamples() {}

void KitController::openKit (const juce::File& kitFile)
{
    ++openGeneration;
    kitLoader->cancelAll();
    loadingLibraryKit = juce::File();
    model.kitFile = kitFile;
    model.notify (KitModel::Change::kitInfo, -1, -1);
    updateKitBank (false);
}

bool KitController::saveKitAs (const juce::File& file)
{
    const auto target = file.withFileExtension (".rmkit");
    juce::String error;
    if (! KitFile::write (*host.createKitXml (target), target, error))
        return false;
    savedSerial = history.serial;
    return true;
}

} // namespace rmx
