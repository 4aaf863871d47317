#include "app/controller/KitController.h"

#include "app/AppPaths.h"

namespace rmx
{

void KitController::joinSharedCaches() {}
void KitController::leaveSharedCaches() {}
KitController::MigrationOutcome KitController::runNameMigration() { return {}; }
void KitController::buildClassifier() {}
void KitController::installFactory (bool) {}
juce::File KitController::resolveFromLibrary (const FileRef&, const juce::File&) { return {}; }
void KitController::pollLibraryLocation (bool) {}
void KitController::resolveMissing (const juce::Array<juce::File>&, bool, const juce::String&) {}
void KitController::syncCandidateLists() {}
void KitController::loadIntoLayer (int, int, const juce::File&) {}
void KitController::updateKitBank (bool) {}
juce::File KitController::findMovedKitFile (const juce::File&, const juce::String&) { return {}; }
float KitController::synthLevelFor (int, int) { return 0.0f; }
int KitController::normalisePad (int) { return 0; }
juce::File KitController::getLibraryRoot() { return AppPaths::kitDirectory(); }
void KitController::openLibraryKit (const juce::File& kitFile) { openKit (kitFile); }

} // namespace rmx
