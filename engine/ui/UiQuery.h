#pragma once
// Reading what a screen shows, for players and tests that look at the UI model from outside:
// an object counts as shown only while it is active in the hierarchy.

#include <string>

#include "engine/scene/Ref.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine {

class UiQuery {
 public:
  // The child at `path` below `root` ("a/b/c") while it is shown; empty otherwise.
  static Ref<SceneObject> ShownChild(const Ref<SceneObject>& root, const std::string& path);
  // The text of the object's label while it is shown; "" when hidden or without a label.
  static std::string ShownText(const Ref<SceneObject>& object);
};

}  // namespace velmor::engine
