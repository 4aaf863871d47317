#include "app/controller/KitController.h"

namespace rmx
{

void KitController::joinSharedCaches() {}
void KitController::leaveSharedCaches() {}
void KitController::buildClassifier() {}
juce::File KitController::resolveFromLibrary (const FileRef&, const juce::File&) { return {}; }
void KitController::resolveMissing (const juce::Array<juce::File>&, bool, const juce::String&) {}
void KitController::syncCandidateLists() {}
void KitController::loadIntoLayer (int, int, const juce::File&) {}
float KitController::synthLevelFor (int, int) { return 0.0f; }
int KitController::normalisePad (int) { return 0; }
void KitController::retryMissingSamples() {}

} // namespace rmx
