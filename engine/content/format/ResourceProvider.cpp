/*
 * Translates location kinds to text names and back with exact, case-sensitive matches, so "Bundle"
 * gives nothing.
 */
#include "engine/content/format/ResourceProvider.h"

namespace velmor::engine::content {

std::string_view ProviderName(ResourceProvider provider) {
  switch (provider) {
    case ResourceProvider::Bundle:
      return "bundle";
    case ResourceProvider::TextAsset:
      return "text";
    case ResourceProvider::Scene:
      return "scene";
  }
  // Reached for a value outside the enumerators, such as 3 cast to the type.
  return "unknown";
}

std::optional<ResourceProvider> ProviderFromName(std::string_view name) {
  if (name == "bundle") return ResourceProvider::Bundle;
  if (name == "text") return ResourceProvider::TextAsset;
  if (name == "scene") return ResourceProvider::Scene;
  return std::nullopt;
}

}  // namespace velmor::engine::content
