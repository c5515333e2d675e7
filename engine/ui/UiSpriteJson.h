#pragma once
// Sprites described in scene files. A scene carries no picture files, so an authored sprite is
// a plain-colour texture (the package images replace it at run time):
//
//   { "name": "bg_default", "width": 1334, "height": 750, "color": "#1d2b3aff" }
//   { "name": "fill", "texture": [512, 128], "rect": [128, 64, 256, 32], "pivot": [0.5, 0.5] }
//
// "name" is required. The texture is "texture": [w, h], else "width" x "height"; "rect"
// (x, y, w, h in texture pixels, an atlas sprite) defaults to the whole texture, "pivot" to the
// centre, "color" (#rrggbb or #rrggbbaa) to white. Sides above 4096 are refused. Failures go
// through ctx.Fail.

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "engine/image/Sprite.h"

namespace velmor::engine {

class SceneLoadContext;

class UiSpriteJson {
 public:
  // Null gives nullptr.
  static std::shared_ptr<image::Sprite> Read(const nlohmann::json& value, SceneLoadContext& ctx);
};

}  // namespace velmor::engine
