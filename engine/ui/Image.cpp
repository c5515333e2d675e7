/*
 * Loads an image's look from scene fields and can size the object's rectangle to its sprite. Names
 * of modes are matched exactly and turned into enum values, and an unknown name is reported
 * through ctx.Fail.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/ui/UiFields.h"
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
  // A missing key keeps the current sprite, while a null one is passed on to UiSpriteJson like any
  // other value.
  if (fields.is_object() && fields.contains("sprite")) {
    sprite = UiSpriteJson::Read(fields.at("sprite"), ctx);
  }
  color = UiFields::Colour(fields, "color", color, ctx);
  // The fallback is a fixed name and not the current value, so leaving the field out sets the mode
  // back to stretch. fillMethod below works the same way.
  const std::string fitName = UiFields::String(fields, "fit", "stretch", ctx);
  if (fitName == "stretch") {
    fit = Fit::Stretch;
  } else if (fitName == "contain") {
    fit = Fit::Contain;
  } else if (fitName == "cover") {
    fit = Fit::Cover;
  } else {
    ctx.Fail("field \"fit\" must be stretch, contain or cover, not \"" + fitName + "\"");
  }
  const std::string fill = UiFields::String(fields, "fillMethod", "none", ctx);
  if (fill == "none") {
    fillMethod = FillMethod::None;
  } else if (fill == "horizontal") {
    fillMethod = FillMethod::Horizontal;
  } else if (fill == "vertical") {
    fillMethod = FillMethod::Vertical;
  } else if (fill == "radial") {
    fillMethod = FillMethod::Radial;
  } else {
    ctx.Fail("field \"fillMethod\" must be none, horizontal, vertical or radial, not \"" + fill +
             "\"");
  }
  // Out-of-range numbers are limited, not refused: a fillAmount of 1.5 is stored as 1, and a
  // cornerRadius of -4 as 0.
  fillAmount = std::clamp(UiFields::Number(fields, "fillAmount", fillAmount, ctx), 0.0f, 1.0f);
  cornerRadius = std::max(0.0f, UiFields::Number(fields, "cornerRadius", cornerRadius, ctx));
}

}  // namespace velmor::engine
