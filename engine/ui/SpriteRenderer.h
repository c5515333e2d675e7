#pragma once
// Draws a sprite with a material of its own: material() is this renderer's instance, so setting
// a property never reaches another renderer.
//
// Scene fields: "sprite" (see UiSpriteJson), "material": { "name": text,
//   "floats": {name: number}, "ints": {name: integer}, "vectors": {name: [x, y, z, w]} }.

#include <memory>

#include "engine/image/Sprite.h"
#include "engine/scene/Component.h"
#include "engine/ui/Material.h"

namespace velmor::engine {

class SpriteRenderer : public Component {
 public:
  std::shared_ptr<image::Sprite> sprite;

  Material& material() { return material_; }
  const Material& material() const { return material_; }

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;

 private:
  Material material_;
};

}  // namespace velmor::engine
