/*
 * Loads the placement fields, each keeping its current value when left out, and finds or adds an
 * object's rectangle.
 */
#include "engine/ui/UiRect.h"

#include "engine/ui/UiFields.h"

namespace velmor::engine {

void UiRect::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  size = UiFields::Pair(fields, "size", size, ctx);
  anchor = UiFields::Pair(fields, "anchor", anchor, ctx);
  pivot = UiFields::Pair(fields, "pivot", pivot, ctx);
  position = UiFields::Pair(fields, "position", position, ctx);
  stretch = UiFields::Bool(fields, "stretch", stretch, ctx);
}

// Canvas and Image size their objects through this, so an object without a UiRect gains one then.
Ref<UiRect> UiRect::Of(const Ref<SceneObject>& object) {
  if (!object) return {};
  if (auto rect = object->GetComponent<UiRect>()) return rect;
  return object->AddComponent<UiRect>();
}

}  // namespace velmor::engine
