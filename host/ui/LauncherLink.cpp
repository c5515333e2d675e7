/*
 * Passes a show time to the launcher component on an object, and builds without the launcher's
 * header too, in which case SetShowTime just reports false.
 */
#include "host/ui/LauncherLink.h"

#if __has_include("host/launcher/AddressableUpdater.h")
#include "host/launcher/AddressableUpdater.h"
#define VELMOR_HAS_LAUNCHER 1
#endif

namespace velmor::host {

bool LauncherLink::SetShowTime(const engine::Ref<engine::SceneObject>& object, float seconds) {
#ifdef VELMOR_HAS_LAUNCHER
  if (!object) return false;
  engine::Ref<AddressableUpdater> launcher = object->GetComponent<AddressableUpdater>();
  if (!launcher) return false;
  launcher->SHOW_TIME = seconds;
  return true;
#else
  (void)object;
  (void)seconds;
  // Same answer as for an object without a launcher.
  return false;
#endif
}

}  // namespace velmor::host
