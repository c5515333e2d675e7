#pragma once
// An image element showing a sprite (or nothing).
//
// Scene fields: "sprite": a sprite description (see UiSpriteJson), or null.

#include <memory>

#include "engine/image/Sprite.h"
#include "engine/scene/Component.h"

namespace velmor::engine {

class Image : public Component {
 public:
  std::shared_ptr<image::Sprite> sprite;

  // Resizes the object's rectangle to the sprite's pixel size; without a sprite nothing changes.
  void SetNativeSize();

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace velmor::engine
