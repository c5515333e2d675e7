/*
 * Hands out a scene's root objects as references, either all of them or the first live one with a
 * given name.
 */
#include "engine/scene/Scene.h"

#include "engine/scene/SceneObject.h"

namespace velmor::engine {

std::vector<Ref<SceneObject>> Scene::GetRootObjects() const {
  std::vector<Ref<SceneObject>> out;
  out.reserve(roots_.size());
  for (const auto& r : roots_) out.emplace_back(r);
  return out;
}

Ref<SceneObject> Scene::FindRoot(const std::string& name) const {
  for (const auto& r : roots_) {
    if (r->name() == name && !r->IsDestroyed()) return Ref<SceneObject>(r);
  }
  return {};
}

}  // namespace velmor::engine
