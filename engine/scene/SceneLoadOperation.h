#pragma once
// A scene load in single mode. The scene is built when the load starts; it activates in the
// update phase of a later frame once activation is allowed: either activateWhenLoaded was
// true at the start, or SetActivateWhenLoaded(true) / Activate() was called. Progress reads
// 0.9 while the built scene waits for activation and 1 once it is active (IsDone).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/AsyncOperation.h"

namespace velmor::engine {

class Scene;

class SceneLoadOperation : public AsyncOperation {
 public:
  SceneLoadOperation(std::string sceneName, std::shared_ptr<Scene> scene, bool allowActivation);

  bool IsDone() const override { return done_; }
  float progress() const { return done_ ? 1.0f : 0.9f; }
  const std::string& sceneName() const { return sceneName_; }
  // The built scene (active once IsDone()).
  Scene& scene() const { return *scene_; }

  bool activateWhenLoaded() const { return allowActivation_; }
  void SetActivateWhenLoaded(bool allow) { allowActivation_ = allow; }
  void Activate() { allowActivation_ = true; }

  // Called on the main loop right after activation (at once if already done).
  void OnCompleted(std::function<void(SceneLoadOperation&)> callback);

 private:
  friend class SceneManager;
  void MarkDone();

  std::string sceneName_;
  std::shared_ptr<Scene> scene_;
  bool allowActivation_;
  bool done_ = false;
  std::vector<std::function<void(SceneLoadOperation&)>> completed_;
};

}  // namespace velmor::engine
