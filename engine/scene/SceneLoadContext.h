#pragma once
// Handed to Component::Deserialize while a scene file is built. Every object of the scene
// exists by then, so references to other objects resolve by path from a root of the scene
// being built ("Mgr", "Canvas/bg/downLoad"). Failures throw SceneFormatError naming the scene
// file, the object and component being read, and the missing path.

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "engine/scene/Ref.h"
#include "engine/scene/SceneFormatError.h"
#include "engine/scene/SceneObject.h"

namespace velmor::engine {

class Scene;

class SceneLoadContext {
 public:
  SceneLoadContext(std::string sceneName, Scene& scene);

  const std::string& SceneName() const { return sceneName_; }
  // Where the builder is: "Canvas/bg" and "UpdateView"; used in error texts.
  void SetCurrent(std::string objectPath, std::string componentType);

  // The object at path, or empty.
  Ref<SceneObject> FindObject(std::string_view path) const;
  // The object at path; throws SceneFormatError if there is none.
  Ref<SceneObject> Object(std::string_view path) const;
  // The T on the object at path; throws SceneFormatError if the object or the component is
  // missing.
  template <typename T>
  Ref<T> GetComponent(std::string_view path) const {
    Ref<T> c = Object(path)->template GetComponent<T>();
    if (c.Empty()) Fail("object \"" + std::string(path) + "\" has no component of the type needed");
    return c;
  }
  // Convenience for fields holding a path: an empty or null field gives an empty reference.
  Ref<SceneObject> ObjectField(const nlohmann::json& fields, const char* key) const;

  [[noreturn]] void Fail(const std::string& what) const;

 private:
  std::string sceneName_;
  Scene& scene_;
  std::string objectPath_;
  std::string componentType_;
};

}  // namespace velmor::engine
