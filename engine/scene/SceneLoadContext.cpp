/*
 * Resolves object paths within the scene being built and turns failures into SceneFormatError. The
 * builder calls SetCurrent before each component reads its fields, and Fail puts that position in
 * front of the message.
 */
#include "engine/scene/SceneLoadContext.h"

#include <nlohmann/json.hpp>

#include "engine/scene/Scene.h"

namespace velmor::engine {

SceneLoadContext::SceneLoadContext(std::string sceneName, Scene& scene)
    : sceneName_(std::move(sceneName)), scene_(scene) {}

void SceneLoadContext::SetCurrent(std::string objectPath, std::string componentType) {
  objectPath_ = std::move(objectPath);
  componentType_ = std::move(componentType);
}

// For "Canvas/bg/downLoad" this finds the root "Canvas" and asks it for "bg/downLoad". Without a
// slash the whole path is the root's name; "Canvas/" gives an empty reference, because FindChild
// finds nothing for an empty path.
Ref<SceneObject> SceneLoadContext::FindObject(std::string_view path) const {
  std::size_t slash = path.find('/');
  std::string rootName(path.substr(0, slash));
  Ref<SceneObject> root = scene_.FindRoot(rootName);
  if (!root || slash == std::string_view::npos) return root;
  return root->FindChild(path.substr(slash + 1));
}

Ref<SceneObject> SceneLoadContext::Object(std::string_view path) const {
  Ref<SceneObject> found = FindObject(path);
  if (!found) Fail("no object at path \"" + std::string(path) + "\"");
  return found;
}

Ref<SceneObject> SceneLoadContext::ObjectField(const nlohmann::json& fields,
                                               const char* key) const {
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return {};
  if (!it->is_string()) Fail(std::string("field \"") + key + "\" must be an object path (text)");
  const std::string& path = it->get_ref<const std::string&>();
  if (path.empty()) return {};
  return Object(path);
}

void SceneLoadContext::Fail(const std::string& what) const {
  std::string where = "scene \"" + sceneName_ + "\"";
  // Parts that aren't set are left out, as after the builder has cleared the position.
  if (!objectPath_.empty()) where += ", object \"" + objectPath_ + "\"";
  if (!componentType_.empty()) where += ", component \"" + componentType_ + "\"";
  throw SceneFormatError(where + ": " + what);
}

}  // namespace velmor::engine
