#pragma once
// A loaded scene: a name and its root objects. The scene manager owns scenes; a scene owns its
// root objects, which own their children. Objects of a scene that is built but not yet
// activated are inactive in the hierarchy and can't be found.

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Ref.h"

namespace velmor::engine {

class SceneObject;

class Scene {
 public:
  explicit Scene(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  bool activated() const { return activated_; }
  // The scene of objects kept across scene loads.
  bool isKeptScene() const { return kept_; }
  std::vector<Ref<SceneObject>> GetRootObjects() const;
  // A root object by name (first match), or empty.
  Ref<SceneObject> FindRoot(const std::string& name) const;

 private:
  friend class SceneObject;
  friend class SceneManager;

  std::string name_;
  bool activated_ = false;
  bool kept_ = false;
  std::vector<std::shared_ptr<SceneObject>> roots_;
};

}  // namespace velmor::engine
