#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmor::engine::content {

// What a location is and how the content system loads it. The numeric values are stored in
// catalog files: never renumber them.
enum class ResourceProvider : std::uint8_t {
  Bundle = 0,     // a bundle archive; its location carries the bundle's request options
  TextAsset = 1,  // raw bytes stored as one entry of a bundle
  Scene = 2,      // a scene's JSON stored as one entry of a bundle
};

// "bundle", "text" or "scene".
std::string_view ProviderName(ResourceProvider provider);
std::optional<ResourceProvider> ProviderFromName(std::string_view name);

}  // namespace velmor::engine::content
