#include "engine/ui/Image.h"

#include <nlohmann/json.hpp>

#include "engine/ui/UiRect.h"
#include "engine/ui/UiSpriteJson.h"

namespace velmor::engine {

void Image::SetNativeSize() {
  if (!sprite) return;
  Ref<UiRect> rect = UiRect::Of(sceneObject());
  if (rect.Empty()) return;
  rect->size = Vector2{sprite->Width(), sprite->Height()};
}

void Image::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  if (fields.is_object() && fields.contains("sprite")) {
    sprite = UiSpriteJson::Read(fields.at("sprite"), ctx);
  }
}

}  // namespace velmor::engine
