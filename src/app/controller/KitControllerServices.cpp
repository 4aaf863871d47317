/*
 * Finds the library root from the stored setting or the default folder; the other methods have
 * empty bodies or return empty or false results, so calling them changes nothing.
 */
#include "app/controller/KitController.h"

#include "app/AppPaths.h"

namespace rmx
{

KitController::MigrationOutcome KitController::runNameMigration() { return {}; }
void KitController::installFactory (bool) {}
std::vector<KitController::ExportOutcome> KitController::takeExportOutcomes() { return {}; }
bool KitController::isExportingFile() const { return false; }
void KitController::cancelExports() {}
void KitController::releaseExporter() {}
void KitController::pollLibraryLocation (bool) {}
void KitController::updateKitBank (bool) {}
juce::File KitController::findMovedKitFile (const juce::File&, const juce::String&) { return {}; }

// The library root: the setting when it is an absolute path, else the default folder.
juce::File KitController::getLibraryRoot()
{
    const auto root = AppSettings::readLibraryRoot();
    // An empty or relative setting falls through to the default folder, since juce::File needs an
    // absolute path; it expands a leading "~" itself.
    if (root.startsWithChar ('/') || root.startsWithChar ('~'))
        return juce::File (root);
    return AppPaths::kitDirectory();
}

} // namespace rmx
