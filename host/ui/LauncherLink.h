#pragma once
// The one place where the view reaches into the launcher beside it: the splash raises the
// launcher's minimum screen time.

#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"

namespace velmor::host {

class LauncherLink {
 public:
  // Sets SHOW_TIME of the launcher on object; returns false when object carries none.
  static bool SetShowTime(const engine::Ref<engine::SceneObject>& object, float seconds);
};

}  // namespace velmor::host
