/*
 * Activates the held scene load, if any, and returns it, possibly null.
 */
#include "engine/content/runtime/SceneInstance.h"

namespace velmor::engine::content {

std::shared_ptr<SceneLoadOperation> SceneInstance::ActivateAsync() const {
  if (load_) load_->Activate();
  return load_;
}

}  // namespace velmor::engine::content
