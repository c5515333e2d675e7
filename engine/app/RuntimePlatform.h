#pragma once
// The kind of device the application runs on, as the device profile reports it.

#include <optional>
#include <string>
#include <string_view>

#include "engine/json/JsonCodec.h"

namespace velmor::engine {

enum class RuntimePlatform {
  Android,
  Ios,
  WebGl,
  WindowsEditor,
  OtherEditor,  // any other editor
  Desktop,
};

// "Android", "Ios", "WebGl", "WindowsEditor", "OtherEditor", "Desktop".
const char* RuntimePlatformName(RuntimePlatform platform);
// The inverse of RuntimePlatformName (exact names); nullopt for anything else.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);
bool IsEditorPlatform(RuntimePlatform platform);

// In JSON a platform is its name.
template <>
struct JsonCodec<RuntimePlatform> {
  static bool Read(const JsonValue& j, RuntimePlatform& out, JsonDecodeContext& ctx);
  static JsonValue Write(RuntimePlatform v) { return RuntimePlatformName(v); }
};

}  // namespace velmor::engine
