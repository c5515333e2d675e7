/*
 * Carries fill settings from the scene file to the material of the SpriteRenderer on the same
 * object. Deserialize reads them into the members, and Awake then pushes them out through
 * FlushProperty. The material sees the members only at a flush.
 */
#include "host/ui/SpriteFill.h"

#include <nlohmann/json.hpp>
#include <string>

#include "engine/log/Log.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneLoadContext.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/UiFields.h"

namespace velmor::host::core_utils {

using engine::Log;
using engine::Ref;
using engine::SpriteRenderer;
using engine::UiFields;
using engine::Vector4;

namespace {

FillMode ReadFillMode(const nlohmann::json& fields, FillMode fallback,
                      engine::SceneLoadContext& ctx) {
  auto it = fields.find("m_fillMode");
  // An absent or null field keeps the mode the component already has.
  if (it == fields.end() || it->is_null()) return fallback;
  if (it->is_string()) {
    const std::string& name = it->get_ref<const std::string&>();
    if (name == "Rad") return FillMode::Rad;
    if (name == "Hor") return FillMode::Hor;
  } else if (it->is_number_integer()) {
    auto value = it->get<long long>();
    if (value == 0) return FillMode::Rad;
    if (value == 1) return FillMode::Hor;
  }
  // Names are case-sensitive, so "rad" ends here, as do 2, 1.0 and true. No return follows, so
  // this relies on Fail not coming back.
  ctx.Fail("\"m_fillMode\" must be \"Rad\", \"Hor\", 0 or 1, found " + it->dump());
}

}  // namespace

void SpriteFill::Register() { engine::ComponentRegistry::Register<SpriteFill>(TYPE_NAME); }

void SpriteFill::Deserialize(const nlohmann::json& fields, engine::SceneLoadContext& ctx) {
  // Each read passes the member's present value as its default, so the initial values in the class
  // serve as defaults for the scene fields.
  m_progress = UiFields::Number(fields, "m_progress", m_progress, ctx);
  m_isUseSpriteAltas = UiFields::Bool(fields, "m_isUseSpriteAltas", m_isUseSpriteAltas, ctx);
  m_isOppisite = UiFields::Bool(fields, "m_isOppisite", m_isOppisite, ctx);
  m_fadeRange = UiFields::Number(fields, "m_fadeRange", m_fadeRange, ctx);
  m_fillMode = ReadFillMode(fields, m_fillMode, ctx);
  m_slope = UiFields::Number(fields, "m_slope", m_slope, ctx);
}

void SpriteFill::Awake() { FlushProperty(); }

void SpriteFill::FlushProperty() {
  Ref<SpriteRenderer> renderer = GetComponent<SpriteRenderer>();
  if (!renderer) {
    Log::Warning("SpriteFill: no SpriteRenderer on its object, nothing to fill");
    return;
  }
  engine::Material& material = renderer->material();
  // Only the atlas rectangle depends on the sprite. The six settings below are set without one
  // too.
  if (renderer->sprite) {
    const auto& rect = renderer->sprite->GetRect();
    material.SetVector("_AtlasPosition", Vector4{rect.x, rect.y, rect.width, rect.height});
  } else {
    Log::Warning("SpriteFill: the renderer has no sprite, \"_AtlasPosition\" left as it was");
  }
  material.SetInt("_UseSpriteAtlas", m_isUseSpriteAltas ? 1 : 0);
  material.SetInt("_IsOppt", m_isOppisite ? 1 : 0);
  material.SetFloat("_FadeRange", m_fadeRange);
  material.SetFloat("_Progress", m_progress);
  material.SetFloat("_Slope", m_slope);
  // The shader receives the enum's number, 0 for Rad and 1 for Hor. ReadFillMode accepts the same
  // numbers, so renumbering the enum would set the two apart.
  material.SetInt("_FillMethod", static_cast<int>(m_fillMode));
}

}  // namespace velmor::host::core_utils
