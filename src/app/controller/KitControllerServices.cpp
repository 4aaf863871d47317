#include "app/controller/KitController.h"

namespace rmx
{

void KitController::retryMissingSamples() {}

} // namespace rmx
