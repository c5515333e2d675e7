#pragma once
// Records to and from JSON text by member name.
//
//   auto r = Json::FromJson<GameBuildStruct>(text);
//   if (r.HasValue()) use(r.Value());
//   else if (r.IsNothing()) ...   // "", whitespace only, or the literal null
//   else Log::Error(r.Error());   // malformed text (with line and column) or a member of the
//                                 // wrong type (with its path: "defaults[1].login_url")
//
// Decoding: a missing member keeps the record's default, unknown members are ignored, an
// integer member takes only a whole number in its range, a boolean only true/false, a string
// only a string. JSON null stands for "absent" (nullopt for std::optional members; the default
// for others). Encoding is compact, members in declaration order.

#include <string>
#include <string_view>

#include "engine/json/JsonCodec.h"
#include "engine/json/JsonRecord.h"
#include "engine/json/JsonResult.h"
#include "engine/json/JsonValue.h"

namespace velmor::engine {

class Json {
 public:
  // Deepest nesting of arrays and objects accepted in a text (deeper input is an error, not a
  // stack overflow).
  static constexpr int MAX_DEPTH = 512;

  template <typename T>
  static JsonResult<T> FromJson(std::string_view text) {
    JsonResult<JsonValue> parsed = Parse(text);
    if (parsed.IsError()) return JsonResult<T>::Fail(parsed.Error());
    if (parsed.IsNothing()) return JsonResult<T>::None();
    return FromValue<T>(parsed.Value());
  }

  // Decodes an already parsed value; JSON null gives nothing.
  template <typename T>
  static JsonResult<T> FromValue(const JsonValue& value) {
    if (value.is_null()) return JsonResult<T>::None();
    JsonDecodeContext ctx;
    T out{};
    if (!JsonCodec<T>::Read(value, out, ctx)) return JsonResult<T>::Fail(ctx.error);
    return JsonResult<T>::Of(std::move(out));
  }

  template <typename T>
  static std::string ToJson(const T& value) {
    return Dump(JsonCodec<T>::Write(value));
  }

  template <typename T>
  static JsonValue ToValue(const T& value) {
    return JsonCodec<T>::Write(value);
  }

  // Parses text: nothing for empty/whitespace-only text and for null; an error whose message
  // starts with "malformed JSON" and says where for anything else that is not JSON.
  static JsonResult<JsonValue> Parse(std::string_view text);

  // Compact text; bytes that are not UTF-8 inside strings become U+FFFD instead of failing.
  static std::string Dump(const JsonValue& value);
};

}  // namespace velmor::engine
