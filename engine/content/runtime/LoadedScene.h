#pragma once

#include <memory>
#include <string>

#include "engine/scene/SceneLoadOperation.h"

namespace velmor::engine {
class Scene;
}

namespace velmor::engine::content {

// A scene the content system loaded: built by the scene manager, active once its load is
// done. With activation deferred, ActivateAsync lets it activate in a later frame.
class LoadedScene {
 public:
  LoadedScene() = default;
  explicit LoadedScene(std::shared_ptr<SceneLoadOperation> load) : load_(std::move(load)) {}

  bool IsValid() const { return load_ != nullptr; }
  // The built scene (active once IsActivated()); nullptr for an empty instance.
  Scene* scene() const { return load_ ? &load_->scene() : nullptr; }
  bool IsActivated() const { return load_ && load_->IsDone(); }
  // Allows activation and returns the scene load, done once the scene is active.
  std::shared_ptr<SceneLoadOperation> ActivateAsync() const;
  const std::shared_ptr<SceneLoadOperation>& LoadOperation() const { return load_; }

 private:
  std::shared_ptr<SceneLoadOperation> load_;
};

}  // namespace velmor::engine::content
