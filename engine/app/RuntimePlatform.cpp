/*
 * Converts platform values to and from their JSON names and tells editor platforms from the
 * others. Parsing goes through the list of values and compares each one's written name, so names
 * are spelled in one place.
 */
#include "engine/app/RuntimePlatform.h"

namespace velmor::engine {

namespace {
// ParseRuntimePlatform can find only what is listed here; a new enumerator left out would be
// written to JSON but refused on reading.
constexpr RuntimePlatform ALL[] = {RuntimePlatform::Android,     RuntimePlatform::Ios,
                                   RuntimePlatform::WebGl,       RuntimePlatform::WindowsEditor,
                                   RuntimePlatform::OtherEditor, RuntimePlatform::Desktop};
}

const char* RuntimePlatformName(RuntimePlatform platform) {
  switch (platform) {
    case RuntimePlatform::Android:
      return "Android";
    case RuntimePlatform::Ios:
      return "Ios";
    case RuntimePlatform::WebGl:
      return "WebGl";
    case RuntimePlatform::WindowsEditor:
      return "WindowsEditor";
    case RuntimePlatform::OtherEditor:
      return "OtherEditor";
    case RuntimePlatform::Desktop:
      return "Desktop";
  }
  // Only a value outside the enumerators gets here.
  return "Desktop";
}

std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
  for (const auto p : ALL)
    if (name == RuntimePlatformName(p)) return p;
  return std::nullopt;
}

bool IsEditorPlatform(RuntimePlatform platform) {
  return platform == RuntimePlatform::WindowsEditor || platform == RuntimePlatform::OtherEditor;
}

bool JsonCodec<RuntimePlatform>::Read(const JsonValue& j, RuntimePlatform& out,
                                      JsonDecodeContext& ctx) {
  if (!j.is_string()) return ctx.Mismatch("platform name", j);
  // The match is exact, so "android" is refused while "Android" is accepted; out keeps its earlier
  // value on failure.
  const auto p = ParseRuntimePlatform(j.get_ref<const std::string&>());
  if (!p) return ctx.Fail("unknown platform \"" + j.get<std::string>() + "\"");
  out = *p;
  return true;
}

}  // namespace velmor::engine
