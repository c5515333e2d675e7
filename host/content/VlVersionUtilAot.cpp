/*
 * Holds the host code version, which VlBuildTest also pins at 13.
 */
#include "host/content/VlVersionUtilAot.h"

namespace velmor::host {

int VlVersionUtilAot::getVersion() { return 13; }

}  // namespace velmor::host
