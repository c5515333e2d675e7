#pragma once
// An image element showing a sprite (or nothing), tinted by a colour.
//
// How the renderer puts the sprite into the object's rectangle: fit "stretch" fills the
// rectangle, "contain" shows the whole sprite at its aspect ratio, centred, "cover" fills the
// rectangle at the sprite's aspect ratio and crops what reaches past it. A fill shows only part
// of it: fillMethod "horizontal" (from the left), "vertical" (from the bottom) or "radial"
// (clockwise from the top) up to fillAmount (0 to 1). cornerRadius rounds the corners.
//
// Scene fields: "sprite": a sprite description (see UiSpriteJson), or null; "color" (default
// white); "fit" (default "stretch"); "fillMethod" (default "none"); "fillAmount" (default 1);
// "cornerRadius" (canvas units, default 0).

#include <memory>

#include "engine/image/Sprite.h"
#include "engine/scene/Component.h"
#include "engine/ui/Color.h"

namespace velmor::engine {

class Image : public Component {
 public:
  enum class Fit { Stretch, Contain, Cover };
  enum class FillMethod { None, Horizontal, Vertical, Radial };

  std::shared_ptr<image::Sprite> sprite;
  Color color;
  Fit fit = Fit::Stretch;
  FillMethod fillMethod = FillMethod::None;
  float fillAmount = 1;
  float cornerRadius = 0;

  // Resizes the object's rectangle to the sprite's pixel size; without a sprite nothing changes.
  void SetNativeSize();

  void Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) override;
};

}  // namespace velmor::engine
