/*
 * Looks up objects and label texts for a reader outside the UI, giving an empty result instead of
 * an error when something is absent or hidden.
 */
#include "engine/ui/UiQuery.h"

#include "engine/ui/Text.h"

namespace velmor::engine {

Ref<SceneObject> UiQuery::ShownChild(const Ref<SceneObject>& root, const std::string& path) {
  if (!root) return {};
  Ref<SceneObject> object = root->FindChild(path);
  // activeInTree also covers the ancestors, so a child under a hidden parent is not returned.
  if (!object || !object->activeInTree()) return {};
  return object;
}

std::string UiQuery::ShownText(const Ref<SceneObject>& object) {
  if (!object || !object->activeInTree()) return {};
  Ref<Text> text = object->GetComponent<Text>();
  return text ? text->text : std::string();
}

}  // namespace velmor::engine
