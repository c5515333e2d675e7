/*
 * Loads the size of a UI object's rectangle and finds or creates that component on request.
 */
#include "engine/ui/RectTransform.h"

#include "engine/ui/UiFields.h"

namespace velmor::engine {

void RectTransform::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  sizeDelta = UiFields::Pair(fields, "sizeDelta", sizeDelta, ctx);
}

// An empty object gives an empty Ref, so a caller that may pass one has to check the result.
Ref<RectTransform> RectTransform::Of(const Ref<SceneObject>& object) {
  if (!object) return {};
  if (auto rect = object->GetComponent<RectTransform>()) return rect;
  return object->AddComponent<RectTransform>();
}

}  // namespace velmor::engine
