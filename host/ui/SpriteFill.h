#pragma once
// Hands fill settings to the material of the sprite renderer on the same object, for the
// application's fill shader (a radial or horizontal fill up to the progress). Flushes when its
// object comes to life and on every FlushProperty call.
//
// Scene fields (all optional): "m_progress" (number), "m_isUseSpriteAltas" (bool, default
// true), "m_isOppisite" (bool), "m_fadeRange" (number), "m_fillMode" ("Rad", "Hor", 0 or 1),
// "m_slope" (number).

#include <cstdint>
#include <nlohmann/json_fwd.hpp>

#include "engine/scene/Component.h"

namespace velmor::host::core_utils {

// How the fill shader fills the sprite.
enum class FillMode : int32_t {
  Rad = 0,  // radial
  Hor = 1,  // horizontal
};

class SpriteFill : public engine::Component {
 public:
  static constexpr const char* TYPE_NAME = "SpriteFill";
  static void Register();

  void Deserialize(const nlohmann::json& fields, engine::SceneLoadContext& ctx) override;
  void Awake() override;

  // Sets "_AtlasPosition" (the sprite's rectangle in its texture, in pixels), "_UseSpriteAtlas",
  // "_IsOppt", "_FadeRange", "_Progress", "_Slope" and "_FillMethod", in that order, on the
  // renderer's own material. Without a renderer nothing is set; without a sprite the atlas
  // rectangle is skipped (both logged).
  void FlushProperty();

 private:
  float m_progress = 0;
  bool m_isUseSpriteAltas = true;
  bool m_isOppisite = false;
  float m_fadeRange = 0;
  FillMode m_fillMode = FillMode::Rad;
  float m_slope = 0;
};

}  // namespace velmor::host::core_utils
