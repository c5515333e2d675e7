/*
 * Lets a deferred scene load activate; an empty instance returns nullptr.
 */
#include "engine/content/runtime/LoadedScene.h"

namespace velmor::engine::content {

std::shared_ptr<SceneLoadOperation> LoadedScene::ActivateAsync() const {
  if (load_) load_->Activate();
  return load_;
}

}  // namespace velmor::engine::content
