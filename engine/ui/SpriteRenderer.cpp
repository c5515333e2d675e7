/*
 * Loads a sprite and fills this renderer's own material from nested scene fields. The material's
 * sections are checked and copied one property at a time, so loading adds to or overwrites what
 * the material holds and clears nothing.
 */
#include "engine/ui/SpriteRenderer.h"

#include <nlohmann/json.hpp>

#include "engine/scene/SceneLoadContext.h"
#include "engine/ui/UiSpriteJson.h"

namespace velmor::engine {

void SpriteRenderer::Deserialize(const nlohmann::json& fields, SceneLoadContext& ctx) {
  if (!fields.is_object()) return;
  if (fields.contains("sprite")) sprite = UiSpriteJson::Read(fields.at("sprite"), ctx);
  auto it = fields.find("material");
  // A missing or null material leaves the name and the properties as they are.
  if (it == fields.end() || it->is_null()) return;
  const nlohmann::json& m = *it;
  if (!m.is_object()) ctx.Fail("field \"material\" must be an object");
  if (m.contains("name")) {
    if (!m.at("name").is_string()) ctx.Fail("material \"name\" must be a text");
    material_.SetName(m.at("name").get<std::string>());
  }
  // Gives a null pointer for a section that is left out, so that its loop is skipped. The pointer
  // refers into the scene's JSON and is valid only as long as that is.
  auto section = [&](const char* key) -> const nlohmann::json* {
    auto s = m.find(key);
    if (s == m.end()) return nullptr;
    if (!s->is_object()) ctx.Fail(std::string("material \"") + key + "\" must be an object");
    return &*s;
  };
  if (const nlohmann::json* floats = section("floats")) {
    for (const auto& [name, value] : floats->items()) {
      if (!value.is_number()) ctx.Fail("material float \"" + name + "\" must be a number");
      material_.SetFloat(name, value.get<float>());
    }
  }
  if (const nlohmann::json* ints = section("ints")) {
    for (const auto& [name, value] : ints->items()) {
      // The JSON type decides, not the value: 2 is accepted, but 2.0 is stored as a floating-point
      // number and is refused.
      if (!value.is_number_integer()) ctx.Fail("material int \"" + name + "\" must be an integer");
      material_.SetInt(name, value.get<int>());
    }
  }
  if (const nlohmann::json* vectors = section("vectors")) {
    for (const auto& [name, value] : vectors->items()) {
      bool ok = value.is_array() && value.size() == 4;
      // Testing ok first keeps value[i] from being read on something that is not an array of four,
      // and ends the loop at the first element that is not a number.
      for (std::size_t i = 0; ok && i < 4; ++i) ok = value[i].is_number();
      if (!ok) ctx.Fail("material vector \"" + name + "\" must be [x, y, z, w]");
      material_.SetVector(name, Vector4{value[0].get<float>(), value[1].get<float>(),
                                        value[2].get<float>(), value[3].get<float>()});
    }
  }
}

}  // namespace velmor::engine
