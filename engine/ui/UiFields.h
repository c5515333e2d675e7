#pragma once
// Reading typed scene fields with errors that name the field (through ctx.Fail).

#include <nlohmann/json.hpp>
#include <string>

#include "engine/scene/SceneLoadContext.h"
#include "engine/ui/Color.h"
#include "engine/ui/Vector2.h"

namespace velmor::engine {

class UiFields {
 public:
  static float Number(const nlohmann::json& fields, const char* key, float fallback,
                      SceneLoadContext& ctx);
  static bool Bool(const nlohmann::json& fields, const char* key, bool fallback,
                   SceneLoadContext& ctx);
  static std::string String(const nlohmann::json& fields, const char* key,
                            const std::string& fallback, SceneLoadContext& ctx);
  // [x, y]
  static Vector2 Pair(const nlohmann::json& fields, const char* key, Vector2 fallback,
                      SceneLoadContext& ctx);
  // "#rrggbb" or "#rrggbbaa"
  static Color Colour(const nlohmann::json& fields, const char* key, Color fallback,
                      SceneLoadContext& ctx);
};

}  // namespace velmor::engine
