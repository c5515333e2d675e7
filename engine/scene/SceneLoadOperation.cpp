/*
 * Holds a load's completion callbacks until SceneManager has activated the scene, then runs each
 * of them once.
 */
#include "engine/scene/SceneLoadOperation.h"

#include <exception>

#include "engine/log/Log.h"
#include "engine/scene/Scene.h"

namespace velmor::engine {

SceneLoadOperation::SceneLoadOperation(std::string sceneName, std::shared_ptr<Scene> scene,
                                       bool allowActivation)
    : sceneName_(std::move(sceneName)),
      scene_(std::move(scene)),
      allowActivation_(allowActivation) {}

void SceneLoadOperation::OnCompleted(std::function<void(SceneLoadOperation&)> callback) {
  if (!callback) return;
  if (done_) {
    callback(*this);
    return;
  }
  completed_.push_back(std::move(callback));
}

void SceneLoadOperation::MarkDone() {
  // Set before the callbacks run, so one that calls OnCompleted again has its new callback run at
  // once instead of left in a list that was already swapped out.
  done_ = true;
  std::vector<std::function<void(SceneLoadOperation&)>> callbacks;
  callbacks.swap(completed_);
  for (auto& cb : callbacks) {
    // Caught one by one, so a failing callback stops neither the others nor the update phase.
    try {
      cb(*this);
    } catch (const std::exception& e) {
      Log::Exception(std::string("scene load completion failed: ") + e.what());
    } catch (...) {
      Log::Exception("scene load completion failed: unknown exception");
    }
  }
}

}  // namespace velmor::engine
