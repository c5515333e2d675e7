#pragma once
// Helpers for the two other singleton shapes of the host.
//
// Object singleton: a plain class with a private static `_instance` and a static Instance()
// that creates and stores the object, then runs its set-up; a failing set-up passes out of that
// first access and leaves the half-set-up object stored:
//
//   static GameBuildConfig& Instance() {
//     return ObjectSingleton::Get(_instance, &GameBuildConfig::InitSelf);
//   }
//
// Component singleton: a scene component whose Instance(), when no live instance exists,
// creates a scene object named after the class, attaches the component and keeps the object
// across scene loads:
//
//   static Ref<WXFunc> Instance() { return ObjectSingleton::GetComponent(_instance, "WXFunc"); }

#include <string>

#include "engine/scene/SceneObject.h"

namespace velmor::host {

class ObjectSingleton {
 public:
  // The stored object is never deleted: it lives for the process.
  template <typename T>
  static T& Get(T*& instance, void (T::*setUp)()) {
    if (instance == nullptr) {
      instance = new T();
      (instance->*setUp)();
    }
    return *instance;
  }

  template <typename T>
  static engine::Ref<T> GetComponent(engine::Ref<T>& instance, const std::string& className) {
    if (!instance.Alive()) {
      instance = engine::CreateObjectWithComponent<T>(className);
      engine::KeepAcrossSceneLoads(instance->sceneObject());
    }
    return instance;
  }
};

}  // namespace velmor::host
