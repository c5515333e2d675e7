/*
 * Reads single typed values out of a scene object's JSON. Each reader gets its value through
 * Member, returns the caller's fallback when there is none, and calls ctx.Fail with the key when
 * the type is wrong. Callers often pass the field's current value as the fallback, which makes
 * absent keys leave it unchanged.
 */
#include "engine/ui/UiFields.h"

namespace velmor::engine {

namespace {
// Treats fields that are not an object, a missing key and an explicit null alike, as no value. The
// pointer refers into fields, so it must not outlive it.
const nlohmann::json* Member(const nlohmann::json& fields, const char* key) {
  if (!fields.is_object()) return nullptr;
  auto it = fields.find(key);
  if (it == fields.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace

float UiFields::Number(const nlohmann::json& fields, const char* key, float fallback,
                       SceneLoadContext& ctx) {
  const nlohmann::json* v = Member(fields, key);
  if (!v) return fallback;
  // The readers go on to convert the value after this check, so they count on Fail not returning.
  if (!v->is_number()) ctx.Fail(std::string("field \"") + key + "\" must be a number");
  return v->get<float>();
}

bool UiFields::Bool(const nlohmann::json& fields, const char* key, bool fallback,
                    SceneLoadContext& ctx) {
  const nlohmann::json* v = Member(fields, key);
  if (!v) return fallback;
  if (!v->is_boolean()) ctx.Fail(std::string("field \"") + key + "\" must be true or false");
  return v->get<bool>();
}

std::string UiFields::String(const nlohmann::json& fields, const char* key,
                             const std::string& fallback, SceneLoadContext& ctx) {
  const nlohmann::json* v = Member(fields, key);
  if (!v) return fallback;
  if (!v->is_string()) ctx.Fail(std::string("field \"") + key + "\" must be a text");
  return v->get<std::string>();
}

Vector2 UiFields::Pair(const nlohmann::json& fields, const char* key, Vector2 fallback,
                       SceneLoadContext& ctx) {
  const nlohmann::json* v = Member(fields, key);
  if (!v) return fallback;
  // The size is tested before the elements, so that neither index reaches past the end of a
  // shorter array.
  if (!v->is_array() || v->size() != 2 || !(*v)[0].is_number() || !(*v)[1].is_number()) {
    ctx.Fail(std::string("field \"") + key + "\" must be [x, y]");
  }
  return Vector2{(*v)[0].get<float>(), (*v)[1].get<float>()};
}

Color UiFields::Colour(const nlohmann::json& fields, const char* key, Color fallback,
                      SceneLoadContext& ctx) {
  const nlohmann::json* v = Member(fields, key);
  if (!v) return fallback;
  // A value that is not a string and a string that does not parse both end up as nullopt, so one
  // message covers both.
  std::optional<Color> c = v->is_string() ? Color::Parse(v->get<std::string>()) : std::nullopt;
  if (!c) ctx.Fail(std::string("field \"") + key + "\" must be #rrggbb or #rrggbbaa");
  return *c;
}

}  // namespace velmor::engine
