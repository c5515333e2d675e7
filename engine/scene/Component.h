#pragma once
// Component: behaviour attached to a SceneObject. Life cycle, all on the main loop:
//   Awake      when added to an object active in an activated scene, or when it first becomes so
//              (a loaded scene: at activation, after every component read its fields)
//   OnEnable   after Awake, and whenever it becomes active and enabled again
//   Start      in the first frame after creation, before its first Update
//   Update     every frame while its object is active in the hierarchy and it is enabled
//   OnDisable  when it stops being active and enabled (also before OnDestroy)
//   OnDestroy  when its destruction takes effect (end of frame, or a scene unload)
// Every call is a boundary: an exception is logged once and goes no further.
//
// Routines started here run until they end, are stopped, or the component is destroyed.
// Invoke calls a method registered by name after that many seconds of game time.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "engine/core/RoutineRunner.h"
#include "engine/scene/Ref.h"

namespace velmor::engine {

class SceneObject;
class SceneLoadContext;

class Component : public std::enable_shared_from_this<Component> {
 public:
  Component() = default;
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}

  // Reads this component's fields from a scene file. Called after every object of the scene
  // exists, so references to other objects resolve through ctx. The default accepts no fields.
  virtual void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx);

  // The object this component is on; empty once that object is gone.
  Ref<SceneObject> sceneObject() const;
  bool IsDestroyed() const { return destroyed_; }
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;

  template <typename T>
  Ref<T> GetComponent() const;

  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

  // Registers (or replaces) a method that Invoke can call by name.
  void RegisterMethod(const std::string& name, std::function<void()> method);
  // Calls the method registered under name after `seconds` of game time, unless this component
  // is destroyed or the invoke cancelled first. Several pending invokes may coexist. The method
  // is looked up when it is due; an unknown name logs an error.
  void Invoke(const std::string& name, double seconds);
  void CancelInvoke();
  void CancelInvoke(const std::string& name);
  bool IsInvoking(const std::string& name) const;

 private:
  friend class SceneObject;
  friend class SceneManager;

  void RunInvoke(std::uint64_t timerId, const std::string& name);
  // Guards a life-cycle call: logs what it throws.
  void Call(void (Component::*method)(), const char* what);
  // Awake and OnEnable as needed when the component becomes active and enabled.
  void BecomeActive();
  void BecomeInactive();
  void DestroyNow();

  std::weak_ptr<SceneObject> object_;
  bool enabled_ = true;
  bool awoken_ = false;
  bool onEnabled_ = false;  // OnEnable called without a matching OnDisable
  bool started_ = false;
  bool destroyed_ = false;
  bool destroyPending_ = false;
  std::int64_t createdFrame_ = 0;
  std::map<std::string, std::function<void()>> methods_;
  std::vector<std::pair<std::uint64_t, std::string>> invokes_;
};

}  // namespace velmor::engine

// Component and SceneObject need each other; either header gives both.
#include "engine/scene/SceneObject.h"
