#include "engine/ui/UiRect.h"

#include "engine/ui/UiFields.h"

namespace velmor::engine {

void UiRect::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  size = UiFields::Pair(fields, "size", size, ctx);
}

Ref<UiRect> UiRect::Of(const Ref<SceneObject>& object) {
  if (!object) return {};
  if (auto rect = object->GetComponent<UiRect>()) return rect;
  return object->AddComponent<UiRect>();
}

}  // namespace velmor::engine
