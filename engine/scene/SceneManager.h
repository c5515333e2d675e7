#pragma once
// The scenes of the process: the active scene, the scene of objects kept across loads, and
// scene loads from JSON in single mode. It plugs itself into FrameLoop::Main() on first use:
// pending activations, then Start, then Update run in the frame's update phase, and pending
// destroys at the end of the frame.
//
// Scene file format (JSON):
//   { "objects": [ { "name": "Mgr", "active": true,
//                    "components": [ { "type": "UpdateView", "fields": { ... } } ],
//                    "children": [ ...objects... ] } ] }
// "name" is required; "active" defaults to true; "components", "children", "fields" are
// optional. "type" must be registered in ComponentRegistry.
//
// Activation unloads every object of the previously loaded scenes (except the kept ones),
// then activates the new scene's objects (Awake, OnEnable now; Start next frame).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene/Scene.h"
#include "engine/scene/SceneLoadOperation.h"

namespace velmor::engine {

class Component;
class SceneObject;

class SceneManager {
 public:
  static SceneManager& Instance();

  // The scene new objects go to. Before any load this is an empty, active scene "Untitled".
  Scene& GetActiveScene();
  // The scene of objects kept across scene loads.
  Scene& KeptScene();
  // Activated scenes plus the kept scene.
  std::vector<Scene*> LiveScenes();

  // Builds the scene (throws SceneFormatError naming sceneName and what is wrong; nothing of
  // the failed scene stays) and returns the load, which activates in a later frame.
  std::shared_ptr<SceneLoadOperation> LoadScene(const std::string& sceneName, std::string_view json,
                                                bool activateWhenLoaded);

  // Queued for the end of the frame.
  void QueueDestroy(std::shared_ptr<SceneObject> object);
  void QueueDestroy(std::shared_ptr<Component> component);
  // Components waiting for Start / Update (registered by SceneObject).
  void Track(const std::shared_ptr<Component>& component);

 private:
  SceneManager();
  void UpdatePhase();
  void EndOfFrame();
  void ActivateScene(SceneLoadOperation& op);
  void EnsureActiveScene();

  std::vector<std::shared_ptr<Scene>> scenes_;  // activated scenes, active one last
  std::shared_ptr<Scene> kept_;
  std::vector<std::shared_ptr<SceneLoadOperation>> pendingLoads_;
  std::vector<std::weak_ptr<Component>> components_;
  std::vector<std::shared_ptr<SceneObject>> destroyObjects_;
  std::vector<std::shared_ptr<Component>> destroyComponents_;
};

}  // namespace velmor::engine
